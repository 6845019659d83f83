#include "config/app_config.h"
#include "core/app_lifecycle.h"
#include "core/async.h"
#include "l10n/app_i18n.h"
#include "screens/settings/persistent_mode_screen.h"
#include "screens/startup/app_launch_gate.h"
#include "screens/startup/ostrel_app.h"
#include "support/loopback_backend.h"
#include "support/temp_preferences.h"
#include "support/test_app_host.h"
#include "support/test_clock.h"
#include "theme/app_theme_controller.h"
#include "widgets/ambient_motion.h"
#include "widgets/backdrop_compositor.h"
#include "widgets/backdrops.h"
#include "widgets/modal_sheet.h"
#include "widgets/navigator.h"

#include <QBackingStore>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

using namespace ostrel;

namespace {

// Nothing the screens start reaches outside the test.
struct QuietActions {
    QuietActions()
    {
        auto& gate = LaunchGateActions::current();
        gate.startupSync = [](bool) -> QCoro::Task<> { co_return; };
        gate.trackProductEvent = [](QString, QString, QVariantMap) -> QCoro::Task<> { co_return; };
        gate.checkForRecommendedUpdate = []() {};
        auto& settings = SettingsActions::current();
        settings.setLaunchOnStartupEnabled = [](bool) -> QCoro::Task<bool> { co_return true; };
        settings.getUsageTrackingMode = []() -> QCoro::Task<QString> { co_return QStringLiteral("active_input"); };
        settings.setUsageTrackingMode = [](QString) -> QCoro::Task<> { co_return; };
        settings.openUrl = [](QString) -> QCoro::Task<bool> { co_return false; };
        settings.showNotificationPreferencesSheet = [](QWidget*) -> QCoro::Task<> { co_return; };
        settings.recordSettingsOpened = []() -> QCoro::Task<> { co_return; };
    }
    ~QuietActions()
    {
        LaunchGateActions::current() = LaunchGateActions::defaults();
        SettingsActions::current() = SettingsActions::defaults();
    }
};

// Every paint event of the application, per widget, with the region painted.
class PaintLog : public QObject {
public:
    PaintLog() { qApp->installEventFilter(this); }
    ~PaintLog() override { qApp->removeEventFilter(this); }

    QHash<QWidget*, QRegion> painted;
    int events = 0;
    void clear()
    {
        painted.clear();
        events = 0;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            painted[static_cast<QWidget*>(watched)] += static_cast<QPaintEvent*>(event)->region();
            ++events;
        }
        return false;
    }
};

void settle()
{
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
}

// The real root view in the test host's window (so the layers move into that window, as in the
// program), its theme giving one backdrop, with a screen pushed over the launch gate.
struct Scene {
    TempPreferences prefs;
    QuietActions actions;
    TestAppHost host;
    OstrelApp* app = nullptr;

    Scene(BackdropKind kind, const QString& language)
    {
        AppI18n::languageCode().setValue(language);
        AppThemeController::themeMode().setValue(kind == BackdropKind::SunnyDay ? ThemeMode::Light : ThemeMode::Dark);
        AppThemeController::themePreset().setValue(
            kind == BackdropKind::SunnyDay ? QStringLiteral("sunny_day") : QStringLiteral("space_trial"));
        AppThemeController::spaceNebulaEnabled().setValue(true);
        app = new OstrelApp();
        host.setRootWidget(app);
        host.window()->resize(1280, 720);
        host.window()->show();
        host.window()->activateWindow();
        settle();
        host.drawFrame();
        settle();
    }

    QWidget* window() const { return host.window(); }
    BackdropLayer* layer() const { return app->backdrop(); }
    BackdropCompositor* compositor() const { return layer()->compositor(); }

    template <typename T>
    T* push(T* page)
    {
        Async::runDetached([](QCoro::Task<QVariant> t) -> QCoro::Task<> { co_await std::move(t); }(
                                                           app->navigator()->push(page, RouteTransition::None)));
        settle();
        host.drawFrame();
        settle();
        return page;
    }

    // What the window shows.
    QImage onScreen() const
    {
        settle();
        return static_cast<QImage*>(window()->backingStore()->paintDevice())->copy();
    }
    // What Qt paints for the whole window at this moment, every widget anew.
    QImage wholePicture() const { return window()->grab().toImage().convertToFormat(onScreen().format()); }

    // One frame of the motion on the test clock.
    void frame(TestClock& clock) const
    {
        clock.advance(BackdropMotion::kFrameIntervalMs);
        layer()->motion()->tick();
        settle();
    }
};

// The largest difference of one colour channel between two pictures, and where.
QString compare(const QImage& seen, const QImage& expected, int tolerance)
{
    if (seen.size() != expected.size()) return QStringLiteral("sizes differ");
    int worst = 0;
    QPoint at;
    for (int y = 0; y < seen.height(); ++y) {
        const auto* a = reinterpret_cast<const QRgb*>(seen.constScanLine(y));
        const auto* b = reinterpret_cast<const QRgb*>(expected.constScanLine(y));
        for (int x = 0; x < seen.width(); ++x) {
            const int d = std::max({std::abs(qRed(a[x]) - qRed(b[x])), std::abs(qGreen(a[x]) - qGreen(b[x])),
                std::abs(qBlue(a[x]) - qBlue(b[x]))});
            if (d > worst) {
                worst = d;
                at = QPoint(x, y);
            }
        }
    }
    return worst <= tolerance ? QString() : QStringLiteral("off by %1 at %2,%3").arg(worst).arg(at.x()).arg(at.y());
}

// A small screen of our own: a field, a label and a button.
struct FormPage : QWidget {
    QLineEdit* field;
    QLabel* label;
    QPushButton* button;
    FormPage()
    {
        auto* column = new QVBoxLayout(this);
        field = new QLineEdit;
        label = new QLabel(QStringLiteral("Screen time today: 2 h"));
        label->setFixedSize(320, 40);
        button = new QPushButton(QStringLiteral("Take a break"));
        button->setAttribute(Qt::WA_Hover);
        column->addWidget(field);
        column->addWidget(label);
        column->addWidget(button);
        column->addStretch(1);
    }
};

// The picture flushed stays within what Qt would paint: a frame's colours may differ from a whole
// repaint by a step or two where the beam's soft inside is refreshed only every few pixels.
constexpr int kTolerance = 2;

} // namespace

class TestBackdropCompositor : public QObject {
    Q_OBJECT

private slots:
    // The program's screens start their loads; without a backend they are refused at once on the
    // loopback rather than looked up on the network.
    void initTestCase() { AppConfig::setApiBaseUrlsForTests(QStringList{LoopbackBackend::refusedBaseUrl()}); }
    void cleanupTestCase() { AppConfig::setApiBaseUrlsForTests(std::nullopt); }

    void init()
    {
        m_clock = std::make_unique<TestClock>();
        m_clock->setNow(QDateTime(QDate(2026, 12, 16), QTime(21, 0))); // the satellite: it turns on its own
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
    }

    void cleanup()
    {
        AmbientMotionState::setAllowed(false);
        AppI18n::languageCode().setValue(QStringLiteral("en"));
        m_clock.reset();
    }

    // A burst over Settings (or over a sheet on top of it) repaints none of the application: each
    // frame puts the picture of the application under the moved layers, and the window then shows
    // what Qt would paint whole.
    void burstFramesRepaintNoContent_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("language");
        QTest::addColumn<bool>("sheet");
        QTest::newRow("sunny day") << int(BackdropKind::SunnyDay) << "en" << false;
        QTest::newRow("night") << int(BackdropKind::NightStars) << "en" << false;
        QTest::newRow("night, right to left") << int(BackdropKind::NightStars) << "ar" << false;
        QTest::newRow("sunny day, a sheet open") << int(BackdropKind::SunnyDay) << "en" << true;
    }

    void burstFramesRepaintNoContent()
    {
        QFETCH(int, kind);
        QFETCH(QString, language);
        QFETCH(bool, sheet);
        Scene scene(BackdropKind(kind), language);
        auto* settings = scene.push(new PersistentModeScreen());
        QVERIFY(QTest::qWaitForWindowActive(scene.window()));
        QVERIFY(!settings->state().loading);
        if (sheet) {
            auto* content = new QLabel(QStringLiteral("A sheet"));
            BottomSheet::open(settings, content);
            settle();
        }
        QCOMPARE(scene.layer()->kind(), BackdropKind(kind));

        // The layers live in the host's window, over everything in it (the sheet too).
        QWidget* decor = scene.layer()->overlay();
        QCOMPARE(decor->parentWidget(), scene.window());
        QCOMPARE(decor->geometry(), QRect(scene.app->mapTo(scene.window(), QPoint()), scene.app->size()));
        QObject* last = nullptr;
        for (QObject* child : scene.window()->children())
            if (child->isWidgetType()) last = child;
        QCOMPARE(last, decor);

        m_clock->advance(AmbientMotionIdleGate::kStillMs); // the first burst begins
        QVERIFY(AmbientMotionState::allowed().value());
        scene.frame(*m_clock); // the motion starts from here
        scene.compositor()->resetStats();
        PaintLog log;
        for (int i = 0; i < 10; ++i) scene.frame(*m_clock);

        QCOMPARE(log.events, 0);
        QVERIFY2(scene.compositor()->stats().composited > 0, "the layers moved");
        QCOMPARE(scene.compositor()->stats().handedToQt, 0);
        const QString diff = compare(scene.onScreen(), scene.wholePicture(), kTolerance);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // A screen that changes during a burst repaints only what changed (and what lies under it), and
    // the next frame shows the change.
    void changesDuringABurstRepaintOnlyThemselves_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QStringList>("changed");
        QTest::newRow("typing, sunny") << int(BackdropKind::SunnyDay) << "type" << QStringList{"field"};
        QTest::newRow("typing, night") << int(BackdropKind::NightStars) << "type" << QStringList{"field"};
        QTest::newRow("a new text") << int(BackdropKind::SunnyDay) << "text" << QStringList{"label"};
        QTest::newRow("focus moves") << int(BackdropKind::NightStars) << "focus" << QStringList{"field", "button"};
        QTest::newRow("hover") << int(BackdropKind::SunnyDay) << "hover" << QStringList{"button"};
    }

    void changesDuringABurstRepaintOnlyThemselves()
    {
        QFETCH(int, kind);
        QFETCH(QString, change);
        QFETCH(QStringList, changed);
        Scene scene(BackdropKind(kind), QStringLiteral("en"));
        auto* page = scene.push(new FormPage());
        page->field->setObjectName(QStringLiteral("field"));
        page->label->setObjectName(QStringLiteral("label"));
        page->button->setObjectName(QStringLiteral("button"));
        QVERIFY(QTest::qWaitForWindowActive(scene.window()));
        page->field->setFocus();
        settle();
        m_clock->advance(AmbientMotionIdleGate::kStillMs);
        QVERIFY(AmbientMotionState::allowed().value());
        scene.frame(*m_clock);
        scene.compositor()->resetStats();

        PaintLog log;
        if (change == QLatin1String("type"))
            QTest::keyClicks(page->field, QStringLiteral("break"));
        else if (change == QLatin1String("text"))
            page->label->setText(QStringLiteral("Screen time today: 3 h"));
        else if (change == QLatin1String("focus"))
            page->button->setFocus(Qt::TabFocusReason);
        else if (change == QLatin1String("hover"))
            QTest::mouseMove(page->button, page->button->rect().center());
        QVERIFY(AmbientMotionState::allowed().value()); // keys and hovering never stop a burst
        for (int i = 0; i < 3; ++i) scene.frame(*m_clock);

        QRegion changedArea;
        for (const QString& name : changed) {
            auto* w = page->findChild<QWidget*>(name);
            changedArea += QRect(w->mapTo(scene.window(), QPoint()), w->size());
        }
        // Whatever Qt repaints lies inside the changed widgets: the sky, pages and layers under them
        // are painted there again, nothing else anywhere.
        for (auto it = log.painted.cbegin(); it != log.painted.cend(); ++it) {
            QWidget* w = it.key();
            const QRegion inWindow = it.value().translated(w->mapTo(scene.window(), QPoint()));
            const QString what = QStringLiteral("%1 (%2)").arg(w->objectName(), w->metaObject()->className());
            QVERIFY2(
                (inWindow - changedArea).isEmpty(), qPrintable(what + QStringLiteral(" repainted beyond the change")));
        }
        for (const QString& name : changed)
            QVERIFY2(log.painted.contains(page->findChild<QWidget*>(name)), qPrintable(name));
        QVERIFY(log.events > 0);
        QVERIFY2(scene.compositor()->stats().composited > 0, "frames went on");
        const QString diff = compare(scene.onScreen(), scene.wholePicture(), kTolerance);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // Hidden to the tray the layers keep no picture sized by the window; shown again they paint the
    // same picture as before. The night's stars, a few pixels each, are not kept as a picture of the
    // whole window even while shown.
    void hidingReleasesThePictures_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("layersSizedByTheWindow");
        QTest::newRow("sunny day") << int(BackdropKind::SunnyDay) << true;
        QTest::newRow("night") << int(BackdropKind::NightStars) << false;
    }

    void hidingReleasesThePictures()
    {
        QFETCH(int, kind);
        QFETCH(bool, layersSizedByTheWindow);
        Scene scene(BackdropKind(kind), QStringLiteral("en"));
        scene.push(new PersistentModeScreen());
        m_clock->advance(AmbientMotionIdleGate::kStillMs);
        for (int i = 0; i < 5; ++i) scene.frame(*m_clock);
        const QImage before = scene.onScreen();
        const qint64 window = qint64(scene.window()->width()) * scene.window()->height() * 4;
        QVERIFY(scene.layer()->heldImageBytes() >= window);
        const qint64 layers = scene.layer()->heldImageBytes() - scene.compositor()->pictureBytes();
        QVERIFY2((layers >= window) == layersSizedByTheWindow, qPrintable(QString::number(layers)));

        scene.window()->hide();
        settle();
        QCOMPARE(scene.layer()->heldImageBytes(), 0);
        QVERIFY(!AmbientMotionState::allowed().value());

        scene.window()->show();
        settle();
        QVERIFY(scene.layer()->heldImageBytes() >= window);
        const QString diff = compare(scene.onScreen(), before, kTolerance);
        QVERIFY2(diff.isEmpty(), qPrintable(diff));
    }

    // Frames follow visible motion: ticks that move nothing by half a device pixel flush nothing, and
    // what a frame flushes is the moved parts, not the window.
    void framesFollowVisibleMotion_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("sunny day") << int(BackdropKind::SunnyDay);
        QTest::newRow("night") << int(BackdropKind::NightStars);
    }

    void framesFollowVisibleMotion()
    {
        QFETCH(int, kind);
        Scene scene(BackdropKind(kind), QStringLiteral("en"));
        scene.push(new PersistentModeScreen());
        m_clock->advance(AmbientMotionIdleGate::kStillMs);
        scene.frame(*m_clock);
        scene.compositor()->resetStats();
        constexpr int kTicks = 100;
        for (int i = 0; i < kTicks; ++i) {
            m_clock->advance(1);
            scene.layer()->motion()->tick();
            settle();
        }
        const BackdropCompositor::Stats stats = scene.compositor()->stats();
        QVERIFY2(stats.composited < kTicks / 2, qPrintable(QString::number(stats.composited)));
        QVERIFY(stats.composited > 0);
        const qint64 window = qint64(scene.window()->width()) * scene.window()->height();
        QVERIFY2(
            stats.flushedPixels / stats.composited < window / 10, qPrintable(QString::number(stats.flushedPixels)));
    }

private:
    std::unique_ptr<TestClock> m_clock;
};

QTEST_MAIN(TestBackdropCompositor)
#include "tst_backdrop_compositor.moc"
