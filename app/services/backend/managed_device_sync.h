#pragma once

#include <QtGlobal>

namespace ostrel {

// While the program runs, a device that a parent manages runs the sync cycle at least once every five
// minutes, with its window shown or hidden in the tray: otherwise a parent's new policy would wait to be
// fetched, and a blocked attempt (held in memory only) to be reported, until someone opened the window.
// The runtime report that the cycle sends every five minutes relies on these turns. A device nobody
// manages starts no cycle of its own.
class ManagedDeviceSync {
public:
    static constexpr qint64 kPeriodMs = 300'000;

    // Arms the turns on the app clock; a second start changes nothing.
    static void start();
    static void stop();
    static bool isRunning();
};

} // namespace ostrel
