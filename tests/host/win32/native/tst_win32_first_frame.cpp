// The packaged Windows program under wine appears with its first frame: from the moment its window is
// mapped on the X server, every screenshot of the client area shows the application (the launch screen or
// the dashboard), never a flat area of the host's own (black, or any single colour) waiting to be painted.

#include "core/preference_keys.h"
#include "core/preference_store.h"
#include "wine_screen.h"

#include <QHash>

namespace {

using namespace winescreen;

struct Mapped {
    bool found = false;
    QRect rect; // the window's area on the screen
};

// Wine makes and destroys windows of its own while it starts: one may be gone between the question and the
// answer, which is no reason to end the test.
int ignoreXErrors(Display*, XErrorEvent*)
{
    return 0;
}

// The program's window once X shows it: the largest viewable window at the top of the tree (wine's other
// windows are tiny or never mapped).
Mapped mappedProgramWindow(Display* dpy)
{
    Mapped out;
    Window root = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &count)) return out;
    for (unsigned i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(dpy, children[i], &attributes) || attributes.map_state != IsViewable) continue;
        const QRect rect(attributes.x, attributes.y, attributes.width, attributes.height);
        if (rect.width() < 320 || rect.height() < 240) continue;
        if (!out.found || rect.width() * rect.height() > out.rect.width() * out.rect.height()) out = {true, rect};
    }
    if (children) XFree(children);
    return out;
}

// A flat picture: one colour covers nearly all of it (sampled on a grid).
bool isFlat(const QImage& image)
{
    QHash<QRgb, int> counts;
    int samples = 0;
    for (int y = 0; y < image.height(); y += 3) {
        for (int x = 0; x < image.width(); x += 3) {
            ++counts[image.pixel(x, y) & 0xffffff];
            ++samples;
        }
    }
    int largest = 0;
    for (const int count : std::as_const(counts)) largest = std::max(largest, count);
    return samples == 0 || largest * 100 >= samples * 99;
}

} // namespace

class TestWin32FirstFrame : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        if (!XvfbServer::available()) QFAIL("Xvfb is not installed");
        QVERIFY(QFile::exists(env("OSTREL_PACKAGE_DIR") + QStringLiteral("/ostrel.exe")));
    }

    void windowAppearsWithItsFirstFrame_data()
    {
        QTest::addColumn<bool>("returning");
        QTest::newRow("first start") << false;
        QTest::newRow("returning person") << true;
    }

    void windowAppearsWithItsFirstFrame()
    {
        QFETCH(bool, returning);
        QTemporaryDir data;
        QVERIFY(data.isValid());
        if (returning) {
            const auto store = ostrel::PreferenceStore::open(data.filePath(QStringLiteral("preferences.sqlite")));
            store->set(ostrel::Prefs::onboardingCompleted, true);
            store->set(ostrel::Prefs::windowsTrackingSetupCompleted, true);
        }
        WineProgram program;
        QVERIFY(program.start(env("OSTREL_PACKAGE_DIR"), data.path()));
        Display* dpy = XOpenDisplay(program.xvfb().display().toLatin1().constData());
        QVERIFY(dpy);
        const auto previousHandler = XSetErrorHandler(&ignoreXErrors);
        const auto closeDisplay = qScopeGuard([&]() {
            XCloseDisplay(dpy);
            XSetErrorHandler(previousHandler);
            program.stop();
        });

        // Watched as closely as X answers: the first picture after the mapping is the one that matters.
        QElapsedTimer waited;
        waited.start();
        Mapped window;
        while (!(window = mappedProgramWindow(dpy)).found) {
            QVERIFY2(waited.elapsed() < 120'000, "the program's window did not appear");
            QVERIFY2(program.process().state() != QProcess::NotRunning, "the program ended");
            program.process().waitForReadyRead(5);
        }

        // Pictures of the client area (a margin off the edges, where a frame could be) for a second and a
        // half after the mapping, one after another as fast as X gives them.
        const QRect inner = window.rect.adjusted(24, 48, -24, -24);
        QElapsedTimer shown;
        shown.start();
        int pictures = 0;
        qint64 longestGapMs = 0;
        qint64 lastAtMs = 0;
        while (shown.elapsed() < 1'500) {
            const Grab shot = grabRoot(program.xvfb().display(), inner);
            const qint64 at = shown.elapsed();
            longestGapMs = std::max(longestGapMs, at - lastAtMs);
            lastAtMs = at;
            QVERIFY(!shot.image.isNull());
            ++pictures;
            if (isFlat(shot.image)) {
                const QString path = QDir(env("OSTREL_SCREENS_DIR"))
                                         .filePath(QStringLiteral("win32_first_frame_flat_%1.png")
                                                       .arg(returning ? "returning" : "first_start"));
                QDir().mkpath(QFileInfo(path).absolutePath());
                shot.image.save(path);
                QFAIL(qPrintable(QStringLiteral("picture %1, %2 ms after the mapping, is flat (#%3): %4")
                                     .arg(pictures)
                                     .arg(at)
                                     .arg(shot.image.pixel(shot.image.width() / 2, shot.image.height() / 2) & 0xffffff,
                                         6, 16, QLatin1Char('0'))
                                     .arg(path)));
            }
        }
        // How closely it was watched, for the log (a busy machine watches less closely; that never fails it).
        qInfo("%d pictures in 1.5 s after the mapping, at most %lld ms apart", pictures, longestGapMs);
    }
};

QTEST_MAIN(TestWin32FirstFrame)
#include "tst_win32_first_frame.moc"
