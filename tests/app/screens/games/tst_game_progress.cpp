/*
 * Exercises the game-progress logic in GameLevels against a preference store, a controllable clock
 * and a loopback backend. Together these cover recording a game's rewards and badges, promotion
 * and demotion between levels, and the timestamped snapshot that is pushed to or pulled from
 * "/games/progress". The snapshot exchange is throttled, and the newer side wins. Each test builds
 * its own ApiTestEnv and wires the backend routes it needs with on(), then drives the coroutine
 * calls to completion with TestAsync::run. The final test pins the seeded generator's draws so
 * that a seed deals the same game on every machine.
 */
#include "support/api_test_env.h"

#include "core/json_read.h"
#include "l10n/app_i18n.h"
#include "screens/games/game_levels.h"
#include "screens/games/seeded_random.h"

#include <QJsonArray>
#include <QRegularExpression>
#include <QtTest>

using namespace ostrel;

namespace {

// Most rows play this game, so its badge ids carry the "pattern_memory_" prefix, for example
// "pattern_memory_first_win".
const QString kGame = QStringLiteral("pattern_memory");
using Reply = LoopbackBackend::Reply;

// Returns the stored badge ids in stored order. An unreadable or absent value gives an empty list
// through value_or, and a non-string element comes out as an empty string from toString.
QStringList badgesIn(PreferenceStore* store)
{
    QStringList ids;
    for (const QJsonValue& id : JsonRead::parseArray(store->value(Prefs::gameBadgesJson)).value_or(QJsonArray()))
        ids << id.toString();
    return ids;
}

// Body of the most recent POST to the progress route, or an empty object when nothing was posted.
// The tests compare it field by field, or whole against the local snapshot.
QJsonObject lastPostedSnapshot(LoopbackBackend& backend)
{
    const auto posts = backend.requests("POST", "/games/progress");
    return posts.isEmpty() ? QJsonObject() : ApiTestEnv::bodyOf(posts.last());
}

// A remote snapshot with the given stamp, totals and one game.
QJsonObject remoteSnapshot(qint64 stamp, const QJsonValue& wins = 9)
{
    // Several values here are odd on purpose, and the applied case in newerSideWins shows how each
    // is taken in: 40.7 stars are stored as 40, the badges "" and 12 become just "12", "focus_tap"
    // keeps its local values, and a max level of 11 reads back as 7.
    return QJsonObject{{"updated_at_ms", stamp}, {"total_stars", 40.7}, {"total_points", 900},
        {"badges", QJsonArray{"quick_math_first_win", "", 12}},
        {"games",
            QJsonObject{
                {"quick_math",
                    QJsonObject{{"high_score", 700}, {"wins", wins}, {"max_unlocked_level", 11}, {"active_level", 2}}},
                {"focus_tap", "not an object"}}}};
}

// Local progress: a few values of two games, a fail streak and a stamp.
void storeLocal(PreferenceStore* store, qint64 stamp)
{
    // The not-applied branch of newerSideWins expects quick_math's unlocked level 1 from here, and
    // the applied branch expects the quick_math fail streak below to survive.
    store->set(Prefs::gameTotalStars, qint64(5));
    store->set(Prefs::gameTotalPoints, qint64(300));
    store->set(Prefs::gameBadgesJson, QStringLiteral(R"(["pattern_memory_first_win"])"));
    store->setInt(Prefs::gameHighScoreKey("quick_math"), 100);
    store->setInt(Prefs::gameWinCountKey("quick_math"), 1);
    store->setInt(Prefs::gameUnlockedLevelKey("quick_math"), 1);
    store->setInt(Prefs::gameHighScoreKey("focus_tap"), 55);
    store->setInt(Prefs::gameFailStreakKey("quick_math", 1), 1);
    store->set(Prefs::gameProgressUpdatedAtMs, stamp);
}

} // namespace

class TestGameProgress : public QObject {
    Q_OBJECT

private slots:
    // Runs before every test function. GameLevels keeps state between calls (the refresh spacing
    // test depends on it), so it is reset here; English is set because every expected label is
    // English text.
    void init()
    {
        GameLevels::resetForTests();
        AppI18n::languageCode().setValue("en");
    }

    void levelLabels()
    {
        // Levels are zero-based and clamp to the eight known ones: index 1 is "L2 Beginner", -3
        // falls to "L1 Noob" and 12 stops at "L8 Olympic".
        QCOMPARE(GameLevels::gameLevelLabel(1), QString("L2 Beginner"));
        QCOMPARE(GameLevels::gameLevelLabel(-3), QString("L1 Noob"));
        QCOMPARE(GameLevels::gameLevelLabel(12), QString("L8 Olympic"));
        QCOMPARE(GameLevels::gameBadgeLabels().size(), 29);
    }

    // Labels are translated, then sorted; an id without a label shows as itself; only a game's own
    // badges (its id and "_") count for it.
    void badgeLabels()
    {
        const QStringList ids{"quick_math_three_wins", "quick_math_first_win", "quick_mathx_first_win", "mystery",
            "five_wins", "pattern_memory_level_four"};
        // "quick_mathx_first_win" is left out because the id must be followed by "_"; the two
        // labels come back sorted by label, not by id.
        QCOMPARE(GameLevels::badgeLabelsForGame(ids, "quick_math"), (QStringList{"Number Builder", "Quick Solver"}));
        // Labels sort case-sensitively, so the unlabelled ids "mystery" and
        // "quick_mathx_first_win" land after every capitalised label.
        QCOMPARE(GameLevels::badgeLabelsForAll(ids),
            (QStringList{
                "5 Wins", "Number Builder", "Quick Solver", "Recall Runner", "mystery", "quick_mathx_first_win"}));
    }

    // Inputs first: the stored max unlocked level, wins and badge JSON (an empty string leaves the
    // key unset), the fail streak at the played level, then the level, score and outcome. In every
    // win row the stars equal level + 1 and the points equal the score, for example level 7 with
    // 400 earns 8 and 400.
    void recordAndMotion_data()
    {
        QTest::addColumn<int>("unlocked");
        QTest::addColumn<int>("wins");
        QTest::addColumn<QString>("badges");
        QTest::addColumn<int>("streakBefore");
        QTest::addColumn<int>("level");
        QTest::addColumn<int>("score");
        QTest::addColumn<bool>("success");
        // Expected
        QTest::addColumn<int>("stars");
        QTest::addColumn<int>("points");
        QTest::addColumn<int>("highScore");
        QTest::addColumn<int>("winsAfter");
        QTest::addColumn<QStringList>("newBadges");
        QTest::addColumn<QString>("expectedMotion");
        QTest::addColumn<QString>("motionLabel");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("maxUnlocked");
        QTest::addColumn<int>("streakAfter");

        // Level 0 win scoring 635: 1 star and 635 points, the preset high score of 500 rises to
        // 635, the first-win badge appears, and max unlocked 0 moves to 1.
        QTest::newRow("first win at L1 promotes") << 0 << 0 << "" << 0 << 0 << 635 << true << 1 << 635 << 635 << 1
                                                  << QStringList{"Pattern Starter"} << "promoted"
                                                  << "L2 Beginner" << 1 << 1 << 0;
        // A loss still lifts the high score from 500 to 900, but earns nothing and only raises the
        // streak from 0 to 1.
        QTest::newRow("failure raises the high score only")
            << 0 << 0 << "" << 0 << 0 << 900 << false << 0 << 0 << 900 << 0 << QStringList{} << ""
            << "" << 0 << 0 << 1;
        // Winning below the highest unlocked level (2 < 4) promotes nothing; the first-win badge
        // is already stored, so no badge is new.
        QTest::newRow("win at L3 with L5 unlocked") << 4 << 1 << R"(["pattern_memory_first_win"])" << 0 << 2 << 300
                                                    << true << 3 << 300 << 500 << 2 << QStringList{} << ""
                                                    << "" << 2 << 4 << 0;
        // Level 7 is the top, so a win there cannot promote; it earns "Recall Runner", which
        // another test shows is also earned at level 3.
        QTest::newRow("win at L8") << 7 << 1 << R"(["pattern_memory_first_win"])" << 0 << 7 << 400 << true << 8 << 400
                                   << 500 << 2 << QStringList{"Recall Runner"} << ""
                                   << "" << 7 << 7 << 0;
        QTest::newRow("first failure at L4")
            << 5 << 1 << "" << 0 << 3 << 10 << false << 0 << 0 << 500 << 1 << QStringList{} << ""
            << "" << 3 << 5 << 1;
        // A streak of 1 plus this loss demotes from level 3 to 2, cuts max unlocked from 5 to 2
        // and resets the streak to 0.
        QTest::newRow("second failure at L4 demotes")
            << 5 << 1 << "" << 1 << 3 << 10 << false << 0 << 0 << 500 << 1 << QStringList{} << "demoted"
            << "L3 Rookie" << 2 << 2 << 0;
        // At level 0 the streak just counts on, 6 to 7, with no motion.
        QTest::newRow("L1 never demotes")
            << 0 << 0 << "" << 6 << 0 << 10 << false << 0 << 0 << 500 << 0 << QStringList{} << ""
            << "" << 0 << 0 << 7;
        // Wins go from 2 to 3 and add "Sequence Keeper"; since level 0 is below max unlocked 3,
        // the active level stays 0.
        QTest::newRow("third win's badge") << 3 << 2 << R"(["pattern_memory_first_win"])" << 0 << 0 << 200 << true << 1
                                           << 200 << 500 << 3 << QStringList{"Sequence Keeper"} << ""
                                           << "" << 0 << 3 << 0;
        QTest::newRow("failure after three wins adds nothing")
            << 3 << 3 << R"(["pattern_memory_first_win","pattern_memory_three_wins"])" << 0 << 0 << 10 << false << 0
            << 0 << 500 << 3 << QStringList{} << ""
            << "" << 0 << 3 << 1;
        // Four wins with the three-wins badge missing: even a loss adds it, so badges are checked
        // on every record and not only on wins.
        QTest::newRow("missing three-wins badge restored by a failure")
            << 3 << 4 << R"(["pattern_memory_first_win"])" << 0 << 0 << 10 << false << 0 << 0 << 500 << 4
            << QStringList{"Sequence Keeper"} << ""
            << "" << 0 << 3 << 1;
    }

    // Records one game, then resolves its level motion 5 ms later, so every stamp check can tell
    // which of the two calls wrote it.
    void recordAndMotion()
    {
        QFETCH(int, unlocked);
        QFETCH(int, wins);
        QFETCH(QString, badges);
        QFETCH(int, streakBefore);
        QFETCH(int, level);
        QFETCH(int, score);
        QFETCH(bool, success);
        ApiTestEnv env;
        // The push answers 200, so the posted snapshot can be read back below.
        env.backend().on("POST", "/games/progress", Reply::json(200, "{}"));
        PreferenceStore* store = env.store();
        store->setInt(Prefs::gameUnlockedLevelKey(kGame), unlocked);
        store->setInt(Prefs::gameWinCountKey(kGame), wins);
        store->setInt(Prefs::gameHighScoreKey(kGame), 500);
        store->set(Prefs::gameTotalStars, qint64(10));
        store->set(Prefs::gameTotalPoints, qint64(1000));
        if (!badges.isEmpty()) store->set(Prefs::gameBadgesJson, badges);
        store->setInt(Prefs::gameFailStreakKey(kGame, level), streakBefore);
        // Another level's streak is left alone.
        store->setInt(Prefs::gameFailStreakKey(kGame, level + 1), 1);

        const QVariantMap reward = TestAsync::run(GameLevels::recordGameProgress(kGame, level, score, success));
        const qint64 recordedAt = env.clock.nowMs();
        // With the clock moved, a stamp equal to recordedAt + 5 can only have come from the motion
        // call.
        env.clock.advance(5);
        const QVariantMap motion = TestAsync::run(GameLevels::resolveGameLevelMotion(kGame, level, success));

        QTEST(reward.value("stars_earned").toInt(), "stars");
        QTEST(reward.value("points_earned").toInt(), "points");
        QTEST(reward.value("high_score").toInt(), "highScore");
        QTEST(reward.value("wins").toInt(), "winsAfter");
        QTEST(reward.value("new_badges").toStringList(), "newBadges");
        QFETCH(int, stars);
        QFETCH(int, points);
        // Totals start at 10 stars and 1000 points, so each total is the preset plus that row's
        // earnings.
        QCOMPARE(reward.value("total_stars").toInt(), 10 + stars);
        QCOMPARE(reward.value("total_points").toInt(), 1000 + points);
        QCOMPARE(store->value(Prefs::gameTotalStars), qint64(10 + stars));
        QCOMPARE(store->value(Prefs::gameTotalPoints), qint64(1000 + points));
        QTEST(int(store->getInt(Prefs::gameHighScoreKey(kGame)).value_or(-1)), "highScore");
        QTEST(int(store->getInt(Prefs::gameWinCountKey(kGame)).value_or(-1)), "winsAfter");
        QStringList stored = badgesIn(store);
        // Stored ids must stay sorted whatever order they were earned in.
        QVERIFY(std::is_sorted(stored.begin(), stored.end()));

        QFETCH(QString, expectedMotion);
        QCOMPARE(motion.value("level_motion").toString(), expectedMotion);
        // With no motion the key is absent, not an empty string: isValid must be false.
        QCOMPARE(motion.value("level_motion").isValid(), !expectedMotion.isEmpty());
        QTEST(motion.value("level_motion_label").toString(), "motionLabel");
        QTEST(motion.value("active_level").toInt(), "active");
        QTEST(motion.value("max_unlocked_level").toInt(), "maxUnlocked");
        QTEST(int(store->getInt(Prefs::gameUnlockedLevelKey(kGame)).value_or(0)), "maxUnlocked");
        QTEST(int(store->getInt(Prefs::gameFailStreakKey(kGame, level)).value_or(-1)), "streakAfter");
        QCOMPARE(store->getInt(Prefs::gameFailStreakKey(kGame, level + 1)), std::optional<qint64>(1));
        // Rows without any motion also reach this check, so the motion call restamps progress
        // every time.
        QCOMPARE(store->value(Prefs::gameProgressUpdatedAtMs), recordedAt + 5);

        // The snapshot went out stamped with the motion's time, carrying the new levels.
        const QJsonObject sent = lastPostedSnapshot(env.backend());
        QCOMPARE(sent.value("updated_at_ms").toInteger(), recordedAt + 5);
        const QJsonObject game = sent.value("games").toObject().value(kGame).toObject();
        QTEST(game.value("max_unlocked_level").toInt(), "maxUnlocked");
        // The sent active_level is compared to maxUnlocked, not to the "active" column: the row
        // with L5 unlocked reports active 2 but sends 4.
        QTEST(game.value("active_level").toInt(), "maxUnlocked");
        // QJsonObject keeps its keys sorted, so this checks that the snapshot carries exactly one
        // entry for every game id.
        QCOMPARE(sent.value("games").toObject().keys(), [] {
            QStringList ids = GameLevels::gameIds();
            ids.sort();
            return ids;
        }());
    }

    // The result comes back also when the backend cannot be reached; the push never fails the game.
    void motionSurvivesAnUnreachableBackend()
    {
        ApiTestEnv env;
        // Requests to this base URL are refused, so the push after the motion cannot succeed.
        env.setBaseUrls({LoopbackBackend::refusedBaseUrl()});
        const QVariantMap motion = TestAsync::run(GameLevels::resolveGameLevelMotion(kGame, 0, true));
        QCOMPARE(motion.value("level_motion").toString(), QString("promoted"));
        QCOMPARE(env.store()->getInt(Prefs::gameUnlockedLevelKey(kGame)), std::optional<qint64>(1));
    }

    // Only a damaged or hand-edited store holds a count at its limit: it stays there, and nothing negative
    // is stored or pushed (the backend would refuse such a snapshot on every later refresh).
    void countersAtTheirLimitStay()
    {
        // Every counter is preset to the largest qint64, so any further increment would overflow.
        constexpr qint64 kMax = std::numeric_limits<qint64>::max();
        ApiTestEnv env;
        env.backend().on("POST", "/games/progress", Reply::json(200, "{}"));
        PreferenceStore* store = env.store();
        store->setInt(Prefs::gameWinCountKey(kGame), kMax);
        store->set(Prefs::gameTotalStars, kMax);
        store->set(Prefs::gameTotalPoints, kMax);
        store->setInt(Prefs::gameFailStreakKey(kGame, 0), kMax);

        // A level 0 win would add a win, 1 star and 500 points; each result stays at kMax instead.
        const QVariantMap reward = TestAsync::run(GameLevels::recordGameProgress(kGame, 0, 500, true));
        QCOMPARE(reward.value("wins").toLongLong(), kMax);
        QCOMPARE(reward.value("total_stars").toLongLong(), kMax);
        QCOMPARE(reward.value("total_points").toLongLong(), kMax);
        QCOMPARE(store->getInt(Prefs::gameWinCountKey(kGame)), std::optional<qint64>(kMax));
        QCOMPARE(store->value(Prefs::gameTotalStars), kMax);
        QCOMPARE(store->value(Prefs::gameTotalPoints), kMax);

        // The first level never demotes: its fail streak only counts, and stays at the limit.
        TestAsync::run(GameLevels::resolveGameLevelMotion(kGame, 0, false));
        QCOMPARE(store->getInt(Prefs::gameFailStreakKey(kGame, 0)), std::optional<qint64>(kMax));
        const QJsonObject sent = lastPostedSnapshot(env.backend());
        // JSON numbers are read as doubles here, and a wrapped negative total would fail these
        // checks.
        QVERIFY(sent.value("total_stars").toDouble() > 0);
        QVERIFY(sent.value("total_points").toDouble() > 0);
        QVERIFY(sent.value("games").toObject().value(kGame).toObject().value("wins").toDouble() > 0);
    }

    // One damaged badge list must not stop every later game from being recorded: it reads as none and the
    // next record writes a sound list.
    void unreadableBadgesReadAsNone_data()
    {
        // Each row is damaged differently: a JSON array cut off before its closing bracket, an
        // object, and a bare number.
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << "[\"pattern_memory_first_win\"";
        QTest::newRow("an object") << R"({"a":1})";
        QTest::newRow("a number") << "7";
    }

    void unreadableBadgesReadAsNone()
    {
        QFETCH(QString, stored);
        ApiTestEnv env;
        PreferenceStore* store = env.store();
        store->set(Prefs::gameBadgesJson, stored);
        QCOMPARE(GameLevels::buildLocalGameProgressSnapshot(*store).value("badges").toArray(), QJsonArray());
        QCOMPARE(TestAsync::run(GameLevels::loadGlobalGameProgress()).value("badges").toStringList(), QStringList());
        // A level 3 win earns both the first-win and level-four badges, and the store is rewritten
        // as a sorted, readable array.
        const QVariantMap reward = TestAsync::run(GameLevels::recordGameProgress(kGame, 3, 100, true));
        QCOMPARE(reward.value("new_badges").toStringList(), (QStringList{"Pattern Starter", "Recall Runner"}));
        QCOMPARE(badgesIn(store), (QStringList{"pattern_memory_first_win", "pattern_memory_level_four"}));
    }

    void refreshReachesTheBackendOncePer30Seconds()
    {
        ApiTestEnv env;
        // A held reply stays pending until release(), which keeps the first refresh in flight.
        env.backend().on("GET", "/games/progress", Reply::held(200, R"({"updated_at_ms":0})"));
        bool firstDone = false;
        bool secondDone = false;
        const auto waitFor = [](bool* done) -> QCoro::Task<> {
            co_await GameLevels::refreshGameProgressFromBackend();
            *done = true;
        };
        auto first = waitFor(&firstDone);
        // QTRY_COMPARE spins the event loop until the GET has reached the backend.
        QTRY_COMPARE(env.backend().heldCount(), 1);
        // Started while the first refresh is in flight, this call joins that run rather than
        // sending a second GET.
        auto second = waitFor(&secondDone);
        // While the backend holds the reply nothing can end the run: whatever is due without it is done
        // here, and the joiner still waits for the same run.
        ApiTestEnv::settle();
        QCOMPARE(env.backend().heldCount(), 1);
        QVERIFY(!firstDone && !secondDone);
        env.backend().release();
        TestAsync::run(std::move(first));
        TestAsync::run(std::move(second));
        QVERIFY(firstDone && secondDone);
        // Both waiters were served by one request.
        QCOMPARE(env.backend().count("GET", "/games/progress"), 1);

        // From here on the backend fails. Each refresh below would send a GET unless the 30-second
        // spacing holds it back.
        env.backend().on("GET", "/games/progress", Reply::json(500, R"({"detail":"down"})"));
        env.clock.advance(29'999);
        TestAsync::run(GameLevels::refreshGameProgressFromBackend());
        // Loading a level also refreshes, as newerSideWins shows, and is held back by the same
        // spacing.
        TestAsync::run(GameLevels::loadUnlockedGameLevel(kGame));
        QCOMPARE(env.backend().count("GET", "/games/progress"), 1);
        // At exactly 30,000 ms the next attempt goes out.
        env.clock.advance(1);
        TestAsync::run(GameLevels::refreshGameProgressFromBackend());
        QCOMPARE(env.backend().count("GET", "/games/progress"), 2);
        // A failed attempt holds the next one back as well.
        env.clock.advance(10'000);
        TestAsync::run(GameLevels::refreshGameProgressFromBackend());
        QCOMPARE(env.backend().count("GET", "/games/progress"), 2);
    }

    void newerSideWins_data()
    {
        QTest::addColumn<qint64>("local");
        QTest::addColumn<qint64>("remote");
        // "applied" copies the remote snapshot in, "sent" posts the local one, and "none" leaves
        // both sides alone.
        QTest::addColumn<QString>("outcome"); // applied, sent or none
        QTest::newRow("remote newer") << qint64(1000) << qint64(2000) << "applied";
        QTest::newRow("remote newer than nothing") << qint64(0) << qint64(5) << "applied";
        QTest::newRow("local newer") << qint64(3000) << qint64(2000) << "sent";
        QTest::newRow("equal") << qint64(2000) << qint64(2000) << "none";
        QTest::newRow("both 0") << qint64(0) << qint64(0) << "none";
    }

    void newerSideWins()
    {
        QFETCH(qint64, local);
        QFETCH(qint64, remote);
        QFETCH(QString, outcome);
        ApiTestEnv env;
        env.backend().on("POST", "/games/progress", Reply::json(200, "{}"));
        env.backend().on(
            "GET", "/games/progress", Reply::json(200, JsonRead::compact(remoteSnapshot(remote)).toUtf8()));
        PreferenceStore* store = env.store();
        storeLocal(store, local);
        const QJsonObject before = GameLevels::buildLocalGameProgressSnapshot(*store);

        // Loading a level runs a refresh first, so its value shows which side won.
        const int unlocked = TestAsync::run(GameLevels::loadUnlockedGameLevel("quick_math"));

        if (outcome == "applied") {
            // The remote 11 comes back as 7, the top level index.
            QCOMPARE(unlocked, 7);
            QCOMPARE(store->value(Prefs::gameTotalStars), qint64(40));
            QCOMPARE(store->value(Prefs::gameTotalPoints), qint64(900));
            // The remote list ["quick_math_first_win", "", 12] is stored as a sorted list with the
            // empty id dropped and 12 as text.
            QCOMPARE(badgesIn(store), (QStringList{"12", "quick_math_first_win"}));
            QCOMPARE(store->getInt(Prefs::gameHighScoreKey("quick_math")), std::optional<qint64>(700));
            QCOMPARE(store->getInt(Prefs::gameWinCountKey("quick_math")), std::optional<qint64>(9));
            // A game that the snapshot carries no object for keeps its values; fail streaks stay.
            QCOMPARE(store->getInt(Prefs::gameHighScoreKey("focus_tap")), std::optional<qint64>(55));
            QCOMPARE(store->getInt(Prefs::gameFailStreakKey("quick_math", 1)), std::optional<qint64>(1));
            QCOMPARE(store->value(Prefs::gameProgressUpdatedAtMs), remote);
            // An applied snapshot is not pushed back.
            QCOMPARE(env.backend().count("POST", "/games/progress"), 0);
        } else {
            QCOMPARE(unlocked, 1);
            // Whether the local copy was sent or not, the local snapshot must be unchanged.
            QCOMPARE(GameLevels::buildLocalGameProgressSnapshot(*store), before);
            QCOMPARE(env.backend().count("POST", "/games/progress"), outcome == "sent" ? 1 : 0);
            if (outcome == "sent") QCOMPARE(lastPostedSnapshot(env.backend()), before);
        }
    }

    // A game recorded after a remote snapshot was applied outlives the refreshes that bring that snapshot
    // back, also when the snapshot was stamped ahead of this machine's clock; the recorded game is sent.
    void recordedGameOutlivesTheSnapshotItReplaced_data()
    {
        // The snapshot's stamp is the clock plus "ahead" when "at" is 0; otherwise it is "at"
        // itself.
        QTest::addColumn<qint64>("ahead"); // the snapshot's stamp against the clock
        QTest::addColumn<qint64>("at"); // or this stamp
        QTest::newRow("stamped in the past") << qint64(-60'000) << qint64(0);
        QTest::newRow("stamped a minute ahead") << qint64(60'000) << qint64(0);
        QTest::newRow("stamped in the year 2100")
            << qint64(0) << QDateTime(QDate(2100, 1, 1), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch();
    }

    void recordedGameOutlivesTheSnapshotItReplaced()
    {
        QFETCH(qint64, ahead);
        QFETCH(qint64, at);
        ApiTestEnv env;
        const qint64 stamp = at ? at : env.clock.nowMs() + ahead;
        env.backend().on("POST", "/games/progress", Reply::json(200, "{}"));
        env.backend().on(
            "GET", "/games/progress", Reply::json(200, JsonRead::compact(remoteSnapshot(stamp, 0)).toUtf8()));
        PreferenceStore* store = env.store();
        // A remote stamp above 0 is newer than the empty local store, so the snapshot is applied
        // and quick_math's wins become 0.
        TestAsync::run(GameLevels::refreshGameProgressFromBackend());
        QCOMPARE(store->getInt(Prefs::gameWinCountKey("quick_math")), std::optional<qint64>(0));

        env.clock.advance(1000);
        const QVariantMap recorded = TestAsync::run(GameLevels::recordGameProgress("quick_math", 0, 50, true));
        QCOMPARE(recorded.value("wins").toLongLong(), 1);
        TestAsync::run(GameLevels::resolveGameLevelMotion("quick_math", 0, true));
        // In the two rows stamped ahead of the clock, the clock alone (start + 1000 ms) is below
        // the stamp. Recording must therefore lift the local stamp past the applied one for this
        // check to pass.
        QVERIFY(store->value(Prefs::gameProgressUpdatedAtMs) > stamp);

        for (int refresh = 0; refresh < 2; ++refresh) {
            // Each loop pass waits out the spacing, so both refreshes reach the backend and find
            // the old snapshot again.
            env.clock.advance(GameLevels::kRefreshSpacingMs);
            TestAsync::run(GameLevels::refreshGameProgressFromBackend());
            QCOMPARE(store->getInt(Prefs::gameWinCountKey("quick_math")), std::optional<qint64>(1));
            QCOMPARE(lastPostedSnapshot(env.backend()).value("games")["quick_math"]["wins"].toInteger(), 1);
            QVERIFY(lastPostedSnapshot(env.backend()).value("updated_at_ms").toInteger() > stamp);
        }
    }

    // A reply of 302,000 badge ids (about 3 MB, each id twice) is stored, read when a game opens and when
    // one is recorded, in one pass each: the ids come out once each, in order. A scan of the list per id
    // would not end within the suite's time.
    void aLargeBadgeReplyReadsOnce()
    {
        ApiTestEnv env;
        constexpr int kDistinct = 151'000;
        QJsonArray badges;
        QStringList expected;
        // Ids are "b" plus six base-36 digits padded with "0", such as "b00000a" for 10. Digits
        // sort before lowercase letters, so the list is already in sorted order.
        for (int i = 0; i < kDistinct; ++i) expected << QStringLiteral("b%1").arg(i, 6, 36, QLatin1Char('0'));
        for (int round = 0; round < 2; ++round)
            for (const QString& id : expected) badges.append(id);
        // Stamped a second before now, the snapshot is newer than the empty local store and is
        // applied.
        QJsonObject snapshot = remoteSnapshot(env.clock.nowMs() - 1000);
        snapshot.insert("badges", badges);
        env.backend().on("GET", "/games/progress", Reply::json(200, JsonRead::compact(snapshot).toUtf8()));
        env.backend().on("POST", "/games/progress", Reply::json(200, "{}"));
        PreferenceStore* store = env.store();

        const QVariantMap progress = TestAsync::run(GameLevels::loadGameProgress(kGame));
        QVERIFY(progress.value("badges").toStringList().isEmpty()); // none of them is this game's
        // Stored with each id once, in first-seen order, which here is also sorted.
        QCOMPARE(badgesIn(store), expected);
        QCOMPARE(GameLevels::readStoredBadges(*store), expected);
        QCOMPARE(TestAsync::run(GameLevels::loadGlobalGameProgress()).value("badges").toStringList().size(), kDistinct);

        // A store written with every id twice (by hand, or by an older copy) reads the same.
        store->set(Prefs::gameBadgesJson, JsonRead::compact(badges));
        QCOMPARE(GameLevels::readStoredBadges(*store), expected);
        const QVariantMap reward = TestAsync::run(GameLevels::recordGameProgress(kGame, 0, 10, true));
        QCOMPARE(reward.value("new_badges").toStringList(), QStringList{"Pattern Starter"});
        // The new badge joins the deduplicated list; "pattern_memory_first_win" sorts after every
        // "b" id.
        QStringList after = expected;
        after << QStringLiteral("pattern_memory_first_win");
        after.sort();
        QCOMPARE(badgesIn(store), after);
    }

    // A value of the wrong type anywhere in a remote snapshot leaves local progress exactly as it was
    // (and its stamp older), so the next refresh tries the backend's copy again.
    void malformedRemoteSnapshotWritesNothing_data()
    {
        // The odd values that remoteSnapshot carries (40.7 stars, "" and 12 among the badges, a
        // text "focus_tap") are accepted in newerSideWins. Each row here therefore adds one
        // further value of the wrong type.
        QTest::addColumn<QByteArray>("body");
        const auto bad = [](const QString& key, const QJsonValue& value) {
            QJsonObject snapshot = remoteSnapshot(2000);
            snapshot.insert(key, value);
            return JsonRead::compact(snapshot).toUtf8();
        };
        QTest::newRow("a game's wins as text")
            << JsonRead::compact(remoteSnapshot(2000, QStringLiteral("nine"))).toUtf8();
        QTest::newRow("total points as text") << bad("total_points", "900");
        QTest::newRow("badges as an object") << bad("badges", QJsonObject{{"a", 1}});
        QTest::newRow("games as a list") << bad("games", QJsonArray{1});
    }

    void malformedRemoteSnapshotWritesNothing()
    {
        QFETCH(QByteArray, body);
        ApiTestEnv env;
        env.backend().on("GET", "/games/progress", Reply::json(200, body));
        PreferenceStore* store = env.store();
        storeLocal(store, 1000);
        const auto gameKeys = [store]() {
            // Listing every "game_" key shows that no key was added or removed, beyond the values
            // the snapshot compares.
            QStringList keys = store->keys().filter(QRegularExpression("^game_"));
            keys.sort();
            return keys;
        };
        const QStringList keysBefore = gameKeys();
        const QJsonObject before = GameLevels::buildLocalGameProgressSnapshot(*store);
        TestAsync::run(GameLevels::refreshGameProgressFromBackend());
        QCOMPARE(GameLevels::buildLocalGameProgressSnapshot(*store), before);
        // The stamp stays at 1000, so the rejected remote 2000 is still newer next time.
        QCOMPARE(store->value(Prefs::gameProgressUpdatedAtMs), qint64(1000));
        QCOMPARE(gameKeys(), keysBefore);

        // A sound snapshot with the same stamp is applied once the spacing has passed.
        env.backend().on("GET", "/games/progress", Reply::json(200, JsonRead::compact(remoteSnapshot(2000)).toUtf8()));
        env.clock.advance(GameLevels::kRefreshSpacingMs);
        TestAsync::run(GameLevels::refreshGameProgressFromBackend());
        QCOMPARE(store->value(Prefs::gameProgressUpdatedAtMs), qint64(2000));
        QCOMPARE(store->getInt(Prefs::gameWinCountKey("quick_math")), std::optional<qint64>(9));
    }

    // The games deal from this generator; its draws are fixed, so a seed deals the same game everywhere.
    void generatorIsFixed()
    {
        // Two generators with the same seed must give identical draws.
        SeededRandom a(1'700'000'000'123);
        SeededRandom b(1'700'000'000'123);
        QList<int> draws;
        for (int i = 0; i < 200; ++i) {
            // Bounds cycle from 1 to 23, including 1, where the only allowed draw is 0.
            const int bound = 1 + i % 23;
            const int x = a.nextInt(bound);
            QCOMPARE(b.nextInt(bound), x);
            QVERIFY(x >= 0 && x < bound);
            draws << x;
        }
        // The first eight draws are fixed values; any change to the generator changes them.
        QCOMPARE(draws.mid(0, 8), (QList<int>{0, 1, 1, 3, 4, 5, 2, 1}));
        const double real = SeededRandom(7).nextDouble();
        QVERIFY(real >= 0 && real < 1);
        // Every value of a small range comes up, and about evenly.
        SeededRandom c(42);
        QList<int> counts(6, 0);
        // 6000 draws over 6 values expect 1000 each, and every count must fall between 850 and
        // 1150.
        for (int i = 0; i < 6000; ++i) ++counts[c.nextInt(6)];
        for (int n : counts) QVERIFY2(n > 850 && n < 1150, qPrintable(QString::number(n)));
    }
};

// Q_OBJECT in a .cpp needs the generated moc file included after the class, which the next line
// does.
QTEST_MAIN(TestGameProgress)
#include "tst_game_progress.moc"
