#include "qt_engine_bridge.h"

#include "qt/engine_project.h"
#include "qt/view_controller.h"

#include <QApplication>
#include <QDir>
#include <QWindow>

namespace qtengine {

namespace {

int g_argc = 1;
char g_program[] = "ostrel";
char* g_argv[] = {g_program, nullptr};

class QtView final : public View {
public:
    QtView(std::unique_ptr<engine::ViewController> view, int width, int height, std::function<void()> frameDrawn)
        : m_view(std::move(view)), m_frameDrawn(std::move(frameDrawn))
    {
        m_view->setAttribute(Qt::WA_NativeWindow);
        m_view->resize(width, height);
        m_view->winId();
        QObject::connect(m_view.get(), &engine::ViewController::frameDrawn, m_view.get(), [this] {
            // The first frame is drawn while the view is still hidden; it shows from then on.
            if (m_parent && !m_view->isVisible()) m_view->show();
            m_frameDrawn();
        });
    }

    ~QtView() override
    {
        // The view goes before the foreign parent it was attached to.
        m_view.reset();
        m_parent.reset();
    }

    HWND windowHandle() const override { return reinterpret_cast<HWND>(m_view->winId()); }

    void attachTo(HWND parent) override
    {
        m_parent.reset(QWindow::fromWinId(reinterpret_cast<WId>(parent)));
        if (!m_parent || !m_view->windowHandle()) return;
        m_view->windowHandle()->setParent(m_parent.get());
        RECT client{};
        GetClientRect(parent, &client);
        const qreal ratio = m_view->devicePixelRatioF() > 0 ? m_view->devicePixelRatioF() : 1.0;
        m_view->setGeometry(
            0, 0, qRound((client.right - client.left) / ratio), qRound((client.bottom - client.top) / ratio));
    }

    void forceRedraw() override { m_view->forceRedraw(); }

private:
    std::unique_ptr<engine::ViewController> m_view;
    std::function<void()> m_frameDrawn;
    std::unique_ptr<QWindow> m_parent;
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
