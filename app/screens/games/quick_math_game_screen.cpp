/*
 * Runs a quick math game: buildQuestions derives the level's questions, each with a prompt, an
 * answer and shuffled distractors, from a random generator seeded with the start time.
 * QuickMathGame then steps through the questions as options are tapped. The first wrong tap ends
 * the game in failure, and a correct answer to the last question ends it in success. completeGame
 * stops the countdown, stores a JSON summary in preferences and reports a score with counters. The
 * screen shows the prompt and six option buttons, each holding its value in a property.
 */
#include "screens/games/quick_math_game_screen.h"

#include "core/app_preferences.h"
#include "core/async.h"
#include "core/haptics.h"
#include "l10n/app_i18n.h"
#include "screens/games/game_levels.h"
#include "screens/games/seeded_random.h"
#include "widgets/app_style.h"
#include "widgets/kit_blocks.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ostrel {

namespace {} // namespace

// --- model

const QuickMathGame::LevelSpec& QuickMathGame::levelSpec(int level)
{
    using Op = Operation;
    static const LevelSpec specs[GameLevels::kLevelCount] = {
        {5, 3, 46, {Op::Add}, 8, 4},
        {5, 3, 44, {Op::Add}, 11, 5},
        {6, 3, 42, {Op::Add, Op::Subtract}, 14, 6},
        {6, 4, 40, {Op::Add, Op::Subtract}, 17, 7},
        {7, 4, 38, {Op::Add, Op::Subtract, Op::Multiply}, 20, 8},
        {7, 4, 36, {Op::Add, Op::Subtract, Op::Multiply}, 23, 9},
        {9, 5, 30, {Op::Add, Op::Subtract, Op::Multiply, Op::Divide, Op::Multiply}, 24, 10},
        {10, 6, 27, {Op::Add, Op::Subtract, Op::Multiply, Op::Divide, Op::Multiply, Op::Divide}, 28, 22},
    };
    return specs[GameLevels::clampGameLevel(level)];
}

QList<QuickMathGame::Question> QuickMathGame::buildQuestions(int level, qint64 startTimeMs)
{
    // The level is clamped, so the special cases for index 4 and kMaxLevel below match the table
    // row that was read.
    level = GameLevels::clampGameLevel(level);
    const LevelSpec& spec = levelSpec(level);
    // The same start time always yields the same questions. Each draw shifts the generator, so
    // changing the order or number of draws changes every later question.
    SeededRandom random(startTimeMs);
    const auto draw = [&random](int n) { return random.nextInt(n); };
    const auto prompt = [](int a, const char* separator, int b) {
        return QString::number(a) + QLatin1String(separator) + QString::number(b);
    };
    QList<Question> questions;
    for (int q = 0; q < spec.questions; ++q) {
        // Operations are drawn uniformly from the list, so a repeated entry, such as Multiply
        // twice at index 6, doubles its chance.
        const Operation op = spec.operations[draw(static_cast<int>(spec.operations.size()))];
        Question question;
        switch (op) {
        case Operation::Add: {
            const int x = 2 + draw(spec.range);
            const int y = 2 + draw(spec.range);
            question.prompt = prompt(x, " + ", y);
            question.answer = x + y;
            break;
        }
        case Operation::Subtract: {
            const int x = 2 + draw(spec.range);
            // Subtraction is built backwards from x + y, so the answer x is never below 2.
            const int y = 1 + draw(spec.range);
            question.prompt = prompt(x + y, " - ", y);
            question.answer = x;
            break;
        }
        case Operation::Multiply: {
            int a = 0;
            int b = 0;
            // Level index 4 and the top level use their own factor ranges, while the other
            // multiplying levels share 2 + draw(8) for both factors.
            if (level == 4) {
                a = 2 + draw(7);
                b = 2 + draw(8);
            } else if (level == GameLevels::kMaxLevel) {
                a = 4 + draw(9);
                b = 4 + draw(8);
            } else {
                a = 2 + draw(8);
                b = 2 + draw(8);
            }
            question.prompt = prompt(a, " x ", b);
            question.answer = a * b;
            break;
        }
        case Operation::Divide: {
            int d = 0;
            int quotient = 0;
            if (level == GameLevels::kMaxLevel) {
                d = 3 + draw(7);
                quotient = 4 + draw(8);
            } else {
                d = 2 + draw(8);
                quotient = 2 + draw(9);
            }
            // The dividend is built as a product, so every division comes out exact.
            question.prompt = prompt(d * quotient, " / ", d);
            question.answer = quotient;
            break;
        }
        }
        // The options start with the correct answer and are filled up with distractors.
        question.options = {question.answer};
        while (question.options.size() < spec.options) {
            int offset = 0;
            // From level index 6 on, about 55% of distractor attempts lie within 3 of the answer,
            // and the rest use the level's spread.
            if (level >= 6 && random.nextDouble() < 0.55)
                offset = 1 + draw(3);
            else
                offset = 1 + draw(spec.spread);
            const int candidate = draw(2) == 0 ? question.answer + offset : question.answer - offset;
            // Non-positive and duplicate candidates are dropped and drawn again. For example,
            // answer 4 with offset 5 subtracted gives −1, which is rejected.
            if (candidate > 0 && !question.options.contains(candidate)) question.options << candidate;
        }
        // The shuffle moves the answer away from the first slot.
        random.shuffle(question.options);
        questions << question;
    }
    return questions;
}

qint64 QuickMathGame::score(int questionsCompleted, int remainingSeconds, int level)
{
    // For example, 5 questions with 20 s left at level index 0 score 700 + 100 + 30 = 830.
    return qint64(questionsCompleted) * 140 + qint64(remainingSeconds) * 5 + qint64(level + 1) * 30;
}

QuickMathGame::QuickMathGame(QString entrySurface, QObject* parent)
    : GameSession(QStringLiteral("quick_math"), std::move(entrySurface), parent)
{}

void QuickMathGame::resetGame(int level, ResetCause cause)
{
    Q_UNUSED(cause);
    beginGame(level);
    // The start time both seeds the questions and measures the played time in completeGame.
    m_startTimeMs = Clock::instance().nowMs();
    m_questionIndex = 0;
    m_questionsCompleted = 0;
    m_endStatus = EndStatus::None;
    m_questions = buildQuestions(activeLevel(), m_startTimeMs);
    startCountdown();
    emit changed();
}

void QuickMathGame::onOptionTap(int value)
{
    // Taps after the end are ignored.
    if (m_endStatus != EndStatus::None) return;
    if (value != currentQuestion().answer) {
        completeGame(QStringLiteral("wrong_answer"), false);
        return;
    }
    // The count is the index plus one, so a correct last answer counts every question.
    m_questionsCompleted = m_questionIndex + 1;
    if (m_questionIndex < m_questions.size() - 1) {
        ++m_questionIndex;
        emit playChanged();
        return;
    }
    completeGame(QStringLiteral("all_questions_cleared"), true);
}

void QuickMathGame::completeGame(const QString& reason, bool success)
{
    // The game can end only once. The countdown stops first, so remainingSeconds stays fixed for
    // the score and counters.
    if (m_endStatus != EndStatus::None) return;
    stopCountdown();
    m_endStatus = success ? EndStatus::Success : EndStatus::Fail;
    emit changed();
    const int level = activeLevel();
    const qint64 now = Clock::instance().nowMs();
    // The keys keep this fixed order. The level is stored one-based, and played_ms is held within
    // 0 and kMaxPlayedMs, even if the clock moves backwards.
    const QString summary = GameLevels::orderedJsonText({{QStringLiteral("game_id"), gameId()},
        {QStringLiteral("entry_surface"), entrySurface()}, {QStringLiteral("success"), success},
        {QStringLiteral("level"), level + 1}, {QStringLiteral("level_name"), GameLevels::levelNameKey(level)},
        {QStringLiteral("reason"), reason}, {QStringLiteral("questions_completed"), m_questionsCompleted},
        {QStringLiteral("played_ms"), std::clamp<qint64>(now - m_startTimeMs, 0, GameSession::kMaxPlayedMs)},
        {QStringLiteral("ended_at_ms"), now}});
    // The preference write is not awaited, so finishGame runs right away.
    Async::runDetached(AppPreferences::set(Prefs::gameLastSessionSummaryJson, summary));
    const QVariantMap counters{{QStringLiteral("remaining_seconds"), remainingSeconds()},
        {QStringLiteral("questions_completed"), m_questionsCompleted},
        {QStringLiteral("total_questions"), static_cast<int>(m_questions.size())}};
    finishGame(reason, success, score(m_questionsCompleted, remainingSeconds(), level), counters);
}

// --- view

QuickMathGameScreen::QuickMathGameScreen(QString entrySurface, QWidget* parent)
    : GameScreen(new QuickMathGame(std::move(entrySurface)), parent)
{
    setObjectName(QStringLiteral("quickMathGameScreen"));
    m_game = static_cast<QuickMathGame*>(session());
    QWidget* host = playView();
    auto* info = new QHBoxLayout();
    m_progress = AppText::label(QString(), TextStyle::TitleMedium, host, 1.0, QFont::Bold);
    m_time = AppText::label(QString(), TextStyle::TitleMedium, host, 1.0, QFont::Bold);
    m_time->setObjectName(QStringLiteral("gameTimeLeft"));
    info->addWidget(m_progress, 1);
    info->addWidget(m_time);
    playArea()->addLayout(info);
    auto* card = new AppCard(host, Space::xl, Space::lg);
    card->useSubtleSurface();
    m_prompt = AppText::label(QString(), TextStyle::DisplaySmall, card, 1.0, QFont::Bold);
    m_prompt->setObjectName(QStringLiteral("quickMathPrompt"));
    m_prompt->setAlignment(Qt::AlignCenter);
    card->column()->addWidget(m_prompt);
    playArea()->addWidget(card);
    m_optionsBox = new QWidget(host);
    auto* options = new QVBoxLayout(m_optionsBox);
    options->setContentsMargins(0, 0, 0, 0);
    options->setSpacing(Space::sm);
    // There are six fixed buttons, and renderGame hides those beyond the current question's option
    // count.
    for (int i = 0; i < 6; ++i) {
        auto* button = new QPushButton(m_optionsBox);
        button->setObjectName(QStringLiteral("quickMathOption%1").arg(i));
        button->setProperty("outlined", true);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(Space::steps(12));
        AppText::apply(button, TextStyle::TitleMedium, QFont::Bold);
        options->addWidget(button);
        m_options << button;
        // The value is read from the button's property at click time, so one connection serves
        // every question.
        connect(button, &QPushButton::clicked, this, [this, button]() {
            Haptics::emitTapHaptic();
            m_game->onOptionTap(button->property("optionValue").toInt());
        });
    }
    playArea()->addWidget(m_optionsBox);
    playArea()->addStretch(1);

    m_resultLine = AppText::label(QString(), TextStyle::HeadlineSmall, resultView(), 1.0, QFont::Bold);
    m_resultLine->setAlignment(Qt::AlignHCenter);
    resultArea()->addWidget(m_resultLine);
    start();
}

GameScreen::Texts QuickMathGameScreen::texts() const
{
    return {t("game_quick_math_appbar_title"), t("game_math_title"), QString()};
}

void QuickMathGameScreen::renderGame()
{
    const QuickMathGame& g = *m_game;
    const int total = static_cast<int>(g.questions().size());
    // Nothing is rendered until questions exist.
    if (total == 0) return;
    m_progress->setText(QStringLiteral("%1 / %2").arg(g.questionIndex() + 1).arg(total));
    const QuickMathGame::Question& question = g.currentQuestion();
    m_prompt->setText(question.prompt);
    for (int i = 0; i < m_options.size(); ++i) {
        QPushButton* button = m_options[i];
        const bool shown = i < question.options.size();
        button->setVisible(shown);
        if (!shown) continue;
        button->setText(QString::number(question.options[i]));
        button->setProperty("optionValue", question.options[i]);
    }
    // On success the line shows the total, and otherwise it shows the count of questions
    // completed.
    m_resultLine->setText(QStringLiteral("%1 / %2").arg(g.succeeded() ? total : g.questionsCompleted()).arg(total));
}

void QuickMathGameScreen::renderCountdown()
{
    m_time->setText(QString::number(m_game->remainingSeconds()) + QLatin1Char('s'));
    applyCountdownColor(m_time, m_game->remainingSeconds());
}

QPushButton* QuickMathGameScreen::optionFor(int value) const
{
    // Only visible buttons are matched, so hidden buttons with stale values from an earlier
    // question are skipped.
    for (QPushButton* button : m_options)
        if (button->isVisibleTo(this) && button->property("optionValue").toInt() == value) return button;
    return nullptr;
}

QString QuickMathGameScreen::promptText() const
{
    return m_prompt->text();
}

QString QuickMathGameScreen::progressText() const
{
    return m_progress->text();
}

QString QuickMathGameScreen::timeText() const
{
    return m_time->text();
}

QString QuickMathGameScreen::resultLine() const
{
    return m_resultLine->text();
}

} // namespace ostrel
