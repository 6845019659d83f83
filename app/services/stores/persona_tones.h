#pragma once

#include <QString>
#include <QStringList>

namespace ostrel {

// The tones of the application's messages, offered by the focus timer and the nudge sheets. Which set
// is offered follows the application language and the device locale at each call.
namespace PersonaTones {

// The application language decides first ("en" never, an Indian language always); otherwise the
// device locale's region (IN) or its language.
bool isIndiaProfile();
// The same rule for a given application language and device locale name ("ta_LK", "de-IN").
bool isIndiaProfileFor(const QString& appLanguage, const QString& deviceLocaleName);

// "guru", "yodha", "sanyam" or "coach", "warrior", "calm"; the first is each set's default.
QStringList personaOptionsForProfile();
QStringList personaOptionsFor(bool india);

// The translated name of a tone; anything unknown (compared exactly) is the coach.
QString personaLabel(const QString& tone);

} // namespace PersonaTones

} // namespace ostrel
