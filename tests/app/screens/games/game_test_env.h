#pragma once

// Shared set-up of the game screen tests: a loopback backend that answers the progress requests, a
// pinned clock, a fresh store, a window, and haptic pulses recorded.

#include "support/api_test_env.h"
#include "support/ui_harness.h"

#include "core/app_lifecycle.h"
#include "core/haptics.h"
#include "core/json_read.h"
#include "l10n/app_i18n.h"
#include "screens/games/game_frame.h"
#include "screens/games/game_levels.h"
#include "screens/games/game_session.h"
#include "widgets/modal_sheet.h"
#include "widgets/navigator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <memory>

namespace ostrel {

// Records the paint events of a widget and its descendants while it lives.
class PaintRecorder : public QObject {
public:
    explicit PaintRecorder(QWidget* root) : m_root(root) { qApp->installEventFilter(this); }
    ~PaintRecorder() override { qApp->removeEventFilter(this); }
    QStringList painted;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* w = static_cast<QWidget*>(watched);
            if (w == m_root || m_root->isAncestorOf(w))
                painted << QString::fromLatin1(w->metaObject()->className()) + ":" + w->objectName();
        }
        return false;
    }

private:
    QWidget* m_root;
};

class GameTestEnv {
public:
    static constexpr QSize kWindow{1280, 720};

    explicit GameTestEnv(bool dark = true)
    {
        GameLevels::resetForTests();
        AppI18n::languageCode().setValue(QStringLiteral("en"));
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        api.backend().on("GET", "/games/progress", LoopbackBackend::Reply::json(200, R"({"updated_at_ms":0})"));
        api.backend().on("POST", "/games/progress", LoopbackBackend::Reply::json(200, "{}"));
        Haptics::setPulseSink([this](Haptics::Impact impact) { pulses << impact; });
        ui = std::make_unique<UiHarness>(kWindow);
        ui->applyTheme(dark ? QStringLiteral("space_trial") : QStringLiteral("mono"), dark);
        for (const QString& id : GameLevels::gameIds()) store()->setBool(Prefs::gameTutorialSeenKey(id), true);
    }

    ~GameTestEnv()
    {
        Haptics::setPulseSink({});
        for (ModalOverlay* overlay : ModalOverlay::openIn(ui->window())) overlay->close();
        ui->navigator()->popUntilFirst();
        UiHarness::settle();
        // Work the screens started ends against this backend and clock.
        const bool idle = QTest::qWaitFor([]() { return !GameLevels::refreshInFlight(); }, 10'000);
        Q_UNUSED(idle);
        ui.reset();
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
    }

    PreferenceStore* store() { return api.store(); }
    TestClock& clock() { return api.clock; }

    // Pushes a game screen and waits until the unlocked level is known.
    template <typename Screen>
    Screen* open(const QString& gameId, int unlockedLevel = 0)
    {
        store()->setInt(Prefs::gameUnlockedLevelKey(gameId), unlockedLevel);
        auto* screen = ui->push(new Screen(QStringLiteral("discover_tile")));
        ui->frame();
        if (!QTest::qWaitFor([screen]() { return screen->session()->unlockedLevelKnown(); }, 10'000))
            qWarning("the unlocked level never loaded");
        return screen;
    }

    void advance(qint64 ms)
    {
        api.clock.advance(ms);
        UiHarness::settle(3);
    }

    static bool recorded(GameSession* session)
    {
        return QTest::qWaitFor([session]() { return session->recordingsPending() == 0; }, 10'000);
    }

    // The queued product events of one name, oldest first.
    QList<QJsonObject> events(const QString& name)
    {
        QList<QJsonObject> out;
        const QJsonArray queue
            = JsonRead::parseArray(store()->value(Prefs::pendingProductEventsJson)).value_or(QJsonArray());
        for (const QJsonValue& e : queue)
            if (e.toObject().value("event_name").toString() == name) out << e.toObject();
        return out;
    }
    QJsonObject lastEventProperties(const QString& name)
    {
        const auto list = events(name);
        return list.isEmpty() ? QJsonObject() : list.last().value("properties").toObject();
    }

    // The game's entry in the last progress snapshot pushed to the backend.
    QJsonObject pushedProgress(const QString& gameId)
    {
        const auto pushes = api.backend().requests("POST", "/games/progress");
        if (pushes.isEmpty()) return {};
        const QJsonObject snapshot = QJsonDocument::fromJson(pushes.last().body).object();
        return snapshot.value("games").toObject().value(gameId).toObject();
    }

    QString shot(const QString& base, bool dark) { return ui->shot(UiHarness::shotName(base, dark, kWindow)); }

    // Lets a shown screen settle (its header loaded, the clock and the event loop), then watches it for
    // two seconds of the clock: the widgets it painted meanwhile.
    QStringList paintedWhileUntouched(GameScreen* screen)
    {
        advance(1'000);
        ui->frame();
        if (!QTest::qWaitFor([screen]() { return screen->statsHeader()->values().size() == 3; }, 10'000))
            qWarning("the stats header never filled");
        advance(1'000);
        QTest::qWait(20);
        PaintRecorder recorder(screen);
        for (int i = 0; i < 20; ++i) advance(100);
        QTest::qWait(50);
        return recorder.painted;
    }

    ApiTestEnv api;
    std::unique_ptr<UiHarness> ui;
    QList<Haptics::Impact> pulses;
};

} // namespace ostrel
