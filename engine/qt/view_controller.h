#pragma once

#include "qt/app_host.h"
#include "qt/engine_project.h"

#include <QElapsedTimer>
#include <QLibrary>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace engine {

// The engine view: loads the application library from the project's data folder, runs its entry and
// shows the root widget it hands back. Reports drawn frames to next-frame callbacks and frame timings.
class ViewController : public QWidget, public AppHost {
    Q_OBJECT
public:
    ViewController(EngineProject project, BinaryMessenger* messenger, QWidget* parent = nullptr);
    ~ViewController() override;

    // Loads the library and runs its entry; false with errorString() set when that is impossible.
    bool run();
    // Runs an entry function directly (tests, or an application linked in).
    bool runEntry(AppEntryFunction entry);
    QString errorString() const { return m_error; }

    // Draws one frame now even while the view is hidden, so a host can wait for the first frame.
    void forceRedraw();
    // A host whose own window holds the view reports that window's state here; from then on the
    // lifecycle follows it instead of the view's Qt window (which such a host hides or minimises
    // without Qt knowing). A view that is a window of its own hides and shows with it.
    void setHostWindowState(bool shown, bool active);
    LifecycleState lifecycleState() const { return m_lifecycle; }
    QWidget* rootWidget() const { return m_root; }

    // AppHost
    BinaryMessenger* messenger() override { return m_messenger; }
    void setRootWidget(QWidget* root) override;
    void addNextFrameCallback(std::function<void()> callback) override;
    void setFrameTimingsCallback(std::function<void(const std::vector<FrameTiming>&)> callback) override;
    bool setLifecycleCallback(std::function<void(LifecycleState)> callback) override;
    QStringList arguments() const override { return m_project.arguments(); }

signals:
    void frameDrawn();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void frameFinished(int64_t startUs);
    void watchWindow();
    void updateLifecycle();
    void setLifecycle(LifecycleState state);
    void releaseBackingStore();
    int64_t nowUs() const { return m_clock.nsecsElapsed() / 1000; }

    EngineProject m_project;
    BinaryMessenger* m_messenger;
    QLibrary m_library;
    QPointer<QWidget> m_root;
    QPointer<QWidget> m_watchedWindow;
    QString m_error;
    QElapsedTimer m_clock;
    std::vector<std::function<void()>> m_nextFrame;
    std::function<void(const std::vector<FrameTiming>&)> m_timings;
    std::vector<FrameTiming> m_pendingTimings;
    bool m_framePending = false;
    LifecycleState m_lifecycle = LifecycleState::Resumed;
    std::function<void(LifecycleState)> m_lifecycleCallback;
    bool m_hostReportsState = false;
    bool m_hiddenWithHost = false;
};

} // namespace engine
