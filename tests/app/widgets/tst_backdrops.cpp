/*
 * Tests the backdrop layer, the idle gate that decides when ambient motion may run, and the
 * geometry helpers that place the sun, clouds, beam, stars and sky objects, all driven by a test
 * clock instead of real time. Every test starts from a fresh TestClock, a resumed lifecycle and
 * motion disallowed. Gate tests script pointer and lifecycle steps and read the global allowed
 * flag after each step. Motion tests switch that flag and call tick() to read progress. Render
 * tests place a BackdropLayer under a transparent page in a Stage, show it and check pixels, and
 * some save screenshots.
 */
#include "core/app_lifecycle.h"
#include "support/test_clock.h"
#include "widgets/ambient_motion.h"
#include "widgets/backdrops.h"

#include <QBackingStore>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QtTest>
#include <cmath>
#include <memory>

using namespace ostrel;

using namespace BackdropGeometry;

namespace {

// The root view's arrangement in small: sky behind, a page, the floating layers on top.
struct Stage {
    // Root owns the layout, layer and page through Qt parenting, so dropping this pointer at the
    // end of a test deletes the whole arrangement.
    std::unique_ptr<QWidget> root = std::make_unique<QWidget>();
    BackdropLayer* layer = nullptr;
    QPushButton* page = nullptr;

    // StackAll keeps every stacked widget visible and sized to the root, so the sky fills the
    // window behind the page.
    explicit Stage(QSize size)
    {
        auto* stack = new QStackedLayout(root.get());
        stack->setStackingMode(QStackedLayout::StackAll);
        stack->setContentsMargins(0, 0, 0, 0);
        layer = new BackdropLayer(root.get());
        page = new QPushButton(QStringLiteral("Page"));
        page->setFlat(true);
        // The page draws nothing of its own, so pixel checks through it see the backdrop beneath.
        page->setStyleSheet(QStringLiteral("background: transparent; border: none;"));
        stack->addWidget(page);
        stack->addWidget(layer);
        // Raising after both widgets are added sets the z-order: the page above the layer's sky,
        // then the layer's overlay above the page.
        page->raise();
        layer->overlay()->raise();
        // Resizing last lays the stack out once at the final size.
        root->resize(size);
    }
};

// Creates the screenshot folder "../screens" beside the test executable if it is missing, then
// returns its path. renders() saves its PNGs there.
QString screensDir()
{
    const QString dir = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../screens"));
    QDir().mkpath(dir);
    return dir;
}

// Absolute tolerance for geometry results that are computed in floating point and compared with
// hand-worked values.
bool near(double a, double b)
{
    return std::abs(a - b) < 1e-6;
}

} // namespace

// Each test function drives one part of the backdrop code. The clock and gate are members so
// init() and cleanup() can manage them around every test.
class TestBackdrops : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function and data row, so no test depends on the order in which tests
    // run.
    void init()
    {
        m_clock = std::make_unique<TestClock>();
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        AmbientMotionState::setAllowed(false);
    }

    // The global flags are restored here too, so a test that fails midway cannot leak a running
    // motion or a paused lifecycle into the next test.
    void cleanup()
    {
        m_gate.reset();
        AmbientMotionState::setAllowed(false);
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        m_clock.reset();
    }

    // Steps: "+<ms>" advances the clock; "down N", "up N", "move N" (a pressed pointer moving),
    // "hover N" (a move of a pointer that is not pressed), "cancel N"; "resumed", "inactive", "paused".
    // "=1"/"=0" after a step is `allowed` right after it; "~" after that means no timer is pending.
    void gateSchedule_data()
    {
        // startPaused creates the gate while the app is already paused. steps is the script
        // described above.
        QTest::addColumn<bool>("startPaused");
        QTest::addColumn<QStringList>("steps");

        // Worked timeline: the burst starts at 8000 ms, stops at 18000, starts again at 26000
        // after another 8 s wait, and stops at 36000.
        QTest::newRow("idle: 8 s still, 10 s moving, repeating")
            << false << QStringList{"+0=0", "+7999=0", "+1=1", "+9999=1", "+1=0", "+8000=1", "+10000=0", "+8000=1"};
        // Holding for 30 s stays still. Only the release starts a fresh 8000 ms wait, so the
        // earlier 5000 ms does not count.
        QTest::newRow("press in the wait cancels it; release starts a new wait")
            << false << QStringList{"+5000=0", "down 1=0~", "+30000=0~", "up 1=0", "+7999=0", "+1=1"};
        QTest::newRow("press in a burst stops it at once")
            << false << QStringList{"+9000=1", "down 1=0~", "move 1=0~", "+20000=0", "up 1=0", "+8000=1"};
        // The burst started at 8000 still stops at 18000 despite hovers at 13000 and 18000, so
        // hovering neither stops nor extends it.
        QTest::newRow("hovering never stops a burst")
            << false << QStringList{"+8000=1", "hover 1=1", "+5000=1", "hover 2=1", "+5000=0"};
        // Releasing pointer 1 while pointer 2 is still down leaves no timer, so nothing starts
        // until pointer 2 is up.
        QTest::newRow("two pointers: only the last release schedules")
            << false << QStringList{"down 1=0", "down 2=0", "up 1=0~", "+30000=0~", "up 2=0", "+8000=1"};
        QTest::newRow("cancel acts as a release") << false << QStringList{"down 7=0", "cancel 7=0", "+8000=1"};
        // Pointer 1 is never released, yet after resuming the normal 8000 ms wait runs, because
        // pausing dropped the pressed pointer.
        QTest::newRow("paused stops, forgets pointers, waits for resume")
            << false << QStringList{"+8000=1", "down 1=0", "paused=0~", "+60000=0~", "resumed=0", "+7999=0", "+1=1"};
        QTest::newRow("inactive stops like paused")
            << false << QStringList{"+8500=1", "inactive=0~", "+60000=0~", "resumed=0", "+8000=1"};
        // The 6000 ms waited before going inactive is lost. After resuming a full 8000 is needed:
        // 6000 is not enough, 2000 more is.
        QTest::newRow("resume restarts the wait")
            << false << QStringList{"+6000=0", "inactive=0~", "resumed=0", "+6000=0", "+2000=1"};
        // A gate made while paused holds no timer until the lifecycle resumes.
        QTest::newRow("made while paused: nothing until resumed")
            << true << QStringList{"+60000=0~", "resumed=0", "+8000=1"};
    }

    // Replays one script row against a fresh gate and checks the flag, and the timer when asked,
    // after every step.
    void gateSchedule()
    {
        QFETCH(bool, startPaused);
        QFETCH(QStringList, steps);
        if (startPaused) AppLifecycle::state().setValue(AppLifecycleState::Paused);
        m_gate = std::make_unique<AmbientMotionIdleGate>();
        // All scripted pointers share the first field 1 and differ only by the number written in
        // the step.
        const auto key = [](const QString& n) { return AmbientMotionIdleGate::PointerKey{1, n.toInt()}; };

        for (const QString& step : steps) {
            // Example: "down 1=0~" splits into action "down 1" and expectation "0~", then into
            // verb "down" and argument "1". For "+7999=0" the verb carries the time and the
            // argument is empty.
            const QString action = step.section(QLatin1Char('='), 0, 0);
            const QString expect = step.section(QLatin1Char('='), 1);
            const QString verb = action.section(QLatin1Char(' '), 0, 0);
            const QString arg = action.section(QLatin1Char(' '), 1);
            // "move" and "hover" make the same call. The gate tells them apart by whether that
            // pointer's key is currently pressed.
            if (verb.startsWith(QLatin1Char('+')))
                m_clock->advance(verb.mid(1).toLongLong());
            else if (verb == QLatin1String("down"))
                m_gate->pointerDown(key(arg));
            else if (verb == QLatin1String("up"))
                m_gate->pointerUp(key(arg));
            else if (verb == QLatin1String("move") || verb == QLatin1String("hover"))
                m_gate->pointerMove(key(arg));
            else if (verb == QLatin1String("cancel"))
                m_gate->pointerCancel(key(arg));
            else if (verb == QLatin1String("resumed"))
                AppLifecycle::state().setValue(AppLifecycleState::Resumed);
            else if (verb == QLatin1String("inactive"))
                AppLifecycle::state().setValue(AppLifecycleState::Inactive);
            else if (verb == QLatin1String("paused"))
                AppLifecycle::state().setValue(AppLifecycleState::Paused);
            else
                QFAIL(qPrintable(QStringLiteral("unknown step ") + step));

            // An expectation starting with '1' means allowed must be true. Any other start means
            // false.
            QVERIFY2(AmbientMotionState::allowed().value() == expect.startsWith(QLatin1Char('1')), qPrintable(step));
            // "~" is checked with endsWith, so it can follow either "=0" or "=1".
            if (expect.endsWith(QLatin1Char('~'))) QVERIFY2(!m_gate->timerPending(), qPrintable(step));
        }
        // Ending the gate stops the motion and leaves no timer behind.
        m_gate.reset();
        // Dropping the gate mid-script must turn motion off and release its timer with the clock.
        QVERIFY(!AmbientMotionState::allowed().value());
        QCOMPARE(m_clock->pendingTimers(), 0);
    }

    // Real mouse events pass the gate untouched; a mouse is one pointer until its last button is up.
    void gateWatchesRealMouseEvents()
    {
        // Real mouse events need a shown, exposed window.
        QPushButton button(QStringLiteral("Tap"));
        button.resize(200, 100);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        m_gate = std::make_unique<AmbientMotionIdleGate>();
        QSignalSpy clicked(&button, &QPushButton::clicked);

        // Eight seconds into a burst, so the press below can be seen stopping it.
        m_clock->advance(8000);
        QVERIFY(AmbientMotionState::allowed().value());
        // A move with no button held counts as hovering and must leave the burst running.
        QMouseEvent hover(
            QEvent::MouseMove, QPointF(10, 10), QPointF(10, 10), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(&button, &hover);
        QVERIFY(AmbientMotionState::allowed().value());

        // The first button pressed counts the mouse as one pressed pointer and stops the motion at
        // once.
        QTest::mousePress(&button, Qt::LeftButton);
        QVERIFY(!AmbientMotionState::allowed().value());
        QCOMPARE(m_gate->pressedCount(), 1);
        // A second button on the same mouse neither adds a pointer nor, when released, schedules a
        // wait, because the left button is still down.
        QTest::mousePress(&button, Qt::RightButton);
        QTest::mouseRelease(&button, Qt::RightButton);
        QCOMPARE(m_gate->pressedCount(), 1);
        QVERIFY(!m_gate->timerPending());
        // Releasing the last button frees the pointer and starts the 8 s wait.
        QTest::mouseRelease(&button, Qt::LeftButton);
        QCOMPARE(m_gate->pressedCount(), 0);
        QVERIFY(m_gate->timerPending());
        // The button still got its click, so the gate only watches events and does not consume
        // them.
        QCOMPARE(clicked.count(), 1);
        m_clock->advance(8000);
        QVERIFY(AmbientMotionState::allowed().value());
    }

    // init() left allowed false. Setting true, true, false, false, true changes the value three
    // times, and only those changes are signalled.
    void allowedNotifiesOnlyOnChange()
    {
        QSignalSpy changes(&AmbientMotionState::allowed(), &NotifierBase::changed);
        for (bool v : {true, true, false, false, true}) AmbientMotionState::setAllowed(v);
        QCOMPARE(changes.count(), 3);
    }

    // The full period of each backdrop's motion, in milliseconds.
    void motionFollowsAllowed_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<qint64>("periodMs");
        QTest::newRow("sunny day") << int(BackdropKind::SunnyDay) << qint64(28000);
        QTest::newRow("night stars") << int(BackdropKind::NightStars) << qint64(22000);
    }

    // Walks one motion through running, stopped and restarted states. Each tick() turns elapsed
    // running time into progress as a fraction of the period.
    void motionFollowsAllowed()
    {
        QFETCH(int, kind);
        QFETCH(qint64, periodMs);
        Stage stage(QSize(400, 300));

        // Made in the middle of a burst: moves at once.
        AmbientMotionState::setAllowed(true);
        // allowed is set before the layer is given a kind, so the motion must start running the
        // moment it is created.
        stage.layer->setKind(BackdropKind(kind));
        BackdropMotion* motion = stage.layer->motion();
        QVERIFY(motion);
        QVERIFY(motion->isRunning());
        // Sunny example: 7000 of 28000 ms gives progress 0.25.
        m_clock->advance(periodMs / 4);
        motion->tick();
        QVERIFY(near(motion->progress(), 0.25));

        // Stopping keeps the progress; time while stopped does not count.
        AmbientMotionState::setAllowed(false);
        QVERIFY(!motion->isRunning());
        m_clock->advance(periodMs / 2);
        motion->tick();
        QVERIFY(near(motion->progress(), 0.25));

        // Sunny example: 28000 more running ms makes 1.25, which wraps to 0.25. Another 14000 ms
        // gives 0.75.
        AmbientMotionState::setAllowed(true);
        m_clock->advance(periodMs);
        motion->tick();
        QVERIFY(near(motion->progress(), 0.25)); // one whole round later: wrapped
        m_clock->advance(periodMs / 2);
        motion->tick();
        QVERIFY(near(motion->progress(), 0.75));

        // A new backdrop starts from the beginning; none at all has no motion.
        stage.layer->setKind(BackdropKind::None);
        QVERIFY(!stage.layer->motion());
        QVERIFY(!stage.layer->overlay()->isVisibleTo(stage.root.get()));
        AmbientMotionState::setAllowed(false);
        // A fresh motion made while disallowed starts stopped at progress 0, not where the old one
        // left off.
        stage.layer->setKind(BackdropKind(kind));
        QVERIFY(!stage.layer->motion()->isRunning());
        QCOMPARE(stage.layer->motion()->progress(), 0.0);
    }

    // Two calls return the same address, so the star field is built once and shared. Its 90 stars
    // must lie inside these ranges.
    void starFieldIsBuiltOnce()
    {
        const std::vector<NightStar>& stars = nightStars();
        QCOMPARE(&nightStars(), &stars);
        QCOMPARE(int(stars.size()), 90);
        QSet<double> xs;
        for (const NightStar& s : stars) {
            QVERIFY(s.x >= 0 && s.x < 1);
            QVERIFY(s.y >= 0 && s.y < 1);
            QVERIFY(s.radius >= 0.45 && s.radius < 1.95);
            QVERIFY(s.peakOpacity >= 0.2 && s.peakOpacity < 0.9);
            QVERIFY(s.speed >= 0.5 && s.speed < 2.2);
            QVERIFY(s.phase >= 0 && s.phase < 2 * M_PI);
            xs.insert(s.x);
        }
        // More than 80 distinct x values among 90 stars rules out a field of one repeated value.
        QVERIFY(xs.size() > 80); // really random, not one value repeated
    }

    // The rows encode the sun as (0.06·sin 2πt − 0.74, 0.04·cos 2πt − 0.82), written out in the
    // t=0.7 row. At t=0.25 that is (−0.68, −0.82).
    void sunAndClouds_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<QPointF>("sun");
        QTest::addColumn<double>("firstCloudX");
        QTest::addColumn<double>("secondCloudX");
        // Canvas width 1000 for the clouds.
        QTest::newRow("t=0") << 0.0 << QPointF(-0.74, -0.78) << -250.0 << 0.42 * 1420 - 330;
        QTest::newRow("t=0.25") << 0.25 << QPointF(-0.68, -0.82) << 85.0 << 0.67 * 1420 - 330;
        QTest::newRow("t=0.5") << 0.5 << QPointF(-0.74, -0.86) << 420.0 << 0.92 * 1420 - 330;
        // The second cloud sits at frac(0.42 + t)·1420 − 330. At t=0.7 the fraction 1.12 wraps to
        // 0.12.
        QTest::newRow("t=0.7, second cloud wrapped")
            << 0.7 << QPointF(0.06 * std::sin(1.4 * M_PI) - 0.74, 0.04 * std::cos(1.4 * M_PI) - 0.82) << 688.0
            << 0.12 * 1420 - 330;
    }

    void sunAndClouds()
    {
        QFETCH(double, t);
        QFETCH(QPointF, sun);
        QFETCH(double, firstCloudX);
        QFETCH(double, secondCloudX);
        const QPointF a = sunAlignment(t);
        QVERIFY2(
            near(a.x(), sun.x()) && near(a.y(), sun.y()), qPrintable(QStringLiteral("%1,%2").arg(a.x()).arg(a.y())));
        const auto clouds = cloudPlacements(t, 1000);
        QVERIFY(near(clouds[0].x, firstCloudX));
        QVERIFY(near(clouds[1].x, secondCloudX));
        // The cloud heights for a 1000 px canvas do not change with progress, and only the first
        // cloud is lit.
        QCOMPARE(clouds[0].y, 150.0);
        QCOMPARE(clouds[1].y, 292.0);
        QVERIFY(clouds[0].lit && !clouds[1].lit);
    }

    // Alignments map to fractions of free space as (1 + a)/2, so −0.74 becomes 0.13 and −0.78
    // becomes 0.11.
    void sunAndBeamGeometry()
    {
        // The 54 px sun is aligned inside the canvas; the beam's apex uses the canvas itself.
        const QRectF sun = sunRect(0, QSizeF(1280, 720));
        QVERIFY(near(sun.left(), 0.13 * (1280 - 54)));
        QVERIFY(near(sun.top(), 0.11 * (720 - 54)));
        QCOMPARE(sun.size(), QSizeF(54, 54));
        // The apex's y is 0.11 × 600 = 66 on the canvas itself, with no sun size taken off first.
        const QPointF apex = beamApex(sunAlignment(0), QSizeF(1000, 600));
        QVERIFY(near(apex.x(), 142) && near(apex.y(), 66));
    }

    // The beam is cut by the clouds that share its progress.
    void beamIsCutByClouds_data()
    {
        // progress moves the clouds that mask the beam. The sun stays at t = 0 in every row so the
        // beam itself does not move.
        QTest::addColumn<double>("progress");
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<bool>("inBeam");
        QTest::addColumn<bool>("lit");
        // Canvas 1000 by 600, sun at t = 0: at y = 188 the beam spans about x 220..380.
        QTest::newRow("open sky in the beam") << 0.0 << QPointF(300, 188) << true << true;
        // This progress puts the first cloud's x at −250 + 443.6 = 193.6, across the beam at y =
        // 188.
        QTest::newRow("first cloud over the beam") << 443.6 / 1340 << QPointF(300, 188) << true << false;
        // At progress 0 the second cloud lies at x 0.42 × 1420 − 330 = 266.4, y 292, close enough
        // to cover (400, 323).
        QTest::newRow("second cloud over the beam") << 0.0 << QPointF(400, 323) << true << false;
        QTest::newRow("outside the beam") << 0.0 << QPointF(60, 400) << false << false;
    }

    void beamIsCutByClouds()
    {
        QFETCH(double, progress);
        QFETCH(QPointF, point);
        QFETCH(bool, inBeam);
        QFETCH(bool, lit);
        const QSizeF canvas(1000, 600);
        QCOMPARE(beamPath(sunAlignment(0), canvas).contains(point), inBeam);
        // beamPath is the bare beam. maskedBeamPath removes the cloud shapes for that progress
        // from it.
        QCOMPARE(maskedBeamPath(sunAlignment(0), progress, canvas).contains(point), lit);
    }

    void starsWrapAround_data()
    {
        // star is the star's position as fractions of the canvas. drift is added in pixels before
        // wrapping.
        QTest::addColumn<QPointF>("star");
        QTest::addColumn<QPointF>("drift");
        QTest::addColumn<QPointF>("position");
        // Canvas 100 by 50.
        QTest::newRow("inside") << QPointF(0.5, 0.5) << QPointF(2, -1) << QPointF(52, 24);
        // 0.99 × 100 + 5 = 104 wraps to 4, and 0.2 × 50 gives y = 10.
        QTest::newRow("past the right edge") << QPointF(0.99, 0.2) << QPointF(5, 0) << QPointF(4, 10);
        // 0.02 × 50 − 3 = −2 wraps to 48 on a canvas 50 px tall.
        QTest::newRow("above the top edge") << QPointF(0.1, 0.02) << QPointF(0, -3) << QPointF(10, 48);
        QTest::newRow("past the bottom edge") << QPointF(0.1, 0.98) << QPointF(0, 3) << QPointF(10, 2);
    }

    void starsWrapAround()
    {
        QFETCH(QPointF, star);
        QFETCH(QPointF, drift);
        QFETCH(QPointF, position);
        // The expected positions follow from x, y and drift alone.
        const NightStar s{star.x(), star.y(), 1, 0.5, 1, 0};
        const QPointF at = starPosition(s, QSizeF(100, 50), drift);
        QVERIFY2(near(at.x(), position.x()) && near(at.y(), position.y()),
            qPrintable(QStringLiteral("%1,%2").arg(at.x()).arg(at.y())));
    }

    // Five consecutive dates give five different sky objects, each with its starting alignment
    // pinned to 1e-8.
    void skyObjectOfTheDay_data()
    {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<int>("object");
        QTest::addColumn<QPointF>("atStart");
        QTest::newRow("13 Dec 2026") << QDate(2026, 12, 13) << int(SkyObject::SpiralGalaxy)
                                     << QPointF(0.5127028057, -0.3132500939);
        QTest::newRow("14 Dec 2026") << QDate(2026, 12, 14) << int(SkyObject::BlackHole)
                                     << QPointF(0.5121700138, -0.3117792295);
        QTest::newRow("15 Dec 2026") << QDate(2026, 12, 15) << int(SkyObject::MilkyWay)
                                     << QPointF(0.5120289134, -0.3088541664);
        QTest::newRow("16 Dec 2026") << QDate(2026, 12, 16) << int(SkyObject::Satellite)
                                     << QPointF(0.5123267000, -0.2980434000);
        QTest::newRow("17 Dec 2026") << QDate(2026, 12, 17) << int(SkyObject::Moon)
                                     << QPointF(0.5131087285, -0.2923254667);
    }

    void skyObjectOfTheDay()
    {
        QFETCH(QDate, date);
        QFETCH(int, object);
        QFETCH(QPointF, atStart);
        // The date is first reduced to an int key, and both the object and its path are chosen
        // from that key.
        const int key = skyDayKey(date);
        QCOMPARE(int(skyObjectFor(key)), object);
        const QPointF a = skyObjectAlignment(key, 0);
        QVERIFY(std::abs(a.x() - atStart.x()) < 1e-8 && std::abs(a.y() - atStart.y()) < 1e-8);
    }

    void skyObjectStaysInItsBand()
    {
        // Unclamped this key's x would be 0.8294.
        const QPointF a = skyObjectAlignment(2026798, 0.25);
        // An exact comparison holds because a clamped value is the band's bound itself.
        QCOMPARE(a.x(), 0.82);
        QVERIFY(std::abs(a.y() - -0.4415659658) < 1e-8);
    }

    // A burst repaints only what moved. After many such frames the window must show what a backdrop
    // painted whole at the same moment shows (up to a colour step or two of gradient drift).
    void framesPaintedPiecemealMatchAWholePicture_data()
    {
        // Only the kinds that have motion are compared.
        QTest::addColumn<int>("kind");
        QTest::newRow("sunny day") << int(BackdropKind::SunnyDay);
        QTest::newRow("night stars") << int(BackdropKind::NightStars);
    }

    void framesPaintedPiecemealMatchAWholePicture()
    {
        QFETCH(int, kind);
        // 21:00 on this date selects the satellite.
        m_clock->setNow(QDateTime(QDate(2026, 12, 16), QTime(21, 0))); // the satellite: it moves on its own too
        AmbientMotionState::setAllowed(true);
        const auto shown = [kind](Stage& stage) {
            stage.layer->setKind(BackdropKind(kind));
            stage.root->show();
            return QTest::qWaitForWindowExposed(stage.root.get());
        };
        // processEvents() first paints any pending dirty regions into the backing store. The copy
        // then detaches the image from the store, which keeps changing.
        const auto onScreen = [](Stage& stage) {
            QCoreApplication::processEvents();
            auto* image = static_cast<QImage*>(stage.root->backingStore()->paintDevice());
            return image->copy();
        };

        Stage piecemeal(QSize(960, 600));
        QVERIFY(shown(piecemeal));
        // Each frame is ticked and painted on its own, so only the regions that moved get
        // repainted.
        constexpr int kFrames = 90;
        for (int i = 0; i < kFrames; ++i) {
            m_clock->advance(BackdropMotion::kFrameIntervalMs);
            piecemeal.layer->motion()->tick();
            QCoreApplication::processEvents();
        }
        const QImage seen = onScreen(piecemeal);

        Stage whole(QSize(960, 600));
        QVERIFY(shown(whole));
        // The second stage jumps the same 90 frames in one step, so its single paint covers the
        // whole window at the same progress.
        m_clock->advance(kFrames * BackdropMotion::kFrameIntervalMs);
        whole.layer->motion()->tick();
        QCOMPARE(whole.layer->motion()->progress(), piecemeal.layer->motion()->progress());
        const QImage expected = onScreen(whole);
        // Stopping the motion here keeps timers from changing either stage while the pixels are
        // compared.
        AmbientMotionState::setAllowed(false);

        QCOMPARE(seen.size(), expected.size());
        // Keeps the largest per-channel difference and where it occurred, so a failure names the
        // worst pixel.
        int worst = 0;
        QPoint at;
        for (int y = 0; y < seen.height(); ++y) {
            for (int x = 0; x < seen.width(); ++x) {
                const QRgb a = seen.pixel(x, y), b = expected.pixel(x, y);
                const int d = std::max(
                    {std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
                if (d > worst) {
                    worst = d;
                    at = QPoint(x, y);
                }
            }
        }
        QVERIFY2(worst <= 2, qPrintable(QStringLiteral("off by %1 at %2,%3").arg(worst).arg(at.x()).arg(at.y())));
    }

    // Switching between the sunny sky and the night sky, and resizing, must show the new picture
    // everywhere: in a grab taken right after show() (before the window's store holds an image, as the
    // theme cross-fade does) and on screen. A cached layer left from before shows the old sky instead.
    void switchingAndResizingRepaintTheWholeBackdrop()
    {
        // An evening time. The dark Window palette gives the night backdrop a dark base like the
        // app's night theme.
        m_clock->setNow(QDateTime(QDate(2026, 12, 13), QTime(21, 0)));
        Stage stage(QSize(640, 400));
        QPalette night = stage.root->palette();
        night.setColor(QPalette::Window, QColor(0xFF0B1020));
        stage.root->setPalette(night);
        const auto onScreen = [&stage]() {
            QCoreApplication::processEvents();
            return static_cast<QImage*>(stage.root->backingStore()->paintDevice())->copy();
        };
        // The top-left and bottom-left corners: sky gradient (light blue over white) or the night.
        const auto check = [](const QImage& image, BackdropKind kind, const char* where) {
            const QColor top = image.pixelColor(4, 4);
            // Three pixels up from the bottom edge, so the sample stays inside the picture.
            const QColor bottom = image.pixelColor(4, image.height() - 3);
            const QString seen = QStringLiteral("%1: %2 / %3").arg(where, top.name(), bottom.name());
            if (kind == BackdropKind::SunnyDay) {
                QVERIFY2(std::abs(top.red() - 0xDD) <= 3 && std::abs(top.blue() - 0xFF) <= 3, qPrintable(seen));
                QVERIFY2(bottom.red() >= 0xFA && bottom.green() >= 0xFA, qPrintable(seen));
            } else {
                // Night needs both corners dark and more than 20 pixels bright enough to be stars.
                QVERIFY2(qGray(top.rgb()) < 60 && qGray(bottom.rgb()) < 60, qPrintable(seen));
                int lit = 0;
                for (int y = 0; y < image.height(); ++y)
                    for (int x = 0; x < image.width(); ++x)
                        if (image.pixelColor(x, y).lightness() > 40) ++lit;
                QVERIFY2(lit > 20, qPrintable(QStringLiteral("%1: %2 star pixels").arg(where).arg(lit)));
            }
        };

        stage.root->show();
        // Alternating twice checks both directions of the switch, each followed by an immediate
        // grab and then the on-screen store.
        for (BackdropKind kind : {BackdropKind::SunnyDay, BackdropKind::NightStars, BackdropKind::SunnyDay,
                 BackdropKind::NightStars, BackdropKind::SunnyDay}) {
            stage.layer->setKind(kind);
            check(stage.root->grab().toImage(), kind, "grab");
            if (QTest::currentTestFailed()) return;
            check(onScreen(), kind, "screen");
            if (QTest::currentTestFailed()) return;
        }
        // The last kind set above is SunnyDay, so both sizes must show the day sky at the new
        // size.
        for (QSize size : {QSize(900, 600), QSize(500, 300)}) {
            stage.root->resize(size);
            const QImage image = onScreen();
            QCOMPARE(image.size(), size);
            check(image, BackdropKind::SunnyDay, "resized");
            check(stage.root->grab().toImage(), BackdropKind::SunnyDay, "resized grab");
        }
        // Switching after resizes checks that the night is drawn at the latest size.
        stage.layer->setKind(BackdropKind::NightStars);
        check(onScreen(), BackdropKind::NightStars, "night after resizing");
    }

    // The floating layers never take a click from the page below, and the pictures look right.
    void renders_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QDate>("date");
        QTest::newRow("sunny day") << int(BackdropKind::SunnyDay) << "backdrop_sunny_day" << QDate(2026, 3, 4);
        QTest::newRow("night, spiral galaxy")
            << int(BackdropKind::NightStars) << "backdrop_night_galaxy" << QDate(2026, 12, 13);
        QTest::newRow("night, black hole")
            << int(BackdropKind::NightStars) << "backdrop_night_black_hole" << QDate(2026, 12, 14);
        QTest::newRow("night, milky way")
            << int(BackdropKind::NightStars) << "backdrop_night_milky_way" << QDate(2026, 12, 15);
        QTest::newRow("night, satellite")
            << int(BackdropKind::NightStars) << "backdrop_night_satellite" << QDate(2026, 12, 16);
        QTest::newRow("night, moon") << int(BackdropKind::NightStars) << "backdrop_night_moon" << QDate(2026, 12, 17);
    }

    void renders()
    {
        QFETCH(int, kind);
        QFETCH(QString, file);
        QFETCH(QDate, date);
        // At 21:00 the date picks the night sky object named in the row.
        m_clock->setNow(QDateTime(date, QTime(21, 0)));
        Stage stage(QSize(1280, 720));
        // Only night needs the dark Window colour behind it.
        if (BackdropKind(kind) == BackdropKind::NightStars) {
            QPalette night = stage.root->palette();
            night.setColor(QPalette::Window, QColor(0xFF0B1020));
            stage.root->setPalette(night);
        }
        stage.layer->setKind(BackdropKind(kind));
        stage.root->show();
        QVERIFY(QTest::qWaitForWindowExposed(stage.root.get()));

        // childAt reports the page at both points, so no backdrop widget sits over it for
        // hit-testing.
        QCOMPARE(stage.root->childAt(640, 360), stage.page);
        QCOMPARE(stage.root->childAt(150, 100), stage.page);

        // Sunny: progress 0.35 puts the first layer's lit cloud well inside the picture.
        const bool sunny = BackdropKind(kind) == BackdropKind::SunnyDay;
        AmbientMotionState::setAllowed(true);
        // Sunny: 9800 of 28000 ms is progress 0.35. Night runs 3000 of its 22000 ms period.
        m_clock->advance(sunny ? 9800 : 3000);
        stage.layer->motion()->tick();
        // Motion is stopped before grabbing so the picture holds still.
        AmbientMotionState::setAllowed(false);

        const QImage image = stage.root->grab().toImage();
        QVERIFY(image.save(QDir(screensDir()).filePath(file + QStringLiteral(".png"))));
        if (BackdropKind(kind) == BackdropKind::SunnyDay) {
            // The top-right corner is open sky and must be clearly blue.
            const QColor sky = image.pixelColor(1270, 5);
            QVERIFY2(sky.blue() > sky.red() + 20, qPrintable(sky.name()));
            // The sun's centre at this progress must be clearly warmer than blue.
            const QPointF sun = sunRect(stage.layer->motion()->progress(), QSizeF(1280, 720)).center();
            const QColor sunColor = image.pixelColor(sun.toPoint());
            QVERIFY2(sunColor.red() > sunColor.blue() + 30, qPrintable(sunColor.name()));

            // A cloud layer is one picture at 0.26: where a puff overlaps the body (and the shadow
            // under it) they blend inside the layer first, so the overlap is only a little denser
            // than the body, not as dense as three shapes each laid on the sky at 0.26.
            const CloudPlacement lit = cloudPlacements(0.35, 1280)[0];
            // A point 28 and 10 scaled units into the lit cloud, where this test expects puff,
            // body and shadow to overlap.
            const QPoint overlap(int(lit.x + 28 * lit.scale), int(lit.y + 10 * lit.scale));
            const QColor under = image.pixelColor(1270, overlap.y()); // the bare sky on that row
            const QColor seen = image.pixelColor(overlap);
            // Builds the expected channel: the shadow at 0.68·opacity, then the body twice, are
            // composed over one another inside the layer, then the layer at 0.26 over the sky. At
            // opacity 1 this is sky·0.74 + 0.26·body.
            const auto expected = [&](int skyValue, int shadowValue, int bodyValue) {
                double colour = 0, alpha = 0; // premultiplied, inside the layer
                const auto paint = [&](int value, double a) {
                    colour = value * a + colour * (1 - a);
                    alpha = a + alpha * (1 - a);
                };
                paint(shadowValue, 0.68 * lit.opacity);
                paint(bodyValue, lit.opacity);
                paint(bodyValue, lit.opacity);
                return skyValue * (1 - 0.26 * alpha) + 0.26 * colour;
            };
            const QString message = QStringLiteral("seen %1 on sky %2").arg(seen.name(), under.name());
            // Red and green are each checked against their own shadow and body values, within 3
            // steps.
            QVERIFY2(std::abs(seen.red() - expected(under.red(), 0x8F, 0xD8)) <= 3, qPrintable(message));
            QVERIFY2(std::abs(seen.green() - expected(under.green(), 0xC6, 0xEE)) <= 3, qPrintable(message));
        } else {
            // Sampling every second pixel in each direction is enough to find stars.
            int lit = 0;
            for (int y = 0; y < image.height(); y += 2)
                for (int x = 0; x < image.width(); x += 2)
                    if (image.pixelColor(x, y).lightness() > 40) ++lit;
            QVERIFY2(lit > 20, qPrintable(QString::number(lit)));
        }
    }

private:
    // Members rather than locals, so cleanup() still resets them when a QVERIFY returns from a
    // test early.
    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<AmbientMotionIdleGate> m_gate;
};

// QTEST_MAIN creates the application object that these widget tests need and runs every private
// slot as a test.
QTEST_MAIN(TestBackdrops)
#include "tst_backdrops.moc"
