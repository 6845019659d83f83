// The packaged Windows program under wine rests while its window is away: closing the window to the tray
// and minimising it reach the application as paused, "Open Ostrel" and restoring as resumed, as the
// program's own trace tells, and the home screen runs its work for coming back. Away, the program keeps
// no picture the size of its window (its trace of what it keeps says so); back, the window is an
// ordinary (not layered) one and shows the dashboard it left.

#include "core/preference_keys.h"
#include "core/preference_store.h"
#include "wine_screen.h"

namespace {

using namespace winescreen;

QByteArray lifecycleLine(const char* state)
{
    return QByteArrayLiteral("Event label=app.lifecycle state=") + state;
}

// The value of `key=` in the first line at or after `from` that holds `label`.
QString traceField(const QByteArray& output, qsizetype from, const QByteArray& label, const QByteArray& key)
{
    const qsizetype at = output.indexOf(label, from);
    if (at < 0) return {};
    const qsizetype end = output.indexOf('\n', at);
    const QByteArray line = output.mid(at, end < 0 ? -1 : end - at);
    for (const QByteArray& field : line.split(' '))
        if (field.startsWith(key + '=')) return QString::fromLatin1(field.mid(key.size() + 1)).trimmed();
    return {};
}

QSize sizeField(const QString& text)
{
    const QStringList parts = text.split(QLatin1Char('x'));
    return parts.size() == 2 ? QSize(parts[0].toInt(), parts[1].toInt()) : QSize();
}

} // namespace

class TestWin32Lifecycle : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowStateIsTheLifecycle_data();
    void windowStateIsTheLifecycle();

private:
    QTemporaryDir m_data;
    WineProgram m_program;
    // The dashboard as the window showed it before going away.
    QImage m_dashboard;
};

void TestWin32Lifecycle::initTestCase()
{
    if (!XvfbServer::available()) QFAIL("Xvfb is not installed");
    QVERIFY(QFile::exists(env("OSTREL_PACKAGE_DIR") + QStringLiteral("/ostrel.exe")));
    QVERIFY(m_data.isValid());
    {
        // A returning person: the program opens on the home screen.
        const auto store = ostrel::PreferenceStore::open(m_data.filePath(QStringLiteral("preferences.sqlite")));
        store->set(ostrel::Prefs::onboardingCompleted, true);
        store->set(ostrel::Prefs::windowsTrackingSetupCompleted, true);
    }
    QVERIFY(m_program.start(env("OSTREL_PACKAGE_DIR"), m_data.path()));
    QVERIFY2(m_program.waitForVisible(true, 120000), "the program's window did not appear");
    QVERIFY2(m_program.waitForOutput("Event label=home.dashboard.shown", 0, 120000), "the dashboard did not load");
    m_dashboard = m_program.settledShot().image;
    QVERIFY2(!m_dashboard.isNull() && distinctColours(m_dashboard) > 16, "the window shows no dashboard");
}

void TestWin32Lifecycle::cleanupTestCase()
{
    m_program.stop();
}

void TestWin32Lifecycle::windowStateIsTheLifecycle_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QByteArray>("state");
    QTest::addColumn<bool>("homeResumes");
    QTest::newRow("closed to the tray") << QStringLiteral("close") << lifecycleLine("paused") << false;
    QTest::newRow("Open Ostrel") << QStringLiteral("open") << lifecycleLine("resumed") << true;
    QTest::newRow("minimised") << QStringLiteral("minimize") << lifecycleLine("paused") << false;
    QTest::newRow("restored") << QStringLiteral("restore") << lifecycleLine("resumed") << true;
}

void TestWin32Lifecycle::windowStateIsTheLifecycle()
{
    QFETCH(QString, action);
    QFETCH(QByteArray, state);
    QFETCH(bool, homeResumes);
    const qsizetype from = m_program.output().size();
    QVERIFY(m_program.probe({action}).has_value());
    QVERIFY2(m_program.waitForOutput(state, from, 30000), qPrintable(QStringLiteral("no '%1'").arg(state)));
    if (homeResumes) {
        QVERIFY2(m_program.waitForOutput("Event label=launcher.home.resume.post_frame", from, 30000),
            "the home screen did not run its work for coming back");
        QVERIFY(m_program.waitForVisible(true, 30000));
        QVERIFY2(m_program.waitForOrdinaryWindow(30000), "the window came back layered");
        const Grab shot = m_program.settledShot();
        QVERIFY2(!shot.image.isNull() && distinctColours(shot.image) > 16, "the window shows no dashboard");
        QCOMPARE(shot.image.size(), m_dashboard.size());
        const double difference = blockDifference(shot.image, m_dashboard);
        QVERIFY2(difference < 12.0,
            qPrintable(
                QStringLiteral("the window shows another screen than the dashboard it left (%1)").arg(difference)));
        return;
    }
    const QByteArray pictures = "Event label=app.paused.pictures";
    QVERIFY2(m_program.waitForOutput(pictures, from, 30000), "no trace of the pictures kept while away");
    const QString kept
        = QString::fromLatin1(m_program.output().mid(m_program.output().indexOf(pictures, from)).split('\n').value(0));
    const QSize window = sizeField(traceField(m_program.output(), from, pictures, "window"));
    const QSize store = sizeField(traceField(m_program.output(), from, pictures, "store"));
    QVERIFY2(window.width() >= 400 && window.height() >= 300, qPrintable(kept));
    QVERIFY2(store.width() * store.height() < window.width() * window.height() / 100, qPrintable(kept));
    QVERIFY2(traceField(m_program.output(), from, pictures, "backdrop_bytes") == QLatin1String("0"), qPrintable(kept));
}

QTEST_MAIN(TestWin32Lifecycle)
#include "tst_win32_lifecycle.moc"
