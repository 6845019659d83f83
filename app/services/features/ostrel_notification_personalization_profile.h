#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QJsonObject>
#include <QPair>
#include <QString>
#include <QStringList>

namespace ostrel {

class PreferenceStore;

// Who the person is for the timing and tone of nudges. The offset is never read from storage or the
// backend: every way of getting a profile sets it to the device's current offset.
struct OstrelNotificationPersonalizationProfile {
    QString ageBand = QStringLiteral("adult");
    QString profession = QStringLiteral("other");
    QString shiftType = QStringLiteral("day");
    int workStartHour = 9;
    int workEndHour = 18;
    int timezoneOffsetMinutes = 0;

    static const QStringList& allowedAgeBands();
    static const QStringList& allowedProfessions();
    static const QStringList& allowedShiftTypes();
    // The device's offset from UTC now, in whole minutes, clamped to -1440..1440.
    static int deviceTimezoneOffsetMinutes();
    // The working hours a shift has when none are set: night 21-6, hybrid 10-19, late_office 11-21, else 9-18.
    static QPair<int, int> shiftDefaultWindow(const QString& shiftType);

    static OstrelNotificationPersonalizationProfile defaults();
    // Each field from its key, else the onboarding key, else the default; never fails.
    static OstrelNotificationPersonalizationProfile fromPrefs(const PreferenceStore& store);
    // The stored profile with the backend's copy merged in field by field. While a profile saved here
    // has not reached the backend, it sends that one instead of merging. Never fails: any failure gives
    // the stored profile and leaves the store as it was.
    static QCoro::Task<OstrelNotificationPersonalizationProfile> load();

    // The backend form, with the device's offset at the moment of the call.
    QJsonObject toJson() const;
    // Stores the fields as they are and, with `syncRemote`, sends them; a failed send is ignored.
    QCoro::Task<> save(bool syncRemote = true) const;

    // The instant shown on the profile's wall clock (its calendar fields read as that clock).
    QDateTime localNow(qint64 epochMs) const;
    // The window tests read the hour and weekday of the time given (from localNow or device local time).
    QPair<int, int> effectiveWorkWindow(const QDateTime& time) const;
    bool isWithinWorkWindow(const QDateTime& time) const;
    bool isLikelySleepWindow(const QDateTime& time) const;

    bool operator==(const OstrelNotificationPersonalizationProfile&) const = default;
};

} // namespace ostrel
