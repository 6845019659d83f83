/*
 * Tests the Windows launch-on-startup switch, the time limit on external programs, export
 * file-name cleaning, and saving images into the gallery folder. Each test injects a FixedIo in
 * init so the environment, folders and executable path are chosen by the test, and removes it in
 * cleanup. Registry changes go through a reg.exe stub, so the tests compare its exact argument
 * lists and the stored preference. Image saving writes real files under temporary folders.
 */
#include "core/app_preferences.h"
#include "core/preference_store.h"
#include "services/platform/windows_startup_export.h"
#include "services/system_controller.h"
#include "services/windows_io.h"
#include "support/async_test.h"
#include "support/stub_programs.h"
#include "support/temp_preferences.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QtTest>
#include <memory>

using namespace ostrel;

namespace {

// The machine as the export and the Run key see it: chosen environment, folders and executable.
class FixedIo : public WindowsIo {
public:
    // A variable not put in env reads as empty, which is how tests simulate its absence.
    QString environment(const QString& name) const override { return env.value(name); }
    QString picturesFolder() const override { return pictures; }
    QString userDataFolder() const override { return data; }
    QString executablePath() const override { return executable; }
    QHash<QString, QString> env;
    QString pictures;
    QString data;
    QString executable;
};

// The per-user Run key that every reg.exe call is expected to target.
const QString kRun = QStringLiteral("HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run");

} // namespace

class SystemControllerStartupTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempPreferences> m_prefs;
    std::unique_ptr<StubPrograms> m_stubs;
    FixedIo m_io;
    PreferenceStore* store() { return m_prefs->store(); }

private slots:
    void init()
    {
        m_prefs = std::make_unique<TempPreferences>();
        m_stubs = std::make_unique<StubPrograms>();
        // Assigning a fresh object clears values set by the previous test while the same object
        // stays injected.
        m_io = FixedIo();
        // Spaces and embedded quotes make the quoting of the registry value visible.
        m_io.executable = "C:\\Program Files\\Ostrel \"beta\"\\ostrel.exe";
        WindowsIo::setInstanceForTests(&m_io);
    }
    void cleanup()
    {
        WindowsIo::setInstanceForTests(nullptr);
        m_stubs.reset();
        m_prefs.reset();
    }

    void enablingWritesTheQuotedPath()
    {
        m_stubs->install("reg.exe");
        QVERIFY(TestAsync::run(SystemController::setLaunchOnStartupEnabled(true)));
        const QString data
            = "\"" + QDir::toNativeSeparators("C:\\Program Files\\Ostrel \\\"beta\\\"\\ostrel.exe") + "\"";
        QCOMPARE(m_stubs->calls("reg.exe"),
            (QList<QStringList>{{"ADD", kRun, "/v", "Ostrel", "/t", "REG_SZ", "/d", data, "/f"}}));
        QVERIFY(data.startsWith('"') && data.endsWith('"'));
        QCOMPARE(store()->get(Prefs::windowsLaunchOnStartupEnabled), std::optional<bool>(true));
    }

    void enablingFailures_data()
    {
        QTest::addColumn<QString>("executable");
        QTest::addColumn<bool>("installed");
        QTest::addColumn<int>("exitCode");
        // A blank executable path, a missing reg.exe or a non-zero exit must each fail without
        // writing the preference at all.
        QTest::newRow("no executable path") << "  " << true << 0;
        QTest::newRow("reg.exe missing") << "C:\\o.exe" << false << 0;
        QTest::newRow("reg.exe fails") << "C:\\o.exe" << true << 1;
    }
    void enablingFailures()
    {
        QFETCH(QString, executable);
        QFETCH(bool, installed);
        QFETCH(int, exitCode);
        m_io.executable = executable;
        if (installed) m_stubs->install("reg.exe", exitCode);
        QVERIFY(!TestAsync::run(SystemController::setLaunchOnStartupEnabled(true)));
        QVERIFY(!store()->contains(Prefs::windowsLaunchOnStartupEnabled.key()));
    }

    void disablingTwiceSucceedsBothTimes()
    {
        m_stubs->install("reg.exe");
        QVERIFY(TestAsync::run(SystemController::setLaunchOnStartupEnabled(false)));
        // Reinstalling changes the stub's behaviour while its recorded calls accumulate, so both
        // DELETE calls are listed.
        m_stubs->install(
            "reg.exe", 1, {}, "ERROR: The system was unable to find the specified registry key or value.\r\n");
        // A missing value counts as already disabled, so the failed exit with this message is
        // still a success.
        QVERIFY(TestAsync::run(SystemController::setLaunchOnStartupEnabled(false)));
        QCOMPARE(m_stubs->calls("reg.exe"),
            (QList<QStringList>{{"DELETE", kRun, "/v", "Ostrel", "/f"}, {"DELETE", kRun, "/v", "Ostrel", "/f"}}));
        QCOMPARE(store()->get(Prefs::windowsLaunchOnStartupEnabled), std::optional<bool>(false));
    }

    void disablingFailureKeepsTheSetting()
    {
        store()->set(Prefs::windowsLaunchOnStartupEnabled, true);
        // Any other reg.exe error fails and leaves the stored true in place.
        m_stubs->install("reg.exe", 1, {}, "ERROR: Access is denied.");
        QVERIFY(!TestAsync::run(SystemController::setLaunchOnStartupEnabled(false)));
        QCOMPARE(store()->value(Prefs::windowsLaunchOnStartupEnabled), true);
    }

    // Every external program has a time limit; past it the program is ended and the run is a failure.
    void runsHaveATimeLimit()
    {
        // Uses the real WindowsIo so the actual process handling is timed.
        WindowsIo::setInstanceForTests(nullptr);
        // The stub is given a 5000 ms delay, far beyond the 300 ms limit below.
        m_stubs->install("slow.exe", 0, "late", {}, 5000);
        QElapsedTimer timer;
        timer.start();
        const ProcessResult result = TestAsync::run(WindowsIo::instance().run("slow.exe", {"x"}, 300));
        QVERIFY(result.started);
        QVERIFY(result.timedOut);
        QVERIFY(!result.succeeded());
        // Finishing well under the stub's delay shows the process was ended at the limit rather
        // than waited for.
        QVERIFY(timer.elapsed() < 4000);
        QVERIFY(!TestAsync::run(WindowsIo::instance().run("absent-program.exe", {}, 300)).started);
    }

    void exportFileNames_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("cleaned");
        // Forbidden characters, path separators and control characters become underscores, and
        // leading dots are removed. Runs of blanks are squeezed and trailing ones trimmed. Names
        // left empty take the default name. A short extension is kept, otherwise .png is appended.
        QTest::newRow("forbidden characters") << "stats: today?"
                                              << "stats_ today_.png";
        QTest::newRow("leading dots") << "..hidden.png"
                                      << "hidden.png";
        QTest::newRow("only spaces") << "   "
                                     << "ostrel-card.png";
        QTest::newRow("only dots") << "..."
                                   << "ostrel-card.png";
        QTest::newRow("own extension") << "report.jpeg"
                                       << "report.jpeg";
        QTest::newRow("long extension") << "card.longextension"
                                        << "card.longextension.png";
        QTest::newRow("path parts") << "..\\..\\evil/x"
                                    << "_.._evil_x.png";
        QTest::newRow("control and blanks") << QString("a\tb\n") + QChar(1) + "c"
                                            << "a_b__c.png";
        QTest::newRow("squeezed blanks") << "my   card  "
                                         << "my card.png";
    }
    void exportFileNames()
    {
        QFETCH(QString, name);
        QFETCH(QString, cleaned);
        QCOMPARE(WindowsStartupExport::safeExportFileName(name), cleaned);
    }

    void savingKeepsTheLastImageOfAName()
    {
        QTemporaryDir profile;
        // The padded profile path must be trimmed before use.
        m_io.env.insert("USERPROFILE", " " + profile.path() + " ");
        // By default a save replaces the file of the same name, and a name without an extension
        // gains .png.
        QVERIFY(TestAsync::run(SystemController::saveImageToGallery("card", "first")));
        QVERIFY(TestAsync::run(SystemController::saveImageToGallery("card", "second")));
        QFile file(QDir(profile.path()).filePath("Pictures/Ostrel/card.png"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("second"));
        // Empty image bytes are a failure.
        QVERIFY(!TestAsync::run(SystemController::saveImageToGallery("empty", {})));
    }

    // A second card of the same name and day keeps the first file and takes the next free name.
    void savingWithoutReplacingTakesTheNextFreeName()
    {
        QTemporaryDir profile;
        m_io.env.insert("USERPROFILE", profile.path());
        const QDir folder(QDir(profile.path()).filePath("Pictures/Ostrel"));
        for (const char* bytes : {"first", "second", "third"})
            QVERIFY(TestAsync::run(SystemController::saveImageToGallery("ostrel-post-20260304.png", bytes, false)));
        const auto read = [&folder](const QString& name) {
            QFile file(folder.filePath(name));
            return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
        };
        QCOMPARE(read("ostrel-post-20260304.png"), QByteArray("first"));
        QCOMPARE(read("ostrel-post-20260304-2.png"), QByteArray("second"));
        QCOMPARE(read("ostrel-post-20260304-3.png"), QByteArray("third"));
        // A name without an extension first gains .png and then takes the suffix the same way.
        QVERIFY(TestAsync::run(SystemController::saveImageToGallery("noext", "x", false)));
        QVERIFY(TestAsync::run(SystemController::saveImageToGallery("noext", "y", false)));
        QCOMPARE(read("noext.png"), QByteArray("x"));
        QCOMPARE(read("noext-2.png"), QByteArray("y"));
        QVERIFY(!TestAsync::run(SystemController::saveImageToGallery("empty.png", {}, false)));
    }

    void withoutProfileImagesGoToTheUsersOwnFolder()
    {
        QTemporaryDir pictures;
        // With no USERPROFILE, the Pictures folder is used, and with that also empty the user data
        // folder; Ostrel is appended to either.
        m_io.pictures = pictures.path();
        QVERIFY(TestAsync::run(SystemController::saveImageToGallery("x.png", "png")));
        QVERIFY(QFile::exists(QDir(pictures.path()).filePath("Ostrel/x.png")));
        m_io.pictures.clear();
        m_io.data = pictures.path() + "/data";
        QVERIFY(TestAsync::run(SystemController::saveImageToGallery("y.png", "png")));
        QVERIFY(QFile::exists(QDir(pictures.path()).filePath("data/Ostrel/y.png")));
    }

    void unwritableFolderIsAFailure()
    {
        QTemporaryDir profile;
        // A file named Pictures blocks creating the folder, so the save must report failure.
        QFile blocker(QDir(profile.path()).filePath("Pictures"));
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        m_io.env.insert("USERPROFILE", profile.path());
        QVERIFY(!TestAsync::run(SystemController::saveImageToGallery("card", "bytes")));
    }
};

QTEST_GUILESS_MAIN(SystemControllerStartupTest)
#include "tst_windows_startup.moc"
