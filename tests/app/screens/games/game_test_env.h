#pragma once

// Shared set-up of the game screen tests: a loopback backend that answers the progress requests, a
// pinned clock, a fresh store, a window, and haptic pulses recorded.

#include "support/api_test_env.h"
#include "support/ui_harness.h"

#include "core/app_lifecycle.h"
#include "core/haptics.h"
#include "core/json_read.h"
#include "l10n/app_i18n.h"
#include "screens/games/game_levels.h"
#include "screens/games/game_session.h"
#include "widgets/modal_sheet.h"
#include "widgets/navigator.h"

#include <QJsonArray>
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

    QString shot(const QString& base, bool dark) { return ui->shot(UiHarness::shotName(base, dark, kWindow)); }

    ApiTestEnv api;
    std::unique_ptr<UiHarness> ui;
    QList<Haptics::Impact> pulses;
};

} // namespace ostrel
