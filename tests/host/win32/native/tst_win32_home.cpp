// The packaged Windows program under wine, started on a fresh data folder and used as a person would:
// onboarding walked page by page to the home dashboard, Settings opened from its menu, the statistics
// screen from its top-apps card, and the tools hub from a clicked notification. Every step is taken
// twice, by mouse clicks under wine and on the same program rendered natively beside it; before each
// click the wine screenshot must show the screen the native program shows (and be nearer to it than to
// the screen before), which proves the click reached the program and took it where a person expects.
// The screenshots are written to build/screens/ as win32_<step>.png.

#include "wine_screen.h"

#include "binary_messenger.h"
#include "qt/engine_project.h"
#include "qt/view_controller.h"

#include <QApplication>
#include <QFile>
#include <QWidget>

#include <functional>
#include <memory>

using namespace winescreen;

// A failed check inside a helper returns from the helper only: the test function stops here too, rather
// than waiting out the time-outs of every step after it.
#define STEP(call)                                                                                                     \
    do {                                                                                                               \
        call;                                                                                                          \
        if (QTest::currentTestFailed()) return;                                                                        \
    } while (false)

class TestWin32Home : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void onboardingLeadsToTheDashboard();
    void dashboardOpensSettingsAndStatistics();
    void clickedNotificationOpensTheToolsHub();

private:
    // The first visible widget of the native program named `name` (nothing while there is none).
    QWidget* nativeWidget(const QString& name) const;
    QWidget* waitForNative(const QString& name);
    // The native program's picture once it has stopped changing.
    QImage settledNative();
    // Both sides show the same screen: the wine screenshot is saved as win32_<step>.png and compared.
    void expectSameScreen(const QString& step);
    void clickBoth(const QString& name);

    QTemporaryDir m_data;
    QTemporaryDir m_nativeData;
    QTemporaryDir m_nativeLocal;
    WineProgram m_program;
    engine::InProcessMessenger m_messenger;
    std::unique_ptr<engine::ViewController> m_view;
    QImage m_previousNative;
};

QWidget* TestWin32Home::nativeWidget(const QString& name) const
{
    const auto widgets = m_view->findChildren<QWidget*>(name);
    for (QWidget* widget : widgets)
        if (widget->isVisibleTo(m_view.get())) return widget;
    return nullptr;
}

QWidget* TestWin32Home::waitForNative(const QString& name)
{
    QWidget* found = nullptr;
    if (!QTest::qWaitFor([&]() { return (found = nativeWidget(name)) != nullptr; }, 30000)) return nullptr;
    return found;
}

QImage TestWin32Home::settledNative()
{
    return settledPicture([this]() {
        m_view->forceRedraw();
        QCoreApplication::processEvents();
        return m_view->grab().toImage();
    });
}

void TestWin32Home::expectSameScreen(const QString& step)
{
    const QImage native = settledNative();
    const Grab shot = m_program.settledShot();
    QVERIFY2(!shot.image.isNull(), qPrintable(step));
    // The window may reach past the screen's edge: the same part of the native picture.
    const QImage nativePart = native.copy(shot.visible.translated(-m_program.area().rect.topLeft()));
    const QString base = env("OSTREL_SCREENS_DIR") + QStringLiteral("/win32_") + step;
    QVERIFY(shot.image.save(base + QStringLiteral(".png")));
    QVERIFY(nativePart.save(base + QStringLiteral("_native.png")));
    const double difference = blockDifference(shot.image, nativePart);
    qInfo("%s: block difference to the native picture %.1f", qPrintable(step), difference);
    QVERIFY2(difference < 12.0, qPrintable(QStringLiteral("%1: %2").arg(step).arg(difference)));
    if (!m_previousNative.isNull() && m_previousNative.size() == nativePart.size()) {
        const double toPrevious = blockDifference(shot.image, m_previousNative);
        QVERIFY2(difference < toPrevious,
            qPrintable(QStringLiteral("%1 still looks like the step before (%2 against %3)")
                           .arg(step)
                           .arg(toPrevious)
                           .arg(difference)));
    }
    m_previousNative = nativePart;
}

void TestWin32Home::clickBoth(const QString& name)
{
    QWidget* widget = waitForNative(name);
    QVERIFY2(widget, qPrintable(name + QStringLiteral(" never appeared")));
    const QPoint centre = widget->mapTo(m_view.get(), widget->rect().center());
    QVERIFY2(m_program.click(centre), qPrintable(name));
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void TestWin32Home::initTestCase()
{
    if (!XvfbServer::available()) QFAIL("Xvfb is not installed");
    QVERIFY(QFile::exists(env("OSTREL_PACKAGE_DIR") + QStringLiteral("/ostrel.exe")));
    QVERIFY(m_data.isValid() && m_nativeData.isValid() && m_nativeLocal.isValid());
    QDir().mkpath(env("OSTREL_SCREENS_DIR"));
    QVERIFY(m_program.start(env("OSTREL_PACKAGE_DIR"), m_data.path()));
    QVERIFY2(m_program.waitForVisible(true, 120000), "the program's window did not appear");

    qputenv("OSTREL_DATA_DIR", m_nativeData.path().toUtf8());
    qputenv("LOCALAPPDATA", m_nativeLocal.path().toUtf8());
    m_view
        = std::make_unique<engine::ViewController>(engine::EngineProject(env("OSTREL_NATIVE_DATA_DIR")), &m_messenger);
    m_view->resize(m_program.area().rect.size());
    QVERIFY2(m_view->run(), qPrintable(m_view->errorString()));
    m_view->show();
    QApplication::setActiveWindow(m_view.get());
}

void TestWin32Home::cleanupTestCase()
{
    m_view.reset();
    m_program.stop();
}

// Four pages, each left by its continue button; the last page completes by itself, and the home
// screen asks once how usage is to be tracked.
void TestWin32Home::onboardingLeadsToTheDashboard()
{
    const QStringList pages{
        QStringLiteral("intro"), QStringLiteral("style"), QStringLiteral("nudge"), QStringLiteral("permissions")};
    for (const QString& page : pages) {
        QVERIFY(waitForNative(page + QStringLiteral("Continue")));
        STEP(expectSameScreen(QStringLiteral("onboarding_") + page));
        STEP(clickBoth(page + QStringLiteral("Continue")));
    }
    QVERIFY2(waitForNative(QStringLiteral("trackingLater")), "the dashboard's tracking set-up did not appear");
    STEP(expectSameScreen(QStringLiteral("tracking_setup")));
    STEP(clickBoth(QStringLiteral("trackingLater")));
    QTRY_VERIFY_WITH_TIMEOUT(!nativeWidget(QStringLiteral("trackingLater")), 10000);
    STEP(expectSameScreen(QStringLiteral("home")));
}

void TestWin32Home::dashboardOpensSettingsAndStatistics()
{
    QVERIFY(nativeWidget(QStringLiteral("homeScreen")));
    STEP(clickBoth(QStringLiteral("homeMenuButton")));
    QVERIFY(waitForNative(QStringLiteral("popupMenuEntry")));
    STEP(expectSameScreen(QStringLiteral("home_menu")));
    STEP(clickBoth(QStringLiteral("popupMenuEntry"))); // the first entry: Settings
    QVERIFY(waitForNative(QStringLiteral("backButton")));
    STEP(expectSameScreen(QStringLiteral("settings")));
    STEP(clickBoth(QStringLiteral("backButton")));
    QTRY_VERIFY_WITH_TIMEOUT(!nativeWidget(QStringLiteral("backButton")), 10000);
    STEP(expectSameScreen(QStringLiteral("home_again")));

    STEP(clickBoth(QStringLiteral("openLifeVsDevice")));
    QVERIFY(waitForNative(QStringLiteral("backButton")));
    STEP(expectSameScreen(QStringLiteral("stats")));
    STEP(clickBoth(QStringLiteral("backButton")));
    QTRY_VERIFY_WITH_TIMEOUT(!nativeWidget(QStringLiteral("backButton")), 10000);
}

// A clicked notification leaves its payload and brings the program back; the home screen picks the
// payload up on its return and opens the tools hub (a target of "home").
void TestWin32Home::clickedNotificationOpensTheToolsHub()
{
    const QString payload = QStringLiteral(R"({"target":"home","kind":"drift","surface":"home"})");
    QVERIFY(m_program.probe({QStringLiteral("close")}).has_value());
    QVERIFY(m_program.waitForVisible(false, 30000));
    QVERIFY(m_program.probe({QStringLiteral("notification-payload"), payload}).has_value());
    QProcess second;
    second.setProcessEnvironment(m_program.process().processEnvironment());
    second.setWorkingDirectory(env("OSTREL_PACKAGE_DIR"));
    second.start(env("OSTREL_WINE"), {env("OSTREL_PACKAGE_DIR") + QStringLiteral("/ostrel.exe")});
    QVERIFY(second.waitForFinished(60000));
    QVERIFY2(m_program.waitForVisible(true, 30000), "the window did not come back");
    QVERIFY2(m_program.waitForOrdinaryWindow(30000), "the window came back layered");

    m_view->hide();
    QCoreApplication::processEvents();
    QDir().mkpath(m_nativeLocal.path() + QStringLiteral("/Ostrel"));
    QFile file(m_nativeLocal.path() + QStringLiteral("/Ostrel/notification_pending_payload.json"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(payload.toUtf8());
    file.close();
    m_view->show();
    QApplication::setActiveWindow(m_view.get());
    QVERIFY2(waitForNative(QStringLiteral("backButton")), "the tools hub did not open");
    STEP(expectSameScreen(QStringLiteral("tools_hub")));
}

QTEST_MAIN(TestWin32Home)
#include "tst_win32_home.moc"
