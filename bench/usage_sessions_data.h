#pragma once

// Usage sessions for the benchmarks, shaped as the usage tracker stores them.

#include "core/clock.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QString>

namespace ostrel {

// `count` usage sessions of 40 applications over the last three days, with their input counters.
inline QJsonArray benchUsageSessions(int count)
{
    constexpr qint64 kMinute = 60'000;
    const qint64 now = Clock::instance().nowMs();
    const qint64 step = 3 * 86'400'000LL / count;
    QJsonArray out;
    for (int i = 0; i < count; ++i) {
        const qint64 end = now - qint64(i) * step;
        const qint64 start = end - (1 + i % 9) * kMinute;
        out.append(QJsonObject{{"package_name", QStringLiteral("win.process.%1").arg(i % 40)},
            {"app_name", QStringLiteral("Application %1").arg(i % 40)}, {"started_at_ms", start}, {"ended_at_ms", end},
            {"duration_seconds", (end - start) / 1000}, {"keyboard_press_count", i % 300},
            {"mouse_click_count", i % 50}, {"mouse_move_count", i % 900}, {"mouse_distance_px", i * 37},
            {"source", "windows_foreground_input"}});
    }
    return out;
}

} // namespace ostrel
