// The application's link to the engine that runs it: the engine's services are reachable while its
// view lives, through every change of the root widget, and gone once the view is destroyed, so that
// work the application left running (the usage sampler's timer) finds no engine instead of a freed one.

#include "core/engine_binding.h"
#include "services/windows_io.h"
#include "widgets/engine_view.h"

#include "binary_messenger.h"
#include "qt/engine_project.h"
#include "qt/view_controller.h"

#include <QBackingStore>
#include <QCoro/QCoroTask>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace ostrel;

namespace {

// Answers every message with the empty (not implemented) reply and counts them.
class CountingMessenger final : public engine::BinaryMessenger {
public:
    void send(const std::string&, const engine::ByteList&, engine::BinaryReply reply) override
    {
        ++sent;
        if (reply) reply({});
    }
    void setMessageHandler(const std::string&, engine::BinaryMessageHandler) override {}
    int sent = 0;
};

int appEntry(engine::AppHost* host)
{
    EngineView::attach(host);
    EngineView::setRoot(new QWidget);
    return 0;
}

} // namespace

class TestEngineView : public QObject {
    Q_OBJECT

private slots:
    void servicesLastAsLongAsTheView()
    {
        QTemporaryDir project;
        CountingMessenger messenger;
        auto view = std::make_unique<engine::ViewController>(engine::EngineProject(project.path()), &messenger);
        QVERIFY(view->runEntry(appEntry));
        QCOMPARE(EngineBinding::messenger(), &messenger);

        // A new root replaces the old one, which the view deletes: the engine stays.
        EngineView::setRoot(new QWidget);
        QCOMPARE(EngineBinding::messenger(), &messenger);
        QVERIFY(!QCoro::waitFor(WindowsIo::instance().callUsageChannel(QStringLiteral("foreground"))));
        QCOMPARE(messenger.sent, 1);

        view.reset();
        QCOMPARE(EngineBinding::messenger(), nullptr);
        QCOMPARE(EngineBinding::services(), nullptr);
        QVERIFY(!QCoro::waitFor(WindowsIo::instance().callUsageChannel(QStringLiteral("foreground"))));
        QCOMPARE(messenger.sent, 1);

        // Nothing is shown without an engine; a later engine attaches afresh.
        auto* orphan = new QWidget;
        EngineView::setRoot(orphan);
        QVERIFY(!orphan->parent());
        delete orphan;
        view = std::make_unique<engine::ViewController>(engine::EngineProject(project.path()), &messenger);
        QVERIFY(view->runEntry(appEntry));
        QCOMPARE(EngineBinding::messenger(), &messenger);
    }

    // Hidden to the tray or minimised, the window keeps no picture of itself: a view that is a window of
    // its own (under a host that reports its own window's state) hides with the host, and a view inside
    // a Qt window follows that window. Shown again, the whole window is painted into a store of its size.
    void awayTheWindowKeepsNoPicture_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("away");
        QTest::newRow("own window, host hidden") << "reported"
                                                 << "hide";
        QTest::newRow("in a Qt window, hidden") << "qt"
                                                << "hide";
        QTest::newRow("in a Qt window, minimised") << "qt"
                                                   << "minimize";
    }

    void awayTheWindowKeepsNoPicture()
    {
        QFETCH(QString, host);
        QFETCH(QString, away);
        QTemporaryDir project;
        CountingMessenger messenger;
        const bool reported = host == QLatin1String("reported");
        std::unique_ptr<QWidget> window;
        if (!reported) window = std::make_unique<QWidget>();
        auto* view = new engine::ViewController(engine::EngineProject(project.path()), &messenger, window.get());
        std::unique_ptr<QWidget> ownView(reported ? view : nullptr);
        QVERIFY(view->runEntry(appEntry));
        QWidget* top = view->window();
        top->resize(400, 300);
        top->show();
        QVERIFY(QTest::qWaitForWindowExposed(top));
        view->repaint();
        const auto storeSize = [top]() { return top->backingStore() ? top->backingStore()->size() : QSize(); };
        QCOMPARE(storeSize(), QSize(400, 300));

        if (reported)
            view->setHostWindowState(false, false);
        else if (away == QLatin1String("hide"))
            top->hide();
        else
            top->setWindowState(Qt::WindowMinimized);
        QCoreApplication::processEvents();
        QCOMPARE(storeSize(), QSize(1, 1));
        QCOMPARE(view->lifecycleState(), engine::LifecycleState::Hidden);
        QCOMPARE(view->rootWidget()->isVisible(), away == QLatin1String("minimize"));

        if (reported)
            view->setHostWindowState(true, true);
        else if (away == QLatin1String("hide"))
            top->show();
        else
            top->setWindowState(Qt::WindowNoState);
        QVERIFY(QTest::qWaitForWindowExposed(top));
        // The offscreen platform sends no expose when a window comes back from the task bar, as a desktop
        // does: the next frame comes when something asks for one.
        top->update();
        QVERIFY(view->rootWidget()->isVisible());
        QVERIFY(QTest::qWaitFor([&]() { return storeSize() == QSize(400, 300); }, 5000));
        if (reported) QCOMPARE(view->lifecycleState(), engine::LifecycleState::Resumed);
        window.reset();
    }
};

QTEST_MAIN(TestEngineView)
#include "tst_engine_view.moc"
