/*
 * Builds the page's two bold labels once: the round line at the head of the play area and a
 * centred line on the finished view. showRounds writes both as "n / m", and the two getters read
 * the shown text back.
 */
#include "screens/games/round_game_screen.h"

#include "widgets/app_style.h"

#include <QVBoxLayout>

namespace ostrel {

RoundGameScreen::RoundGameScreen(GameSession* session, QWidget* parent) : GameScreen(session, parent)
{
    m_round = AppText::label(QString(), TextStyle::TitleMedium, playView(), 1.0, QFont::Bold);
    playArea()->addWidget(m_round);
    m_resultLine = AppText::label(QString(), TextStyle::HeadlineSmall, resultView(), 1.0, QFont::Bold);
    m_resultLine->setAlignment(Qt::AlignHCenter);
    resultArea()->addWidget(m_resultLine);
}

void RoundGameScreen::showRounds(int round, int rounds, int cleared, int total)
{
    m_round->setText(QStringLiteral("%1 / %2").arg(round).arg(rounds));
    // The result line is rewritten on every call, so the finished view already holds the latest
    // cleared count when it appears.
    m_resultLine->setText(QStringLiteral("%1 / %2").arg(cleared).arg(total));
}

QString RoundGameScreen::roundText() const
{
    return m_round->text();
}

QString RoundGameScreen::resultLine() const
{
    return m_resultLine->text();
}

} // namespace ostrel
