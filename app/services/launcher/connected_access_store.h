#pragma once

#include <QCoro/QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

namespace ostrel {

// The child side of connected access: the only writer of a managed device's policy. It turns a policy
// reply into the preferences and lists the rest of the program already obeys, pushes the blocked set to
// the platform, and answers what the person may change locally. Nothing is kept in memory: every
// answer is read from the preference store when asked.
class ConnectedAccessStore {
public:
    ConnectedAccessStore() = delete;

    // Stores a managed reply whole (or releases the device when the reply is not managed). The payload
    // is decoded completely before anything is written: a field of the wrong kind fails with AppError
    // and changes nothing.
    static QCoro::Task<> applyManagedPolicy(QJsonObject payload);
    static QCoro::Task<> clearManagedPolicy();
    static QCoro::Task<bool> isManagedChild();
    static QCoro::Task<QJsonObject> buildRuntimePayload();
    static QCoro::Task<bool> shouldSyncRuntime();
    static QCoro::Task<> markRuntimeSynced();
    static QCoro::Task<bool> allowLocalOverrides();
    static QCoro::Task<bool> showExitButton();

    // The blocked set lives only in the platform controller's memory; after a restart a managed device
    // pushes what its stored policy blocks, so a restart does not lift the blocks until the next sync.
    // Reads the hydrated launcher runtime store.
    static QCoro::Task<> restoreBlockedAppIds();

    // What a policy derives from its rules, shared by the apply and the restore.
    static QList<QJsonObject> sortedRules(QList<QJsonObject> rules);
    static QStringList hiddenAppIds(const QList<QJsonObject>& rules);
    static QStringList timerBypassAppIds(const QList<QJsonObject>& rules);
    static QStringList blockedAppIds(const QList<QJsonObject>& rules, const QJsonObject& global);
    static QMap<QString, qint64> defaultTimers(const QList<QJsonObject>& sortedRules);

private:
    static QCoro::Task<QJsonObject> readJsonMap();
};

} // namespace ostrel
