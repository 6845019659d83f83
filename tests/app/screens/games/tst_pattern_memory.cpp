/*
 * Tests the pattern-memory game on PatternMemoryGameScreen inside a GameTestEnv, where the tests
 * move the clock forward by hand. The helpers in the anonymous namespace drive play. watchRound
 * steps time until playback hands over to input. answerRound taps the expected tiles, in order or
 * reversed. playUntilRound repeats both until a given round index is being asked for. None of them
 * can reach input until the game has been started with the start button. The slots then check the
 * table of reversed rounds, scores and completion events, warm-start timing, how sequences are
 * dealt from start times, the time limit, the reward-video eligibility check, and the reset when
 * the application resumes.
 */
#include "game_test_env.h"

#include "screens/games/pattern_memory_game_screen.h"
#include "widgets/page_scaffold.h"

#include <QPushButton>
#include <QToolButton>

using namespace ostrel;

namespace {

const QString kGame = QStringLiteral("pattern_memory");
using Phase = PatternMemoryGame::Phase;

// Lets the playback of the current round run until the game waits for input.
bool watchRound(GameTestEnv& env, PatternMemoryGame* game)
{
    // Steps through at most 400 × 10 ms = 4 s of clock time and stops early if the game ends, so a
    // stuck or finished game returns false instead of looping forever.
    for (int i = 0; i < 400 && game->phase() != Phase::Input && !game->ended(); ++i) env.advance(10);
    return game->phase() == Phase::Input;
}

// Taps the rest of the current round as expected, except the last `leaveOut` taps.
void answerRound(PatternMemoryGameScreen* screen, int leaveOut = 0)
{
    PatternMemoryGame* game = screen->game();
    const QList<int> sequence = game->sequence();
    const bool reversed = game->reversedRound();
    // Starts at the number of taps already given, so a partly answered round is continued, and
    // stops leaveOut taps short of the end. In a reversed round, tap i takes the element counted
    // from the back: with 11 tiles, i = 0 taps sequence[10].
    for (qsizetype i = game->input().size(); i < sequence.size() - leaveOut; ++i)
        uiClick(screen->tile(reversed ? sequence[sequence.size() - 1 - i] : sequence[i]));
}

// Plays rounds until the given round index is being asked for.
bool playUntilRound(GameTestEnv& env, PatternMemoryGameScreen* screen, int roundIndex)
{
    PatternMemoryGame* game = screen->game();
    // Each pass waits for input, answers the whole round, and then gives the game up to 1 s in 10
    // ms steps to leave its Preparing phase before the next playback.
    while (game->roundIndex() < roundIndex) {
        if (!watchRound(env, game)) return false;
        answerRound(screen);
        for (int i = 0; i < 100 && game->phase() == Phase::Preparing; ++i) env.advance(10);
    }
    // True only once the target round itself is waiting for input.
    return watchRound(env, game);
}

int wrongTile(PatternMemoryGame* game)
{
    // The next expected tile is found the same way answerRound picks it, counting from the back in
    // a reversed round.
    const int expected = game->sequence()[game->reversedRound() ? game->sequence().size() - 1 - game->input().size()
                                                                : game->input().size()];
    // Adding one and wrapping modulo 4 gives a tile other than the expected one among four tiles;
    // for example, 3 becomes 0.
    return (expected + 1) % 4;
}

} // namespace

class TestPatternMemory : public QObject {
    Q_OBJECT

private slots:
    // Walks every round of all eight levels and lists the reversed ones; exactly one round each in
    // L6, L7 and L8 is reversed.
    void reversedRounds()
    {
        QStringList reversed;
        for (int level = 0; level < 8; ++level)
            for (int round = 0; round < PatternMemoryGame::levelSpec(level).rounds.size(); ++round)
                if (PatternMemoryGame::isReversedRound(level, round))
                    reversed << QStringLiteral("L%1 round %2").arg(level + 1).arg(round + 1);
        QCOMPARE(reversed, (QStringList{"L6 round 5", "L7 round 4", "L8 round 5"}));
    }

    void scores_data()
    {
        QTest::addColumn<int>("unlocked");
        QTest::addColumn<int>("failInRound"); // -1: win
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<int>("score");
        QTest::addColumn<int>("roundReached");
        QTest::addColumn<bool>("dark");
        // Using the formula above with a 1-based level, L1 won after 3 rounds is 3 × 160 + 20 × 6
        // + 1 × 35 = 635, and a wrong tap at round index 1 on L3 is 1 × 160 + 15 × 6 + 3 × 35 =
        // 355.
        QTest::newRow("L1 won with 20 s left") << 0 << -1 << 20 << 635 << 3 << false;
        QTest::newRow("L3 wrong tap in round 2 with 15 s left") << 2 << 1 << 15 << 355 << 1 << true;
    }

    // Score = (round index + 1 on success) × 160 + seconds left × 6 + level × 35, recorded as the high
    // score; the ready card, playback and result are rendered on the way.
    void scores()
    {
        QFETCH(int, unlocked);
        QFETCH(int, failInRound);
        QFETCH(int, secondsLeft);
        QFETCH(bool, dark);
        GameTestEnv env(dark);
        auto* screen = env.open<PatternMemoryGameScreen>(kGame, unlocked);
        QVERIFY(screen);
        PatternMemoryGame* game = screen->game();
        QCOMPARE(game->activeLevel(), unlocked);
        QVERIFY(game->awaitingStart());
        QVERIFY(screen->readyCard()->isVisibleTo(screen));
        QCOMPARE(screen->statusText(), QString("Watch the pattern carefully."));
        env.advance(500);
        env.shot("pattern_memory_start", dark);
        // Before the start tap the countdown does not run.
        env.advance(40'000);
        QCOMPARE(game->remainingSeconds(), PatternMemoryGame::levelSpec(unlocked).timeLimitSeconds);
        uiClick(screen->startButton());
        QCOMPARE(game->phase(), Phase::Watch);
        QCOMPARE(screen->statusText(), QString("Watch the pattern."));
        // Playback begins on the start tap itself, so a tile is already lit.
        QVERIFY(game->highlightedTile() >= 0);
        env.advance(100);
        env.shot("pattern_memory_play", dark);

        // A losing row plays up to its failing round, and a winning row plays up to the last
        // round.
        const int lastRound = failInRound >= 0 ? failInRound : game->roundCount() - 1;
        QVERIFY(playUntilRound(env, screen, lastRound));
        QCOMPARE(screen->statusText(), QString("Now repeat the same pattern."));
        QCOMPARE(screen->roundText(), QStringLiteral("Round %1/%2").arg(lastRound + 1).arg(game->roundCount()));
        // Time is then spent 100 ms at a time until exactly secondsLeft remain, which fixes the
        // time part of the score.
        QVERIFY(game->remainingSeconds() > secondsLeft);
        while (game->remainingSeconds() > secondsLeft) env.advance(100);
        if (failInRound >= 0) {
            uiClick(screen->tile(wrongTile(game)));
        } else {
            answerRound(screen);
        }
        QVERIFY(game->ended());
        QVERIFY(GameTestEnv::recorded(game));
        QFETCH(int, score);
        // The score must be stored as the game's high score.
        QCOMPARE(env.store()->getInt(Prefs::gameHighScoreKey(kGame)), std::optional<qint64>(score));
        const QJsonObject completed
            = env.lastEventProperties(failInRound >= 0 ? "game_completed_fail" : "game_completed_success");
        QCOMPARE(
            completed.value("reason").toString(), QString(failInRound >= 0 ? "wrong_tap" : "all_rounds_completed"));
        // QTEST compares the value with the roundReached column of the current row.
        QTEST(completed.value("round_reached").toInt(), "roundReached");
        QCOMPARE(completed.value("remaining_seconds").toInt(), secondsLeft);
        QCOMPARE(completed.value("total_rounds").toInt(), game->roundCount());
        const QJsonObject summary
            = JsonRead::parseObject(env.store()->value(Prefs::gameLastSessionSummaryJson)).value_or(QJsonObject());
        // The saved session summary must agree with the completion event, and it stores the level
        // 1-based.
        QCOMPARE(summary.value("round_completed").toInt(), completed.value("round_reached").toInt());
        QCOMPARE(summary.value("level").toInt(), unlocked + 1);
        // The summary JSON must begin with the game_id key, which makes its key order part of the
        // stored format.
        QVERIFY(env.store()->value(Prefs::gameLastSessionSummaryJson).startsWith("{\"game_id\":\"pattern_memory\""));
        QCOMPARE(screen->outcomeText(),
            failInRound >= 0 ? QString("Missed this one. Try again.") : QString("Strong finish. Pattern cleared."));
        QCOMPARE(screen->backButton()->text(), QString("Back to Discover"));
        env.advance(400);
        env.shot(failInRound >= 0 ? "pattern_memory_result_fail" : "pattern_memory_result_success", dark);
        if (failInRound < 0) {
            // Won well inside the time limit: no reward video, nothing more on the result.
            const QJsonObject check = env.lastEventProperties("game_ad_eligibility_checked");
            QCOMPARE(check.value("reason").toString(), QString("min_play_time"));
            QCOMPARE(check.value("eligible").toBool(), false);
            QVERIFY(screen->adStatusText().isEmpty());
            QVERIFY(env.events("game_ad_unavailable").isEmpty());
        }
    }

    // In the reversed round of L8 (round 5 of 6, length 11) the first expected tap is the sequence's last
    // tile; round 6 is answered in order again.
    void reversedRoundOfL8()
    {
        GameTestEnv env;
        auto* screen = env.open<PatternMemoryGameScreen>(kGame, 7);
        QVERIFY(screen);
        PatternMemoryGame* game = screen->game();
        QCOMPARE(game->activeLevel(), 7);
        uiClick(screen->startButton());
        // Round index 4 is the fifth round, the reversed one.
        QVERIFY(playUntilRound(env, screen, 4));
        QVERIFY(game->reversedRound());
        QCOMPARE(game->sequence().size(), 11);
        QCOMPARE(screen->statusText(), QString("Repeat in reverse order"));
        QList<int> sequence = game->sequence();
        // When the first and last tiles are equal, tapping the last one first could not show the
        // order, so the round is simply answered.
        if (sequence.first() != sequence.last()) {
            // The first tile first would be wrong; the last tile is right.
            uiClick(screen->tile(sequence.last()));
            QVERIFY(!game->ended());
            QCOMPARE(game->input(), QList<int>{sequence.last()});
            // answerRound resumes after the one tap already held in input().
            answerRound(screen);
        } else {
            answerRound(screen);
        }
        QVERIFY(!game->ended());
        // The next playback must reach input at round index 5, which is not reversed and is one
        // tile longer.
        QVERIFY(watchRound(env, game));
        QCOMPARE(game->roundIndex(), 5);
        QVERIFY(!game->reversedRound());
        QCOMPARE(game->sequence().size(), 12);
    }

    void warmStart_data()
    {
        QTest::addColumn<int>("unlocked");
        QTest::addColumn<bool>("viaSelector");
        QTest::addColumn<int>("highlightMs");
        QTest::addColumn<int>("gapMs");
        QTest::addColumn<int>("inputDelayMs");
        // The selector row shows L4's table timings: 320 ms lit, a 130 ms gap and a 40 ms input
        // delay. Opening at L4 adds 110 and 60 and drops the delay, giving 430 and 190. L8's row
        // is written as its table values plus the same additions. L3 is below the warm-start
        // levels and keeps its table values.
        QTest::newRow("opened at L4") << 3 << false << 430 << 190 << 0;
        QTest::newRow("opened at L8") << 7 << false << 210 + 110 << 70 + 60 << 0;
        QTest::newRow("L4 chosen on the selector") << 3 << true << 320 << 130 << 40;
        QTest::newRow("opened at L3") << 2 << false << 350 << 145 << 20;
    }

    // A screen opening at L4 or higher plays its first round slower (+110 ms lit, +60 ms gap, no input
    // delay); the selector and later rounds use the table.
    void warmStart()
    {
        QFETCH(int, unlocked);
        QFETCH(bool, viaSelector);
        QFETCH(int, highlightMs);
        QFETCH(int, gapMs);
        QFETCH(int, inputDelayMs);
        GameTestEnv env;
        auto* screen = env.open<PatternMemoryGameScreen>(kGame, unlocked);
        QVERIFY(screen);
        PatternMemoryGame* game = screen->game();
        if (viaSelector) uiClick(screen->levelSelector()->chip(unlocked));
        uiClick(screen->startButton());
        const QList<int> sequence = game->sequence();
        QCOMPARE(game->highlightedTile(), sequence[0]);
        // The clock is moved directly in milliseconds so that each edge can be checked one ms
        // before it and at it: the first tile goes dark after exactly highlightMs, and the second
        // lights up after a further gapMs.
        env.clock().advance(highlightMs - 1);
        QCOMPARE(game->highlightedTile(), sequence[0]);
        env.clock().advance(1);
        QCOMPARE(game->highlightedTile(), -1);
        env.clock().advance(gapMs - 1);
        QCOMPARE(game->highlightedTile(), -1);
        env.clock().advance(1);
        QCOMPARE(game->highlightedTile(), sequence[1]);
        // The rest of the round, then the input delay.
        env.clock().advance(qint64(sequence.size() - 1) * (highlightMs + gapMs) - 1);
        QCOMPARE(game->phase(), Phase::Watch);
        env.clock().advance(1);
        QCOMPARE(game->phase(), inputDelayMs > 0 ? Phase::Watch : Phase::Input);
        env.clock().advance(inputDelayMs);
        QCOMPARE(game->phase(), Phase::Input);
        // Once the first round's playback is over, the warm start has ended and the highlight
        // duration is back to the level's table value.
        QVERIFY(!game->warmStart());
        QCOMPARE(game->highlightDurationMs(), PatternMemoryGame::levelSpec(unlocked).highlightMs);
    }

    void equalStartTimesDealEqualGames()
    {
        // Equal start times, round indices and lengths must deal equal sequences, while a
        // different round index must change the result; in the check after these, 1'000 + 97 × 3 =
        // 1'291.
        QCOMPARE(PatternMemoryGame::buildRoundSequence(1'750'000'000'000, 2, 9),
            PatternMemoryGame::buildRoundSequence(1'750'000'000'000, 2, 9));
        QVERIFY(PatternMemoryGame::buildRoundSequence(1'750'000'000'000, 2, 9)
            != PatternMemoryGame::buildRoundSequence(1'750'000'000'000, 3, 9));
        // Round r of a game started at t is dealt like round 0 of a game started at t + 97 × r.
        QCOMPARE(
            PatternMemoryGame::buildRoundSequence(1'000, 3, 7), PatternMemoryGame::buildRoundSequence(1'291, 0, 7));
        GameTestEnv env;
        auto* first = env.open<PatternMemoryGameScreen>(kGame);
        QVERIFY(first);
        const qint64 startedAt = env.clock().nowMs();
        uiClick(first->startButton());
        const QList<int> dealt = first->game()->sequence();
        QCOMPARE(first->game()->startTimeMs(), startedAt);
        // The first screen is closed and 5 s pass before the second screen is opened.
        env.ui->navigator()->pop();
        UiHarness::settle();
        env.advance(5'000);
        auto* second = env.open<PatternMemoryGameScreen>(kGame);
        QVERIFY(second);
        // The clock is set back to the first game's start time, so the second start tap must deal
        // the same sequence despite the 5 s that passed.
        env.clock().setNow(startedAt);
        uiClick(second->startButton());
        QCOMPARE(second->game()->sequence(), dealt);
    }

    void timeRunsOutDuringPlayback()
    {
        GameTestEnv env;
        auto* screen = env.open<PatternMemoryGameScreen>(kGame, 7);
        QVERIFY(screen);
        PatternMemoryGame* game = screen->game();
        uiClick(screen->startButton());
        // Round index 4 of L8 is the reversed round, and answering it starts the sixth round,
        // whose playback outlasts the time limit.
        QVERIFY(playUntilRound(env, screen, 4));
        answerRound(screen);
        // Round 6's playback outlasts the 22 s.
        while (!game->ended()) env.advance(250);
        // Running out of time during playback ends the game in the Completed phase with reason
        // session_cap_reached and no seconds left.
        QCOMPARE(game->phase(), Phase::Completed);
        QCOMPARE(
            env.lastEventProperties("game_completed_fail").value("reason").toString(), QString("session_cap_reached"));
        QCOMPARE(game->remainingSeconds(), 0);
    }

    void rewardVideoCheck_data()
    {
        QTest::addColumn<qint64>("extraPlayedMs"); // wall-clock time that passes before the last tap
        QTest::addColumn<int>("countToday");
        QTest::addColumn<qint64>("lastShownAgoMs");
        QTest::addColumn<QString>("reason");
        // With 0 extra ms the game stays under the minimum play time. With 40 s added, a count of
        // 2 already today meets the cap of 2, a video shown 300 s ago is still cooling down, and
        // one shown 900 s ago leaves the game eligible.
        QTest::newRow("short game") << qint64(0) << 0 << qint64(0) << "min_play_time";
        QTest::newRow("daily cap") << qint64(40'000) << 2 << qint64(0) << "daily_cap_reached";
        QTest::newRow("cooldown") << qint64(40'000) << 1 << qint64(300'000) << "cooldown_active";
        QTest::newRow("eligible") << qint64(40'000) << 1 << qint64(900'000) << "eligible";
    }

    // After a win the reward-video offer is checked once; here a video is never available: the check ends
    // with "game_ad_unavailable" and the status line, and the buttons work again.
    void rewardVideoCheck()
    {
        QFETCH(qint64, extraPlayedMs);
        QFETCH(int, countToday);
        QFETCH(qint64, lastShownAgoMs);
        QFETCH(QString, reason);
        GameTestEnv env;
        const QString today
            = QDateTime::fromMSecsSinceEpoch(env.clock().nowMs() + 60'000, Qt::UTC).toString(Qt::ISODate).left(10);
        env.store()->set(Prefs::gameAdDailyDate, today);
        env.store()->set(Prefs::gameAdDailyCount, qint64(countToday));
        // A lastShownAgoMs of zero leaves no last-shown time stored.
        if (lastShownAgoMs > 0) env.store()->set(Prefs::gameAdLastShownAtMs, env.clock().nowMs() - lastShownAgoMs);
        auto* screen = env.open<PatternMemoryGameScreen>(kGame);
        QVERIFY(screen);
        PatternMemoryGame* game = screen->game();
        uiClick(screen->startButton());
        QVERIFY(playUntilRound(env, screen, game->roundCount() - 1));
        // Every tap but the last of the final round is given, so the wall clock can jump before
        // the winning tap.
        answerRound(screen, 1);
        // The wall clock moves on (a long pause the countdown did not see).
        env.clock().setNow(env.clock().nowMs() + extraPlayedMs);
        answerRound(screen); // the last tap completes the game
        QVERIFY(game->ended() && game->succeeded());
        UiHarness::settle();
        const QJsonObject check = env.lastEventProperties("game_ad_eligibility_checked");
        QCOMPARE(check.value("reason").toString(), reason);
        QCOMPARE(check.value("eligible").toBool(), reason == "eligible");
        QCOMPARE(check.value("daily_cap").toInt(), 2);
        QCOMPARE(check.value("daily_count").toInt(), countToday);
        // Only the cooldown row reports time remaining.
        QCOMPARE(check.value("cooldown_remaining_ms").toInteger() > 0, reason == "cooldown_active");
        QCOMPARE(env.events("game_ad_unavailable").size(), reason == "eligible" ? 1 : 0);
        QCOMPARE(screen->adStatusText(),
            reason == "eligible" ? QString("Reward video is unavailable right now. Continue without it.") : QString());
        // When no video is available, the offer must not stay pending and both buttons must be
        // enabled again.
        QVERIFY(!game->adPending());
        QVERIFY(screen->primaryButton()->isEnabled());
        QVERIFY(screen->scaffold()->backButton()->isEnabled());
        // Nothing reports a finished video here, so the counters stay.
        QCOMPARE(env.store()->value(Prefs::gameAdDailyCount), qint64(countToday));
        QVERIFY(GameTestEnv::recorded(game));
    }

    // Coming back to the application drops a game in progress (the ready card returns) and keeps a result.
    void resumeRestarts()
    {
        GameTestEnv env;
        auto* screen = env.open<PatternMemoryGameScreen>(kGame, 4);
        QVERIFY(screen);
        PatternMemoryGame* game = screen->game();
        uiClick(screen->startButton());
        env.advance(2'000);
        // Pausing keeps the game serial, and resuming starts a fresh game with the next serial.
        const quint64 serial = game->gameSerial();
        AppLifecycle::state().setValue(AppLifecycleState::Paused);
        QCOMPARE(game->gameSerial(), serial);
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        QCOMPARE(game->gameSerial(), serial + 1);
        QVERIFY(game->awaitingStart());
        QCOMPARE(game->activeLevel(), 4);
        // The fresh game, at level index 4, is marked as a warm start, and its countdown waits for
        // the start tap with 28 s left.
        QVERIFY(game->warmStart());
        QVERIFY(!game->countdownRunning());
        QCOMPARE(game->remainingSeconds(), 28);

        env.pastActivation();
        uiClick(screen->startButton());
        QVERIFY(watchRound(env, game));
        // The second game ends on a wrong first tap.
        uiClick(screen->tile(wrongTile(game)));
        QVERIFY(game->ended());
        // Pausing and resuming after the end keeps the finished game and its record.
        AppLifecycle::state().setValue(AppLifecycleState::Paused);
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        QVERIFY(game->ended());
        QVERIFY(GameTestEnv::recorded(game));
    }
};

QTEST_MAIN(TestPatternMemory)
#include "tst_pattern_memory.moc"
