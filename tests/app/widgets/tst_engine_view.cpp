// The application's link to the engine that runs it: the engine's services are reachable while its
// view lives, through every change of the root widget, and gone once the view is destroyed, so that
// work the application left running (the usage sampler's timer) finds no engine instead of a freed one.

#include "core/engine_binding.h"
#include "services/windows_io.h"
#include "widgets/engine_view.h"

#include "binary_messenger.h"
#include "qt/engine_project.h"
#include "qt/view_controller.h"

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
};

QTEST_MAIN(TestEngineView)
#include "tst_engine_view.moc"
