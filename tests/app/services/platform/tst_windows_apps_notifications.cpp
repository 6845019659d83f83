/*
 * Tests the Windows notification side of SystemController: a clicked notification's payload file,
 * the permission read with reg.exe, the normalising of scheduled entries, and how nudges are split
 * between an in-process timer and Windows scheduled tasks registered through PowerShell. Tests
 * share state through the preference key holding the scheduled list, through files under the
 * LOCALAPPDATA folder the double reports, and through the runs and starts the scripted I/O
 * records. cleanup cancels everything scheduled before dropping the doubles, so no timer, task
 * record or stored list outlives a test.
 */
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/platform/windows_apps.h"
#include "services/platform/windows_nudges.h"
#include "services/platform/windows_shell_text.h"
#include "services/system_controller.h"
#include "support/async_test.h"
#include "support/scripted_windows_io.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <memory>

using namespace ostrel;

namespace {
// Creates the parent folders first; the results of open and write are not checked.
void writeFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(bytes);
}

// Each FromBase64String('…') argument is decoded as UTF-8, and the texts are returned in the order
// they appear in the script.
QStringList embeddedTexts(const QString& script)
{
    static const QRegularExpression quoted(QStringLiteral("FromBase64String\\('([A-Za-z0-9+/=]*)'\\)"));
    QStringList out;
    for (auto it = quoted.globalMatch(script); it.hasNext();)
        out << QString::fromUtf8(QByteArray::fromBase64(it.next().captured(1).toLatin1()));
    return out;
}

// -EncodedCommand carries Base64 of UTF-16 text: the bytes are read in host byte order as char16_t
// units, and an odd last byte is left out by the division.
QString decodeEncodedCommand(const QString& encoded)
{
    const QByteArray bytes = QByteArray::fromBase64(encoded.toLatin1());
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData()), bytes.size() / 2);
}
} // namespace

class SystemControllerNotificationsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempPreferences> m_prefs;
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<ScriptedWindowsIo> m_io;

    QString payloadPath() const { return WindowsShellText::notificationPendingPayloadFilePath(); }
    // A missing key or text that does not parse as a JSON array both give an empty array.
    QJsonArray stored()
    {
        const auto text = m_prefs->store()->getString(QStringLiteral("ostrel_notifications_scheduled_json"));
        return text ? JsonRead::parseArray(*text).value_or(QJsonArray()) : QJsonArray();
    }
    // The trigger is relative to the test clock. Every entry shares the signature "sig", so two
    // entries differ in their derived ids through title and trigger alone.
    QJsonObject entry(const QString& title, qint64 inMs, const QString& signature = QStringLiteral("sig"))
    {
        return QJsonObject{{QStringLiteral("title"), title}, {QStringLiteral("body"), QStringLiteral("Body")},
            {QStringLiteral("signature"), signature}, {QStringLiteral("triggerAtMs"), m_clock->nowMs() + inMs},
            {QStringLiteral("payload"), QJsonObject{{QStringLiteral("kind"), QStringLiteral("nudge")}}}};
    }
    bool schedule(const QList<QJsonObject>& entries)
    {
        return TestAsync::run(SystemController::scheduleOstrelNotifications(entries));
    }
    // Each schtasks run is "/Delete /TN <name> /F", so argument 2 is the task name; value returns
    // an empty string if a run has fewer arguments.
    QStringList deletedTasks()
    {
        QStringList out;
        for (const auto& run : m_io->runs(QStringLiteral("schtasks.exe"))) out << run.arguments.value(2);
        return out;
    }

private slots:
    void init()
    {
        m_prefs = std::make_unique<TempPreferences>();
        m_clock = std::make_unique<TestClock>();
        m_io = std::make_unique<ScriptedWindowsIo>();
        // Points LOCALAPPDATA into the temporary preferences folder, where the payload, task
        // scripts and delivery log are read and written.
        m_io->setEnvironment(QStringLiteral("LOCALAPPDATA"), m_prefs->dir() + QStringLiteral("/Local"));
    }

    void cleanup()
    {
        // Cancelling runs while the I/O double still exists, so its schtasks deletes are recorded
        // by this test's double and the timer is disarmed.
        TestAsync::run(SystemController::cancelScheduledOstrelNotifications());
        m_io.reset();
        m_clock.reset();
        m_prefs.reset();
    }

    // The file starts with a UTF-8 byte order mark and holds non-ASCII text; the object read back
    // must equal the original exactly.
    void clickedPayloadIsReadOnce()
    {
        const QJsonObject payload{{QStringLiteral("kind"), QStringLiteral("goal")},
            {QStringLiteral("title"), QStringLiteral("Café à midi")},
            {QStringLiteral("target"), QStringLiteral("Привет")}};
        // "\xEF\xBB\xBF" is the UTF-8 byte order mark, which the reader must skip.
        writeFile(payloadPath(), "\xEF\xBB\xBF" + QJsonDocument(payload).toJson());
        QCOMPARE(TestAsync::run(SystemController::consumePendingOstrelNotificationOpen()), std::optional(payload));
        // Reading deletes the file, so a click is handed over once and the second call finds
        // nothing.
        QVERIFY(!QFile::exists(payloadPath()));
        QCOMPARE(TestAsync::run(SystemController::consumePendingOstrelNotificationOpen()), std::nullopt);
    }

    // An array, broken JSON, whitespace and an empty object all give nullopt, and the file is
    // deleted anyway, so it is not read again on the next call.
    void unusablePayloadIsDeleted_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("list") << QByteArray("[1,2]");
        QTest::newRow("broken") << QByteArray("{\"kind\":");
        QTest::newRow("blank") << QByteArray(" \r\n");
        QTest::newRow("empty object") << QByteArray("{}");
    }
    void unusablePayloadIsDeleted()
    {
        QFETCH(QByteArray, content);
        writeFile(payloadPath(), content);
        QCOMPARE(TestAsync::run(SystemController::consumePendingOstrelNotificationOpen()), std::nullopt);
        QVERIFY(!QFile::exists(payloadPath()));
    }

    // Only an explicit ToastEnabled of 0x0 counts as denied; a missing value, reg.exe failing to
    // start or output that cannot be read all count as granted. The settings page is opened only
    // when permission is denied.
    void notificationPermission_data()
    {
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QByteArray>("output");
        QTest::addColumn<bool>("granted");
        const QByteArray head(
            "\r\nHKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications\r\n");
        QTest::newRow("off") << true << 0 << head + "    ToastEnabled    REG_DWORD    0x0\r\n" << false;
        QTest::newRow("on") << true << 0 << head + "    ToastEnabled    REG_DWORD    0x1\r\n" << true;
        QTest::newRow("missing value") << true << 1 << QByteArray("ERROR: The system was unable to find") << true;
        QTest::newRow("no reg.exe") << false << -1 << QByteArray() << true;
        QTest::newRow("unreadable") << true << 0 << QByteArray("nothing useful") << true;
    }
    void notificationPermission()
    {
        QFETCH(bool, started);
        QFETCH(int, exitCode);
        QFETCH(QByteArray, output);
        QFETCH(bool, granted);
        // With no scripted result, the double stands for reg.exe failing to start, the "no
        // reg.exe" row.
        if (started) m_io->setResult(QStringLiteral("reg.exe"), ScriptedWindowsIo::exited(exitCode, output));
        QCOMPARE(TestAsync::run(SystemController::isNotificationPermissionGranted()), granted);
        QCOMPARE(m_io->runs(QStringLiteral("reg.exe"))[0].arguments,
            (QStringList{"QUERY", "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\PushNotifications", "/v",
                "ToastEnabled"}));

        // Requesting permission asks again and opens ms-settings:notifications through rundll32
        // only if the answer is denied.
        QCOMPARE(TestAsync::run(SystemController::requestNotificationPermission()), granted);
        const auto settings = m_io->detachedStarts(QStringLiteral("rundll32.exe"));
        QCOMPARE(settings.size(), granted ? 0 : 1);
        if (!granted) QCOMPARE(settings[0].arguments.last(), QStringLiteral("ms-settings:notifications"));
    }

    // An entry needs a title, a non-blank body and a trigger above zero. Worked ids: " a b/c " is
    // trimmed and each space or slash becomes "_", giving "a_b_c"; the 51-character id is replaced
    // by its shortHash; with no id, the trimmed signature and title, the trigger cut to 5 and the
    // body give "s|5|t|b", which is then hashed.
    void entryNormalisation_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("id"); // empty: dropped
        QTest::newRow("no title") << R"({"body":"b","triggerAtMs":5})"
                                  << "";
        QTest::newRow("blank body") << R"({"title":"t","body":"  ","triggerAtMs":5})"
                                    << "";
        QTest::newRow("trigger 0") << R"({"title":"t","body":"b","triggerAtMs":0})"
                                   << "";
        // The trigger given as the string "5" is still accepted.
        QTest::newRow("unsafe characters") << R"({"id":" a b/c ","title":"t","body":"b","triggerAtMs":"5"})"
                                           << "a_b_c";
        QTest::newRow("long id")
            << R"({"id":"aaaaaaaaaabbbbbbbbbbccccccccccddddddddddeeeeeeeeeef","title":"t","body":"b","triggerAtMs":5})"
            << WindowsShellText::shortHash(QStringLiteral("aaaaaaaaaabbbbbbbbbbccccccccccddddddddddeeeeeeeeeef"));
        // 5.7 becomes 5 in the derived key, so fractional triggers do not change the id.
        QTest::newRow("derived id") << R"({"signature":" s ","title":" t ","body":"b","triggerAtMs":5.7})"
                                    << WindowsShellText::shortHash(QStringLiteral("s|5|t|b"));
    }
    // A normalised entry always has a trimmed title, an object payload and an id that
    // notificationIdFor derives the same way again.
    void entryNormalisation()
    {
        QFETCH(QString, entry);
        QFETCH(QString, id);
        const auto normalized
            = WindowsNudges::normalizeScheduledNotification(QJsonDocument::fromJson(entry.toUtf8()).object());
        QCOMPARE(normalized.has_value(), !id.isEmpty());
        if (!normalized) return;
        // An empty id in the data means the entry is dropped, which the has_value check already
        // covered.
        QCOMPARE(normalized->value(QStringLiteral("id")).toString(), id);
        QCOMPARE(normalized->value(QStringLiteral("title")).toString(), QStringLiteral("t"));
        QVERIFY(normalized->value(QStringLiteral("payload")).isObject());
        QCOMPARE(WindowsNudges::notificationIdFor(*normalized), id);
    }

    // Worked case: the nudges are due at +10,000 and +20,000 ms. They are stored sorted by
    // trigger, so "Near" comes first; only "Far" gets a Windows task, named with the fixed prefix
    // and its id, and "Near" waits on the timer.
    void nearNudgeByTimerFarNudgeByTask()
    {
        m_io->setResult(QStringLiteral("powershell.exe"), ScriptedWindowsIo::exited(0));
        QVERIFY(schedule({entry(QStringLiteral("Far"), 20'000), entry(QStringLiteral("Near"), 10'000)}));

        const QJsonArray list = stored();
        QCOMPARE(list.size(), 2);
        // The stored list is sorted by trigger, not by the order in which the entries were passed.
        const QJsonObject near = list[0].toObject();
        const QJsonObject far = list[1].toObject();
        QCOMPARE(near.value(QStringLiteral("title")).toString(), QStringLiteral("Near"));
        QVERIFY(!WindowsNudges::hasOsScheduledNotificationTask(near));
        QVERIFY(WindowsNudges::hasOsScheduledNotificationTask(far));
        const QString taskName = far.value(QStringLiteral("osTaskName")).toString();
        QCOMPARE(taskName, QStringLiteral("OstrelNotification_") + far.value(QStringLiteral("id")).toString());

        // One registration, for the far nudge, with its script on disk.
        const auto registrations = m_io->runs(QStringLiteral("powershell.exe"));
        QCOMPARE(registrations.size(), 1);
        // The registration runs PowerShell with an 8,000 ms timeout and passes the script after
        // -EncodedCommand as argument 6.
        QCOMPARE(registrations[0].timeoutMs, 8000);
        QCOMPARE(registrations[0].arguments.value(5), QStringLiteral("-EncodedCommand"));
        // The decoded registration carries the task name and its script path as its only Base64
        // texts, and the script file must already exist on disk.
        const QString registration = decodeEncodedCommand(registrations[0].arguments.value(6));
        QCOMPARE(embeddedTexts(registration), (QStringList{taskName, WindowsNudges::taskScriptPath(taskName)}));
        QVERIFY(QFile::exists(WindowsNudges::taskScriptPath(taskName)));

        // The timer fires at exactly 10,000 ms: at 9,999 both entries are still stored, one
        // millisecond later "Near" is shown and removed.
        QVERIFY(WindowsNudges::timerArmedForTests());
        m_clock->advance(9'999);
        QCOMPARE(stored().size(), 2);
        m_clock->advance(1);
        QCOMPARE(stored().size(), 1);
        QCOMPARE(stored()[0].toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Far"));
        // The far nudge has its task: no timer is left for it.
        QVERIFY(!WindowsNudges::timerArmedForTests());
    }

    // A trigger already in the past is handled as due now: nothing is kept, the preference key is
    // removed rather than set to an empty list, and no timer is armed.
    void pastNudgeIsShownAtOnceAndNotKept()
    {
        QVERIFY(schedule({entry(QStringLiteral("Past"), -5'000)}));
        QVERIFY(stored().isEmpty());
        QVERIFY(!m_prefs->store()->contains(QStringLiteral("ostrel_notifications_scheduled_json")));
        QVERIFY(!WindowsNudges::timerArmedForTests());
    }

    // The same nudge scheduled twice keeps one entry and the same task name; the first task is
    // deleted once with "/Delete /TN name /F" before it is registered again.
    void sameNudgeTwiceKeepsOneTask()
    {
        m_io->setResult(QStringLiteral("powershell.exe"), ScriptedWindowsIo::exited(0));
        const QJsonObject nudge = entry(QStringLiteral("Again"), 60'000);
        QVERIFY(schedule({nudge}));
        const QString taskName = stored()[0].toObject().value(QStringLiteral("osTaskName")).toString();
        QVERIFY(schedule({nudge}));
        QCOMPARE(stored().size(), 1);
        QCOMPARE(stored()[0].toObject().value(QStringLiteral("osTaskName")).toString(), taskName);
        // Exactly one delete is recorded, for the name both schedules share.
        QCOMPARE(deletedTasks(), QStringList{taskName});
        QCOMPARE(
            m_io->runs(QStringLiteral("schtasks.exe"))[0].arguments, (QStringList{"/Delete", "/TN", taskName, "/F"}));
    }

    // Registration exits with 1, so the entry is kept without a task, its script file is removed
    // and the timer takes over. Worked case: due in 48 h, but the timer waits at most 24 h; the
    // first firing finds nothing due and re-arms, the second one shows it.
    void failedRegistrationFallsBackToTheTimer()
    {
        m_io->setResult(QStringLiteral("powershell.exe"), ScriptedWindowsIo::exited(1));
        QVERIFY(schedule({entry(QStringLiteral("Later"), 48LL * 3600 * 1000)}));
        const QJsonObject kept = stored()[0].toObject();
        QVERIFY(!WindowsNudges::hasOsScheduledNotificationTask(kept));
        QVERIFY(!QFile::exists(WindowsNudges::taskScriptPath(WindowsNudges::notificationTaskName(kept))));
        // Capped at 24 hours: the first firing finds nothing due and re-arms.
        m_clock->advance(24LL * 3600 * 1000);
        QCOMPARE(stored().size(), 1);
        QVERIFY(WindowsNudges::timerArmedForTests());
        // Another 24 h brings the clock to the trigger, and the entry is shown and removed.
        m_clock->advance(24LL * 3600 * 1000);
        QVERIFY(stored().isEmpty());
    }

    // A delivery log with a byte order mark and blank lines names the first nudge's id. Reading it
    // drops that entry without showing it again, deletes its task and script, removes the log, and
    // leaves no ".reading" file behind.
    void deliveredNudgeIsDroppedUnshown()
    {
        m_io->setResult(QStringLiteral("powershell.exe"), ScriptedWindowsIo::exited(0));
        QVERIFY(schedule({entry(QStringLiteral("Shown by its task"), 60'000), entry(QStringLiteral("Other"), 90'000)}));
        const QJsonObject first = stored()[0].toObject();
        const QString id = first.value(QStringLiteral("id")).toString();
        const QString taskName = first.value(QStringLiteral("osTaskName")).toString();
        // Blank lines and the byte order mark must not keep the id from matching.
        writeFile(WindowsNudges::deliveredIdsLogPath(), "\xEF\xBB\xBF" + id.toUtf8() + "\r\n\r\n");
        m_io->clearCalls();

        QCOMPARE(TestAsync::run(SystemController::consumePendingOstrelNotificationOpen()), std::nullopt);
        QCOMPARE(stored().size(), 1);
        QCOMPARE(stored()[0].toObject().value(QStringLiteral("title")).toString(), QStringLiteral("Other"));
        QCOMPARE(deletedTasks(), QStringList{taskName});
        QVERIFY(!QFile::exists(WindowsNudges::taskScriptPath(taskName)));
        QVERIFY(!QFile::exists(WindowsNudges::deliveredIdsLogPath()));
        QVERIFY(m_io->detachedStarts().isEmpty());
        // No file with the ".reading" suffix may be left in the notifications folder after the log
        // is read.
        QVERIFY(QDir(WindowsNudges::notificationsFolder()).entryList({"*.reading"}, QDir::Files).isEmpty());
    }

    // Cancelling with nothing stored runs no process; after two nudges, it deletes one task name
    // per stored entry and removes the preference key.
    void cancelling()
    {
        TestAsync::run(SystemController::cancelScheduledOstrelNotifications());
        QVERIFY(m_io->runs().isEmpty());

        m_io->setResult(QStringLiteral("powershell.exe"), ScriptedWindowsIo::exited(0));
        QVERIFY(schedule({entry(QStringLiteral("A"), 60'000), entry(QStringLiteral("B"), 5'000)}));
        m_io->clearCalls();
        // Two deletes for two entries, though only the 60-second one was registered as a task,
        // since a 5-second trigger falls below the 10-second one that stayed on the timer.
        TestAsync::run(SystemController::cancelScheduledOstrelNotifications());
        QCOMPARE(deletedTasks().size(), 2);
        QVERIFY(!m_prefs->store()->contains(QStringLiteral("ostrel_notifications_scheduled_json")));
        QVERIFY(!WindowsNudges::timerArmedForTests());
    }

    // A stored list that names tasks more than once: each is deleted once, in the order first named.
    void cancellingDeletesEachTaskOnce()
    {
        // Entries with repeated ids and no osTaskName: task names come from the ids alone, each is
        // deleted once, and in the order of first appearance, a, b, c.
        QJsonArray entries;
        for (const char* id : {"a", "b", "a", "c", "b", "a", "c"})
            entries.append(QJsonObject{{"id", id}, {"title", "T"}, {"triggerAtMs", 1}});
        m_prefs->store()->setString(QStringLiteral("ostrel_notifications_scheduled_json"), JsonRead::compact(entries));
        TestAsync::run(SystemController::cancelScheduledOstrelNotifications());
        QCOMPARE(deletedTasks(), (QStringList{"OstrelNotification_a", "OstrelNotification_b", "OstrelNotification_c"}));
        QVERIFY(!m_prefs->store()->contains(QStringLiteral("ostrel_notifications_scheduled_json")));
    }

    // Each row writes a decoy file whose name an edited osTaskName would point to.
    void storedTaskNamesAreNeverTrusted_data()
    {
        QTest::addColumn<QString>("storedName");
        QTest::addColumn<QString>("victim"); // relative to the notifications folder
        QTest::newRow("parent folder") << "../victim"
                                       << "../victim.ps1";
        QTest::newRow("two folders up") << "../../victim"
                                        << "../../victim.ps1";
        QTest::newRow("another program's task") << "OtherVendorTask"
                                                << "OtherVendorTask.ps1";
    }
    // The stored osTaskName is ignored: only the name derived from the id,
    // "OstrelNotification_n1", is deleted, files named after the stored value stay, and the script
    // under the derived name is removed. This holds whether the entry is due and shown or still
    // pending and cancelled.
    void storedTaskNamesAreNeverTrusted()
    {
        QFETCH(QString, storedName);
        QFETCH(QString, victim);
        const QString folder = WindowsNudges::notificationsFolder();
        const QString victimPath = QDir::cleanPath(folder + QLatin1Char('/') + victim);
        writeFile(victimPath, "keep me");
        const QString ownTask = QStringLiteral("OstrelNotification_n1");
        // The task script belonging to the id, which the code is expected to remove.
        writeFile(WindowsNudges::taskScriptPath(ownTask), "ours");
        // A stored entry whose task name was edited, at start-up (due: shown and cancelled) and when the
        // schedule is emptied.
        for (const bool due : {true, false}) {
            // The due entry triggers one second ago; the other one a minute from now.
            const QJsonObject stored{{"id", "n1"}, {"title", "T"}, {"body", "B"},
                {"triggerAtMs", m_clock->nowMs() + (due ? -1'000 : 60'000)}, {"osTaskName", storedName},
                {"osTaskScheduled", true}, {"payload", QJsonObject{}}};
            m_prefs->store()->setString(
                QStringLiteral("ostrel_notifications_scheduled_json"), JsonRead::compact(QJsonArray{stored}));
            m_io->clearCalls();
            if (due)
                TestAsync::run(SystemController::consumePendingOstrelNotificationOpen());
            else
                TestAsync::run(SystemController::cancelScheduledOstrelNotifications());
            // Only the derived name reaches schtasks, never the edited one.
            QCOMPARE(deletedTasks(), QStringList{ownTask});
            QVERIFY(QFile::exists(victimPath));
            QVERIFY(!QFile::exists(WindowsNudges::taskScriptPath(ownTask)));
            // The script is written again so the next pass can check its removal as well.
            writeFile(WindowsNudges::taskScriptPath(ownTask), "ours");
        }
    }

    // Title and body with quotes, a semicolon and non-ASCII text; the task script must be pure
    // ASCII, carrying these texts only as Base64.
    void taskScriptCarriesTextOnlyAsBase64()
    {
        QJsonObject nudge = entry(QStringLiteral("Zoë's ' ; nudge"), 60'000);
        nudge.insert(QStringLiteral("body"), QStringLiteral("Пора отдохнуть"));
        const auto normalized = WindowsNudges::normalizeScheduledNotification(nudge);
        const QString script
            = WindowsNudges::windowsNotificationScript(*normalized, QStringLiteral("OstrelNotification_x"));
        // Any character at or above 0x80 would mean a text went into the script unencoded.
        for (const QChar c : script) QVERIFY(c.unicode() < 0x80);
        const QStringList texts = embeddedTexts(script);
        // The embedded texts come in a fixed order: title, body, payload JSON, payload file path,
        // delivery log path, and the task name at index 6; index 5 is not checked.
        QCOMPARE(texts.value(0), QStringLiteral("Zoë's ' ; nudge"));
        QCOMPARE(texts.value(1), QStringLiteral("Пора отдохнуть"));
        QCOMPARE(QJsonDocument::fromJson(texts.value(2).toUtf8()).object(),
            nudge.value(QStringLiteral("payload")).toObject());
        QCOMPARE(texts.value(3), payloadPath());
        QCOMPARE(texts.value(4), WindowsNudges::deliveredIdsLogPath());
        QCOMPARE(texts.value(6), QStringLiteral("OstrelNotification_x"));
    }
};

// Runs without a GUI application object; the moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(SystemControllerNotificationsTest)
#include "tst_windows_apps_notifications.moc"
