/*
 * Tests the quick-math game: its question dealer over many seeds, scoring and reported events for
 * played games, dealing the same game from equal start times, and behaviour across a background
 * trip. `QuickMathGame::buildQuestions` takes a level and a seed and returns the question list.
 * The last two tests show that a screen's game uses its start time in milliseconds as that seed.
 * The `scores` test plays through the screen's option buttons while `GameTestEnv`'s fake clock
 * sets the remaining time.
 */
#include "game_test_env.h"

#include "screens/games/quick_math_game_screen.h"

#include <QPushButton>
#include <QRegularExpression>

using namespace ostrel;

namespace {

// Game key used to open the screen and to read its stored high score.
const QString kGame = QStringLiteral("quick_math");

// Clicks the first option that differs from the answer. Options hold the answer exactly once, so
// with two or more options one such option exists.
void answerWrong(QuickMathGameScreen* screen)
{
    const QuickMathGame::Question& q = screen->game()->currentQuestion();
    for (int option : q.options)
        if (option != q.answer) {
            uiClick(screen->optionFor(option));
            return;
        }
}

} // namespace

class TestQuickMath : public QObject {
    Q_OBJECT

private slots:
    void questionInvariants_data()
    {
        QTest::addColumn<int>("level");
        for (int level = 0; level < 8; ++level) QTest::addRow("L%d", level + 1) << level;
    }

    // Over many deals: the level's counts, distinct positive options holding the answer once, prompts that
    // compute to the answer, subtraction answers of at least 2 and exact division; equal seeds, equal games.
    void questionInvariants()
    {
        QFETCH(int, level);
        const QuickMathGame::LevelSpec& spec = QuickMathGame::levelSpec(level);
        static const QRegularExpression prompt(QStringLiteral("^(\\d+) ([-+x/]) (\\d+)$"));
        QSet<QString> operations;
        // 400 consecutive seeds. Every 97th seed is dealt twice, to check that equal seeds give
        // equal question lists.
        for (qint64 seed = 1'760'000'000'000; seed < 1'760'000'000'400; ++seed) {
            const QList<QuickMathGame::Question> questions = QuickMathGame::buildQuestions(level, seed);
            QCOMPARE(questions.size(), spec.questions);
            if (seed % 97 == 0) QCOMPARE(QuickMathGame::buildQuestions(level, seed), questions);
            for (const QuickMathGame::Question& q : questions) {
                QCOMPARE(q.options.size(), spec.options);
                // The answer appears exactly once, and the set in the next line shows that all
                // options are distinct.
                QCOMPARE(q.options.count(q.answer), 1);
                QCOMPARE(QSet<int>(q.options.begin(), q.options.end()).size(), spec.options);
                for (int option : q.options) QVERIFY(option > 0);
                // The prompt must read "a op b" with non-negative integers and one of `+`, `-`,
                // `x`, `/`. It is then computed to check the answer.
                const auto match = prompt.match(q.prompt);
                QVERIFY2(match.hasMatch(), qPrintable(q.prompt));
                const int a = match.captured(1).toInt();
                const int b = match.captured(3).toInt();
                const QString op = match.captured(2);
                operations << op;
                if (op == "+") QCOMPARE(a + b, q.answer);
                if (op == "-") {
                    QCOMPARE(a - b, q.answer);
                    QVERIFY(q.answer >= 2);
                }
                if (op == "x") QCOMPARE(a * b, q.answer);
                if (op == "/") {
                    QCOMPARE(a % b, 0);
                    QCOMPARE(a / b, q.answer);
                }
                if (level == 0) QVERIFY(a >= 2 && a <= 9 && b >= 2 && b <= 9);
                // From L7 on, the options need not lie within `spread` of the answer.
                for (int option : q.options) QVERIFY(level >= 6 || qAbs(option - q.answer) <= spec.spread);
            }
        }
        // The exact operation set per level, collected over all 400 seeds. A level that never
        // deals one of its operations fails here.
        const QList<QString> expected[] = {{"+"}, {"+"}, {"+", "-"}, {"+", "-"}, {"+", "-", "x"}, {"+", "-", "x"},
            {"+", "-", "x", "/"}, {"+", "-", "x", "/"}};
        QCOMPARE(operations, QSet<QString>(expected[level].begin(), expected[level].end()));
    }

    void scores_data()
    {
        QTest::addColumn<int>("level");
        // -1 means every question is answered right.
        QTest::addColumn<int>("wrongAt"); // question index answered wrong, -1 for none
        QTest::addColumn<int>("secondsLeft");
        QTest::addColumn<int>("score");
        QTest::addColumn<int>("completed");
        QTest::addColumn<bool>("dark");
        QTest::newRow("L1 all right with 30 s left") << 0 << -1 << 30 << 880 << 5 << false;
        QTest::newRow("L8 wrong on the fourth with 12 s left") << 7 << 3 << 12 << 720 << 3 << true;
    }

    void scores()
    {
        QFETCH(int, level);
        QFETCH(int, wrongAt);
        QFETCH(int, secondsLeft);
        QFETCH(int, completed);
        QFETCH(bool, dark);
        GameTestEnv env(dark);
        auto* screen = env.open<QuickMathGameScreen>(kGame, level);
        QVERIFY(screen);
        QuickMathGame* game = screen->game();
        QCOMPARE(game->activeLevel(), level);
        QCOMPARE(screen->progressText(), QStringLiteral("1 / %1").arg(game->questions().size()));
        QCOMPARE(screen->promptText(), game->currentQuestion().prompt);
        env.advance(500);
        env.shot(QStringLiteral("quick_math_play_L%1").arg(level + 1), dark);
        const int total = static_cast<int>(game->questions().size());
        for (int i = 0; i < total; ++i) {
            // The wait happens at the question answered wrong, or at the last one. Whole-second
            // steps land `remainingSeconds` exactly on `secondsLeft`.
            if (i == (wrongAt >= 0 ? wrongAt : total - 1))
                while (game->remainingSeconds() > secondsLeft) env.advance(1'000);
            if (i == wrongAt) {
                answerWrong(screen);
                break;
            }
            uiClick(screen->optionFor(game->currentQuestion().answer));
        }
        QVERIFY(game->ended());
        // A game succeeds only when no answer was wrong. `completed` counts the right answers
        // before the wrong one.
        QCOMPARE(game->succeeded(), wrongAt < 0);
        QVERIFY(GameTestEnv::recorded(game));
        QFETCH(int, score);
        QCOMPARE(env.store()->getInt(Prefs::gameHighScoreKey(kGame)), std::optional<qint64>(score));
        const QJsonObject properties
            = env.lastEventProperties(wrongAt < 0 ? "game_completed_success" : "game_completed_fail");
        QCOMPARE(properties.value("reason").toString(),
            wrongAt < 0 ? QString("all_questions_cleared") : QString("wrong_answer"));
        QCOMPARE(properties.value("questions_completed").toInt(), completed);
        QCOMPARE(properties.value("total_questions").toInt(), total);
        QCOMPARE(properties.value("remaining_seconds").toInt(), secondsLeft);
        QCOMPARE(screen->resultLine(), QStringLiteral("%1 / %2").arg(completed).arg(total));
        const QJsonObject summary
            = JsonRead::parseObject(env.store()->value(Prefs::gameLastSessionSummaryJson)).value_or(QJsonObject());
        QCOMPARE(summary.value("questions_completed").toInt(), completed);
        QCOMPARE(summary.value("success").toBool(), wrongAt < 0);
        env.advance(400);
        env.shot(wrongAt < 0 ? "quick_math_result_success" : "quick_math_result_fail", dark);
    }

    // Two games dealt in the same millisecond are the same game.
    void equalStartTimesDealEqualGames()
    {
        GameTestEnv env;
        auto* first = env.open<QuickMathGameScreen>(kGame, 6);
        QVERIFY(first);
        const qint64 startedAt = first->game()->startTimeMs();
        const auto questions = first->game()->questions();
        // The first screen is popped and the clock reset to its start time, so the second game
        // starts in the same millisecond.
        env.ui->navigator()->pop();
        UiHarness::settle();
        env.clock().setNow(startedAt);
        auto* second = env.ui->push(new QuickMathGameScreen("discover_tile"));
        QCOMPARE(second->game()->startTimeMs(), startedAt);
        // The first game's questions equal those dealt with its start time as the seed, at the
        // same level 6.
        QCOMPARE(QuickMathGame::buildQuestions(6, startedAt), questions);
        // The test waits up to 10 s for the second game's asynchronous level lookup to finish.
        QVERIFY(QTest::qWaitFor([second]() { return second->game()->unlockedLevelKnown(); }, 10'000));
    }

    // Leaving the application and coming back neither pauses nor resets the game.
    void backgroundDoesNotPause()
    {
        GameTestEnv env;
        auto* screen = env.open<QuickMathGameScreen>(kGame);
        QVERIFY(screen);
        QuickMathGame* game = screen->game();
        uiClick(screen->optionFor(game->currentQuestion().answer));
        const quint64 serial = game->gameSerial();
        AppLifecycle::state().setValue(AppLifecycleState::Paused);
        env.advance(10'000);
        AppLifecycle::state().setValue(AppLifecycleState::Resumed);
        // The same serial and question index show that the game was not restarted or reset. The
        // remaining time and its label agree at 36 s.
        QCOMPARE(game->gameSerial(), serial);
        QCOMPARE(game->questionIndex(), 1);
        QCOMPARE(game->remainingSeconds(), 36);
        QCOMPARE(screen->timeText(), QString("36s"));
    }
};

QTEST_MAIN(TestQuickMath)
#include "tst_quick_math.moc"
