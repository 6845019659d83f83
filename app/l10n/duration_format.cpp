/*
 * Turns minute counts into display strings. The two localised variants, "goal" and "compact", take
 * a pattern for the current language from durations.json. That file is read once into a language →
 * variant → form → pattern table. The form is chosen by whether the hours and the remaining
 * minutes are zero, and then {h} and {m} are filled in. The other functions build strings with
 * fixed English units directly.
 */
#include "l10n/duration_format.h"

#include "l10n/app_i18n.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <algorithm>

namespace ostrel::DurationFormat {

namespace {
// Each language writes a duration its own way (the space between number and unit, the unit words, their
// order), so whole patterns come from its table rather than units glued to numbers here.
using Patterns = QHash<QString, QHash<QString, QString>>; // variant → form → pattern

const QHash<QString, Patterns>& allPatterns()
{
    // Read once. A missing or unparsable file leaves the table empty, and every localised format
    // then returns an empty string.
    static const QHash<QString, Patterns> table = []() {
        QHash<QString, Patterns> out;
        QFile file(QStringLiteral(":/l10n/durations.json"));
        if (!file.open(QIODevice::ReadOnly)) return out;
        const QJsonObject languages = QJsonDocument::fromJson(file.readAll()).object();
        for (auto language = languages.begin(); language != languages.end(); ++language) {
            Patterns patterns;
            const QJsonObject variants = language.value().toObject();
            for (auto variant = variants.begin(); variant != variants.end(); ++variant) {
                const QJsonObject forms = variant.value().toObject();
                for (auto form = forms.begin(); form != forms.end(); ++form)
                    patterns[variant.key()][form.key()] = form.value().toString();
            }
            out.insert(language.key(), patterns);
        }
        return out;
    }();
    return table;
}

QString pattern(const QString& variant, const QString& form)
{
    const QString code = AppI18n::languageCode().value().toLower();
    // "zh-Hant-TW" is tried as "zh-hant-tw", then "zh", then English; an empty pattern counts as
    // absent.
    const QString base = code.section(QRegularExpression(QStringLiteral("[-_]")), 0, 0);
    const auto& all = allPatterns();
    for (const QString& language : {code, base, QStringLiteral("en")}) {
        const QString found = all.value(language).value(variant).value(form);
        if (!found.isEmpty()) return found;
    }
    return {};
}

QString formatted(const QString& variant, qint64 minutes)
{
    minutes = std::max<qint64>(0, minutes);
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    // 150 minutes is 2 hours and 30, giving form "hours_minutes"; 120 gives "hours"; 45 gives
    // "minutes" with {h} as 0. A negative count becomes 0 and takes the "minutes" form.
    const QString form = hours == 0 ? QStringLiteral("minutes")
        : rest == 0                 ? QStringLiteral("hours")
                                    : QStringLiteral("hours_minutes");
    QString text = pattern(variant, form);
    text.replace(QLatin1String("{h}"), QString::number(hours));
    text.replace(QLatin1String("{m}"), QString::number(rest));
    return text;
}
} // namespace

QString formatMinutesShort(qint64 minutes)
{
    return formatted(QStringLiteral("goal"), minutes);
}

QString formatMinutes(qint64 minutes)
{
    return formatted(QStringLiteral("compact"), minutes);
}

QString formatDurationShort(qint64 minutes)
{
    // Counts under 60, zero included, print minutes only; 90 gives "1h 30m" and 120 gives "2h".
    if (minutes < 60) return QString::number(minutes) + QLatin1Char('m');
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest == 0) return QString::number(hours) + QLatin1Char('h');
    return QStringLiteral("%1h %2m").arg(hours).arg(rest);
}

QString formatDuration(qint64 minutes)
{
    return formatDurationShort(std::max<qint64>(0, minutes));
}

QString hourLabel(int hour)
{
    hour = std::clamp(hour, 0, 23);
    // Hours 0 and 12 both show as 12; 13 gives "1:00 PM".
    const int twelve = hour % 12 == 0 ? 12 : hour % 12;
    return QString::number(twelve) + QStringLiteral(":00 ") + (hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

} // namespace ostrel::DurationFormat
