/*
 * Builds a scrolling page with the global progress card above a card holding one chevron row per
 * id from GameLevels::gameIds(), and maps a game id to a new game screen. Rows start with empty
 * texts. retranslate() fills the page title and each row's title and subtitle, and runs again
 * whenever the language code changes. Tapping a row plays a tap haptic, builds that game's screen
 * with the "discover_tile" entry surface and pushes it through the Navigator.
 */
#include "screens/games/games_list_screen.h"

#include "core/haptics.h"
#include "l10n/app_i18n.h"
#include "screens/games/color_match_game_screen.h"
#include "screens/games/focus_tap_game_screen.h"
#include "screens/games/game_levels.h"
#include "screens/games/game_progress_card.h"
#include "screens/games/odd_one_out_game_screen.h"
#include "screens/games/pattern_memory_game_screen.h"
#include "screens/games/ping_pong_game_screen.h"
#include "screens/games/quick_math_game_screen.h"
#include "screens/games/reaction_tap_game_screen.h"
#include "screens/games/target_tap_game_screen.h"
#include "widgets/app_style.h"
#include "widgets/kit_blocks.h"
#include "widgets/list_row.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"

#include <QVBoxLayout>

namespace ostrel {

namespace {

// Entry surface handed to every game screen opened from this list, so the game session carries
// where it was opened from.
const QString kEntrySurface = QStringLiteral("discover_tile");

// Returns the translation key for a game's subtitle. An id not in the table yields an empty
// QString, which retranslate() still passes to AppI18n::t.
QString subtitleKey(const QString& gameId)
{
    static const QHash<QString, QString> keys{{"pattern_memory", "discover_game_pattern_subtitle"},
        {"focus_tap", "discover_game_focus_subtitle"}, {"quick_math", "discover_game_math_subtitle"},
        {"ping_pong", "discover_game_ping_pong_subtitle"}, {"reaction_tap", "discover_game_reaction_subtitle"},
        {"odd_one_out", "discover_game_odd_subtitle"}, {"color_match", "discover_game_color_match_subtitle"},
        {"target_tap", "discover_game_target_tap_subtitle"}};
    return keys.value(gameId);
}

} // namespace

// Compares the id against each known game in turn and returns a new, unparented screen. An unknown
// id returns nullptr, which the row click handler treats as nothing to open.
QWidget* GamesListScreen::createGameScreen(const QString& gameId, const QString& entrySurface)
{
    if (gameId == QLatin1String("pattern_memory")) return new PatternMemoryGameScreen(entrySurface);
    if (gameId == QLatin1String("focus_tap")) return new FocusTapGameScreen(entrySurface);
    if (gameId == QLatin1String("quick_math")) return new QuickMathGameScreen(entrySurface);
    if (gameId == QLatin1String("ping_pong")) return new PingPongGameScreen(entrySurface);
    if (gameId == QLatin1String("reaction_tap")) return new ReactionTapGameScreen(entrySurface);
    if (gameId == QLatin1String("odd_one_out")) return new OddOneOutGameScreen(entrySurface);
    if (gameId == QLatin1String("color_match")) return new ColorMatchGameScreen(entrySurface);
    if (gameId == QLatin1String("target_tap")) return new TargetTapGameScreen(entrySurface);
    return nullptr;
}

GamesListScreen::GamesListScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("gamesListScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The scaffold starts without a title; retranslate() sets it once all rows exist.
    m_scaffold = new PageScaffold(QString(), this);
    column->addWidget(m_scaffold);
    auto* content = new QWidget();
    auto* list = new QVBoxLayout(content);
    list->setContentsMargins(0, 0, 0, 0);
    list->setSpacing(Space::lg);
    m_card = new GlobalGameProgressCard(content);
    list->addWidget(m_card);
    auto* card = new AppCard(content, 14, 16);
    card->useSubtleSurface();
    card->column()->setSpacing(Space::steps(1.5));
    // Row order follows GameLevels::gameIds(). Each row is named "game_<id>" so it can be found by
    // object name, and m_rows keeps the id paired with the row for retranslate() and row().
    for (const QString& gameId : GameLevels::gameIds()) {
        auto* row = new ListRow(QString(), QString(), ListRow::Trailing::Chevron, card);
        row->setObjectName(QStringLiteral("game_") + gameId);
        m_rows << qMakePair(gameId, row);
        card->column()->addWidget(row);
        // gameId is captured by value, so each row opens its own game even though the loop
        // variable changes.
        connect(row, &ListRow::clicked, this, [this, gameId]() {
            Haptics::emitTapHaptic();
            if (QWidget* screen = createGameScreen(gameId, kEntrySurface)) Navigator::pushPage(this, screen);
        });
    }
    list->addWidget(card);
    list->addStretch(1);
    m_scaffold->setBody(PageScaffold::scrollBody(content, QMargins(Space::lg, Space::lg, Space::lg, Space::xl), 760));
    // Runs after the loop so every row in m_rows gets its texts before the page is first shown.
    retranslate();
    AppI18n::languageCode().listen(this, [this]() { retranslate(); });
}

void GamesListScreen::retranslate()
{
    m_scaffold->setTitle(AppI18n::t(QStringLiteral("discover_section_games")));
    for (const auto& [gameId, row] : m_rows) {
        row->setTitle(AppI18n::t(GameLevels::gameTitleKey(gameId)));
        row->setSubtitle(AppI18n::t(subtitleKey(gameId)));
    }
}

// Linear search through m_rows in list order; returns nullptr when no row has that id.
ListRow* GamesListScreen::row(const QString& gameId) const
{
    for (const auto& [id, row] : m_rows)
        if (id == gameId) return row;
    return nullptr;
}

} // namespace ostrel
