/*
 * Keeps game progress in the preference store and keeps it in step with the backend by whole
 * snapshots compared by their updated_at_ms stamp. Per game it holds the high score, wins,
 * unlocked level and a fail streak per level; across games, total stars, total points and the
 * badge ids as sorted JSON text. After a round, recordGameProgress and resolveGameLevelMotion
 * write the store, and the latter also pushes a snapshot. The load functions first await a shared,
 * spaced-out refresh that pulls a newer remote snapshot or pushes a newer local one, then read the
 * store. Product-event helpers and an ordered JSON writer sit beside them.
 */
#include "screens/games/game_levels.h"

#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "core/saturating.h"
#include "l10n/app_i18n.h"
#include "services/ostrel_api.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>

namespace ostrel {

namespace GameLevels {

namespace {

// The two values of "level_motion" in resolveGameLevelMotion's result; when the level stays, that
// entry is an invalid QVariant.
const QString kPromoted = QStringLiteral("promoted");
const QString kDemoted = QStringLiteral("demoted");

// Shared by every refresh caller: the flight joins concurrent callers into one runRefresh, and
// lastRefreshMs, set when a run ends, gates when the next may start.
struct RefreshState {
    Async::SingleFlight<void> flight;
    qint64 lastRefreshMs = 0;
};

RefreshState& refreshState()
{
    // A function-local static: built on first use, one for the process.
    static RefreshState state;
    return state;
}

qint64 storedInt(const PreferenceStore& store, const QString& key)
{
    // A key that was never written reads 0.
    return store.getInt(key).value_or(0);
}

int storedUnlockedLevel(const PreferenceStore& store, const QString& gameId)
{
    // A stored level outside 0..kMaxLevel is pulled back into it, so a hand-edited -1 reads 0.
    return clampGameLevel(storedInt(store, Prefs::gameUnlockedLevelKey(gameId)));
}

// Takes the list by value so the caller's order is left as it was.
QStringList sortedCopy(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// The badge ids of a list as stored or received: their text forms, each once, in order. The list's sender
// sets its size, so duplicates go in one pass (removeDuplicates keeps a set beside the list).
QStringList badgeIdsOf(const QJsonArray& values)
{
    QStringList ids;
    for (const QJsonValue& value : values) {
        QString id = JsonRead::textForm(value);
        if (!id.isEmpty()) ids << std::move(id);
    }
    ids.removeDuplicates();
    return ids;
}

QString badgesJson(const QStringList& ids)
{
    // Sorted so the same set of badges writes the same text whatever order they were awarded in.
    return JsonRead::compact(QJsonArray::fromStringList(sortedCopy(ids)));
}

// A number from the wire: absent or null reads 0, a real is truncated; anything else cannot be applied.
qint64 snapshotInteger(const QJsonObject& object, const QString& key, const QString& where)
{
    const QJsonValue value = object.value(key);
    if (value.isUndefined() || value.isNull()) return 0;
    if (!value.isDouble())
        throw SnapshotFormatError(("game progress snapshot: " + where + key + " is not a number").toStdString());
    const double number = value.toDouble();
    // The 9.2e18 bound stays under the qint64 limit (about 9.22e18), so the cast below cannot
    // overflow; NaN and infinities are refused too. A real is cut toward zero: 3.9 gives 3, -3.9
    // gives -3. `where` prefixes the key in the message, as in "quick_math.wins".
    if (!std::isfinite(number) || std::abs(number) >= 9.2e18)
        throw SnapshotFormatError(("game progress snapshot: " + where + key + " is out of range").toStdString());
    return static_cast<qint64>(number);
}

// The stamp of progress recorded here. It never goes behind the stamp of the progress it replaces: a
// snapshot taken on a clock ahead of ours would otherwise still count as newer, and the next refresh would
// put it back over the game just recorded.
qint64 nextLocalStamp(const PreferenceStore& store, qint64 now)
{
    // Saturating keeps a stamp at its limit from wrapping. Example: stored stamp 5000 and clock
    // 4000 give 5001; stored 1000 and clock 4000 give 4000.
    return std::max(now, Saturating::add(store.value(Prefs::gameProgressUpdatedAtMs), 1));
}

// A failed send is logged and swallowed, so the caller that awaits it still returns its result.
QCoro::Task<> pushSnapshot(QJsonObject snapshot)
{
    try {
        const OstrelApi api;
        co_await api.syncGameProgress(snapshot);
    } catch (...) {
        AppLog::debug(QStringLiteral("Game progress not sent: ") + AppLog::errorText(std::current_exception()));
    }
}

// The newer stamp wins: remote newer overwrites the local store, local newer is pushed, equal
// stamps do nothing. The `local > 0` test keeps a store that was never stamped from being pushed,
// even against a negative remote stamp.
QCoro::Task<> runRefresh()
{
    try {
        PreferenceStore* store = co_await AppPreferences::instance();
        const qint64 local = store->value(Prefs::gameProgressUpdatedAtMs);
        const OstrelApi api;
        const QJsonObject remote = co_await api.fetchGameProgress();
        const qint64 remoteStamp = snapshotInteger(remote, QStringLiteral("updated_at_ms"), {});
        if (local < remoteStamp) {
            store = co_await AppPreferences::instance();
            applyRemoteGameProgressSnapshot(remote, *store);
        } else if (remoteStamp < local && local > 0) {
            store = co_await AppPreferences::instance();
            const QJsonObject snapshot = buildLocalGameProgressSnapshot(*store);
            // A failed send, like a malformed remote snapshot or a failed fetch, ends in the catch
            // below and is only logged.
            co_await api.syncGameProgress(snapshot);
        }
    } catch (...) {
        AppLog::debug(QStringLiteral("Game progress refresh failed: ") + AppLog::errorText(std::current_exception()));
    }
    // Stamped after a failure as well, so a failing backend is tried again only after the spacing.
    refreshState().lastRefreshMs = Clock::instance().nowMs();
}

} // namespace

const QStringList& gameIds()
{
    // Snapshots are built and applied by walking this list, so only these games are sent or taken
    // from the backend.
    static const QStringList ids{QStringLiteral("pattern_memory"), QStringLiteral("focus_tap"),
        QStringLiteral("quick_math"), QStringLiteral("ping_pong"), QStringLiteral("reaction_tap"),
        QStringLiteral("odd_one_out"), QStringLiteral("color_match"), QStringLiteral("target_tap")};
    return ids;
}

QString gameTitleKey(const QString& gameId)
{
    static const QHash<QString, QString> keys{{"pattern_memory", "game_pattern_title"},
        {"focus_tap", "game_focus_title"}, {"quick_math", "game_math_title"}, {"ping_pong", "game_ping_pong_title"},
        {"reaction_tap", "game_reaction_title"}, {"odd_one_out", "game_odd_title"},
        {"color_match", "game_color_match_title"}, {"target_tap", "game_target_tap_title"}};
    // An unknown id gives an empty key.
    return keys.value(gameId);
}

int clampGameLevel(qint64 level)
{
    // Example: -2 gives 0 and 99 gives kMaxLevel.
    return static_cast<int>(std::clamp<qint64>(level, 0, kMaxLevel));
}

QString levelNameKey(int level)
{
    static const char* const keys[kLevelCount] = {"game_level_noob", "game_level_beginner", "game_level_rookie",
        "game_level_skilled", "game_level_pro", "game_level_elite", "game_level_champion", "game_level_olympic"};
    // The level is clamped before it indexes the table.
    return QString::fromLatin1(keys[clampGameLevel(level)]);
}

QString gameLevelLabel(int level)
{
    const int clamped = clampGameLevel(level);
    // Shown one-based: level 0 gives "L1 " followed by the translated name of the first level.
    return QStringLiteral("L%1 ").arg(clamped + 1) + AppI18n::t(levelNameKey(clamped));
}

const QList<QPair<QString, QString>>& gameBadgeLabels()
{
    // Built once, on the first call: the five general badges, then each game's three badges in
    // gameIds order, each paired with the key "game_badge_<id>".
    static const QList<QPair<QString, QString>> labels = []() {
        QList<QPair<QString, QString>> out;
        for (const char* general : {"first_win", "five_wins", "star_collector", "point_hunter", "olympic_ready"}) {
            const QString id = QString::fromLatin1(general);
            out.append({id, QStringLiteral("game_badge_") + id});
        }
        for (const QString& gameId : gameIds())
            for (const QString& id : gameBadgeIds(gameId)) out.append({id, QStringLiteral("game_badge_") + id});
        return out;
    }();
    return labels;
}

QStringList gameBadgeIds(const QString& gameId)
{
    // The order matters: recordGameProgress awards own[0], own[1] and own[2] by position. Example:
    // "quick_math" gives quick_math_first_win, quick_math_three_wins and quick_math_level_four.
    return {gameId + QStringLiteral("_first_win"), gameId + QStringLiteral("_three_wins"),
        gameId + QStringLiteral("_level_four")};
}

QString badgeLabel(const QString& badgeId)
{
    // A linear search; an id not in the table is translated as it stands.
    for (const auto& [id, key] : gameBadgeLabels())
        if (id == badgeId) return AppI18n::t(key);
    return AppI18n::t(badgeId);
}

bool badgeBelongsToGame(const QString& badgeId, const QString& gameId)
{
    // The underscore keeps a general badge such as "first_win" out of every game.
    return badgeId.startsWith(gameId + QLatin1Char('_'));
}

QStringList badgeLabelsForAll(const QStringList& badgeIds)
{
    QStringList labels;
    for (const QString& id : badgeIds) labels << badgeLabel(id);
    // Sorted by the translated label, not by id.
    return sortedCopy(labels);
}

QStringList badgeLabelsForGame(const QStringList& badgeIds, const QString& gameId)
{
    QStringList own;
    for (const QString& id : badgeIds)
        if (badgeBelongsToGame(id, gameId)) own << id;
    return badgeLabelsForAll(own);
}

QStringList readStoredBadges(const PreferenceStore& store)
{
    const QString text = store.value(Prefs::gameBadgesJson).trimmed();
    // Blank stored text means no badges yet.
    if (text.isEmpty()) return {};
    const std::optional<QJsonArray> array = JsonRead::parseArray(text);
    if (!array) {
        AppLog::debug(QStringLiteral("Stored game badges unreadable; read as none"));
        // Read as none rather than failing, so a round can still be recorded; recordGameProgress
        // then writes the list afresh.
        return {};
    }
    return badgeIdsOf(*array);
}

QJsonObject buildLocalGameProgressSnapshot(const PreferenceStore& store)
{
    const QStringList badges = sortedCopy(readStoredBadges(store));
    QJsonObject games;
    for (const QString& gameId : gameIds()) {
        const int unlocked = storedUnlockedLevel(store, gameId);
        // active_level is sent equal to the unlocked level.
        games.insert(gameId,
            QJsonObject{{QStringLiteral("high_score"), storedInt(store, Prefs::gameHighScoreKey(gameId))},
                {QStringLiteral("wins"), storedInt(store, Prefs::gameWinCountKey(gameId))},
                {QStringLiteral("max_unlocked_level"), unlocked}, {QStringLiteral("active_level"), unlocked}});
    }
    return QJsonObject{{QStringLiteral("updated_at_ms"), store.value(Prefs::gameProgressUpdatedAtMs)},
        {QStringLiteral("total_stars"), store.value(Prefs::gameTotalStars)},
        {QStringLiteral("total_points"), store.value(Prefs::gameTotalPoints)},
        {QStringLiteral("badges"), QJsonArray::fromStringList(badges)}, {QStringLiteral("games"), games}};
}

void applyRemoteGameProgressSnapshot(const QJsonObject& snapshot, PreferenceStore& store)
{
    // Everything is read and checked before the first write.
    const qint64 stars = snapshotInteger(snapshot, QStringLiteral("total_stars"), {});
    const qint64 points = snapshotInteger(snapshot, QStringLiteral("total_points"), {});
    const qint64 stamp = snapshotInteger(snapshot, QStringLiteral("updated_at_ms"), {});
    // Absent or null badges read as an empty list, so such a snapshot clears the stored badges.
    const QJsonValue badgesValue = snapshot.value(QStringLiteral("badges"));
    if (!badgesValue.isUndefined() && !badgesValue.isNull() && !badgesValue.isArray())
        throw SnapshotFormatError("game progress snapshot: badges is not a list");
    const QStringList badges = badgeIdsOf(badgesValue.toArray());
    const QJsonValue gamesValue = snapshot.value(QStringLiteral("games"));
    if (!gamesValue.isUndefined() && !gamesValue.isNull() && !gamesValue.isObject())
        throw SnapshotFormatError("game progress snapshot: games is not an object");
    struct GameValues {
        QString id;
        qint64 highScore;
        qint64 wins;
        int unlocked;
    };
    QList<GameValues> games;
    const QJsonObject gamesObject = gamesValue.toObject();
    for (const QString& gameId : gameIds()) {
        const QJsonValue member = gamesObject.value(gameId);
        // A game that is missing, or is not an object, keeps its local values.
        if (!member.isObject()) continue;
        const QJsonObject game = member.toObject();
        const QString where = gameId + QLatin1Char('.');
        games.append({gameId, snapshotInteger(game, QStringLiteral("high_score"), where),
            snapshotInteger(game, QStringLiteral("wins"), where),
            clampGameLevel(snapshotInteger(game, QStringLiteral("max_unlocked_level"), where))});
    }

    store.set(Prefs::gameTotalStars, stars);
    store.set(Prefs::gameTotalPoints, points);
    store.set(Prefs::gameBadgesJson, badgesJson(badges));
    for (const GameValues& game : games) {
        store.setInt(Prefs::gameHighScoreKey(game.id), game.highScore);
        store.setInt(Prefs::gameWinCountKey(game.id), game.wins);
        store.setInt(Prefs::gameUnlockedLevelKey(game.id), game.unlocked);
    }
    // Last: until it is written the local copy still counts as older, so a partial copy is repaired.
    store.set(Prefs::gameProgressUpdatedAtMs, stamp);
}

// Writes the round's totals and badges but not the unlocked level, which resolveGameLevelMotion
// handles. Example: a win at level 2 with score 40 and 2 stored wins gives stars_earned 3,
// points_earned 40 and wins 3, and awards the first-win and three-wins badges if they are not yet
// held. Both badge lists in the result hold only this game's labels.
QCoro::Task<QVariantMap> recordGameProgress(QString gameId, int level, qint64 score, bool success)
{
    PreferenceStore* store = co_await AppPreferences::instance();
    const qint64 now = nextLocalStamp(*store, Clock::instance().nowMs());
    const qint64 highScore = storedInt(*store, Prefs::gameHighScoreKey(gameId));
    const qint64 wins = storedInt(*store, Prefs::gameWinCountKey(gameId));
    const qint64 totalStars = store->value(Prefs::gameTotalStars);
    const qint64 totalPoints = store->value(Prefs::gameTotalPoints);
    QStringList badges = readStoredBadges(*store);

    const qint64 starsEarned = success ? clampGameLevel(level) + 1 : 0;
    const qint64 pointsEarned = success ? score : 0;
    // A damaged or hand-edited store can hold a count at its limit: it stays there rather than wrapping to a
    // negative figure that the backend would refuse on every later refresh.
    const qint64 winsAfter = Saturating::add(wins, success ? 1 : 0);
    const qint64 totalStarsAfter = Saturating::add(totalStars, starsEarned);
    const qint64 totalPointsAfter = Saturating::add(totalPoints, pointsEarned);
    QStringList newBadges;
    const QStringList own = gameBadgeIds(gameId);
    const auto award = [&badges, &newBadges](const QString& id) {
        if (badges.contains(id)) return;
        badges << id;
        newBadges << id;
    };
    // The award lambda skips ids already held, so each badge appears in newBadges only on the
    // round that earns it.
    if (success) award(own[0]);
    // Also on a failure once three wins exist: a missing three-wins badge comes back with the next game.
    if (winsAfter >= 3) award(own[1]);
    // Level index 3 is the one shown as L4.
    if (success && level >= 3) award(own[2]);

    // The score counts toward the high score even on a failed round.
    const qint64 highScoreAfter = std::max(highScore, score);
    store->setInt(Prefs::gameHighScoreKey(gameId), highScoreAfter);
    store->setInt(Prefs::gameWinCountKey(gameId), winsAfter);
    store->set(Prefs::gameTotalStars, totalStarsAfter);
    store->set(Prefs::gameTotalPoints, totalPointsAfter);
    store->set(Prefs::gameProgressUpdatedAtMs, now);
    store->set(Prefs::gameBadgesJson, badgesJson(badges));

    co_return QVariantMap{{QStringLiteral("high_score"), highScoreAfter}, {QStringLiteral("wins"), winsAfter},
        {QStringLiteral("total_stars"), totalStarsAfter}, {QStringLiteral("total_points"), totalPointsAfter},
        {QStringLiteral("badges"), badgeLabelsForGame(badges, gameId)},
        {QStringLiteral("new_badges"), badgeLabelsForGame(newBadges, gameId)},
        {QStringLiteral("stars_earned"), starsEarned}, {QStringLiteral("points_earned"), pointsEarned}};
}

// A win resets this level's fail streak and promotes when played at or above the unlocked level
// while that is below kMaxLevel: unlocked 2, win at 2 gives active 3 and unlocked 3; a win at 1
// moves nothing. The second failure in a row at a level of 1 or more demotes: a fail streak of 1
// at level 3 with unlocked 5 gives active 2 and unlocked 2. At level 0 the streak only grows.
QCoro::Task<QVariantMap> resolveGameLevelMotion(QString gameId, int level, bool success)
{
    PreferenceStore* store = co_await AppPreferences::instance();
    const QString unlockedKey = Prefs::gameUnlockedLevelKey(gameId);
    const QString streakKey = Prefs::gameFailStreakKey(gameId, level);
    int unlocked = storedUnlockedLevel(*store, gameId);
    int activeLevel = level;
    QVariant motion;
    if (success) {
        store->setInt(streakKey, 0);
        if (level >= unlocked && unlocked <= kMaxLevel - 1) {
            activeLevel = clampGameLevel(level + 1);
            unlocked = activeLevel;
            store->setInt(unlockedKey, unlocked);
            motion = kPromoted;
        }
    } else {
        const qint64 streak = Saturating::add(storedInt(*store, streakKey), 1);
        if (level >= 1 && streak >= 2) {
            store->setInt(streakKey, 0);
            activeLevel = level - 1;
            unlocked = std::min(unlocked, level - 1);
            store->setInt(unlockedKey, unlocked);
            motion = kDemoted;
        } else {
            store->setInt(streakKey, streak);
        }
    }
    // The stamp advances even when no level moved, so this state counts as newer than the
    // backend's.
    const qint64 now = nextLocalStamp(*store, Clock::instance().nowMs());
    store->set(Prefs::gameProgressUpdatedAtMs, now);

    QJsonObject snapshot = buildLocalGameProgressSnapshot(*store);
    snapshot.insert(QStringLiteral("updated_at_ms"), now);
    // A failed push leaves the local result unchanged; a later refresh pushes it again while the
    // local stamp is the newer.
    co_await pushSnapshot(snapshot);

    // The label is filled only when the level moved, and names the new active level.
    co_return QVariantMap{{QStringLiteral("max_unlocked_level"), unlocked},
        {QStringLiteral("active_level"), activeLevel}, {QStringLiteral("level_motion"), motion},
        {QStringLiteral("level_motion_label"), motion.isValid() ? QVariant(gameLevelLabel(activeLevel)) : QVariant()}};
}

QCoro::Task<> refreshGameProgressFromBackend()
{
    RefreshState& state = refreshState();
    // A caller arriving while a run is in flight joins it whatever the spacing; otherwise a run is
    // skipped when the last one ended less than kRefreshSpacingMs ago.
    if (!state.flight.inFlight()) {
        if (Clock::instance().nowMs() - state.lastRefreshMs < kRefreshSpacingMs) co_return;
    }
    co_await state.flight.run(runRefresh);
}

QCoro::Task<int> loadUnlockedGameLevel(QString gameId)
{
    // After a skipped or failed refresh this reads the local value.
    co_await refreshGameProgressFromBackend();
    PreferenceStore* store = co_await AppPreferences::instance();
    co_return storedUnlockedLevel(*store, gameId);
}

QCoro::Task<QVariantMap> loadGameProgress(QString gameId)
{
    // Badges here are this game's labels only, sorted by label.
    co_await refreshGameProgressFromBackend();
    PreferenceStore* store = co_await AppPreferences::instance();
    co_return QVariantMap{{QStringLiteral("high_score"), storedInt(*store, Prefs::gameHighScoreKey(gameId))},
        {QStringLiteral("wins"), storedInt(*store, Prefs::gameWinCountKey(gameId))},
        {QStringLiteral("total_stars"), store->value(Prefs::gameTotalStars)},
        {QStringLiteral("total_points"), store->value(Prefs::gameTotalPoints)},
        {QStringLiteral("badges"), badgeLabelsForGame(readStoredBadges(*store), gameId)}};
}

QCoro::Task<QVariantMap> loadGlobalGameProgress()
{
    co_await refreshGameProgressFromBackend();
    PreferenceStore* store = co_await AppPreferences::instance();
    // Badges here cover every game plus the general ones.
    co_return QVariantMap{{QStringLiteral("total_stars"), store->value(Prefs::gameTotalStars)},
        {QStringLiteral("total_points"), store->value(Prefs::gameTotalPoints)},
        {QStringLiteral("badges"), badgeLabelsForAll(readStoredBadges(*store))}};
}

void trackGameOpened(const OstrelApi& api, const QString& gameId, const QString& entrySurface)
{
    // Not awaited: the event is sent detached and the caller goes on.
    Async::runDetached(api.trackProductEvent(
        QStringLiteral("game_opened"), entrySurface, QVariantMap{{QStringLiteral("game_id"), gameId}}));
}

QVariantMap completedEventProperties(
    const QString& gameId, const QString& entrySurface, int level, const QString& reason, const QVariantMap& counters)
{
    // The counters go in first, so the fixed keys below replace any counter of the same name.
    QVariantMap properties = counters;
    properties.insert(QStringLiteral("game_id"), gameId);
    properties.insert(QStringLiteral("entry_surface"), entrySurface);
    // Sent one-based, with level_name as the untranslated key.
    properties.insert(QStringLiteral("level"), clampGameLevel(level) + 1);
    properties.insert(QStringLiteral("level_name"), levelNameKey(level));
    properties.insert(QStringLiteral("reason"), reason);
    return properties;
}

void trackGameCompleted(const OstrelApi& api, const QString& gameId, const QString& entrySurface, int level,
    const QString& reason, bool success, const QVariantMap& counters)
{
    const QString name = success ? QStringLiteral("game_completed_success") : QStringLiteral("game_completed_fail");
    Async::runDetached(api.trackProductEvent(
        name, entrySurface, completedEventProperties(gameId, entrySurface, level, reason, counters)));
}

// Writes the members in the given order, which a QJsonObject would sort by key; duplicates are
// written as given and an empty list gives "{}". Example: [("b", 1), ("a", "x")] gives
// {"b":1,"a":"x"}.
QString orderedJsonText(const QList<QPair<QString, QJsonValue>>& members)
{
    QString text = QStringLiteral("{");
    for (qsizetype i = 0; i < members.size(); ++i) {
        if (i > 0) text += QLatin1Char(',');
        // A one-element array writes the key and the value with the writer's own escaping.
        const QString key
            = QString::fromUtf8(QJsonDocument(QJsonArray{members[i].first}).toJson(QJsonDocument::Compact));
        const QString value
            = QString::fromUtf8(QJsonDocument(QJsonArray{members[i].second}).toJson(QJsonDocument::Compact));
        // The writer's output is a one-element array such as ["b"]; dropping the first and last
        // characters leaves the JSON text of the element alone.
        text += key.mid(1, key.size() - 2) + QLatin1Char(':') + value.mid(1, value.size() - 2);
    }
    return text + QLatin1Char('}');
}

bool refreshInFlight()
{
    return refreshState().flight.inFlight();
}

void resetForTests()
{
    // Only the spacing is reset; a run already in flight is left to finish.
    refreshState().lastRefreshMs = 0;
}

} // namespace GameLevels

} // namespace ostrel
