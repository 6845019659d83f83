#include "xvfb_server.h"

#include "host_window.h"

#include <QApplication>
#include <QMenu>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QtTest>

namespace {
XvfbServer* xvfb = nullptr;
}

// Runs on a real X server (xcb), where a tray host can come and go; without Xvfb there is nothing to test.
class TestLinuxHostWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void firstFrameRevealsTheWindow();
    void closeWithoutTrayMinimises();
    void closeHidesToOneTrayIcon();
    void trayClicksRestore_data();
    void trayClicksRestore();
    void exitFromTrayEndsForGood();
    void programIconAtEverySize_data();
    void programIconAtEverySize();

private:
    void closeWindow();
    QAction* menuAction(const QString& text) const;

    std::unique_ptr<HostWindow> m_window;
    QProcess m_trayer;
};

void TestLinuxHostWindow::initTestCase()
{
    if (!xvfb) QSKIP("Xvfb is not installed");
    m_window = std::make_unique<HostWindow>();
    m_window->embedContent(new QWidget);
    m_window->setCloseToTray(true);
}

void TestLinuxHostWindow::cleanupTestCase()
{
    m_window.reset();
    if (m_trayer.state() != QProcess::NotRunning) {
        m_trayer.kill();
        m_trayer.waitForFinished(5000);
    }
}

void TestLinuxHostWindow::closeWindow()
{
    // What the window manager's close button sends.
    QCloseEvent event;
    QApplication::sendEvent(m_window.get(), &event);
    QVERIFY(!event.isAccepted());
}

QAction* TestLinuxHostWindow::menuAction(const QString& text) const
{
    for (QAction* action : m_window->trayMenu()->actions())
        if (action->text() == text) return action;
    return nullptr;
}

void TestLinuxHostWindow::firstFrameRevealsTheWindow()
{
    QVERIFY(!m_window->isVisible());
    QCOMPARE(m_window->windowTitle(), QStringLiteral("Ostrel"));
    QCOMPARE(m_window->geometry(), QRect(10, 10, 1280, 720));
    QCOMPARE(m_window->revealWindow(), false);
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QCOMPARE(m_window->revealWindow(), true);
}

void TestLinuxHostWindow::closeWithoutTrayMinimises()
{
    QVERIFY(!QSystemTrayIcon::isSystemTrayAvailable());
    QSignalSpy ended(m_window.get(), &HostWindow::closedForGood);
    closeWindow();
    QTRY_VERIFY(m_window->isMinimized());
    QVERIFY(m_window->isVisible());
    QVERIFY(!m_window->trayIconShown());
    QCOMPARE(ended.count(), 0);
    m_window->restoreFromTray();
    QTRY_VERIFY(!m_window->isMinimized());
}

void TestLinuxHostWindow::closeHidesToOneTrayIcon()
{
    m_trayer.setProgram(QStandardPaths::findExecutable(QStringLiteral("trayer")));
    if (m_trayer.program().isEmpty()) QSKIP("trayer is not installed");
    m_trayer.setStandardOutputFile(QProcess::nullDevice());
    m_trayer.setStandardErrorFile(QProcess::nullDevice());
    m_trayer.start();
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 15000);

    closeWindow();
    QVERIFY(!m_window->isVisible());
    QVERIFY(m_window->trayIconShown());
    QCOMPARE(m_window->trayIcon()->toolTip(), QStringLiteral("Ostrel is running in background"));
    QStringList entries;
    for (QAction* action : m_window->trayMenu()->actions()) entries << (action->isSeparator() ? "-" : action->text());
    QCOMPARE(entries, QStringList({"Open Ostrel", "-", "Exit Ostrel"}));

    menuAction(QStringLiteral("Open Ostrel"))->trigger();
    QVERIFY(m_window->isVisible());
    QVERIFY(m_window->trayIconShown()); // restoring keeps the icon
    closeWindow();
    QVERIFY(!m_window->isVisible());
    QCOMPARE(m_window->findChildren<QSystemTrayIcon*>().size(), 1);
}

void TestLinuxHostWindow::trayClicksRestore_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("restores");
    QTest::newRow("click") << int(QSystemTrayIcon::Trigger) << true;
    QTest::newRow("double click") << int(QSystemTrayIcon::DoubleClick) << true;
    QTest::newRow("context menu") << int(QSystemTrayIcon::Context) << false;
    QTest::newRow("middle click") << int(QSystemTrayIcon::MiddleClick) << false;
}

void TestLinuxHostWindow::trayClicksRestore()
{
    QFETCH(int, reason);
    QFETCH(bool, restores);
    if (!m_window->trayIconShown()) QSKIP("no tray icon");
    if (m_window->isVisible()) closeWindow();
    QVERIFY(!m_window->isVisible());
    emit m_window->trayIcon()->activated(QSystemTrayIcon::ActivationReason(reason));
    QCOMPARE(m_window->isVisible(), restores);
}

void TestLinuxHostWindow::exitFromTrayEndsForGood()
{
    if (!m_window->trayIconShown()) QSKIP("no tray icon");
    QSignalSpy ended(m_window.get(), &HostWindow::closedForGood);
    menuAction(QStringLiteral("Exit Ostrel"))->trigger();
    QCOMPARE(ended.count(), 1);
    QVERIFY(!m_window->isVisible());
    QVERIFY(!m_window->trayIconShown());
}

void TestLinuxHostWindow::programIconAtEverySize_data()
{
    QTest::addColumn<int>("size");
    QTest::newRow("tray") << 16;
    QTest::newRow("odd size") << 37;
    QTest::newRow("task switcher") << 256;
}

// The icon is drawn on demand at the size asked for: a green rounded square with a white ring.
void TestLinuxHostWindow::programIconAtEverySize()
{
    QFETCH(int, size);
    const QIcon icon = HostWindow::programIcon();
    QVERIFY(icon.availableSizes().contains(QSize(256, 256)));
    const QImage image = icon.pixmap(QSize(size, size)).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(size, size));
    QCOMPARE(qAlpha(image.pixel(0, 0)), 0); // the rounded corner
    const auto near = [](QRgb seen, QRgb expected) {
        return std::abs(qRed(seen) - qRed(expected)) <= 8 && std::abs(qGreen(seen) - qGreen(expected)) <= 8
            && std::abs(qBlue(seen) - qBlue(expected)) <= 8 && qAlpha(seen) == 255;
    };
    const int middle = size / 2;
    QVERIFY(near(image.pixel(middle, int(size * 0.26)), qRgb(0xFF, 0xFF, 0xFF))); // on the ring
    QVERIFY(near(image.pixel(middle, middle), qRgb(0x2E, 0x7D, 0x6B))); // inside the ring
    QVERIFY(near(image.pixel(int(size * 0.1), middle), qRgb(0x2E, 0x7D, 0x6B))); // outside it
}

int main(int argc, char** argv)
{
    XvfbServer server;
    if (XvfbServer::available() && server.start()) {
        xvfb = &server;
        qputenv("DISPLAY", server.display().toLatin1());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    TestLinuxHostWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_linux_host_window.moc"
