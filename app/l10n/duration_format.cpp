#include "l10n/duration_format.h"

#include "l10n/app_i18n.h"

#include <algorithm>

namespace ostrel::DurationFormat {

QString formatMinutesShort(qint64 minutes)
{
    minutes = std::max<qint64>(0, minutes);
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (hours == 0) return AppI18n::tf(QStringLiteral("minutes_short"), {{QStringLiteral("m"), QString::number(rest)}});
    const QString head = QString::number(hours) + AppI18n::t(QStringLiteral("hours_short"));
    if (rest == 0) return head;
    return head + QLatin1Char(' ') + QString::number(rest) + AppI18n::t(QStringLiteral("duration_min_short"));
}

QString formatMinutes(qint64 minutes)
{
    minutes = std::max<qint64>(0, minutes);
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    const QString minuteUnit = AppI18n::t(QStringLiteral("duration_min_short"));
    if (hours == 0) return QString::number(rest) + minuteUnit;
    const QString head = QString::number(hours) + AppI18n::t(QStringLiteral("duration_hour_short"));
    if (rest == 0) return head;
    return head + QLatin1Char(' ') + QString::number(rest) + minuteUnit;
}

QString formatDurationShort(qint64 minutes)
{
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
    const int twelve = hour % 12 == 0 ? 12 : hour % 12;
    return QString::number(twelve) + QStringLiteral(":00 ") + (hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

} // namespace ostrel::DurationFormat
