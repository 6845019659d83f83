/*
 * Tests the Windows notification paths: the throttled PowerShell query whose JSON reply becomes
 * stored daily and weekly counts, the clean-up of per-app breakdown maps, the detached PowerShell
 * balloon, and the shared text encoders. Every test gets fresh preferences and a fresh test clock,
 * and the usage tracker is reset before and after each one so throttle state cannot leak between
 * tests. PowerShell is replaced by stub programs whose recorded arguments are decoded back into
 * the script. That lets the tests check what text the script carries.
 */
#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/platform/notification_counts.h"
#include "services/platform/usage_tracker.h"
#include "services/platform/windows_shell_text.h"
#include "services/system_controller.h"
#include "services/windows_io.h"
#include "support/async_test.h"
#include "support/stub_programs.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"

#include <QRegularExpression>
#include <QtTest>
#include <memory>

using namespace ostrel;

namespace {

// Reverses an -EncodedCommand argument: Base64 bytes read as UTF-16 code units in host byte order,
// with any odd trailing byte dropped by the division.
QString decodeEncodedCommand(const QString& encoded)
{
    const QByteArray utf16 = QByteArray::fromBase64(encoded.toLatin1());
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(utf16.constData()), utf16.size() / 2);
}

// Every Base64 text argument of a script, decoded.
QStringList textArguments(const QString& script)
{
    // Text arguments are UTF-8 inside Base64, unlike the whole command, which is UTF-16; both
    // decoders are needed.
    QStringList texts;
    static const QRegularExpression argument(QStringLiteral("FromBase64String\\('([A-Za-z0-9+/=]*)'\\)"));
    for (auto it = argument.globalMatch(script); it.hasNext();)
        texts.append(QString::fromUtf8(QByteArray::fromBase64(it.next().captured(1).toLatin1())));
    return texts;
}

// A well-formed successful query reply with one app in each breakdown, whose daily and weekly
// totals the caller chooses.
QByteArray reply(qint64 daily, qint64 weekly)
{
    return JsonRead::compact(
        QJsonObject{{"success", true}, {"dayKey", "2026-03-04"}, {"weekKey", "2026-03-02"}, {"dailyCount", daily},
            {"weeklyCount", weekly},
            {"dailyApps",
                QJsonObject{{"Contoso.Mail_8wekyb3d8bbwe!App", QJsonObject{{"label", "Mail"}, {"count", 2}}}}},
            {"weeklyApps",
                QJsonObject{{"{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}", QJsonObject{{"label", ""}, {"count", 3}}}}}})
        .toUtf8();
}

// Records each detached start as program followed by arguments but still starts it through the
// base class. Environment lookups can be overridden and the user data folder is fixed.
class RecordingIo : public WindowsIo {
public:
    bool startDetached(QString program, QStringList arguments) override
    {
        starts.append(QStringList{program} + arguments);
        return WindowsIo::startDetached(program, arguments);
    }
    QString environment(const QString& name) const override
    {
        return overrides.contains(name) ? overrides.value(name) : WindowsIo::environment(name);
    }
    QString userDataFolder() const override { return dataFolder; }
    QList<QStringList> starts;
    QHash<QString, QString> overrides;
    QString dataFolder;
};

} // namespace

class SystemControllerNotificationsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempPreferences> m_prefs;
    std::unique_ptr<TestClock> m_clock;
    PreferenceStore* store() { return m_prefs->store(); }
    // Runs the tracker's asynchronous sync to completion so the stub calls and stored values can
    // be checked right after.
    void sync(bool force) { TestAsync::run(UsageTracker::instance().syncNotificationStats(force)); }

private slots:
    void init()
    {
        m_prefs = std::make_unique<TempPreferences>();
        m_clock = std::make_unique<TestClock>();
        UsageTracker::resetForTests();
    }
    void cleanup()
    {
        // Reset before the clock and preferences are destroyed, so the tracker holds nothing tied
        // to them.
        UsageTracker::resetForTests();
        m_clock.reset();
        m_prefs.reset();
    }

    void queryIsThrottledUnlessForced()
    {
        StubPrograms stubs;
        stubs.install("powershell.exe", 0, reply(4, 9));
        sync(false);
        // The first sync always queries; after 60,000 ms an unforced sync is skipped, and a forced
        // one runs anyway.
        QCOMPARE(stubs.calls("powershell.exe").size(), 1);
        m_clock->advance(60'000);
        sync(false);
        QCOMPARE(stubs.calls("powershell.exe").size(), 1);
        sync(true);
        QCOMPARE(stubs.calls("powershell.exe").size(), 2);
        // The interval counts from the forced run: 119,999 ms later is still skipped and the next
        // millisecond reaches 120,000 ms, so the third query runs.
        m_clock->advance(119'999);
        sync(false);
        QCOMPARE(stubs.calls("powershell.exe").size(), 2);
        m_clock->advance(1);
        sync(false);
        QCOMPARE(stubs.calls("powershell.exe").size(), 3);

        const QStringList arguments = stubs.calls("powershell.exe").first();
        // The recorded arguments exclude the program name, so the encoded script sits at index 6.
        QCOMPARE(arguments.mid(0, 6),
            (QStringList{"-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-EncodedCommand"}));
        const QString script = decodeEncodedCommand(arguments[6]);
        QCOMPARE(script, NotificationCounts::script());
        QVERIFY(script.contains("Microsoft-Windows-PushNotification-Platform/Operational"));
        QVERIFY(script.contains("Id = 3052"));
        QVERIFY(script.contains("NoMatchingEventsFound"));
    }

    void successfulQueryWritesTheSixKeys()
    {
        StubPrograms stubs;
        // Surrounding blanks and CRLF must be tolerated; -5 and 2,000,000 test the clamping of
        // counts.
        stubs.install("powershell.exe", 0, "  " + reply(-5, 2'000'000) + "\r\n");
        sync(true);
        QCOMPARE(store()->value(Prefs::notificationsDailyDate), QStringLiteral("2026-03-04"));
        QCOMPARE(store()->value(Prefs::notificationsWeeklyStart), QStringLiteral("2026-03-02"));
        // The negative daily total is stored as 0 and the weekly total is capped at 1,000,000.
        QCOMPARE(store()->value(Prefs::notificationsDailyCount), 0);
        QCOMPARE(store()->value(Prefs::notificationsWeeklyCount), 1'000'000);
        const auto daily = JsonRead::parseObject(store()->value(Prefs::notificationsDailyAppsJson));
        QCOMPARE(daily->value("Contoso.Mail_8wekyb3d8bbwe!App").toObject().value("label").toString(),
            QStringLiteral("Mail"));
        const auto weekly = JsonRead::parseObject(store()->value(Prefs::notificationsWeeklyAppsJson));
        // The weekly entry has an empty label, so the stored label comes from its brace-wrapped
        // key.
        QCOMPARE(weekly->value("{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}").toObject().value("label").toString(),
            QStringLiteral("Windows app"));
    }

    // A log that cannot be read, or PowerShell failing in any way, keeps the previous counts.
    void failuresKeepThePreviousCounts_data()
    {
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("output");
        // Each row must leave the seeded count and date untouched: a false success flag, a
        // non-zero exit even with a valid reply, non-JSON text, a JSON array, blank output, or a
        // reply without the day key.
        QTest::newRow("not success") << 0 << QByteArray(R"({"success":false})");
        QTest::newRow("exit code") << 1 << reply(1, 1);
        QTest::newRow("not json") << 0 << QByteArray("Get-WinEvent : Access is denied");
        QTest::newRow("a list") << 0 << QByteArray("[1,2]");
        QTest::newRow("empty") << 0 << QByteArray("   ");
        QTest::newRow("no day key") << 0 << QByteArray(R"({"success":true,"weekKey":"2026-03-02","dailyCount":3})");
    }
    void failuresKeepThePreviousCounts()
    {
        QFETCH(int, exitCode);
        QFETCH(QByteArray, output);
        store()->set(Prefs::notificationsDailyCount, qint64(7));
        store()->set(Prefs::notificationsDailyDate, QStringLiteral("2026-03-03"));
        StubPrograms stubs;
        stubs.install("powershell.exe", exitCode, output);
        sync(true);
        // The query still runs once per row, so the kept values come from rejecting the reply, not
        // from skipping the call.
        QCOMPARE(stubs.calls("powershell.exe").size(), 1);
        QCOMPARE(store()->value(Prefs::notificationsDailyCount), 7);
        QCOMPARE(store()->value(Prefs::notificationsDailyDate), QStringLiteral("2026-03-03"));
    }

    void breakdownMapIsNormalised_data()
    {
        QTest::addColumn<QJsonValue>("entry");
        QTest::addColumn<QString>("label"); // empty: dropped
        QTest::addColumn<int>("count");
        // Labels are trimmed, and counts given as text are parsed. A blank label falls back to the
        // trimmed key, and a brace-wrapped label reads as Windows app. A zero count or a
        // non-object entry drops the entry.
        QTest::newRow("kept") << QJsonValue(QJsonObject{{"label", " Mail "}, {"count", 2}}) << "Mail" << 2;
        QTest::newRow("count as text") << QJsonValue(QJsonObject{{"label", "Chat"}, {"count", "5"}}) << "Chat" << 5;
        QTest::newRow("blank label") << QJsonValue(QJsonObject{{"label", "  "}, {"count", 1}}) << "app.id" << 1;
        QTest::newRow("guid label") << QJsonValue(QJsonObject{{"label", "{1AC1-4E77 02E7}"}, {"count", 1}})
                                    << "Windows app" << 1;
        QTest::newRow("zero count") << QJsonValue(QJsonObject{{"label", "Mail"}, {"count", 0}}) << "" << 0;
        QTest::newRow("not a map") << QJsonValue(3) << "" << 0;
    }
    void breakdownMapIsNormalised()
    {
        QFETCH(QJsonValue, entry);
        QFETCH(QString, label);
        QFETCH(int, count);
        // Both keys carry the same entry; the padded key is trimmed and the blank key is dropped,
        // so at most one entry survives.
        const QJsonObject map
            = NotificationCounts::normalizeBreakdownMap(QJsonObject{{" app.id ", entry}, {"  ", entry}});
        if (label.isEmpty()) {
            QVERIFY(map.isEmpty());
            return;
        }
        QCOMPARE(map.size(), 1);
        QCOMPARE(map.value("app.id").toObject().value("label").toString(), label);
        QCOMPARE(map.value("app.id").toObject().value("count").toInt(), count);
        // Input that is not an object at all yields an empty map.
        QVERIFY(NotificationCounts::normalizeBreakdownMap(QJsonValue("x")).isEmpty());
    }

    void balloonCarriesItsTextsAsBase64_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("shownTitle");
        QTest::addColumn<QString>("shownBody");
        // Blank texts fall back to defaults. Shell-like and accented text arrives unchanged apart
        // from trimming.
        QTest::newRow("blank") << "  "
                               << ""
                               << "Ostrel"
                               << "Open Ostrel.";
        QTest::newRow("script-like and accented") << " Café ' ; exit "
                                                  << "$(rm -rf /) \"x\""
                                                  << "Café ' ; exit"
                                                  << "$(rm -rf /) \"x\"";
    }
    void balloonCarriesItsTextsAsBase64()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, shownTitle);
        QFETCH(QString, shownBody);
        StubPrograms stubs;
        stubs.install("powershell.exe");
        RecordingIo io;
        // A blank LOCALAPPDATA must count as unset, which sends the payload file to the injected
        // user data folder.
        io.overrides.insert("LOCALAPPDATA", "  ");
        io.dataFolder = m_prefs->dir();
        WindowsIo::setInstanceForTests(&io);
        const QJsonObject payload{{"type", "nudge"}, {"title", "Привет"}, {"n", 3}};
        const bool shown = TestAsync::run(SystemController::showOstrelNotification(title, body, payload));
        // The injected object lives on this stack, so it is removed before any assertion can end
        // the test early.
        WindowsIo::setInstanceForTests(nullptr);
        QVERIFY(shown);
        QCOMPARE(io.starts.size(), 1);
        const QStringList arguments = io.starts.first();
        // Here the recorded start includes the program name, so the encoded script is at index 7;
        // the balloon hides the window instead of setting an execution policy.
        QCOMPARE(arguments.mid(0, 7),
            (QStringList{"powershell.exe", "-NoLogo", "-NoProfile", "-NonInteractive", "-WindowStyle", "Hidden",
                "-EncodedCommand"}));
        const QString script = decodeEncodedCommand(arguments[7]);
        // Because every text travels as Base64, the script itself stays pure ASCII.
        for (const QChar c : script) QVERIFY(c.unicode() < 128);
        const QStringList texts = textArguments(script);
        // The order is title, body, payload JSON, then the payload file path.
        QCOMPARE(texts.size(), 4);
        QCOMPARE(texts[0], shownTitle);
        QCOMPARE(texts[1], shownBody);
        QCOMPARE(JsonRead::parseObject(texts[2]), std::optional<QJsonObject>(payload));
        // Without LOCALAPPDATA the payload goes to the user's own folder, never the shared temporary one.
        QCOMPARE(texts[3], QDir(m_prefs->dir()).filePath("Ostrel/notification_pending_payload.json"));
        QVERIFY(script.contains("ostrel_notification_click_"));
        QVERIFY(script.contains("ShowBalloonTip(8000)"));
        // Confirms the detached start really reached the stub program.
        QVERIFY(stubs.waitForCalls("powershell.exe", 1));
    }

    void balloonWithoutPowerShellIsNotShown()
    {
        // No powershell.exe stub is installed here, and the call must then report that nothing was
        // shown.
        QVERIFY(!TestAsync::run(SystemController::showOstrelNotification("t", "b", {})));
    }

    void sharedTextHelpers()
    {
        // The short hash is the first 16 hex characters of the SHA-1 digest.
        QCOMPARE(WindowsShellText::shortHash("c:\\apps\\foo.exe"),
            QString::fromLatin1(
                QCryptographicHash::hash("c:\\apps\\foo.exe", QCryptographicHash::Sha1).toHex().left(16)));
        QCOMPARE(decodeEncodedCommand(WindowsShellText::encodePowerShellCommand("Write-Output 'é€'")),
            QStringLiteral("Write-Output 'é€'"));
        // Pins the exact encoding of a single character, which also fixes the byte order and
        // padding.
        QCOMPARE(WindowsShellText::encodePowerShellCommand("A"), QStringLiteral("QQA="));
        // A single quote must survive being wrapped as a text argument.
        QCOMPARE(textArguments(WindowsShellText::powerShellTextArgument("a'b")), QStringList{"a'b"});
    }
};

QTEST_GUILESS_MAIN(SystemControllerNotificationsTest)
#include "tst_windows_notifications.moc"
