// Usage tracking under wine, from the real Win32 probes to the stored session: the host's usage channel
// (low-level hooks, foreground window) on a messenger, and the application's tracker reading it through
// the same calls it makes in the program. A wine notepad is the foreground application; SendInput types
// into it. The app's clock is the test's: the tracker keeps only sessions that have ended by its now.

#include "usage_win32.h"

#include "binary_messenger.h"
#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/platform/usage_tracker.h"
#include "services/windows_io.h"
#include "support/test_clock.h"

#include <QCoro/QCoroTask>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

using namespace ostrel;

namespace {

struct NotepadSearch {
    DWORD processId = 0;
    HWND window = nullptr;
};

BOOL CALLBACK findTopLevel(HWND window, LPARAM parameter)
{
    auto* search = reinterpret_cast<NotepadSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner == search->processId && IsWindowVisible(window) && !GetParent(window)) {
        search->window = window;
        return FALSE;
    }
    return TRUE;
}

void typeKeys(const char* keys)
{
    std::vector<INPUT> inputs;
    for (const char* k = keys; *k; ++k) {
        for (bool up : {false, true}) {
            INPUT input{};
            input.type = INPUT_KEYBOARD;
            input.ki.wVk = static_cast<WORD>(*k);
            input.ki.dwFlags = up ? KEYEVENTF_KEYUP : 0;
            inputs.push_back(input);
        }
    }
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

std::optional<QList<QJsonObject>> sessionsOf(const QString& json)
{
    const auto array = JsonRead::parseArray(json);
    if (!array) return std::nullopt;
    QList<QJsonObject> sessions;
    for (const QJsonValue& item : *array) sessions.append(item.toObject());
    return sessions;
}

} // namespace

class TestWin32UsageTracking : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_data.isValid());
        qputenv("OSTREL_DATA_DIR", m_data.path().toUtf8());
        m_channel = host::openUsageChannel(&m_messenger, m_probes, usage::inputCounters());
        WindowsIo::setMessengerForTests(&m_messenger);
        usage::installInputHooks();
        QVERIFY(usage::keyboardHookInstalled());
    }

    void cleanupTestCase()
    {
        if (m_notepad.state() != QProcess::NotRunning) {
            m_notepad.kill();
            m_notepad.waitForFinished(5000);
        }
        usage::removeInputHooks();
        WindowsIo::setMessengerForTests(nullptr);
        m_channel->setMethodCallHandler(nullptr);
        // Windows keeps an open file from being deleted: the store closes before its folder goes.
        UsageTracker::resetForTests();
        AppPreferences::resetForTests();
    }

    void foregroundApplicationAndItsInputBecomeASession()
    {
        m_notepad.start(QStringLiteral("notepad.exe"), {});
        QVERIFY(m_notepad.waitForStarted(30000));
        NotepadSearch search{static_cast<DWORD>(m_notepad.processId())};
        QTRY_VERIFY_WITH_TIMEOUT((EnumWindows(&findTopLevel, reinterpret_cast<LPARAM>(&search)), search.window), 30000);
        SetForegroundWindow(search.window);
        QTRY_COMPARE_WITH_TIMEOUT(GetForegroundWindow(), search.window, 10000);

        // The raw record, as the application reads it from the channel.
        WindowsIo& io = WindowsIo::instance();
        const std::optional<QJsonObject> foreground
            = QCoro::waitFor(io.callUsageChannel(QStringLiteral("getForegroundApp")));
        QVERIFY(foreground);
        QCOMPARE(JsonRead::statsInt(foreground->value(QStringLiteral("process_id"))), qint64(m_notepad.processId()));
        QCOMPARE(foreground->value(QStringLiteral("process_name")).toString().toLower(), QStringLiteral("notepad"));
        QVERIFY(foreground->value(QStringLiteral("executable_path")).toString().toLower().endsWith(u"\\notepad.exe"));

        // A fresh display has seen no input for a long time: the first key makes the user active.
        typeKeys("X");
        QTRY_VERIFY_WITH_TIMEOUT(usage::inputCounters().totals().keyPresses >= 1, 10000);

        UsageTracker& tracker = UsageTracker::instance();
        QCoro::waitFor(tracker.sample());
        QVERIFY(tracker.hasOpenSession());

        // Typed into notepad: the hooks count it for notepad's process while this thread pumps messages.
        const auto before = usage::inputCounters().totals();
        typeKeys("OSTREL");
        QTRY_VERIFY_WITH_TIMEOUT(usage::inputCounters().totals().keyPresses - before.keyPresses >= 6, 10000);
        const std::optional<QJsonObject> input
            = QCoro::waitFor(io.callUsageChannel(QStringLiteral("getInputActivity")));
        QVERIFY(input);
        QVERIFY(JsonRead::statsInt(input->value(QStringLiteral("idle_ms"))) < 60000);

        m_clock.advance(20000);
        QCoro::waitFor(tracker.sample());
        m_notepad.kill();
        QVERIFY(m_notepad.waitForFinished(10000));
        QTRY_VERIFY_WITH_TIMEOUT(!IsWindow(search.window), 10000);
        m_clock.advance(20000);
        QCoro::waitFor(tracker.sample());
        QVERIFY(!tracker.hasOpenSession());

        // What the tracker keeps in memory, and what a later start reads back from the store file.
        const QList<QJsonObject> kept = QCoro::waitFor(tracker.loadStoredSessions());
        PreferenceStore* const shared = QCoro::waitFor(AppPreferences::instance());
        QCOMPARE(QDir::toNativeSeparators(QFileInfo(shared->filePath()).absolutePath()),
            QDir::toNativeSeparators(m_data.path()));
        const std::unique_ptr<PreferenceStore> reopened = PreferenceStore::open(PreferenceStore::defaultFilePath());
        const std::optional<QList<QJsonObject>> stored = sessionsOf(reopened->value(Prefs::windowsUsageSessionsJson));
        QVERIFY(stored);
        for (const QList<QJsonObject>& sessions : {kept, *stored}) {
            QJsonObject notepad;
            for (const QJsonObject& session : sessions)
                if (session.value(QStringLiteral("process_name")).toString().compare(u"notepad", Qt::CaseInsensitive)
                    == 0)
                    notepad = session;
            QVERIFY2(!notepad.isEmpty(),
                qPrintable(QString::number(sessions.size()) + QStringLiteral(" sessions, none of notepad")));
            QVERIFY(JsonRead::statsInt(notepad.value(QStringLiteral("keyboard_press_count"))) >= 6);
            // Seen at the first two samples; closed at the third, or where input stopped before it.
            const qint64 duration = JsonRead::statsInt(notepad.value(QStringLiteral("ended_at_ms")))
                - JsonRead::statsInt(notepad.value(QStringLiteral("started_at_ms")));
            QVERIFY2(duration >= 20000 && duration <= 40000, qPrintable(QString::number(duration)));
        }
    }

private:
    TestClock m_clock;
    QTemporaryDir m_data;
    engine::InProcessMessenger m_messenger;
    usage::Win32UsageProbes m_probes;
    std::unique_ptr<engine::MethodChannel> m_channel;
    QProcess m_notepad;
};

QTEST_GUILESS_MAIN(TestWin32UsageTracking)
#include "tst_win32_usage_tracking.moc"
