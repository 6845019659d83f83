#pragma once

#include "services/features/stats_bundle.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <optional>

namespace ostrel {

enum class StatsRange { Daily, Weekly };

// What the statistics screen shows, computed from a bundle and the screen's choices without painting.
namespace StatsViewData {

// ---- Frame

// "Last synced: …" for a time in epoch ms (none or not positive: never) at `nowMs`.
QString formatLastSynced(std::optional<qint64> syncedMs, qint64 nowMs);
// A report line: its translation key (with arguments) when one is given, else its plain text.
QString resolveStatsLine(
    const QJsonObject& report, const QString& textKey, const QString& keyKey, const QString& argsKey);
// The four input counters of a value (all 0 when it is not a map).
QJsonObject normalizeStatsInputSummary(const QJsonValue& value);
bool hasStatsInputActivity(const QJsonObject& summary);

// The rows shown, the figures of each card and the lines, for one bundle.
struct Content {
    bool hasWeeklyData = false;
    StatsRange rangeInEffect = StatsRange::Daily;
    VisibleFocusUsageRollup dailyRollup;
    VisibleFocusUsageRollup weeklyRollup;
    QList<QJsonObject> rows; // of the rollup in effect
    qint64 visibleTotal = 0;
    QList<QJsonObject> weekEntries;
    qint64 lifeFallbackMinutes = 0;
    std::optional<qint64> lifeDeviceMinutes;
    qint64 sleepMinutes = 480;
    QJsonObject inputSummary;
    qint64 notificationCount = 0;
    QJsonArray notificationApps;
    QString notificationLine;
    qint64 weekGoalMinutes = 0;
    QString reflectionTitle;
    QString reflectionLine;
    QString motivationLine;
    QString lastSyncedLine;
};
Content buildContent(const StatsBundle& bundle, StatsRange range, StatsDeviceScope scope, qint64 nowMs);

// ---- Life card

struct Slice {
    QString name;
    qint64 minutes = 0;
    bool otherApps = false;
    QList<QJsonObject> remainingApps;
};

// The card's figures: device total T, period P, sleep Z, device D and life L (minutes).
struct LifeFigures {
    QList<Slice> slices;
    qint64 total = 0;
    qint64 period = 1440;
    qint64 sleep = 0;
    qint64 device = 0;
    qint64 life = 0;
};
// Period and sleep follow `range` (the toggle itself); the rows and device minutes the range in effect.
LifeFigures lifeFigures(std::optional<qint64> deviceMinutes, qint64 sleepMinutes, const QList<QJsonObject>& rows,
    qint64 fallbackMinutes, StatsRange range);
// The bar's weights life : sleep : device, a value of 0 counting as 1.
QList<qint64> lifeBarWeights(const LifeFigures& figures);
// The centre of the pie: the highlighted slice, or the total when none (or a stale index) is highlighted.
QPair<QString, QString> pieCentre(const LifeFigures& figures, std::optional<int> highlighted);

// ---- Week card

// One entry per day of this week, Monday first.
QList<QJsonObject> weeklyDaysBundle(const QJsonObject& weekly, const QJsonArray& deviceDays,
    const std::optional<QJsonObject>& daily, std::optional<qint64> deviceDailyMinutes,
    std::optional<qint64> firstLaunchMs, qint64 dailyFocusTotal, qint64 nowMs, const QString& languageCode);
constexpr int kDayChipWidth = 82;
constexpr int kDayChipGap = 8;
// Whether n chips share one row at `width` (unknown: no).
bool weekChipsFitOneRow(int count, std::optional<int> width);
struct DayChip {
    int dayIndex = 0;
    QString label;
    QString minutesText;
    qreal progress = 0; // 0..1
    bool tracked = true;
    bool future = false;
    bool tappable() const { return tracked && !future; }
};
DayChip dayChip(const QJsonObject& entry, qint64 goalMinutes, qint64 nowMs);
// The selected chip's index among `count` entries.
int selectedChipIndex(int selectedDayIndex, int count);

// ---- Keyboard, mouse and notifications

qint64 safeInt(const QJsonValue& value);
QString formatCompactCount(qint64 count);
QString formatMouseDistance(qint64 pixels);
// The translation, or the built-in English text when the table lacks one (the key back, or a key-like text).
QString statsInputText(const QString& key);
QString statsInputTf(const QString& key, const QList<QPair<QString, QString>>& values);
// The first three rows with key presses, clicks or travel.
QList<QJsonObject> inputActivityRows(const QList<QJsonObject>& rows);
QString inputActivityRowText(const QJsonObject& row);
// The figure on the notifications card: at most 999.
qint64 notificationCardValue(qint64 count);

// ---- Linked devices and scope

QList<QJsonObject> linkedDeviceItems(const std::optional<QJsonObject>& snapshot);
QString linkedDeviceId(const QJsonObject& device);
std::optional<QJsonObject> firstOtherLinkedDevice(const QList<QJsonObject>& items);
QString linkedDevicePlatform(const QJsonObject& device);
QString labelForLinkedDevicePlatform(const QString& platform);
QString iconForLinkedDevicePlatform(const QString& platform);
QString deviceScopeCycleIcon(
    StatsDeviceScope scope, const std::optional<QString>& selectedDeviceId, const QList<QJsonObject>& items);
QString deviceScopeCycleTooltip(StatsDeviceScope scope, const QList<QJsonObject>& items);

enum class PairingStatus { Approved, Stopped, Waiting };
PairingStatus pairingStatus(const QJsonObject& reply);

// ---- Coach marks

// Where the device-connect coach mark draws its frame and card, in the body's coordinates.
struct CoachMarkGeometry {
    QRectF highlight;
    qreal cardLeft = 0;
    qreal cardTop = 0;
    qreal cardWidth = 0;
    bool cardAbove = false;
};
// None when the target has no size.
std::optional<CoachMarkGeometry> deviceConnectCoachMark(const QRectF& target, const QSizeF& stack, qreal bottomInset);
QString deviceConnectTutorialTitle(const QString& languageCode);

} // namespace StatsViewData

} // namespace ostrel
