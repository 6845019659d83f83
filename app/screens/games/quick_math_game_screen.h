#pragma once

#include "screens/games/game_frame.h"
#include "screens/games/game_session.h"

#include <QList>

class QPushButton;

namespace ostrel {

class AppLabel;

// Quick math ("quick_math"): a fixed set of arithmetic questions, each answered by picking the result
// among several choices, against a countdown that starts as soon as the questions are dealt; one wrong
// answer ends the game.
class QuickMathGame : public GameSession {
    Q_OBJECT
public:
    enum class EndStatus { None, Success, Fail };
    enum class Operation { Add, Subtract, Multiply, Divide };

    struct Question {
        QString prompt;
        int answer = 0;
        QList<int> options; // in display order, the answer among them
        bool operator==(const Question&) const = default;
    };
    struct LevelSpec {
        int questions;
        int options;
        int timeLimitSeconds;
        QList<Operation> operations; // drawn from uniformly: an entry listed twice is twice as likely
        int range; // R: the range of addition and subtraction operands
        int spread; // how far a decoy may lie from the answer
    };
    static const LevelSpec& levelSpec(int level);
    // The level's questions from one generator seeded with the start time, drawn in a fixed order
    // (operation, operands, decoys, shuffle, question after question).
    static QList<Question> buildQuestions(int level, qint64 startTimeMs);
    static qint64 score(int questionsCompleted, int remainingSeconds, int level);

    explicit QuickMathGame(QString entrySurface, QObject* parent = nullptr);

    bool ended() const override { return m_endStatus != EndStatus::None; }
    bool succeeded() const override { return m_endStatus == EndStatus::Success; }
    int timeLimitSeconds(int level) const override { return levelSpec(level).timeLimitSeconds; }

    EndStatus endStatus() const { return m_endStatus; }
    const QList<Question>& questions() const { return m_questions; }
    int questionIndex() const { return m_questionIndex; }
    int questionsCompleted() const { return m_questionsCompleted; }
    qint64 startTimeMs() const { return m_startTimeMs; }
    const Question& currentQuestion() const { return m_questions[m_questionIndex]; }

    void onOptionTap(int value);

protected:
    void resetGame(int level, ResetCause cause) override;
    void onTimeUp() override { completeGame(QStringLiteral("session_cap_reached"), false); }

private:
    void completeGame(const QString& reason, bool success);

    QList<Question> m_questions;
    int m_questionIndex = 0;
    int m_questionsCompleted = 0;
    qint64 m_startTimeMs = 0;
    EndStatus m_endStatus = EndStatus::None;
};

// The quick math page: progress and time, the question card and one button per option; the count of
// answered questions on the finished view.
class QuickMathGameScreen : public GameScreen {
    Q_OBJECT
public:
    explicit QuickMathGameScreen(QString entrySurface, QWidget* parent = nullptr);

    QuickMathGame* game() const { return m_game; }
    QList<QPushButton*> optionButtons() const { return m_options; }
    QPushButton* optionFor(int value) const;
    QString promptText() const;
    QString progressText() const;
    QString timeText() const;
    QString resultLine() const;

protected:
    Texts texts() const override;
    void renderGame() override;
    void renderCountdown() override;

private:
    QuickMathGame* m_game;
    AppLabel* m_progress;
    AppLabel* m_time;
    AppLabel* m_prompt;
    QWidget* m_optionsBox;
    QList<QPushButton*> m_options;
    AppLabel* m_resultLine;
};

} // namespace ostrel
