/*
 * Implements the engine host for tests with a 1280x720 window whose zero-margin column layout
 * holds the root widget. Frames happen only in drawFrame(): it renders the window into a pixmap,
 * then runs and empties the queued next-frame callbacks; grab() and saveScreenshot() render the
 * same way into an image or a PNG. The host registers itself with EngineView on construction and
 * unregisters on destruction.
 */
#include "support/test_app_host.h"

#include "widgets/engine_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QGuiApplication>
#include <QPixmap>
#include <QStyleHints>
#include <QVBoxLayout>

namespace ostrel {

TestAppHost::TestAppHost() : m_window(std::make_unique<QWidget>())
{
    // A text caret blinks on a real timer: two pictures taken at different moments would differ by it.
    // A steady caret keeps every picture of a focused field alike.
    QGuiApplication::styleHints()->setCursorFlashTime(0);
    m_window->resize(1280, 720);
    auto* layout = new QVBoxLayout(m_window.get());
    layout->setContentsMargins(0, 0, 0, 0);
    EngineView::attach(this);
}

TestAppHost::~TestAppHost()
{
    EngineView::attach(nullptr);
    // m_root is a QPointer, so a root already deleted elsewhere leaves null here and nothing is
    // deleted twice.
    delete m_root.data();
}

void TestAppHost::setRootWidget(QWidget* root)
{
    // Setting a new root deletes the previous one; null only clears it.
    delete m_root.data();
    m_root = root;
    if (root) {
        root->setParent(m_window.get());
        m_window->layout()->addWidget(root);
        root->show();
    }
}

void TestAppHost::addNextFrameCallback(std::function<void()> callback)
{
    m_nextFrame.push_back(std::move(callback));
}

void TestAppHost::setFrameTimingsCallback(std::function<void(const std::vector<engine::FrameTiming>&)> callback)
{
    m_timings = std::move(callback);
}

void TestAppHost::drawFrame()
{
    m_window->layout()->activate();
    QPixmap frame(m_window->size());
    m_window->render(&frame);
    // Moved out first, so a callback that queues another one waits for the next frame instead of
    // running in this loop.
    auto callbacks = std::move(m_nextFrame);
    m_nextFrame.clear();
    for (auto& cb : callbacks) cb();
}

QString TestAppHost::screenshotPath(const QString& name)
{
    // The screens folder sits beside the test binary's directory and is created when missing.
    const QString dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../screens"));
    QDir().mkpath(dir);
    return QDir(dir).filePath(name + QStringLiteral(".png"));
}

QImage TestAppHost::grab()
{
    m_window->layout()->activate();
    QPixmap frame(m_window->size());
    m_window->render(&frame);
    return frame.toImage();
}

QString TestAppHost::saveScreenshot(const QString& name)
{
    const QString path = screenshotPath(name);
    grab().save(path);
    return path;
}

} // namespace ostrel
