#include "qt/view_controller.h"

#include <QBackingStore>
#include <QEvent>
#include <QPixmap>
#include <QTimer>
#include <QVBoxLayout>

namespace engine {

ViewController::ViewController(EngineProject project, BinaryMessenger* messenger, QWidget* parent)
    : QWidget(parent),
      m_project(std::move(project)),
      m_messenger(messenger)
{
    m_clock.start();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

ViewController::~ViewController()
{
    // The callback is the library's code, and the root's destruction below must not report through it.
    m_lifecycleCallback = nullptr;
    // The root belongs to the library's code: free it before the library can go away.
    delete m_root.data();
}

bool ViewController::run()
{
    m_library.setFileName(m_project.applicationLibraryPath());
    if (!m_library.load()) {
        m_error = QStringLiteral("Cannot load the application library: %1").arg(m_library.errorString());
        return false;
    }
    auto entry = reinterpret_cast<AppEntryFunction>(m_library.resolve(kAppEntrySymbol));
    if (!entry) {
        m_error
            = QStringLiteral("The application library has no entry point %1").arg(QString::fromLatin1(kAppEntrySymbol));
        return false;
    }
    return runEntry(entry);
}

bool ViewController::runEntry(AppEntryFunction entry)
{
    const int rc = entry(this);
    if (rc != 0) {
        m_error = QStringLiteral("The application entry failed with code %1").arg(rc);
        return false;
    }
    return true;
}

void ViewController::setRootWidget(QWidget* root)
{
    if (m_root == root) return;
    delete m_root.data();
    m_root = root;
    if (root) {
        root->setParent(this);
        layout()->addWidget(root);
        root->show();
    }
    update();
}

void ViewController::addNextFrameCallback(std::function<void()> callback)
{
    m_nextFrame.push_back(std::move(callback));
}

void ViewController::setFrameTimingsCallback(std::function<void(const std::vector<FrameTiming>&)> callback)
{
    m_timings = std::move(callback);
}

bool ViewController::setLifecycleCallback(std::function<void(LifecycleState)> callback)
{
    m_lifecycleCallback = std::move(callback);
    watchWindow();
    updateLifecycle();
    if (m_lifecycleCallback) m_lifecycleCallback(m_lifecycle);
    return true;
}

void ViewController::setHostWindowState(bool shown, bool active)
{
    m_hostReportsState = true;
    // Such a host hides or minimises the view's window without Qt knowing: the view goes with it, so its
    // widgets stop painting and let go of what they keep for drawing, and so does the window's backing
    // store. Shown again, the first frame paints everything afresh.
    if (isWindow()) {
        if (!shown && isVisible()) {
            m_hiddenWithHost = true;
            hide();
            releaseBackingStore();
        } else if (shown && m_hiddenWithHost) {
            m_hiddenWithHost = false;
            show();
        }
    }
    setLifecycle(!shown ? LifecycleState::Hidden : active ? LifecycleState::Resumed : LifecycleState::Inactive);
}

void ViewController::releaseBackingStore()
{
    // The next frame finds the store's size wrong and repaints the whole window into a new one.
    if (QBackingStore* store = window()->backingStore(); store && store->size().width() > 1) store->resize(QSize(1, 1));
}

void ViewController::updateLifecycle()
{
    if (m_hostReportsState || !m_watchedWindow) return;
    const QWidget* top = m_watchedWindow;
    if (!top->isVisible() || top->isMinimized())
        setLifecycle(LifecycleState::Hidden);
    else
        setLifecycle(top->isActiveWindow() ? LifecycleState::Resumed : LifecycleState::Inactive);
}

void ViewController::setLifecycle(LifecycleState state)
{
    if (state == m_lifecycle) return;
    m_lifecycle = state;
    if (m_lifecycleCallback) m_lifecycleCallback(state);
}

void ViewController::watchWindow()
{
    QWidget* top = window();
    if (top != m_watchedWindow) {
        if (m_watchedWindow) m_watchedWindow->removeEventFilter(this);
        m_watchedWindow = top;
        top->installEventFilter(this);
    }
}

void ViewController::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    watchWindow();
    updateLifecycle();
}

bool ViewController::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_watchedWindow) {
        // Hidden or minimised, the window keeps no picture of itself meanwhile.
        if (event->type() == QEvent::Hide
            || (event->type() == QEvent::WindowStateChange && m_watchedWindow->isMinimized()))
            releaseBackingStore();
        switch (event->type()) {
        case QEvent::Show:
        case QEvent::Hide:
        case QEvent::WindowStateChange:
        case QEvent::WindowActivate:
        case QEvent::WindowDeactivate:
            updateLifecycle();
            break;
        default:
            break;
        }
    }
    // A top-level UpdateRequest paints every dirty widget synchronously; the queued call after it marks
    // the end of that frame.
    if (watched == m_watchedWindow && event->type() == QEvent::UpdateRequest && !m_framePending) {
        m_framePending = true;
        const int64_t start = nowUs();
        QTimer::singleShot(0, this, [this, start]() { frameFinished(start); });
    }
    return QWidget::eventFilter(watched, event);
}

void ViewController::forceRedraw()
{
    const int64_t start = nowUs();
    if (isVisible()) {
        repaint();
    } else {
        if (layout()) layout()->activate();
        QPixmap offscreen(size().isEmpty() ? QSize(1, 1) : size());
        render(&offscreen);
    }
    frameFinished(start);
}

void ViewController::frameFinished(int64_t startUs)
{
    m_framePending = false;
    const int64_t end = nowUs();
    if (m_timings) {
        m_pendingTimings.push_back(FrameTiming{startUs, startUs, startUs, startUs, end});
        // Timings arrive in batches, as a real engine reports them.
        if (m_pendingTimings.size() >= 10) {
            auto batch = std::move(m_pendingTimings);
            m_pendingTimings.clear();
            m_timings(batch);
        }
    }
    auto callbacks = std::move(m_nextFrame);
    m_nextFrame.clear();
    for (auto& cb : callbacks) cb();
    emit frameDrawn();
}

} // namespace engine
