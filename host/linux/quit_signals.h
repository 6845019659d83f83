#pragma once

#include <QObject>

// SIGTERM and SIGINT end the program the way quitting from the tray does: through the event loop, so
// the application's quit handlers still run (the open usage session is saved). The handler only writes
// one byte to a pipe; the event loop reads it and quits. A second signal of the same kind, while the
// first quit is still under way, ends the process at once.
class QuitSignals final : public QObject {
    Q_OBJECT
public:
    explicit QuitSignals(QObject* parent = nullptr);
    ~QuitSignals() override;

    // False when the pipe or the handlers could not be set up; the signals then keep their defaults.
    bool isInstalled() const { return m_installed; }

signals:
    // Emitted on the event loop for each signal received.
    void quitRequested(int signal);

private:
    void readPending();

    int m_readFd = -1;
    bool m_installed = false;
};
