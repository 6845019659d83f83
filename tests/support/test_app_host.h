#pragma once

#include "binary_messenger.h"
#include "qt/app_host.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>

namespace ostrel {

// Stands in for the engine in application tests: holds the root widget in a window of the program's
// size, and draws frames when the test says so.
class TestAppHost final : public engine::AppHost {
public:
    TestAppHost();
    ~TestAppHost() override;

    engine::BinaryMessenger* messenger() override { return &m_messenger; }
    engine::InProcessMessenger& inProcessMessenger() { return m_messenger; }
    void setRootWidget(QWidget* root) override;
    void addNextFrameCallback(std::function<void()> callback) override;
    void setFrameTimingsCallback(std::function<void(const std::vector<engine::FrameTiming>&)> callback) override;
    QStringList arguments() const override { return {}; }

    QWidget* window() const { return m_window.get(); }
    QWidget* root() const { return m_root; }
    template <typename T>
    T* rootAs() const
    {
        return qobject_cast<T*>(m_root.data());
    }

    // Renders the window once and runs the callbacks waiting for a frame.
    void drawFrame();
    // Renders the window to a PNG under the build folder's "screens" directory; returns the path.
    QString saveScreenshot(const QString& name);
    // The window laid out and drawn into a picture.
    QImage grab();
    // Where a picture of that name is written (the build's screens folder).
    static QString screenshotPath(const QString& name);
    int pendingFrameCallbacks() const { return static_cast<int>(m_nextFrame.size()); }

private:
    engine::InProcessMessenger m_messenger;
    std::unique_ptr<QWidget> m_window;
    QPointer<QWidget> m_root;
    std::vector<std::function<void()>> m_nextFrame;
    std::function<void(const std::vector<engine::FrameTiming>&)> m_timings;
};

} // namespace ostrel
