#pragma once

#include <QCoro/QCoroTask>
#include <QString>

namespace ostrel {

// The guarded start-up: theme and first-launch stamp awaited, then the root view. A failing step
// shows the start-up failure screen instead, for the rest of the process.
QCoro::Task<> runStartup();

// Logs nothing itself: replaces whatever the engine shows with the failure screen.
void showStartupFailure(const QString& errorText);

} // namespace ostrel
