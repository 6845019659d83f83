#pragma once

#include "services/platform/system_records.h"

#include <QByteArray>
#include <QColor>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace ostrel {

class PreferenceStore;

// The tools hub without its widgets: the tool catalogue, the person's choices as stored, the ranking of
// suggestions, the classifiers that recognise installed applications, and the page's package and icon
// caches. Everything here is plain data and functions over a preference store already opened.
namespace ToolsHub {

namespace ToolId {
inline const QString ostrelTimer = QStringLiteral("ostrel_timer");
inline const QString calendar = QStringLiteral("calendar");
inline const QString maps = QStringLiteral("maps");
inline const QString notes = QStringLiteral("notes");
inline const QString music = QStringLiteral("music");
inline const QString pay = QStringLiteral("pay");
inline const QString calculator = QStringLiteral("calculator");
inline const QString clock = QStringLiteral("clock");
inline const QString camera = QStringLiteral("camera");
inline const QString customPrefix = QStringLiteral("custom:");
} // namespace ToolId

namespace ToolKind {
inline const QString essential = QStringLiteral("essential");
inline const QString builtIn = QStringLiteral("built_in");
inline const QString custom = QStringLiteral("custom");
} // namespace ToolKind

constexpr int kMaxEssentials = 8;
constexpr int kMaxCustomTools = 6;
constexpr int kMaxNotes = 25;
constexpr int kMinNoteLength = 3;
constexpr int kMaxRecentOpens = 40;
constexpr qint64 kSixHoursMs = 21'600'000;
constexpr qint64 kDayMs = 86'400'000;
constexpr qint64 kWeekMs = 604'800'000;

// One tool of the catalogue.
struct FocusToolItem {
    QString toolId;
    QString label;
    QString toolKind;
    QString icon; // a kit icon name
    int order = 0;
    std::optional<QString> badgeLetter; // custom tools only
    std::optional<QString> packageName; // the chosen or pinned application
    bool available = true; // may be suggested
    int baseScore = 0;
    QStringList timeBuckets;
    int weekdayBonus = 0;
    int weekendBonus = 0;
    bool operator==(const FocusToolItem&) const = default;
};

// An installed application pinned as a tool of its own.
struct CustomTool {
    QString packageName;
    QString appName;
    bool operator==(const CustomTool&) const = default;
};

struct HubNote {
    QString text;
    bool pinned = false;
    bool operator==(const HubNote&) const = default;
};

// The person's choices as the preference store holds them.
struct LoadedState {
    std::optional<QString> paymentAppPackage;
    std::optional<QString> paymentAppName;
    std::optional<QString> calendarAppPackage;
    std::optional<QString> calendarAppName;
    std::optional<QString> musicAppPackage;
    std::optional<QString> musicAppName;
    QList<CustomTool> customTools;
    QList<HubNote> notes;
};

// ---- Catalogue and stored choices --------------------------------------------------------------------

// The nine built-in tools, then one item per custom tool (orders 30 and up).
QList<FocusToolItem> buildFocusToolItems(const std::optional<QString>& calendarPackage,
    const QList<CustomTool>& customTools, const std::optional<QString>& musicPackage,
    const std::optional<QString>& paymentPackage);
FocusToolItem customToolItemFromModel(const CustomTool& tool, int order);
QString customToolBadgeLetter(const QString& appName);
QString customToolItemId(const QString& package);
// The key's translation, or `fallback` when no table has a text for the key.
QString toolLabelOrFallback(const QString& key, const QString& fallback);

// The essentials row: known ids only, each once, at most 8, the defaults when nothing is left, and
// "pay" first while a payment application is chosen.
QStringList sanitizeEssentialsOrder(const QStringList& stored, const QList<FocusToolItem>& items);
QStringList prioritizePayEssential(const QStringList& ids, bool payAvailable);
// The cleaned stored row; written back when it was absent or cleaning changed it.
QStringList loadEssentialsOrder(PreferenceStore& store, const QList<FocusToolItem>& items);
void saveEssentialsOrder(PreferenceStore& store, const QStringList& ids);

// An installed row's package ("package_name", else "id") and display name ("display_name", else "alias").
QString rowPackage(const InstalledAppRow& row);
QString rowDisplayName(const InstalledAppRow& row);

// The stored choices. While validating, applications that are not installed are left out (their
// preferences stay, so they come back once installed again).
LoadedState loadStateFromPrefs(
    const PreferenceStore& store, const QList<InstalledAppRow>& rows, bool validateInstalledApps = true);
// Writes the custom list and drops the keys that could bring a removed tool back: the seeded list and
// the single custom application of earlier versions (a kept one is in the list already).
void persistCustomTools(PreferenceStore& store, const QList<CustomTool>& tools);
void persistNotes(PreferenceStore& store, const QList<HubNote>& notes);

// ---- Suggestions --------------------------------------------------------------------------------------

struct FocusToolUsageEvent {
    QString id;
    qint64 atMs = 0;
    bool operator==(const FocusToolUsageEvent&) const = default;
};

struct FocusToolSignals {
    qint64 nowMs = 0;
    QList<FocusToolUsageEvent> recentOpens; // oldest first
    QMap<QString, QString> feedback; // tool id → "like" or "dislike"
};

struct ScoredFocusTool {
    FocusToolItem item;
    int score = 0;
    QString reasonKey;
    qint64 lastOpenAtMs = 0;
    bool disliked = false;
};

struct FocusToolCard {
    FocusToolItem item;
    QString reasonKey;
    QString matchKey;
    bool operator==(const FocusToolCard&) const = default;
};

struct FocusToolSections {
    QList<FocusToolCard> rightNow; // empty or 2 to 3 cards
    QList<FocusToolItem> essentials;
    QList<FocusToolItem> moreTools;
    bool operator==(const FocusToolSections&) const = default;
};

// "morning" (5–10), "afternoon" (11–16), "evening" (17–21) or "night".
QString focusToolTimeBucket(const QDateTime& local);
// Opens of `id` at or after now minus the window (later ones count too).
int recentFocusToolHits(const QList<FocusToolUsageEvent>& events, const QString& id, qint64 nowMs, qint64 windowMs);
// Opens of the last 7 days on a local weekday (1 Monday … 7 Sunday), or in a time bucket.
int recentFocusToolHitsForWeekday(
    const QList<FocusToolUsageEvent>& events, const QString& id, int weekday, qint64 nowMs);
int recentFocusToolHitsForBucket(
    const QList<FocusToolUsageEvent>& events, const QString& id, const QString& bucket, qint64 nowMs);
qint64 lastFocusToolOpenAtMs(const QList<FocusToolUsageEvent>& events, const QString& id);
ScoredFocusTool scoreFocusToolItem(const FocusToolItem& item, const FocusToolSignals& hubSignals);
// Reads no storage: essentials in the row's order, up to three "Right now" cards, the rest by order.
FocusToolSections buildFocusToolSections(
    const QStringList& essentialsOrder, const QList<FocusToolItem>& items, const FocusToolSignals& hubSignals);

// The recorded opens of the last 7 days; anything unreadable reads as none at all.
QList<FocusToolUsageEvent> decodeRecentFocusToolEvents(const std::optional<QString>& text, qint64 nowMs);
QList<FocusToolUsageEvent> loadRecentFocusToolEvents(const PreferenceStore& store, qint64 nowMs);
// Appends an open and keeps the newest 40 of the last 7 days.
void recordFocusToolOpen(PreferenceStore& store, const QString& toolId, qint64 nowMs);

// Today's reactions; on another day (or none stored) the date moves to today and the reactions go.
QMap<QString, QString> loadSuggestionFeedback(PreferenceStore& store, const QString& todayKey);
void persistSuggestionFeedback(PreferenceStore& store, const QMap<QString, QString>& feedback, const QString& todayKey);
// Today's local date, "yyyy-MM-dd".
QString todayLocalDateKey();

// ---- Installed applications ---------------------------------------------------------------------------

bool isCameraApp(const InstalledAppRow& row);
bool isClockApp(const InstalledAppRow& row);
bool isCalculatorApp(const InstalledAppRow& row);
bool isCalendarApp(const InstalledAppRow& row);
bool isPaymentApp(const InstalledAppRow& row);
bool isMusicApp(const InstalledAppRow& row);
bool isMapsApp(const InstalledAppRow& row);
// Applications that a built-in tool recognises; never offered as custom tools.
bool isReservedBuiltInFocusToolApp(const InstalledAppRow& row);
// The picker's second line: "platform_subtitle", else "package_name", else "id".
QString appPickerSubtitle(const InstalledAppRow& row);
// The picker's search: the query (trimmed, lower-cased) in "display_name" + " " + "package_name".
bool appPickerMatches(const InstalledAppRow& row, const QString& query);
// The picker's rows: those the filter accepts by name (or all rows, unsorted, when none does), without
// the reserved applications when asked.
QList<InstalledAppRow> appPickerCandidates(const QList<InstalledAppRow>& rows,
    const std::function<bool(const InstalledAppRow&)>& filter, bool excludeReservedBuiltIns);

// A hash that stays the same between runs: 0x1FFFFFFF, then h = (31 h + c) mod 2^31 per UTF-16 unit.
qint64 stableHash(const QString& text);
QColor customToolBadgeBackground(const QString& package);
// Black at 82 % on light backgrounds (relative luminance above 0.6), else white at 92 %.
QColor customToolBadgeForeground(const QColor& background);

// The package that stands for a tool (for its icon) and the icon bytes of a package, answered from the
// page's caches: installed rows are scanned and Base64 icons decoded at most once per page.
class AppCache {
public:
    const QList<InstalledAppRow>& rows() const { return m_rows; }
    void setRows(const QList<InstalledAppRow>& rows) { m_rows = rows; }
    void clearIcons() { m_icons.clear(); }
    void clearPackages() { m_packages.clear(); }

    std::optional<QString> resolvePackage(const FocusToolItem& item);
    std::optional<QByteArray> iconBytes(const std::optional<QString>& package);
    int decodedIconCount() const { return m_decoded; }

private:
    QList<InstalledAppRow> m_rows;
    QHash<QString, std::optional<QString>> m_packages;
    QHash<QString, std::optional<QByteArray>> m_icons;
    int m_decoded = 0;
};

// ---- Page helpers --------------------------------------------------------------------------------------

// Columns of a tools grid: 4 from `fourColumnWidth` logical pixels on, else 3.
int gridColumns(qreal width, qreal fourColumnWidth);

enum class TileTier { Tight, Compact, Normal };
struct TileMetrics {
    int badgeSide;
    qreal labelSize;
    int badgeLetterSize;
    int iconSize;
};
// Tight below 84 high or 72 wide; compact below 80 wide or 88 high; otherwise normal.
TileTier tileTier(qreal width, qreal height);
TileMetrics tileMetrics(TileTier tier);

// "tile" and "grayscale" stand; any other stored mode means "text".
QString displayModeFromPref(const std::optional<QString>& stored);

// The notes as the sheet lists them: pinned first, otherwise in working order.
QList<int> notesDisplayOrder(const QList<HubNote>& notes);

// The swipe-back gesture over the whole page: a drag to the right of more than 22 logical pixels that is
// more horizontal than vertical by 1.15 leaves the page, once per gesture; a pointer that comes up within
// 14 pixels of where it went down is a tap.
class SwipeBackTracker {
public:
    static constexpr qreal kMinDx = 22;
    static constexpr qreal kDominance = 1.15;
    static constexpr qreal kTapSlop = 14;

    static bool isSwipeBack(QPointF delta);

    // `swipe`: whether this press may start the swipe (not on a control that keeps its own drags).
    void press(int pointer, QPointF position, bool swipe = true);
    // True when this move should leave the page (at most once per gesture).
    bool move(int pointer, QPointF position);
    // True when the release is a tap.
    bool release(int pointer);
    void cancel() { reset(); }
    bool handled() const { return m_handled; }

private:
    void reset();
    bool m_handled = false;
    std::optional<int> m_swipePointer;
    std::optional<QPointF> m_swipeStart;
    std::optional<int> m_tapPointer;
    std::optional<QPointF> m_tapStart;
    bool m_tapMoved = false;
};

} // namespace ToolsHub

} // namespace ostrel
