#pragma once

#include <QString>

namespace ostrel {

// The duration texts the screens show. Each variant keeps its own exact output: stored screenshots,
// share captions and tests compare them byte for byte.
namespace DurationFormat {

// Settings' daily goal: "3hrs 30m", "3hrs", "45 min" in English, each language's own way in the others
// ("2 Std. 30 Min."); negative counts as 0.
QString formatMinutesShort(qint64 minutes);
// Home and statistics: "45m", "2h", "1h 5m" in English, compact in each language's own way ("2時間30分");
// negative counts as 0.
QString formatMinutes(qint64 minutes);
// Day planner: "45m", "2h", "1h 30m" with literal units.
QString formatDurationShort(qint64 minutes);
// Share card: like formatDurationShort, literal units, negative counts as 0.
QString formatDuration(qint64 minutes);

// The 12-hour label of an hour, clamped to 0..23: 0 → "12:00 AM", 12 → "12:00 PM", 23 → "11:00 PM".
QString hourLabel(int hour);

} // namespace DurationFormat

} // namespace ostrel
