#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace ostrel {

// The guarded start-up: theme and first-launch stamp awaited, then the root view. A failing step
// shows the start-up failure screen instead, for the rest of the process.
QCoro::Task<> runStartup();

// Waits for the start-with-Windows sync of the latest start-up (at once when none is running). The
// start-up does not wait for it: it runs reg.exe, bounded by its time limit, and then stores the choice.
// Whoever takes the app down before that (tests) waits here, so the sync never writes into the store
// of whatever runs next, and its coroutine never stays suspended after the app has gone.
QCoro::Task<> windowsStartupSyncFinished();

// Logs nothing itself: replaces whatever the engine shows with the failure screen.
void showStartupFailure(const QString& errorText);

} // namespace ostrel
