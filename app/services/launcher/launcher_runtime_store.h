#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "core/value_notifier.h"
#include "services/platform/system_records.h"

#include <QByteArray>
#include <QCoro/QCoroTask>
#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>

namespace ostrel {

// What the screens know about the installed applications and the person's choices about them, as one
// immutable value. Qt's containers are shared on copy, so a snapshot and its copies are cheap and no
// reader can change what another reader sees.
struct LauncherRuntimeSnapshot {
    bool initialized = false;
    QList<InstalledAppRow> installedApps;
    QSet<QString> favouriteIds;
    QSet<QString> hiddenAppIds;
    QStringList recentAppIds; // most recent first, as the callers wrote them
    QSet<QString> timerBypassAppIds;
    QMap<QString, qint64> timerDefaults; // minutes per application id
    QMap<QString, qint64> timerPromptNextAt; // epoch ms per application id
    QMap<QString, QList<qint64>> timerHistory;
    QList<QJsonObject> connectedAccessRules;
    QJsonObject connectedAccessGlobal;
    bool connectedAccessManaged = false;
    QString appDisplayMode = QStringLiteral("tile"); // "tile", "grayscale" or "text"
    qint64 iconRevision = 0;

    // Any subset of the fields; the others are kept.
    struct Changes {
        std::optional<bool> initialized{};
        std::optional<QList<InstalledAppRow>> installedApps{};
        std::optional<QSet<QString>> favouriteIds{};
        std::optional<QSet<QString>> hiddenAppIds{};
        std::optional<QStringList> recentAppIds{};
        std::optional<QSet<QString>> timerBypassAppIds{};
        std::optional<QMap<QString, qint64>> timerDefaults{};
        std::optional<QMap<QString, qint64>> timerPromptNextAt{};
        std::optional<QMap<QString, QList<qint64>>> timerHistory{};
        std::optional<QList<QJsonObject>> connectedAccessRules{};
        std::optional<QJsonObject> connectedAccessGlobal{};
        std::optional<bool> connectedAccessManaged{};
        std::optional<QString> appDisplayMode{};
        std::optional<qint64> iconRevision{};
    };
    LauncherRuntimeSnapshot copyWith(const Changes& changes) const;
};

// Holds the current snapshot. Unlike ValueNotifier, every publish notifies: listeners rebuild on each
// update even when the new value equals the old one.
class LauncherRuntimeNotifier : public NotifierBase {
public:
    using NotifierBase::NotifierBase;
    const LauncherRuntimeSnapshot& value() const { return m_value; }
    void setValue(LauncherRuntimeSnapshot value)
    {
        m_value = std::move(value);
        emit changed();
    }

private:
    LauncherRuntimeSnapshot m_value;
};

// The process-wide, listenable launcher state. It reads the preference store once (hydration) and then
// changes only in memory: whoever writes one of the mirrored preferences calls the matching update so
// that open screens see the change at once. It never writes a preference.
class LauncherRuntimeStore {
public:
    static LauncherRuntimeStore& instance();

    // Hydrates from the preference store; concurrent callers share one run, a finished run is forgotten.
    QCoro::Task<> initialize();
    // At once when already hydrated, else runs or joins initialize().
    QCoro::Task<> ensureReady();
    const LauncherRuntimeSnapshot& snapshot() const { return m_notifier.value(); }
    NotifierBase& listenable() { return m_notifier; }
    // The platform never reports a dirty application list here; kept for the screens' resume jobs.
    QCoro::Task<> refreshInstalledAppsIfDirty();

    // Updates: each publishes a new snapshot; none writes a preference.
    void updateAppState(const QStringList& favouriteIds, const QStringList& hiddenIds);
    void updateInstalledApps(const QJsonArray& apps);
    void updateInstalledApps(const QList<InstalledAppRow>& apps);
    void updateRecentAppIds(const QStringList& ids);
    void updateTimerBypassAppIds(const QStringList& ids);
    void updateTimerDefaults(const QMap<QString, qint64>& defaults);
    void updateTimerPromptNextAt(const QMap<QString, qint64>& nextAt);
    void updateTimerHistory(const QMap<QString, QList<qint64>>& history);
    void updateConnectedAccess(const QJsonObject& global, bool managed, const QList<QJsonObject>& rules);
    void updateAppDisplayMode(const QString& mode);

    // Installed rows that are not hidden, each a copy with "hidden" false and "is_favourite".
    QList<InstalledAppRow> visibleAppsSnapshot() const;

    // Icon bytes of a row, or absent; may start a background load whose arrival raises iconRevision.
    std::optional<QByteArray> iconBytesForApp(const QJsonObject& row);
    QCoro::Task<> loadIconForPackage(QString package);

    // Lenient readers of the stored values (each unreadable value reads as empty).
    static QList<InstalledAppRow> readInstalledAppsCache(const std::optional<QString>& text);
    static QString normalizeAppDisplayMode(const std::optional<QString>& mode);
    static QMap<QString, qint64> decodeIntMap(const std::optional<QString>& text);
    static QMap<QString, QList<qint64>> decodeHistoryMap(const std::optional<QString>& text);
    static QJsonObject decodeJsonMap(const std::optional<QString>& text);
    static QList<QJsonObject> decodeJsonList(const std::optional<QString>& text);
    static QSet<QString> cleanStringSet(const QStringList& values);

    // Tests: a fresh store (initial snapshot, empty icon cache).
    static void resetForTests();

private:
    LauncherRuntimeStore() = default;

    QCoro::Task<> hydrateFromPrefs();
    static QCoro::Task<> hydrateInto(LauncherRuntimeStore* store);
    void setSnapshot(LauncherRuntimeSnapshot next);
    void scheduleIconRevisionPublish();

    LauncherRuntimeNotifier m_notifier;
    Async::SingleFlight<void> m_hydration;
    // No value: no icon could be had for the key; it is not asked for again.
    QHash<QString, std::optional<QByteArray>> m_iconCache;
    QSet<QString> m_iconLoading;
    OneShotTimer m_iconRevisionTimer;
    mutable std::optional<QList<InstalledAppRow>> m_visibleApps;
};

} // namespace ostrel
