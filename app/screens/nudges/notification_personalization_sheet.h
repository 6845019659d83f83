#pragma once

#include "services/features/ostrel_notification_personalization_profile.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

namespace ostrel {
class AppLabel;
class ChoiceChip;
class NotificationHourPicker;

// What an open personalization sheet edits. It outlives the sheet: closing hands the draft back.
struct PersonalizationDraft {
    OstrelNotificationPersonalizationProfile profile;
    QString personaTone;
    QStringList personaOptions;

    // The persona the sheet starts with: the stored one when it is among the options, else the first.
    static QString initialPersona(const QStringList& options, const std::optional<QString>& stored);
    // A shift pick also moves the working hours to that shift's default window.
    static OstrelNotificationPersonalizationProfile withShift(
        OstrelNotificationPersonalizationProfile profile, const QString& shiftType);
};

// The sheet that edits who the person is for nudges (age band, profession, shift and its hours) and the
// persona tone. Every pick is stored at once; nothing here refreshes the schedule.
class NotificationPersonalizationSheet : public QWidget {
    Q_OBJECT
public:
    explicit NotificationPersonalizationSheet(std::shared_ptr<PersonalizationDraft> draft, QWidget* parent = nullptr);

    const PersonalizationDraft& draft() const { return *m_draft; }

    // The picks, as a tap makes them.
    void pickAgeBand(const QString& ageBand);
    void pickProfession(const QString& profession);
    void pickShift(const QString& shiftType);
    void pickPersona(const QString& persona);
    void pickWorkStart(int hour);
    void pickWorkEnd(int hour);

    // Stores the draft (and sends it), the persona tone, and queues the display-preference sync.
    QCoro::Task<> persistDraft();

    ChoiceChip* chip(const QString& group, const QString& value) const;
    NotificationHourPicker* workStartPicker() const { return m_start; }
    NotificationHourPicker* workEndPicker() const { return m_end; }
    QString timezoneLine() const;

private:
    void render();
    void changed();
    QWidget* chipGroup(const QString& group, const QStringList& values,
        const std::function<QString(const QString&)>& label, const std::function<void(const QString&)>& pick);

    std::shared_ptr<PersonalizationDraft> m_draft;
    QList<QPair<QString, QList<ChoiceChip*>>> m_groups;
    NotificationHourPicker* m_start;
    NotificationHourPicker* m_end;
    AppLabel* m_timezone;
};

// Opens the sheet over `context`; completes with the draft as it stands when the sheet closes, or
// nothing when `context` is gone before it opens.
QCoro::Task<std::optional<OstrelNotificationPersonalizationProfile>> showNotificationPersonalizationSheet(
    QWidget* context, OstrelNotificationPersonalizationProfile profile, std::optional<QString> initialPersonaTone);

} // namespace ostrel
