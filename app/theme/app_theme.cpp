#include "theme/app_theme.h"
#include "config/theme_preset_ids.h"

#include "theme/app_theme_catalog.h"

#include <algorithm>

namespace ostrel {

namespace {
std::optional<AppTheme>& currentSlot()
{
    static std::optional<AppTheme> slot;
    return slot;
}
} // namespace

const AppTheme& AppTheme::current()
{
    const auto& slot = currentSlot();
    if (slot) return *slot;
    // Matches the controller's initial mode and preset, so painting before the root view applies a
    // theme already looks right.
    return AppThemeCatalog::darkTheme(ThemePresetId::spaceTrial);
}

void AppTheme::setCurrent(const AppTheme& theme)
{
    currentSlot() = theme;
}

QColor AppTheme::withAlpha(QColor color, qreal fraction)
{
    color.setAlphaF(std::clamp<qreal>(fraction, 0.0, 1.0));
    return color;
}

} // namespace ostrel
