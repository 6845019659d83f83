#pragma once

#include <QString>

namespace ostrel {

// The theme preset ids as stored under "theme_preset" and sent to the backend.
namespace ThemePresetId {
inline const QString mono = QStringLiteral("mono");
inline const QString slate = QStringLiteral("slate");
inline const QString spaceTrial = QStringLiteral("space_trial");
inline const QString sunnyDay = QStringLiteral("sunny_day");
} // namespace ThemePresetId

} // namespace ostrel
