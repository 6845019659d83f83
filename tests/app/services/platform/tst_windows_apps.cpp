/*
 * Exercises SystemController's Windows app listing, launching, blocking, URL opening and icon
 * fetching against a scripted Windows I/O double, a test clock and temporary preferences. init
 * rebuilds every double and resets the WindowsApps and UsageTracker static state, so no scan
 * cache, icon cache or policy state carries from one test into the next. StartMenuTree points the
 * scripted APPDATA and ProgramData variables at a temporary folder, so the shortcut files a test
 * creates there are exactly what a scan finds. The helpers compute expected ids and the Base64
 * texts inside generated PowerShell scripts on their own, so results are checked against an
 * independent calculation rather than against the code under test.
 */
#include "core/app_log.h"
#include "services/platform/usage_tracker.h"
#include "services/platform/windows_apps.h"
#include "services/platform/windows_system_controller.h"
#include "services/stores/app_row_ids.h"
#include "services/system_controller.h"
#include "services/windows_io.h"
#include "support/async_test.h"
#include "support/scripted_windows_io.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>
#include <cstring>
#include <linux/capability.h>
#include <memory>
#include <sys/syscall.h>
#include <unistd.h>

using namespace ostrel;

namespace {

// Root reads every folder through two capabilities. Taken out of effect on this thread (they stay
// permitted, so they come back at the end of the scope), a folder's permissions hold for root as for any
// other user; for a user without them this changes nothing.
class FolderPermissionsHold {
public:
    // capget fills m_saved with the thread's current sets; if it fails, nothing is changed and
    // m_dropped stays false, so the destructor does nothing either.
    FolderPermissionsHold()
    {
        // Version 3 of the interface with pid 0 addresses the calling thread and uses two data
        // structs, which is why every set here is an array of two.
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        if (syscall(SYS_capget, &header, m_saved) != 0) return;
        __user_cap_data_struct reduced[2];
        std::memcpy(reduced, m_saved, sizeof reduced);
        // CAP_TO_INDEX picks which of the two structs holds the capability and CAP_TO_MASK its bit
        // there; only the effective bit is cleared, so the permitted bit is still there to raise
        // it again later.
        for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
            reduced[CAP_TO_INDEX(capability)].effective &= ~CAP_TO_MASK(capability);
        // Recording success keeps the destructor from writing back sets that were never changed.
        m_dropped = syscall(SYS_capset, &header, reduced) == 0;
    }
    // Writing the saved sets back works because the permitted bits were never cleared.
    ~FolderPermissionsHold()
    {
        if (!m_dropped) return;
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        syscall(SYS_capset, &header, m_saved);
    }
    // Copies are deleted because each copy would write back the saved sets a second time when
    // destroyed.
    FolderPermissionsHold(const FolderPermissionsHold&) = delete;
    FolderPermissionsHold& operator=(const FolderPermissionsHold&) = delete;

private:
    // Zero-initialised so the arrays hold defined values even when capget fails.
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};
// A user's and an all-users' Start menu in a temporary folder.
class StartMenuTree {
public:
    // The scanner takes its two roots from these variables, so they point only into this tree's
    // temporary folder; rootsComeFromTheEnvironment later overwrites them to remove roots.
    explicit StartMenuTree(ScriptedWindowsIo& io)
    {
        io.setEnvironment(QStringLiteral("APPDATA"), m_dir.path() + QStringLiteral("/Roaming"));
        io.setEnvironment(QStringLiteral("ProgramData"), m_dir.path() + QStringLiteral("/ProgramData"));
    }
    // Mirrors the path under APPDATA where the scanner looks for the user's shortcuts, so files
    // added here are found by a scan.
    QString userRoot() const { return m_dir.path() + QStringLiteral("/Roaming/Microsoft/Windows/Start Menu/Programs"); }
    QString allUsersRoot() const
    {
        return m_dir.path() + QStringLiteral("/ProgramData/Microsoft/Windows/Start Menu/Programs");
    }
    // Creates the file; returns its native path.
    QString add(const QString& root, const QString& relative, const QByteArray& content = {})
    {
        // The path is joined with '/' and missing parent folders are created; the results of open
        // and write are not checked, and the default empty content gives a zero-byte file.
        const QString path = root + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(content);
        return QDir::toNativeSeparators(path);
    }
    QString addUser(const QString& relative) { return add(userRoot(), relative); }
    QString path() const { return m_dir.path(); }

private:
    // QTemporaryDir deletes the folder and everything in it when the tree is destroyed in cleanup.
    QTemporaryDir m_dir;
};

// Computes the id independently of the code under test: the path is lower-cased, taken as UTF-8,
// hashed with SHA-1 and cut to its first 16 hex digits (64 bits). Because of the lower-casing,
// "Tool.lnk" and "TOOL.LNK" in the same folder give the same id.
QString expectedId(const QString& path)
{
    return QStringLiteral("win.startmenu.")
        + QString::fromLatin1(
            QCryptographicHash::hash(path.toLower().toUtf8(), QCryptographicHash::Sha1).toHex().left(16));
}

// Keeps row order, so comparing the result with a list also checks the order of the rows.
QStringList names(const QList<InstalledAppRow>& rows)
{
    QStringList out;
    for (const InstalledAppRow& r : rows) out << r.value(QStringLiteral("display_name")).toString();
    return out;
}

// The text a script carries as Base64 between single quotes, decoded.
QStringList embeddedTexts(const QString& script)
{
    // Captures only Base64 characters between the quotes of each FromBase64String('…') call; the
    // static regex is compiled once, and the texts come back decoded as UTF-8 in the order they
    // appear in the script.
    static const QRegularExpression quoted(QStringLiteral("FromBase64String\\('([A-Za-z0-9+/=]*)'\\)"));
    QStringList out;
    for (auto it = quoted.globalMatch(script); it.hasNext();)
        out << QString::fromUtf8(QByteArray::fromBase64(it.next().captured(1).toLatin1()));
    return out;
}

// Compares UTF-16 code units with 0x7f, so any character outside ASCII, a surrogate half included,
// makes the result false.
bool isAscii(const QString& text)
{
    for (const QChar c : text)
        if (c.unicode() > 0x7f) return false;
    return true;
}
} // namespace

// The doubles are held through unique_ptr so init and cleanup can build fresh ones for each test
// and take them down in a fixed order.
class SystemControllerAppsTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempPreferences> m_prefs;
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<ScriptedWindowsIo> m_io;
    std::unique_ptr<StartMenuTree> m_tree;

    // Calls refreshInstalledAppsCache, which scans whatever the cache's age;
    // getInstalledAppsSnapshot, by contrast, may return cached rows. TestAsync::run runs the task
    // until it finishes.
    QList<InstalledAppRow> scan() { return TestAsync::run(SystemController::refreshInstalledAppsCache()); }

private slots:
    void init()
    {
        // The tree is built after the I/O double because its constructor writes the environment
        // variables into it.
        m_prefs = std::make_unique<TempPreferences>();
        m_clock = std::make_unique<TestClock>();
        m_io = std::make_unique<ScriptedWindowsIo>();
        m_tree = std::make_unique<StartMenuTree>(*m_io);
        // Clears static caches filled by earlier tests so each test begins with nothing scanned,
        // cached or blocked.
        WindowsApps::resetForTests();
        UsageTracker::resetForTests();
    }

    void cleanup()
    {
        UsageTracker::resetForTests();
        // The doubles are taken down in the reverse order of init, after the static tracker is
        // cleared.
        m_tree.reset();
        m_io.reset();
        m_clock.reset();
        m_prefs.reset();
    }

    // Worked case: "My  App - shortcut.LNK" loses its extension case-insensitively, then its " -
    // shortcut" suffix in any case, and the double space collapses, giving "My App". In
    // "(x64).lnk" nothing is left once the bitness marker is removed, so no row is listed. A
    // "Startup" folder at any depth and in any case excludes its shortcuts.
    void nameFilterAndDisplayNames_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("listedAs"); // empty: not listed
        QTest::newRow("plain") << "Games/Chess.lnk"
                               << "Chess";
        QTest::newRow("bitness") << "App (64-bit).lnk"
                                 << "App";
        QTest::newRow("shortcut suffix, spaces, case") << "My  App - shortcut.LNK"
                                                       << "My App";
        QTest::newRow("shortcut suffix") << "Paint - Shortcut.lnk"
                                         << "Paint";
        QTest::newRow("url") << "Tool (x64).url"
                             << "Tool";
        QTest::newRow("uninstall") << "Foo/Uninstall Foo.lnk"
                                   << "";
        QTest::newRow("readme") << "Readme.url"
                                << "";
        QTest::newRow("help") << "Foo Help.lnk"
                              << "";
        QTest::newRow("license") << "Foo License.lnk"
                                 << "";
        QTest::newRow("startup folder") << "Startup/Runner.lnk"
                                        << "";
        QTest::newRow("startup folder, any case") << "Tools/STARTUP/deep/Runner.lnk"
                                                  << "";
        QTest::newRow("not a shortcut") << "notes.txt"
                                        << "";
        QTest::newRow("only a suffix") << "(x64).lnk"
                                       << "";
    }
    // Each row creates a single file, so the listing holds at most one name.
    void nameFilterAndDisplayNames()
    {
        QFETCH(QString, file);
        QFETCH(QString, listedAs);
        m_tree->addUser(file);
        const QList<InstalledAppRow> rows = scan();
        QCOMPARE(names(rows), listedAs.isEmpty() ? QStringList() : QStringList{listedAs});
    }

    // Rows from both roots come back in one list sorted case-insensitively: "alpha" comes before
    // "Beta" and "Zed", although plain code-unit order would put the capitals first. So rows[0] is
    // the all-users shortcut alpha.url.
    void rowsCarryTheirKeysSortedByName()
    {
        const QString zed = m_tree->addUser(QStringLiteral("Zed.lnk"));
        const QString alpha = m_tree->add(m_tree->allUsersRoot(), QStringLiteral("Office/alpha.url"));
        const QString beta = m_tree->addUser(QStringLiteral("Beta.lnk"));
        const QList<InstalledAppRow> rows = scan();
        QCOMPARE(names(rows), (QStringList{QStringLiteral("alpha"), QStringLiteral("Beta"), QStringLiteral("Zed")}));
        const InstalledAppRow& row = rows[0];
        QCOMPARE(row.value(QStringLiteral("id")).toString(), expectedId(alpha));
        QCOMPARE(row.value(QStringLiteral("package_name")).toString(), expectedId(alpha));
        QCOMPARE(row.value(QStringLiteral("alias")).toString(), QStringLiteral("alpha"));
        QCOMPARE(row.value(QStringLiteral("launch_activity")).toString(), alpha);
        QCOMPARE(row.value(QStringLiteral("platform")).toString(), QStringLiteral("windows"));
        QCOMPARE(row.value(QStringLiteral("platform_subtitle")).toString(), QStringLiteral("Windows app"));
        QCOMPARE(row.value(QStringLiteral("source_label")).toString(), QStringLiteral("Start Menu"));
        QCOMPARE(row.value(QStringLiteral("category")).toString(), QStringLiteral("other"));
        // Scan rows carry no icon; icons are fetched separately through getInstalledAppIcon.
        QVERIFY(!row.contains(QStringLiteral("icon_base64")));
        QCOMPARE(WindowsApps::startMenuIdForPath(zed), expectedId(zed));
        Q_UNUSED(beta);
    }

    // The two files really are separate here, but their lower-cased paths, and so their ids, are
    // equal, and the scan keeps only one row.
    void pathsDifferingInCaseGiveOneRow()
    {
        m_tree->addUser(QStringLiteral("Tool.lnk"));
        m_tree->addUser(QStringLiteral("TOOL.LNK"));
        QCOMPARE(scan().size(), 1);
    }

    // A root whose variable is blank or only spaces is skipped without failing the scan; once both
    // are missing, the scan returns no rows and startMenuRoots returns an empty list.
    void rootsComeFromTheEnvironment()
    {
        m_tree->addUser(QStringLiteral("Mine.lnk"));
        m_tree->add(m_tree->allUsersRoot(), QStringLiteral("Shared.lnk"));
        QCOMPARE(scan().size(), 2);
        // Only spaces count as no value: the all-users root is dropped, not resolved against an
        // empty path.
        m_io->setEnvironment(QStringLiteral("ProgramData"), QStringLiteral("  "));
        QCOMPARE(names(scan()), QStringList{QStringLiteral("Mine")});
        m_io->setEnvironment(QStringLiteral("APPDATA"), QString());
        QVERIFY(scan().isEmpty());
        QVERIFY(WindowsApps::startMenuRoots().isEmpty());
    }

    // Rows come back as copies: the caller's edit at the first snapshot does not reach the cached
    // "First" row. At 599,999 ms the cache is one millisecond short of ten minutes and still
    // serves the old row; at exactly 600,000 ms a new scan finds both files.
    void snapshotIsCachedForTenMinutes()
    {
        m_tree->addUser(QStringLiteral("First.lnk"));
        QList<InstalledAppRow> first = TestAsync::run(SystemController::getInstalledAppsSnapshot());
        QCOMPARE(first.size(), 1);
        // A change to the returned copy must not change what later callers get.
        first[0].insert(QStringLiteral("display_name"), QStringLiteral("changed by a caller"));
        m_tree->addUser(QStringLiteral("Second.lnk"));

        // One millisecond short of the ten-minute maximum age.
        m_clock->advance(599'999);
        QCOMPARE(
            names(TestAsync::run(SystemController::getInstalledAppsSnapshot())), QStringList{QStringLiteral("First")});
        m_clock->advance(1);
        QCOMPARE(TestAsync::run(SystemController::getInstalledAppsSnapshot()).size(), 2);

        m_tree->addUser(QStringLiteral("Third.lnk"));
        QCOMPARE(scan().size(), 3);
    }

    // The listing failure is tried on both roots; the failing existence check only on the user
    // root.
    void aRootThatCannotBeReadEndsTheScanAndKeepsTheCache_data()
    {
        QTest::addColumn<bool>("userRoot");
        QTest::addColumn<bool>("listingFails"); // else the existence check fails
        QTest::newRow("user root not listable") << true << true;
        QTest::newRow("all-users root not listable") << false << true;
        QTest::newRow("user root not checkable") << true << false;
    }
    // A failed refresh throws instead of returning partial rows and leaves the earlier cached
    // snapshot in place. Once that snapshot is too old, the failure reaches snapshot callers as
    // well.
    void aRootThatCannotBeReadEndsTheScanAndKeepsTheCache()
    {
        QFETCH(bool, userRoot);
        QFETCH(bool, listingFails);
        const QString editor = m_tree->addUser(QStringLiteral("Editor.lnk"));
        m_tree->add(m_tree->allUsersRoot(), QStringLiteral("Shared.lnk"));
        // This snapshot fills the cache before any folder is made to fail.
        const QList<InstalledAppRow> before = TestAsync::run(SystemController::getInstalledAppsSnapshot());
        QCOMPARE(before.size(), 2);

        const QString root = userRoot ? m_tree->userRoot() : m_tree->allUsersRoot();
        if (listingFails)
            m_io->failFolderListing(root);
        else
            m_io->failFolderCheck(root);
        m_tree->addUser(QStringLiteral("Later.lnk"));
        // failureOf captures the exception thrown by the task; its text names the operation that
        // failed, listing or existence check.
        const std::exception_ptr failure = TestAsync::failureOf(SystemController::refreshInstalledAppsCache());
        QVERIFY(failure);
        QVERIFY(AppLog::errorText(failure).contains(
            listingFails ? QStringLiteral("listing") : QStringLiteral("Exists failed")));
        // Within the cache's age the earlier rows stand; after it the failing scan reaches the caller again.
        QCOMPARE(TestAsync::run(SystemController::getInstalledAppsSnapshot()), before);
        // An age equal to kScanCacheMaxAgeMs already counts as expired, as
        // snapshotIsCachedForTenMinutes shows at 600,000 ms, so this snapshot scans again and
        // fails.
        m_clock->advance(WindowsApps::kScanCacheMaxAgeMs);
        QVERIFY(TestAsync::failureOf(SystemController::getInstalledAppsSnapshot()));
        // Known ids still open from the earlier scan.
        QVERIFY(TestAsync::run(SystemController::openApp(expectedId(editor), QStringLiteral("Editor"))));
    }

    // A subfolder that cannot be read fails the whole refresh instead of being skipped without
    // notice.
    void anUnreadableSubfolderFailsTheListing()
    {
        m_tree->addUser(QStringLiteral("Games/Chess.lnk"));
        m_tree->addUser(QStringLiteral("Top.lnk"));
        const QString games = m_tree->userRoot() + QStringLiteral("/Games");
        // The scope guard gives the owner full rights again, so QTemporaryDir can delete the
        // folder at cleanup.
        QFile::setPermissions(games, QFileDevice::Permissions());
        const auto restore = qScopeGuard([&] {
            QFile::setPermissions(games, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        });
        // Declared after the guard so it is destroyed first: the capabilities come back before the
        // permissions are restored.
        const FolderPermissionsHold asForAnyUser;
        // If the capabilities could not be dropped, a process running as root could still read the
        // folder, and this check fails the test instead of letting it pass for the wrong reason.
        QVERIFY2(!QDir(games).entryList(QDir::Files).contains(QStringLiteral("Chess.lnk")),
            "the test cannot make the folder unreadable");
        QVERIFY(TestAsync::failureOf(SystemController::refreshInstalledAppsCache()));
    }

    // The leading space in the id is trimmed before the lookup.
    void openingAnApplication()
    {
        const QString shortcut = m_tree->addUser(QStringLiteral("Editor.lnk"));
        const QString id = expectedId(shortcut);

        // Unknown so far: the id is found by a scan.
        QVERIFY(TestAsync::run(SystemController::openApp(QStringLiteral(" ") + id, QStringLiteral("Editor"))));
        // An application opens as a detached explorer.exe start whose only argument is the
        // shortcut's native path.
        QCOMPARE(m_io->detachedStarts(QStringLiteral("explorer.exe")).size(), 1);
        QCOMPARE(m_io->detachedStarts(QStringLiteral("explorer.exe"))[0].arguments, QStringList{shortcut});

        // A known id fails when the launch_activity it is given names a file that does not exist;
        // there is no fallback to the path found by the scan.
        QVERIFY(!TestAsync::run(SystemController::openApp(id, QStringLiteral("Editor"), m_tree->path() + "/gone.lnk")));
        // An id that no scan lists, with an empty name, is refused, so only the first call started
        // a process.
        QVERIFY(!TestAsync::run(SystemController::openApp(QStringLiteral("win.startmenu.0000"), QString())));
        QCOMPARE(m_io->detachedStarts().size(), 1);
    }

    // The paths are relative to the temporary tree. Only .lnk and .url files inside one of the two
    // roots open; ".." segments are resolved before the check, so the "climbing" row lands outside
    // the roots.
    void onlyOwnStartMenuShortcutsOpen_data()
    {
        QTest::addColumn<QString>("where"); // relative to the temporary tree
        QTest::addColumn<bool>("opens");
        // A row's "launch_activity" can come from the backend's listing or the disk cache.
        QTest::newRow("program outside the roots") << "/elsewhere/tool.exe" << false;
        QTest::newRow("shortcut outside the roots") << "/elsewhere/Tool.lnk" << false;
        QTest::newRow("climbing out of a root")
            << "/Roaming/Microsoft/Windows/Start Menu/Programs/../../../../../elsewhere/Tool.lnk" << false;
        QTest::newRow("program inside a root")
            << "/ProgramData/Microsoft/Windows/Start Menu/Programs/tool.exe" << false;
        QTest::newRow("shortcut inside a root")
            << "/ProgramData/Microsoft/Windows/Start Menu/Programs/Sub/Tool.lnk" << true;
        QTest::newRow("web shortcut inside a root")
            << "/Roaming/Microsoft/Windows/Start Menu/Programs/Site.url" << true;
    }
    void onlyOwnStartMenuShortcutsOpen()
    {
        QFETCH(QString, where);
        QFETCH(bool, opens);
        // openApp gets the uncleaned target while the file is created at the cleaned path, so the
        // "climbing" file really exists, but outside the roots.
        const QString target = m_tree->path() + where;
        const QString file = QDir::cleanPath(target);
        QDir().mkpath(m_tree->userRoot());
        QDir().mkpath(QFileInfo(file).absolutePath());
        QFile created(file);
        QVERIFY(created.open(QIODevice::WriteOnly));
        created.close();
        QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // No scan lists the id "any", so only the launch_activity path decides the result.
        QCOMPARE(
            TestAsync::run(SystemController::openApp(QStringLiteral("any"), QStringLiteral("Any"), target)), opens);
        QCOMPARE(m_io->detachedStarts(QStringLiteral("explorer.exe")).size(), opens ? 1 : 0);
        // An id whose own scan lists the shortcut opens it without a "launch_activity".
        const QString listed = m_tree->addUser(QStringLiteral("Listed.lnk"));
        QVERIFY(TestAsync::run(SystemController::openApp(expectedId(listed), QStringLiteral("Listed"))));
    }

    // Only the names listed here resolve, each to a fixed folder: the Windows folder for
    // explorer.exe, System32 for the others. "REG.EXE" resolves to the lower-case "reg.exe". Any
    // other name, or one containing "..", gives an empty path.
    void systemProgramsComeFromTheSystemFolders_data()
    {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("path");
        QTest::newRow("PowerShell") << "powershell.exe"
                                    << "/sys/System32/WindowsPowerShell/v1.0/powershell.exe";
        QTest::newRow("schtasks") << "schtasks.exe"
                                  << "/sys/System32/schtasks.exe";
        QTest::newRow("reg, any case") << "REG.EXE"
                                       << "/sys/System32/reg.exe";
        QTest::newRow("taskkill") << "taskkill.exe"
                                  << "/sys/System32/taskkill.exe";
        QTest::newRow("rundll32") << "rundll32.exe"
                                  << "/sys/System32/rundll32.exe";
        QTest::newRow("calculator") << "calc.exe"
                                    << "/sys/System32/calc.exe";
        QTest::newRow("Explorer") << "explorer.exe"
                                  << "/sys/Windows/explorer.exe";
        // Nothing else is taken by name: the search path starts with the program's own folder.
        QTest::newRow("unknown program") << "cmd.exe"
                                         << "";
        QTest::newRow("climbing name") << "../evil.exe"
                                       << "";
    }
    void systemProgramsComeFromTheSystemFolders()
    {
        QFETCH(QString, program);
        QFETCH(QString, path);
        // toNativeSeparators of an empty string is empty, so rows that expect no path compare
        // against an empty string.
        QCOMPARE(WindowsIo::systemProgramPath(program, QStringLiteral("/sys/System32"), QStringLiteral("/sys/Windows")),
            QDir::toNativeSeparators(path));
        // Without the folder (the system call failed) there is no path at all.
        QCOMPARE(WindowsIo::systemProgramPath(program, QString(), QString()), QString());
    }

    // A policy naming 2,000 Start-menu applications not installed here and one that is: the Start menu is
    // scanned once for all of them (a walk of the disk per id would hold the window that long), and the
    // installed one still gets its program.
    void blockedIdsOfMissingApplicationsScanOnce()
    {
        // listingCount counts the folder listings the double served; the difference around a
        // refresh is the cost of one full scan.
        const QString shortcut = m_tree->addUser(QStringLiteral("Game.lnk"));
        QStringList policy;
        for (int i = 0; i < 2000; ++i) policy << QStringLiteral("win.startmenu.missing%1").arg(i);
        policy << expectedId(shortcut);
        // The cost is measured on the same tree, so it can be compared with what setBlockedAppIds
        // uses below.
        int before = m_io->listingCount();
        TestAsync::run(SystemController::refreshInstalledAppsCache());
        const int oneScan = m_io->listingCount() - before;
        QVERIFY(oneScan > 0);
        before = m_io->listingCount();
        // With 2,001 ids in the policy, the same number of listings as one scan means the missing
        // ids did not each start a scan of their own.
        TestAsync::run(SystemController::setBlockedAppIds(policy));
        QCOMPARE(m_io->listingCount() - before, oneScan);
        bool resolved = false;
        // At least one PowerShell run must carry exactly the installed shortcut's path as its
        // Base64 text, the only path its target can be resolved from.
        for (const auto& run : m_io->runs(QStringLiteral("powershell.exe")))
            resolved = resolved || embeddedTexts(run.arguments.last()) == QStringList{shortcut};
        QVERIFY(resolved);
        TestAsync::run(SystemController::setBlockedAppIds({}));
    }

    // Setting the policy already resolves the blocked shortcut's program through PowerShell before
    // any open is tried.
    void openingABlockedApplicationRecordsTheAttempt()
    {
        const QString shortcut = m_tree->addUser(QStringLiteral("Game.lnk"));
        const QString id = expectedId(shortcut);
        TestAsync::run(SystemController::setBlockedAppIds({id}));
        // The blocked guard asked for the shortcut's program.
        bool resolved = false;
        for (const auto& run : m_io->runs(QStringLiteral("powershell.exe")))
            resolved = resolved || embeddedTexts(run.arguments.last()) == QStringList{shortcut};
        QVERIFY(resolved);
        m_io->clearCalls();

        // A trailing space in the id still matches the blocked id; a blank name does not change
        // the result, and nothing is started.
        QVERIFY(!TestAsync::run(SystemController::openApp(id + QStringLiteral(" "), QStringLiteral("  "), shortcut)));
        QVERIFY(m_io->detachedStarts(QStringLiteral("explorer.exe")).isEmpty());
        // The refused open leaves one pending attempt record.
        const auto attempt = TestAsync::run(SystemController::consumePendingBlockedAttempt());
        QVERIFY(attempt.has_value());
        QCOMPARE(attempt->value(QStringLiteral("package_name")).toString(), id);
        // With a blank name the id doubles as app_name. blocked_at_ms is the test clock's time,
        // and no process_id is set because nothing was launched.
        QCOMPARE(attempt->value(QStringLiteral("app_name")).toString(), id);
        QCOMPARE(attempt->value(QStringLiteral("source")).toString(), QStringLiteral("windows_policy_guard"));
        QCOMPARE(attempt->value(QStringLiteral("blocked_at_ms")).toInteger(), m_clock->nowMs());
        QVERIFY(!attempt->contains(QStringLiteral("process_id")));
        // Consuming removes the record, so a second call finds nothing.
        QCOMPARE(TestAsync::run(SystemController::consumePendingBlockedAttempt()), std::nullopt);
    }

    // Addresses are trimmed first. Only http and https with a host and no inner space are
    // accepted, along with the listed ms-clock: and ms-settings:notifications targets; file
    // addresses, program paths, shares, other settings pages and scripts are refused.
    void openUrlAcceptsOnlyWebAddressesAndKnownTargets_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<bool>("opened");
        QTest::newRow("https") << "  https://example.org/a?b=c  " << true;
        QTest::newRow("http") << "http://example.org" << true;
        QTest::newRow("clock") << "ms-clock:" << true;
        QTest::newRow("notification settings") << "ms-settings:notifications" << true;
        QTest::newRow("blank") << "   " << false;
        QTest::newRow("file address") << "file:///C:/Windows/System32/calc.exe" << false;
        QTest::newRow("program path") << "C:\\x.exe" << false;
        QTest::newRow("share") << "\\\\host\\share" << false;
        QTest::newRow("other settings page") << "ms-settings:appsfeatures" << false;
        QTest::newRow("script") << "javascript:alert(1)" << false;
        QTest::newRow("no host") << "https://" << false;
        QTest::newRow("inner space") << "https://example.org/a b" << false;
    }
    void openUrlAcceptsOnlyWebAddressesAndKnownTargets()
    {
        QFETCH(QString, address);
        QFETCH(bool, opened);
        QCOMPARE(TestAsync::run(SystemController::openUrl(address)), opened);
        // Accepted addresses are opened by rundll32 through url.dll's FileProtocolHandler, with
        // the trimmed address as the last argument.
        const auto starts = m_io->detachedStarts();
        QCOMPARE(starts.size(), opened ? 1 : 0);
        if (opened) {
            QCOMPARE(starts[0].program, QStringLiteral("rundll32.exe"));
            QCOMPARE(
                starts[0].arguments, (QStringList{QStringLiteral("url.dll,FileProtocolHandler"), address.trimmed()}));
        }
    }

    // The camera opens as a protocol target through rundll32; the calculator starts calc.exe with
    // no arguments.
    void protocolTargets()
    {
        QVERIFY(TestAsync::run(SystemController::openCamera()));
        QVERIFY(TestAsync::run(SystemController::openClockApp()));
        QVERIFY(TestAsync::run(SystemController::openCalculatorApp()));
        QCOMPARE(m_io->detachedStarts(QStringLiteral("rundll32.exe"))[0].arguments.last(),
            QStringLiteral("microsoft.windows.camera:"));
        QCOMPARE(m_io->detachedStarts(QStringLiteral("calc.exe"))[0].arguments, QStringList());

        m_io->clearCalls();
        QVERIFY(TestAsync::run(SystemController::openMapsApp()));
        QCOMPARE(m_io->detachedStarts().size(), 1);
        m_io->clearCalls();
        // With rundll32 starts made to fail, openMapsApp tries the bingmaps: protocol and then a
        // second start with a web address, and reports false when neither starts.
        m_io->setStartDetachedResult(QStringLiteral("rundll32.exe"), false);
        QVERIFY(!TestAsync::run(SystemController::openMapsApp()));
        const auto starts = m_io->detachedStarts();
        QCOMPARE(starts.size(), 2);
        QCOMPARE(starts[0].arguments.last(), QStringLiteral("bingmaps:"));
        QVERIFY(starts[1].arguments.last().startsWith(QStringLiteral("https://")));
    }

    // A timed-out icon process gives no icon, and the failure is cached for the id: the next
    // request runs no process, even though the script would now succeed. Successes are cached as
    // well, so two requests for a second id cost one run.
    void iconsAreCachedFailuresIncluded()
    {
        const QString id = expectedId(m_tree->addUser(QStringLiteral("Slow.lnk")));
        // The icon process is run with a 4,000 ms timeout.
        m_io->setResult(QStringLiteral("powershell.exe"), ScriptedWindowsIo::timedOut());
        QCOMPARE(TestAsync::run(SystemController::getInstalledAppIcon(id)), std::nullopt);
        QCOMPARE(m_io->runs(QStringLiteral("powershell.exe")).size(), 1);
        QCOMPARE(m_io->runs()[0].timeoutMs, 4000);
        // This output would now succeed, but the cached failure keeps the first id from running
        // again.
        m_io->setResult(QStringLiteral("powershell.exe"), ScriptedWindowsIo::exited(0, "aWNvbg=="));
        QCOMPARE(TestAsync::run(SystemController::getInstalledAppIcon(id)), std::nullopt);
        QCOMPARE(m_io->runs(QStringLiteral("powershell.exe")).size(), 1);

        // A new id is not in the cache, so it gets its own run.
        const QString other = expectedId(m_tree->addUser(QStringLiteral("Fast.lnk")));
        QCOMPARE(TestAsync::run(SystemController::getInstalledAppIcon(other)), std::optional<QString>("aWNvbg=="));
        QCOMPARE(TestAsync::run(SystemController::getInstalledAppIcon(other)), std::optional<QString>("aWNvbg=="));
        QCOMPARE(m_io->runs(QStringLiteral("powershell.exe")).size(), 2);

        // No shortcut for the id: no process at all.
        QCOMPARE(TestAsync::run(SystemController::getInstalledAppIcon(QStringLiteral("win.process.x"))), std::nullopt);
        QCOMPARE(m_io->runs(QStringLiteral("powershell.exe")).size(), 2);
    }

    // While the double holds runs, five icon requests start only three processes; the other two
    // start after the release, and every request still gets its icon.
    void atMostThreeIconProcessesAtOnce()
    {
        std::vector<QCoro::Task<std::optional<QString>>> pending;
        QStringList ids;
        for (int i = 0; i < 5; ++i) ids << expectedId(m_tree->addUser(QStringLiteral("App%1.lnk").arg(i)));
        scan();
        m_io->setResult(QStringLiteral("powershell.exe"), ScriptedWindowsIo::exited(0, "aWNvbg=="));
        // From here on, started runs stay unfinished until release is called.
        m_io->hold();
        for (const QString& id : ids) pending.push_back(SystemController::getInstalledAppIcon(id));
        // The first three requests occupy all slots; the fourth and fifth wait.
        QCOMPARE(m_io->runs().size(), 3);
        m_io->release();
        QCOMPARE(m_io->runs().size(), 5);
        for (auto& task : pending) QVERIFY(TestAsync::run(std::move(task)).has_value());
    }

    // The path mixes non-ASCII letters, a single quote and a semicolon; both scripts stay pure
    // ASCII and carry it only as Base64, and no placeholder is left unreplaced.
    void scriptsCarryPathsOnlyAsBase64()
    {
        // The quote and semicolon would end a quoted PowerShell string if the path were pasted
        // into the script as plain text.
        const QString path = QStringLiteral("C:\\Users\\Zoë\\Start Menu\\Прил'; Remove-Item x; '.lnk");
        for (const QString& script : {WindowsApps::shortcutIconScript(path), WindowsApps::shortcutTargetScript(path)}) {
            QVERIFY(isAscii(script));
            QVERIFY(!script.contains(QStringLiteral("__SHORTCUT_PATH__")));
            QCOMPARE(embeddedTexts(script), QStringList{path});
        }
        const QStringList args = WindowsApps::powerShellCommandArguments(QStringLiteral("script"));
        // The script text comes after these six fixed switches, which switch off the profile, the
        // logo, prompts and the execution policy.
        QCOMPARE(args.mid(0, 6),
            (QStringList{"-NoLogo", "-NoProfile", "-NonInteractive", "-ExecutionPolicy", "Bypass", "-Command"}));
    }

    // The blocked guard reads a shortcut's target through PowerShell: output is trimmed of its
    // CRLF and lower-cased. An id that names an existing file stands for that file, lower-cased; a
    // missing file and a failed script give nothing.
    void shortcutTargetsForTheBlockedGuard()
    {
        const QString shortcut = m_tree->addUser(QStringLiteral("Game.lnk"));
        const QString exe = m_tree->add(m_tree->path(), QStringLiteral("Games/Game.EXE"));
        // The scripted output ends in CRLF, which the result must not keep.
        m_io->setResult(QStringLiteral("powershell.exe"), ScriptedWindowsIo::exited(0, (exe + "\r\n").toUtf8()));

        // std::optional(exe.toLower()) deduces optional<QString>, matching the return type.
        QCOMPARE(
            TestAsync::run(WindowsApps::blockedTargetPathForId(expectedId(shortcut))), std::optional(exe.toLower()));
        const auto run = m_io->runs(QStringLiteral("powershell.exe")).last();
        QCOMPARE(embeddedTexts(run.arguments.last()), QStringList{shortcut});
        // A plain existing file stands for itself; a missing one and an unknown id for nothing.
        QCOMPARE(TestAsync::run(WindowsApps::blockedTargetPathForId(exe)), std::optional(exe.toLower()));
        // Ids naming no shortcut are taken as file paths, and a path that does not exist gives
        // nullopt.
        QCOMPARE(TestAsync::run(WindowsApps::blockedTargetPathForId(m_tree->path() + "/missing.exe")), std::nullopt);
        // A non-zero exit code means the target is unknown, whatever the output.
        m_io->setResult(QStringLiteral("powershell.exe"), ScriptedWindowsIo::exited(4));
        QCOMPARE(TestAsync::run(WindowsApps::blockedTargetPathForId(expectedId(shortcut))), std::nullopt);
    }

    void sanitizedIdList()
    {
        // Each entry is trimmed, blanks are dropped, and duplicates after trimming are removed
        // keeping the first occurrence, so " b" makes "b" the first element even though "a" comes
        // second in the input.
        QCOMPARE(WindowsApps::sanitizeIdList({" b", "a", "", "b ", "  ", "a"}), (QStringList{"b", "a"}));
    }

    // AllAppsScreenState::appId keeps the id untrimmed and falls back to package_name when the id
    // is missing or null; a number is read as its decimal text. AppLaunchCoordinator::appId trims,
    // and packageForApp prefers package_name, falling back to the id.
    void rowIdReaders_data()
    {
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("untrimmed");
        QTest::addColumn<QString>("trimmed");
        QTest::addColumn<QString>("package");
        QTest::newRow("package only") << R"({"package_name":"p"})"
                                      << "p"
                                      << "p"
                                      << "p";
        QTest::newRow("padded id") << R"({"id":" x ","package_name":"p"})"
                                   << " x "
                                   << "x"
                                   << "p";
        QTest::newRow("numeric id") << R"({"id":42})"
                                    << "42"
                                    << "42"
                                    << "42";
        QTest::newRow("null id") << R"({"id":null,"package_name":"p"})"
                                 << "p"
                                 << "p"
                                 << "p";
        QTest::newRow("neither") << R"({"display_name":"n"})"
                                 << ""
                                 << ""
                                 << "";
    }
    // Each row is parsed as a JSON object and given to all three readers.
    void rowIdReaders()
    {
        QFETCH(QString, row);
        QFETCH(QString, untrimmed);
        QFETCH(QString, trimmed);
        QFETCH(QString, package);
        const QJsonObject r = QJsonDocument::fromJson(row.toUtf8()).object();
        QCOMPARE(AllAppsScreenState::appId(r), untrimmed);
        QCOMPARE(AppLaunchCoordinator::appId(r), trimmed);
        QCOMPARE(AppLaunchCoordinator::packageForApp(r), package);
    }
};

// Runs without a GUI application object; the moc include is needed because the Q_OBJECT class is
// declared in this .cpp file.
QTEST_GUILESS_MAIN(SystemControllerAppsTest)
#include "tst_windows_apps.moc"
