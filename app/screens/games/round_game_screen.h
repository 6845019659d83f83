#pragma once

#include "screens/games/game_frame.h"

namespace ostrel {

class AppLabel;

// A game played in rounds: the round line ("2 / 5") heads its play area, and its finished view shows the
// rounds cleared the same way.
class RoundGameScreen : public GameScreen {
    Q_OBJECT
public:
    QString roundText() const;
    QString resultLine() const;

protected:
    RoundGameScreen(GameSession* session, QWidget* parent);
    void showRounds(int round, int rounds, int cleared, int total);

private:
    AppLabel* m_round;
    AppLabel* m_resultLine;
};

} // namespace ostrel
