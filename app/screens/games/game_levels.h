#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>
#include <stdexcept>

namespace ostrel {

class OstrelApi;
class PreferenceStore;

// The progress model that every focus game shares, without widgets: eight levels per game (0..7 in
// storage and code, L1..L8 on screen), high scores, wins, stars, points and badges, promotion after a
// win at the highest unlocked level and demotion after two failures in a row at one level, and the
// exchange of all of it with the backend as one snapshot. Everything lives in the preference store;
// the only memory is the backend refresh's in-flight run and the time of the last one.
namespace GameLevels {

constexpr int kLevelCount = 8;
constexpr int kMaxLevel = kLevelCount - 1;
constexpr qint64 kRefreshSpacingMs = 30'000;

// The game ids in their fixed order (every loop over games, the snapshot's "games").
const QStringList& gameIds();
// "game_pattern_title", ...; empty for an unknown id.
QString gameTitleKey(const QString& gameId);

int clampGameLevel(qint64 level);
// "game_level_noob" .. "game_level_olympic" (the level clamped).
QString levelNameKey(int level);
// "L" + (level + 1) + " " + the translated level name, e.g. "L2 Beginner".
QString gameLevelLabel(int level);

// Badge id to label key: the five general badges, then each game's first win, three wins, level four.
const QList<QPair<QString, QString>>& gameBadgeLabels();
// The three per-game badge ids of a game: first win, three wins, level four.
QStringList gameBadgeIds(const QString& gameId);
// The translated label; an id without an entry shows as itself (translated, so as itself).
QString badgeLabel(const QString& badgeId);
bool badgeBelongsToGame(const QString& badgeId, const QString& gameId);
// Labels, sorted by code units after translation.
QStringList badgeLabelsForAll(const QStringList& badgeIds);
QStringList badgeLabelsForGame(const QStringList& badgeIds, const QString& gameId);

// The stored badge ids in stored order, without duplicates or empty ids. Text that is not a JSON array
// reads as no badges, so that one damaged value does not stop every later game from being recorded;
// the next record writes a sound list.
QStringList readStoredBadges(const PreferenceStore& store);

// A remote snapshot that cannot be applied: a value of the wrong type. Nothing has been written.
class SnapshotFormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// All local progress as one snapshot ("updated_at_ms", "total_stars", "total_points", "badges" sorted,
// "games" with each game's "high_score", "wins", "max_unlocked_level" and "active_level").
QJsonObject buildLocalGameProgressSnapshot(const PreferenceStore& store);
// Overwrites local progress with a received snapshot. The whole snapshot is checked first (numbers
// may be real and are truncated; absent values read 0), and the stamp is written last: a snapshot
// with a value of the wrong type throws SnapshotFormatError before anything is written, and an
// interrupted write leaves the old stamp, so the next refresh applies the snapshot again.
void applyRemoteGameProgressSnapshot(const QJsonObject& snapshot, PreferenceStore& store);

// Records one finished game and returns the reward map: "high_score", "wins", "total_stars",
// "total_points", "badges" and "new_badges" (this game's badge labels, sorted), "stars_earned",
// "points_earned".
QCoro::Task<QVariantMap> recordGameProgress(QString gameId, int level, qint64 score, bool success);
// Promotes or demotes, stamps the progress and pushes the snapshot (its failures dropped); returns the
// motion map: "max_unlocked_level", "active_level", "level_motion" ("promoted", "demoted" or null) and
// "level_motion_label" (null without a motion).
QCoro::Task<QVariantMap> resolveGameLevelMotion(QString gameId, int level, bool success);

// Brings local and backend progress in step; the newer "updated_at_ms" wins whole. One run at a time
// (callers arriving meanwhile wait for it), at most one every 30 s; never fails.
QCoro::Task<> refreshGameProgressFromBackend();
// Each waits for the refresh first.
QCoro::Task<int> loadUnlockedGameLevel(QString gameId);
// "high_score", "wins", "total_stars", "total_points", "badges" (the game's labels).
QCoro::Task<QVariantMap> loadGameProgress(QString gameId);
// "total_stars", "total_points", "badges" (all labels).
QCoro::Task<QVariantMap> loadGlobalGameProgress();

// Product events, sent without waiting; the surface is the screen's entry surface.
void trackGameOpened(const OstrelApi& api, const QString& gameId, const QString& entrySurface);
// "game_completed_success" or "_fail" with "game_id", "entry_surface", "level" (1..8), "level_name",
// "reason" and the game's own counters.
void trackGameCompleted(const OstrelApi& api, const QString& gameId, const QString& entrySurface, int level,
    const QString& reason, bool success, const QVariantMap& counters);
// The event's properties, for tests.
QVariantMap completedEventProperties(
    const QString& gameId, const QString& entrySurface, int level, const QString& reason, const QVariantMap& counters);

// JSON text with its members in the given order (the game-session summaries are written that way).
QString orderedJsonText(const QList<QPair<QString, QJsonValue>>& members);

// Whether a refresh is running (tests wait for it before their backend goes away).
bool refreshInFlight();
// Forgets the refresh's process-wide state.
void resetForTests();

} // namespace GameLevels

} // namespace ostrel
