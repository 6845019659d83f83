/*
 * Tests the theme controller's load and setters against a real preference store kept in a fresh
 * temporary directory for each test. init points OSTREL_DATA_DIR at that directory, resets the
 * store, sets the three notifiers to dark, "space_trial" and nebula on, and installs a sync hook
 * that counts calls; cleanup removes the hook and the log sink and drops the store. Helpers write
 * and read raw stored values, so tests can see what load reads and what setters write. failureOf
 * and errorText turn a failed coroutine into text that can be checked. SetterCase lets every
 * setter row share one test body, and breakStore makes the store fail to open.
 */
#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/preference_store.h"
#include "theme/app_theme_controller.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <optional>

using namespace ostrel;

// Registered so ThemeMode can serve as a QTest data column type.
Q_DECLARE_METATYPE(ThemeMode)

namespace {
const QString kMode = QStringLiteral("theme_mode");
const QString kPreset = QStringLiteral("theme_preset");
const QString kNebula = QStringLiteral("theme_space_nebula_enabled");

// Blocks until AppPreferences::instance() yields the store, so every caller gets a store that is
// open.
PreferenceStore* store()
{
    return QCoro::waitFor(AppPreferences::instance());
}

// Writes a stored value of whatever type the variant holds; an invalid variant leaves the key absent.
void putStored(const QString& key, const QVariant& value)
{
    // The "absent" rows in the data tables rely on this: an invalid variant stores nothing under
    // the key.
    if (!value.isValid()) return;
    // Only a bool variant is stored as a bool and everything else as text. So the "mode stored as
    // bool" row puts a bool under the mode key, and "nebula stored as text" puts the text "false"
    // under the nebula key.
    if (value.typeId() == QMetaType::Bool)
        store()->setBool(key, value.toBool());
    else
        store()->setString(key, value.toString());
}

// The stored value of a key as a variant (bool or text), invalid when absent.
QVariant stored(const QString& key)
{
    // Reads through cachedStore rather than store(), so a lookup does not wait on
    // AppPreferences::instance(); with no cached store it reports absent.
    PreferenceStore* s = AppPreferences::cachedStore();
    if (!s) return {};
    // The bool form is tried first, then text, matching the two forms putStored writes, so
    // QCOMPARE can check the result against the written variant.
    if (auto b = s->getBool(key)) return *b;
    if (auto t = s->getString(key)) return *t;
    return {};
}

// Runs a task to completion and hands back what it threw (waitFor alone never returns from a failed task).
std::exception_ptr failureOf(QCoro::Task<> task)
{
    std::exception_ptr error;
    // The lambda takes the task by value and the error by reference. Its catch fills the local
    // error, which outlives the wrapper coroutine that waitFor drives.
    QCoro::waitFor([](QCoro::Task<> t, std::exception_ptr& out) -> QCoro::Task<> {
        try {
            co_await std::move(t);
        } catch (...) {
            out = std::current_exception();
        }
    }(std::move(task), error));
    return error;
}

QString errorText(const std::exception_ptr& error)
{
    // Gives an empty string on success, so QVERIFY2(error.isEmpty()) passes and prints the error
    // text otherwise.
    return error ? AppLog::errorText(error) : QString();
}

// Sets the notifiers directly, without touching the store or the sync hook.
void resetNotifiers(ThemeMode mode, const QString& preset, bool nebula)
{
    AppThemeController::themeMode().setValue(mode);
    AppThemeController::themePreset().setValue(preset);
    AppThemeController::spaceNebulaEnabled().setValue(nebula);
}

// A setter under test: its notifier, its store key, a call that runs it, and a reader that reports
// its current value in the form the store keeps.
struct SetterCase {
    NotifierBase* notifier;
    QString key;
    std::function<QCoro::Task<>()> run;
    std::function<QVariant()> value;
};

// Any name other than "preset" or "darkMode" selects the nebula setter. The darkMode reader maps
// ThemeMode to "dark" or "light", so one expected column checks both the notifier and the stored
// text.
SetterCase setterCase(const QString& setter, const QVariant& arg)
{
    if (setter == "preset") {
        return {&AppThemeController::themePreset(), kPreset,
            [arg] { return AppThemeController::setThemePreset(arg.toString()); },
            [] { return QVariant(AppThemeController::themePreset().value()); }};
    }
    if (setter == "darkMode") {
        return {&AppThemeController::themeMode(), kMode,
            [arg] { return AppThemeController::setDarkMode(arg.toBool()); },
            [] { return QVariant(AppThemeController::themeMode().value() == ThemeMode::Dark ? "dark" : "light"); }};
    }
    return {&AppThemeController::spaceNebulaEnabled(), kNebula,
        [arg] { return AppThemeController::setSpaceNebulaEnabled(arg.toBool()); },
        [] { return QVariant(AppThemeController::spaceNebulaEnabled().value()); }};
}
} // namespace

class TstAppThemeController : public QObject {
    Q_OBJECT

private:
    // Optional so init can emplace a new directory and cleanup can delete it with reset.
    std::optional<QTemporaryDir> m_dir;
    int m_syncs = 0;

    // Points the store at a path below a plain file: opening it fails for real, for any user.
    void breakStore()
    {
        const QString blocker = m_dir->filePath("blocker");
        QFile file(blocker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        qputenv("OSTREL_DATA_DIR", QFile::encodeName(blocker + "/prefs"));
        // Dropping the store here lets the next access open it at the broken path set just above.
        AppPreferences::resetForTests();
    }

private slots:
    void init()
    {
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
        qputenv("OSTREL_DATA_DIR", QFile::encodeName(m_dir->path()));
        AppPreferences::resetForTests();
        // These are the values the "fresh store" row expects load to produce.
        resetNotifiers(ThemeMode::Dark, "space_trial", true);
        m_syncs = 0;
        // Counts each sync the controller queues; tests expect 0 after load and exactly 1 after
        // each successful setter call.
        AppThemeController::setUiPreferencesSyncHook([this] { ++m_syncs; });
    }

    void cleanup()
    {
        // The hook captures this test object, so it is cleared before the next test.
        AppThemeController::setUiPreferencesSyncHook({});
        AppLog::setSink({});
        AppPreferences::resetForTests();
        m_dir.reset();
    }

    void loadRestoresStoredSettings_data()
    {
        QTest::addColumn<QVariant>("mode");
        QTest::addColumn<QVariant>("preset");
        QTest::addColumn<QVariant>("nebula");
        QTest::addColumn<ThemeMode>("expectedMode");
        QTest::addColumn<QString>("expectedPreset");
        QTest::addColumn<bool>("expectedNebula");
        const QVariant absent;
        // Rows show that only the exact text "light" switches the mode. "LIGHT", "sepia" and a
        // stored bool all give Dark. An unknown or empty preset gives "mono", not "space_trial".
        // The nebula flag is turned off only by a stored bool false, so the text "false" keeps it
        // on.
        QTest::newRow("fresh store") << absent << absent << absent << ThemeMode::Dark << "space_trial" << true;
        QTest::newRow("light") << QVariant("light") << absent << absent << ThemeMode::Light << "space_trial" << true;
        QTest::newRow("dark") << QVariant("dark") << absent << absent << ThemeMode::Dark << "space_trial" << true;
        QTest::newRow("LIGHT in capitals")
            << QVariant("LIGHT") << absent << absent << ThemeMode::Dark << "space_trial" << true;
        QTest::newRow("other word") << QVariant("sepia") << absent << absent << ThemeMode::Dark << "space_trial"
                                    << true;
        QTest::newRow("mode stored as bool")
            << QVariant(false) << absent << absent << ThemeMode::Dark << "space_trial" << true;
        QTest::newRow("slate") << QVariant("light") << QVariant("slate") << absent << ThemeMode::Light << "slate"
                               << true;
        QTest::newRow("sunny_day kept in dark mode")
            << QVariant("dark") << QVariant("sunny_day") << absent << ThemeMode::Dark << "sunny_day" << true;
        QTest::newRow("unknown preset") << absent << QVariant("ocean") << absent << ThemeMode::Dark << "mono" << true;
        QTest::newRow("empty preset") << absent << QVariant("") << absent << ThemeMode::Dark << "mono" << true;
        QTest::newRow("nebula off") << absent << absent << QVariant(false) << ThemeMode::Dark << "space_trial" << false;
        QTest::newRow("nebula stored as text")
            << absent << absent << QVariant("false") << ThemeMode::Dark << "space_trial" << true;
    }

    void loadRestoresStoredSettings()
    {
        QFETCH(QVariant, mode);
        QFETCH(QVariant, preset);
        QFETCH(QVariant, nebula);
        QFETCH(ThemeMode, expectedMode);
        QFETCH(QString, expectedPreset);
        QFETCH(bool, expectedNebula);
        putStored(kMode, mode);
        putStored(kPreset, preset);
        putStored(kNebula, nebula);
        // Taken after the writes, so the size check below sees any key that load adds.
        const QStringList keysBefore = store()->keys();
        // Start from the opposite of every default so load must set each notifier itself.
        resetNotifiers(ThemeMode::Light, "slate", false);

        const QString error = errorText(failureOf(AppThemeController::load()));
        QVERIFY2(error.isEmpty(), qPrintable(error));

        QCOMPARE(AppThemeController::themeMode().value(), expectedMode);
        QCOMPARE(AppThemeController::themePreset().value(), expectedPreset);
        QCOMPARE(AppThemeController::spaceNebulaEnabled().value(), expectedNebula);
        // Nothing is written back or synced.
        QCOMPARE(store()->keys().size(), keysBefore.size());
        // The stored text stays as written even when load normalised it, for example "ocean" stays
        // stored while the notifier shows "mono".
        QCOMPARE(stored(kPreset), preset);
        QCOMPARE(stored(kMode), mode);
        QCOMPARE(m_syncs, 0);
    }

    // With the store unreachable, load fails with text beginning "Preference store" and leaves all
    // three notifiers at the values set just before.
    void loadFailureLeavesNotifiers()
    {
        breakStore();
        resetNotifiers(ThemeMode::Light, "slate", false);
        const QString error = errorText(failureOf(AppThemeController::load()));
        QVERIFY2(error.startsWith("Preference store"), qPrintable(error));
        QCOMPARE(AppThemeController::themeMode().value(), ThemeMode::Light);
        QCOMPARE(AppThemeController::themePreset().value(), QString("slate"));
        QCOMPARE(AppThemeController::spaceNebulaEnabled().value(), false);
    }

    void settersNotifyWriteThenSync_data()
    {
        QTest::addColumn<QString>("setter");
        QTest::addColumn<QVariant>("arg");
        QTest::addColumn<QVariant>("expected");
        QTest::addColumn<bool>("notifies");
        // Notifiers start at dark, "space_trial", nebula on.
        QTest::newRow("preset slate") << "preset" << QVariant("slate") << QVariant("slate") << true;
        QTest::newRow("preset sunny_day") << "preset" << QVariant("sunny_day") << QVariant("sunny_day") << true;
        QTest::newRow("preset unknown") << "preset" << QVariant("ocean") << QVariant("mono") << true;
        QTest::newRow("preset capitalised") << "preset" << QVariant("Slate") << QVariant("mono") << true;
        QTest::newRow("preset unchanged") << "preset" << QVariant("space_trial") << QVariant("space_trial") << false;
        QTest::newRow("light mode") << "darkMode" << QVariant(false) << QVariant("light") << true;
        QTest::newRow("dark mode unchanged") << "darkMode" << QVariant(true) << QVariant("dark") << false;
        QTest::newRow("nebula off") << "nebula" << QVariant(false) << QVariant(false) << true;
        QTest::newRow("nebula unchanged") << "nebula" << QVariant(true) << QVariant(true) << false;
    }

    void settersNotifyWriteThenSync()
    {
        QFETCH(QString, setter);
        QFETCH(QVariant, arg);
        QFETCH(QVariant, expected);
        QFETCH(bool, notifies);
        store(); // open the store up front so the order checks below can read it
        const SetterCase c = setterCase(setter, arg);

        // Listeners hear the change before the write; the sync is queued only after it.
        QVariant storedAtNotify = QStringLiteral("not notified");
        QObject context;
        // The store began empty, so an invalid stored value at notify time shows that listeners
        // ran before the write.
        c.notifier->listen(&context, [&] { storedAtNotify = stored(c.key); });
        QVariant storedAtSync;
        // Replaces the counting hook from init, still counting, and also records what the store
        // held when the sync ran.
        AppThemeController::setUiPreferencesSyncHook([&] {
            ++m_syncs;
            storedAtSync = stored(c.key);
        });

        const QString error = errorText(failureOf(c.run()));
        QVERIFY2(error.isEmpty(), qPrintable(error));

        QCOMPARE(c.value(), expected);
        QCOMPARE(stored(c.key), expected);
        // Exactly one sync per setter call, even when the value did not change.
        QCOMPARE(m_syncs, 1);
        QCOMPARE(storedAtSync, expected);
        if (notifies)
            QCOMPARE(storedAtNotify, QVariant()); // nothing stored yet when listeners ran
        else
            QCOMPARE(storedAtNotify, QVariant(QStringLiteral("not notified")));
    }

    void failedWriteFailsSetterAndSkipsSync_data()
    {
        QTest::addColumn<QString>("setter");
        QTest::addColumn<QVariant>("arg");
        QTest::addColumn<QVariant>("expected");
        QTest::newRow("preset") << "preset" << QVariant("ocean") << QVariant("mono");
        QTest::newRow("mode") << "darkMode" << QVariant(false) << QVariant("light");
        QTest::newRow("nebula") << "nebula" << QVariant(false) << QVariant(false);
    }

    void failedWriteFailsSetterAndSkipsSync()
    {
        QFETCH(QString, setter);
        QFETCH(QVariant, arg);
        QFETCH(QVariant, expected);
        // Broken before any setter runs, so the write inside the setter is the step that fails.
        breakStore();
        const SetterCase c = setterCase(setter, arg);
        QSignalSpy changed(c.notifier, &NotifierBase::changed);
        const QString error = errorText(failureOf(c.run()));
        QVERIFY2(error.startsWith("Preference store"), qPrintable(error));
        // The new value is in the notifier and changed was emitted once, yet the setter failed and
        // no sync was queued.
        QCOMPARE(c.value(), expected);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(m_syncs, 0);
    }

    void failingSyncHookDoesNotFailSetter()
    {
        QStringList logged;
        // The sink collects log lines so the test can find the hook's error; cleanup clears it.
        AppLog::setSink([&](AppLog::Channel, const QString& line) { logged << line; });
        // A hook that throws: the setter still succeeds, the value is stored, and the exception's
        // text reaches the log.
        AppThemeController::setUiPreferencesSyncHook([] { throw AppError("backend unreachable"); });
        const QString error = errorText(failureOf(AppThemeController::setDarkMode(false)));
        QVERIFY2(error.isEmpty(), qPrintable(error));
        QCOMPARE(stored(kMode), QVariant("light"));
        QVERIFY2(logged.join('\n').contains("backend unreachable"), qPrintable(logged.join('\n')));
    }
};

// A guiless main, so the tests run without creating a GUI application.
QTEST_GUILESS_MAIN(TstAppThemeController)
#include "tst_app_theme_controller.moc"
