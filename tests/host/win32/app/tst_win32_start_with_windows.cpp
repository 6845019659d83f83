// Start with Windows under wine: the application writes and removes the current user's Run value with
// wine's own reg.exe, and reg.exe's query sees the change.

#include "core/app_preferences.h"
#include "core/preference_keys.h"
#include "core/preference_store.h"
#include "services/system_controller.h"

#include <QCoro/QCoroTask>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace ostrel;

namespace {
const QString kRunKey = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

// reg.exe's query of the Run value: its exit code and output.
std::pair<int, QString> queryRunValue()
{
    QProcess reg;
    reg.start(
        QStringLiteral("reg.exe"), {QStringLiteral("query"), kRunKey, QStringLiteral("/v"), QStringLiteral("Ostrel")});
    if (!reg.waitForFinished(30000)) return {-1, {}};
    return {reg.exitCode(), QString::fromLocal8Bit(reg.readAllStandardOutput())};
}
} // namespace

class TestWin32StartWithWindows : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        qputenv("OSTREL_DATA_DIR", m_data.path().toUtf8());
    }

    void runValueIsWrittenAndRemoved()
    {
        QVERIFY(QCoro::waitFor(SystemController::setLaunchOnStartupEnabled(true)));
        const auto [code, text] = queryRunValue();
        QCOMPARE(code, 0);
        const QString program = QDir::toNativeSeparators(QCoreApplication::applicationFilePath());
        QVERIFY2(text.contains(QLatin1Char('"') + program + QLatin1Char('"'), Qt::CaseInsensitive), qPrintable(text));
        PreferenceStore* store = QCoro::waitFor(AppPreferences::instance());
        QCOMPARE(store->get(Prefs::windowsLaunchOnStartupEnabled), true);

        QVERIFY(QCoro::waitFor(SystemController::setLaunchOnStartupEnabled(false)));
        QVERIFY(queryRunValue().first != 0);
        QCOMPARE(store->get(Prefs::windowsLaunchOnStartupEnabled), false);

        // Removing what is not there is no failure: wine's reg.exe words for it are understood.
        QVERIFY(QCoro::waitFor(SystemController::setLaunchOnStartupEnabled(false)));
    }

private:
    QTemporaryDir m_data;
};

QTEST_GUILESS_MAIN(TestWin32StartWithWindows)
#include "tst_win32_start_with_windows.moc"
