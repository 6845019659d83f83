#pragma once

// Shared set-up of the game screen tests: a loopback backend that answers the progress requests, a
// pinned clock, a fresh store, a window, and haptic pulses recorded.

#include "support/api_test_env.h"
#include "support/ui_harness.h"
#include "support/ui_paint_counter.h"

#include "core/app_lifecycle.h"
#include "core/haptics.h"
#include "core/json_read.h"
#include "l10n/app_i18n.h"
#include "screens/games/game_frame.h"
#include "screens/games/game_levels.h"
#include "screens/games/game_session.h"
#include "screens/games/round_game_screen.h"
#include "widgets/activation_press_guard.h"
#include "widgets/modal_sheet.h"
#include "widgets/navigator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QtTest>
#include <memory>

namespace ostrel {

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
        QTest::qVerify(idle, "idle", "the games' levels refreshed", __FILE__, __LINE__);
        ui.reset();
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
    }

    PreferenceStore* store() { return api.store(); }
    TestClock& clock() { return api.clock; }

    // Pushes a game screen and waits until the unlocked level is known; fails the test and returns null
    // when it never is.
    template <typename Screen>
    Screen* open(const QString& gameId, int unlockedLevel = 0)
    {
        store()->setInt(Prefs::gameUnlockedLevelKey(gameId), unlockedLevel);
        auto* screen = ui->push(new Screen(QStringLiteral("discover_tile")));
        ui->frame();
        const bool known = QTest::qWaitFor([screen]() { return screen->session()->unlockedLevelKnown(); }, 10'000);
        if (!QTest::qVerify(known, "open()", "the unlocked level loaded", __FILE__, __LINE__)) return nullptr;
        return screen;
    }

    // Past the press that would only bring the window back after it was away (which is no move).
    void pastActivation() { api.clock.advance(ActivationPressGuard::kGraceMs + 1); }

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

    // The columns of a table of whole games played in rounds.
    static void addRoundGameColumns()
    {
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("wrongInRound"); // 0: won
        QTest::addColumn<int>("score");
        QTest::addColumn<int>("stars");
        QTest::addColumn<bool>("dark");
    }

    // How a game played in rounds ended, `done` rounds of `rounds` cleared: the session recorded, the score
    // and the stars stored and sent, the completion event with its reason, the finished view's line.
    void checkRoundsEnd(RoundGameScreen* screen, int rounds, int done, const QString& failReason, int score, int stars)
    {
        const QString gameId = screen->session()->gameId();
        const bool won = done == rounds;
        QVERIFY(recorded(screen->session()));
        QCOMPARE(store()->getInt(Prefs::gameHighScoreKey(gameId)), std::optional<qint64>(score));
        QCOMPARE(store()->value(Prefs::gameTotalStars), qint64(stars));
        QCOMPARE(pushedProgress(gameId).value("high_score").toInt(), score);
        const QJsonObject completed = lastEventProperties(won ? "game_completed_success" : "game_completed_fail");
        QCOMPARE(completed.value("reason").toString(), won ? QStringLiteral("all_rounds_completed") : failReason);
        QCOMPARE(completed.value("rounds_completed").toInt(), done);
        QCOMPARE(screen->resultLine(), QStringLiteral("%1 / %2").arg(done).arg(rounds));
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
    // two seconds of the clock: the widgets it painted meanwhile. A watch that would not even see a
    // deliberate repaint says so instead, and so does a header that never fills.
    QStringList paintedWhileUntouched(GameScreen* screen)
    {
        advance(1'000);
        ui->frame();
        if (!QTest::qWaitFor([screen]() { return screen->statsHeader()->values().size() == 3; }, 10'000))
            return {QStringLiteral("(the stats header never filled)")};
        advance(1'000);
        QTest::qWait(20);
        PaintCounter counter(screen);
        for (int i = 0; i < 20; ++i) advance(100);
        QTest::qWait(50);
        const QStringList painted = counter.painted;
        if (painted.isEmpty() && !counter.seesRepaintOf(screen))
            return {QStringLiteral("(no paint reaches the watch)")};
        return painted;
    }

    ApiTestEnv api;
    std::unique_ptr<UiHarness> ui;
    QList<Haptics::Impact> pulses;
};

} // namespace ostrel
