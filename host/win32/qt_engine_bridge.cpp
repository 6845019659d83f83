#include "qt_engine_bridge.h"

#include "qt/engine_project.h"
#include "qt/view_controller.h"

#include <QApplication>
#include <QDir>
#include <QVariant>
#include <QWindow>

namespace qtengine {

namespace {

int g_argc = 1;
char g_program[] = "ostrel";
char* g_argv[] = {g_program, nullptr};

// Qt's own hook for a widget hosted by a foreign window: its native window is created as a child
// (WS_CHILD, no frame) rather than as a top-level window that is reparented later. A window born
// top-level keeps the frame margins it was created with after a reparenting, and Qt would then take a
// caption and borders off every size the host gives it.
constexpr char kEmbeddedParentProperty[] = "_q_embedded_native_parent_handle";

class QtView final : public View {
public:
    QtView(std::unique_ptr<engine::ViewController> view, int width, int height, std::function<void()> frameDrawn)
        : m_view(std::move(view)),
          m_frameDrawn(std::move(frameDrawn))
    {
        m_view->setAttribute(Qt::WA_NativeWindow);
        // Parked under the message-only window until the host attaches it.
        const QVariant parking = QVariant::fromValue(reinterpret_cast<WId>(HWND_MESSAGE));
        m_view->setProperty(kEmbeddedParentProperty, parking);
        // The widget passes the hint on only to a window it has yet to make; the application's start
        // may have made one already.
        if (QWindow* window = m_view->windowHandle()) window->setProperty(kEmbeddedParentProperty, parking);
        m_view->resize(logicalSize(width, height));
        m_view->winId();
        QObject::connect(m_view.get(), &engine::ViewController::frameDrawn, m_view.get(), [this] {
            // The first frame is drawn while the view is still hidden; it shows from then on (the view
            // itself hides and shows with the host's window later).
            if (m_attached && !m_shownOnce) {
                m_shownOnce = true;
                // The host may have resized the window since; showing with an older size would put it back.
                syncToWindowSize();
                m_view->show();
            }
            m_frameDrawn();
        });
    }

    ~QtView() override
    {
        // The view (and the application's widgets in it) goes while the frame callback still exists.
        m_view.reset();
    }

    HWND windowHandle() const override { return reinterpret_cast<HWND>(m_view->winId()); }

    void attachTo(HWND parent) override
    {
        const HWND child = windowHandle();
        if (!child || !parent) return;
        SetParent(child, parent);
        m_attached = true;
        RECT client{};
        GetClientRect(parent, &client);
        SetWindowPos(child, nullptr, 0, 0, client.right - client.left, client.bottom - client.top,
            SWP_NOZORDER | SWP_NOACTIVATE);
        syncToWindowSize();
    }

    void forceRedraw() override { m_view->forceRedraw(); }
    void setHostWindowState(bool shown, bool active) override { m_view->setHostWindowState(shown, active); }

private:
    QSize logicalSize(int width, int height) const
    {
        const qreal ratio = m_view->devicePixelRatioF() > 0 ? m_view->devicePixelRatioF() : 1.0;
        return QSize(qRound(width / ratio), qRound(height / ratio));
    }

    // The widget takes the size of its native window, which the host sets in device pixels.
    void syncToWindowSize()
    {
        RECT rect{};
        if (!GetClientRect(windowHandle(), &rect)) return;
        const QSize size = logicalSize(rect.right - rect.left, rect.bottom - rect.top);
        if (m_view->size() != size) m_view->resize(size);
    }

    std::unique_ptr<engine::ViewController> m_view;
    std::function<void()> m_frameDrawn;
    bool m_attached = false;
    bool m_shownOnce = false;
};

} // namespace

Runtime::Runtime()
{
    if (QApplication::instance()) return;
    new QApplication(g_argc, g_argv);
    QApplication::setApplicationName(QStringLiteral("Ostrel"));
    // The host decides when the program ends: hiding to the tray must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
}

Runtime::~Runtime()
{
    delete QApplication::instance();
}

int Runtime::exec()
{
    return QApplication::exec();
}

std::unique_ptr<View> View::start(const std::wstring& dataFolder, const std::vector<std::string>& arguments,
    engine::BinaryMessenger* messenger, int width, int height, std::function<void()> frameDrawn, std::string* error)
{
    engine::EngineProject project(QDir::fromNativeSeparators(QString::fromStdWString(dataFolder)));
    QStringList projectArguments;
    for (const std::string& argument : arguments) projectArguments << QString::fromStdString(argument);
    project.setArguments(projectArguments);

    auto view = std::make_unique<engine::ViewController>(project, messenger);
    if (!view->run()) {
        if (error) *error = view->errorString().toStdString();
        return nullptr;
    }
    return std::make_unique<QtView>(std::move(view), width, height, std::move(frameDrawn));
}

} // namespace qtengine
