// The packaged Windows program under wine, on a private X server, seen from outside: its window shows
// the application's first screen (an X screenshot of the client area is written to build/screens/ and
// compared with the same screen rendered natively offscreen) as an ordinary window (no longer layered),
// closing hides it to the tray, a second start brings it back with the same screen and ends with code 0,
// and "Exit Ostrel" ends it with code 0.

#include "core/preference_keys.h"
#include "core/preference_store.h"
#include "wine_screen.h"

#include "binary_messenger.h"
#include "qt/engine_project.h"
#include "qt/view_controller.h"

#include <QPainter>
#include <QAbstractButton>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace winescreen;

// The largest difference of one colour channel between the median colours of `rect` in two images.
// Medians belong to what covers most of the rectangle: a button's face rather than its label, the
// backdrop rather than a star or a moving decoration crossing it.
int medianColourDifference(const QImage& a, const QImage& b, const QRect& rect)
{
    const auto median = [&rect](const QImage& image) {
        std::array<std::vector<int>, 3> channels;
        for (auto& channel : channels) channel.reserve(size_t(rect.width()) * size_t(rect.height()));
        for (int y = rect.top(); y <= rect.bottom(); ++y) {
            for (int x = rect.left(); x <= rect.right(); ++x) {
                const QRgb pixel = image.pixel(x, y);
                channels[0].push_back(qRed(pixel));
                channels[1].push_back(qGreen(pixel));
                channels[2].push_back(qBlue(pixel));
            }
        }
        std::array<int, 3> result{0, 0, 0};
        for (int c = 0; c < 3; ++c) {
            auto& channel = channels[size_t(c)];
            if (channel.empty()) continue;
            std::nth_element(channel.begin(), channel.begin() + channel.size() / 2, channel.end());
            result[size_t(c)] = channel[channel.size() / 2];
        }
        return result;
    };
    const auto ma = median(a);
    const auto mb = median(b);
    int largest = 0;
    for (size_t c = 0; c < 3; ++c) largest = std::max(largest, std::abs(ma[c] - mb[c]));
    return largest;
}

struct NativeScreen {
    QImage image;
    QList<QRect> buttons; // the screen's buttons, in the image's pixels
};

// What keeps the screen under wine from being the natively rendered one (empty: nothing). Glyphs
// differ (wine has other fonts) and the backdrop's decorations move in bursts, so colours are compared
// as medians: of every row and every column of the client area (a view that does not fill the window
// leaves rows or columns of the host's background), and of each button's face.
constexpr int kLinesAllowedToDiffer = 6;

QStringList firstScreenMismatches(const QImage& shot, const NativeScreen& native)
{
    if (shot.size() != native.image.size())
        return {QStringLiteral("sizes %1x%2 and %3x%4")
                    .arg(shot.width())
                    .arg(shot.height())
                    .arg(native.image.width())
                    .arg(native.image.height())};
    QStringList mismatches;
    const auto compareLines = [&](const QString& what, int count, const std::function<QRect(int)>& line) {
        int differing = 0;
        int first = -1;
        int largest = 0;
        for (int i = 0; i < count; ++i) {
            const int difference = medianColourDifference(shot, native.image, line(i));
            if (difference <= 4) continue;
            if (first < 0) first = i;
            ++differing;
            largest = std::max(largest, difference);
        }
        // A row of outlined buttons across the window can sit a pixel lower with wine's fonts: a few
        // lines may differ; a strip of the host's background or a shifted view differs in dozens.
        if (differing > kLinesAllowedToDiffer)
            mismatches << QStringLiteral("%1 %2 from %3 on differ by up to %4")
                              .arg(differing)
                              .arg(what)
                              .arg(first)
                              .arg(largest);
    };
    compareLines(QStringLiteral("rows"), shot.height(), [&shot](int y) { return QRect(0, y, shot.width(), 1); });
    compareLines(QStringLiteral("columns"), shot.width(), [&shot](int x) { return QRect(x, 0, 1, shot.height()); });
    for (const QRect& button : native.buttons) {
        const int difference = medianColourDifference(shot, native.image, button.adjusted(3, 3, -3, -3));
        if (difference > 12)
            mismatches
                << QStringLiteral("the button at %1,%2 differs by %3").arg(button.x()).arg(button.y()).arg(difference);
    }
    return mismatches;
}

} // namespace

class TestWin32FirstScreen : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowShowsTheApplicationsFirstScreen();
    void resizedWindowStillShowsTheWholeScreen_data();
    void resizedWindowStillShowsTheWholeScreen();
    void closeHidesToTheTray();
    void secondStartRestoresTheWindowAndEndsWithZero();
    void exitEndsWithZero();

private:
    NativeScreen renderNatively(const QSize& size);

    QTemporaryDir m_data;
    QTemporaryDir m_nativeData;
    engine::InProcessMessenger m_messenger;
    std::unique_ptr<engine::ViewController> m_view;
    WineProgram m_program;
};

// The screen compared is the one a returning person sees first: onboarding, with its animations and a
// page that scrolls by a line more or less with wine's fonts, is for a first start only, and so is the
// tracking set-up prompt that the home screen raises once after it.
static void markReturningPerson(const QString& dataDir)
{
    const auto store = ostrel::PreferenceStore::open(dataDir + QStringLiteral("/preferences.sqlite"));
    store->set(ostrel::Prefs::onboardingCompleted, true);
    store->set(ostrel::Prefs::windowsTrackingSetupCompleted, true);
}

NativeScreen TestWin32FirstScreen::renderNatively(const QSize& size)
{
    // One engine for the whole test, resized like the window under wine: the application runs once
    // per process.
    if (!m_view) {
        qputenv("OSTREL_DATA_DIR", m_nativeData.path().toUtf8());
        markReturningPerson(m_nativeData.path());
        m_view = std::make_unique<engine::ViewController>(
            engine::EngineProject(env("OSTREL_NATIVE_DATA_DIR")), &m_messenger);
        if (!m_view->run()) {
            qWarning("%s", qPrintable(m_view->errorString()));
            return {};
        }
    }
    engine::ViewController& view = *m_view;
    view.resize(size);
    // Shown as the program's window is, and compared once its data has loaded, as the screenshot is.
    view.show();
    NativeScreen screen{settledPicture([&view]() {
                            view.forceRedraw();
                            QCoreApplication::processEvents();
                            return view.grab().toImage();
                        }),
        {}};
    const auto buttons = view.findChildren<QAbstractButton*>();
    for (const QAbstractButton* button : buttons) {
        if (button->isVisibleTo(&view))
            screen.buttons << QRect(button->mapTo(&view, QPoint(0, 0)), button->size()).intersected(view.rect());
    }
    return screen;
}

void TestWin32FirstScreen::initTestCase()
{
    if (!XvfbServer::available()) QFAIL("Xvfb is not installed");
    QVERIFY(QFile::exists(env("OSTREL_PACKAGE_DIR") + QStringLiteral("/ostrel.exe")));
    QVERIFY(m_data.isValid());
    markReturningPerson(m_data.path());
    QVERIFY(m_program.start(env("OSTREL_PACKAGE_DIR"), m_data.path()));
    QVERIFY2(m_program.waitForVisible(true, 120000), "the program's window did not appear");
    // The window appears with the launch screen, which can stay still for a while as the program starts:
    // the screen compared below is the dashboard once it shows its data.
    QVERIFY2(m_program.waitForOutput("Event label=home.dashboard.shown", 0, 120000), "the dashboard did not load");
}

void TestWin32FirstScreen::cleanupTestCase()
{
    m_view.reset();
    m_program.stop();
}

void TestWin32FirstScreen::windowShowsTheApplicationsFirstScreen()
{
    QVERIFY(m_program.area().rect.width() >= 640 && m_program.area().rect.height() >= 360);

    // The window appears with the first frame; wait until what is on the screen has settled.
    const Grab grab = m_program.settledShot();
    QVERIFY(!grab.image.isNull());
    // Created layered to stay off the screen until then, it is an ordinary window once there.
    QVERIFY2(m_program.waitForOrdinaryWindow(30000), "the window on the screen is still layered");
    const QImage shot = grab.image;
    const QRect visible = grab.visible;
    QDir().mkpath(env("OSTREL_SCREENS_DIR"));
    const QString path = env("OSTREL_SCREENS_DIR") + QStringLiteral("/win32_first_screen.png");
    QVERIFY(shot.save(path));
    qInfo("screenshot under wine: %s", qPrintable(path));

    // Not a flat colour: the application drew its screen.
    QVERIFY2(distinctColours(shot) > 16, qPrintable(QStringLiteral("%1 colours").arg(distinctColours(shot))));

    NativeScreen native = renderNatively(m_program.area().rect.size());
    QVERIFY(!native.image.isNull());
    QVERIFY(native.image.save(env("OSTREL_SCREENS_DIR") + QStringLiteral("/win32_first_screen_native.png")));
    // The window may reach past the screen's edge: the same part of the native rendering.
    native.image = native.image.copy(visible.translated(-m_program.area().rect.topLeft()));
    QVERIFY(!native.buttons.isEmpty());
    const QStringList mismatches = firstScreenMismatches(shot, native);
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(QStringLiteral("; "))));
    const double difference = blockDifference(shot, native.image);
    qInfo("block difference to the native rendering: %.1f", difference);
    QVERIFY2(difference < 12.0, qPrintable(QString::number(difference)));

    // A flat image of the screen's own background would fail the same comparison: it tells screens apart.
    QImage flat(shot.size(), QImage::Format_RGB32);
    flat.fill(shot.pixel(shot.width() / 2, shot.height() - 2));
    QVERIFY(blockDifference(flat, native.image) > difference);

    // The faults this comparison is for: the application's view a caption's height short of the
    // window's bottom, and buttons in the system's colours instead of the theme's.
    QImage shortView = shot;
    QPainter(&shortView).fillRect(QRect(0, shot.height() - 27, shot.width(), 27), Qt::black);
    QVERIFY(!firstScreenMismatches(shortView, native).isEmpty());
    QImage systemButtons = shot;
    {
        QPainter painter(&systemButtons);
        for (const QRect& button : std::as_const(native.buttons)) painter.fillRect(button, QColor(0xF0F0F0));
    }
    QVERIFY(!firstScreenMismatches(systemButtons, native).isEmpty());
}

void TestWin32FirstScreen::resizedWindowStillShowsTheWholeScreen_data()
{
    QTest::addColumn<QSize>("frame");
    QTest::newRow("smaller") << QSize(900, 560);
    QTest::newRow("taller") << QSize(1000, 900);
}

// The host sizes the application's view on every size change of its window; the view lays the screen
// out again for the new size.
void TestWin32FirstScreen::resizedWindowStillShowsTheWholeScreen()
{
    QFETCH(QSize, frame);
    const QSize before = m_program.area().rect.size();
    QVERIFY(
        m_program.probe({QStringLiteral("resize"), QString::number(frame.width()), QString::number(frame.height())}));
    QTRY_VERIFY_WITH_TIMEOUT((m_program.setArea(m_program.clientArea()),
                                 m_program.area().rect.isValid() && m_program.area().rect.size() != before),
        30000);
    QVERIFY(m_program.area().rect.width() < frame.width() && m_program.area().rect.height() < frame.height());

    const Grab grab = m_program.settledShot();
    QVERIFY(!grab.image.isNull());
    NativeScreen native = renderNatively(m_program.area().rect.size());
    QVERIFY(!native.image.isNull());
    native.image = native.image.copy(grab.visible.translated(-m_program.area().rect.topLeft()));
    const QStringList mismatches = firstScreenMismatches(grab.image, native);
    if (!mismatches.isEmpty()) {
        const QString name = env("OSTREL_SCREENS_DIR")
            + QStringLiteral("/win32_first_screen_resized_%1x%2").arg(frame.width()).arg(frame.height());
        grab.image.save(name + QStringLiteral(".png"));
        native.image.save(name + QStringLiteral("_native.png"));
    }
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(QStringLiteral("; "))));
}

void TestWin32FirstScreen::closeHidesToTheTray()
{
    QVERIFY(m_program.probe({QStringLiteral("close")}).has_value());
    QVERIFY(m_program.waitForVisible(false, 30000));
    QCOMPARE(m_program.process().state(), QProcess::Running);
}

void TestWin32FirstScreen::secondStartRestoresTheWindowAndEndsWithZero()
{
    QProcess second;
    second.setProcessEnvironment(m_program.process().processEnvironment());
    second.setWorkingDirectory(env("OSTREL_PACKAGE_DIR"));
    second.start(env("OSTREL_WINE"), {env("OSTREL_PACKAGE_DIR") + QStringLiteral("/ostrel.exe")});
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    QVERIFY2(m_program.waitForVisible(true, 30000), "the first instance's window did not come back");
    QCOMPARE(m_program.process().state(), QProcess::Running);

    // Back from the tray it is an ordinary window, showing the dashboard as before.
    QVERIFY2(m_program.waitForOrdinaryWindow(30000), "the window came back layered");
    const Grab grab = m_program.settledShot();
    QVERIFY2(!grab.image.isNull(), "the window's picture never settled");
    NativeScreen native = renderNatively(m_program.area().rect.size());
    QVERIFY(!native.image.isNull());
    native.image = native.image.copy(grab.visible.translated(-m_program.area().rect.topLeft()));
    const QStringList mismatches = firstScreenMismatches(grab.image, native);
    if (!mismatches.isEmpty())
        grab.image.save(env("OSTREL_SCREENS_DIR") + QStringLiteral("/win32_first_screen_back.png"));
    QVERIFY2(mismatches.isEmpty(), qPrintable(mismatches.join(QStringLiteral("; "))));
}

void TestWin32FirstScreen::exitEndsWithZero()
{
    QVERIFY(m_program.probe({QStringLiteral("exit")}).has_value());
    QVERIFY(m_program.process().waitForFinished(60000));
    QCOMPARE(m_program.process().exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_program.process().exitCode(), 0);
}

QTEST_MAIN(TestWin32FirstScreen)
#include "tst_win32_first_screen.moc"
