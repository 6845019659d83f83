#pragma once

#include "core/clock.h"
#include "services/features/ostrel_notification_personalization_profile.h"
#include "services/features/ostrel_notification_preferences.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QWidget>

class QGraphicsOpacityEffect;
class QPushButton;

namespace ostrel {
class AppCard;
class AppLabel;
class BusyButton;
class ChoiceChip;
class CircularProgress;
class NotificationHourPicker;
class SavingIndicator;

// What an open preferences sheet shows; read once when it opens.
struct NotificationPreferencesSheetState {
    OstrelNotificationPreferences preferences;
    OstrelNotificationPersonalizationProfile profile;
    bool notificationsAllowed = true;
    bool saving = false;
    // Counts saves, so that only the last of overlapping saves ends the indicator.
    int saveCounter = 0;

    // A category chip toggled: selecting adds the category, deselecting removes it (any number may go).
    static QStringList toggledCategories(const QStringList& enabled, const QString& category, bool selected);
};

// The nudge preferences sheet: notification permission, tone, personalization summary, connected-access
// alerts, quiet hours and nudge types. No save button: each change is stored, sent and followed by a
// fresh schedule.
class NotificationPreferencesSheet : public QWidget {
    Q_OBJECT
public:
    explicit NotificationPreferencesSheet(NotificationPreferencesSheetState state, QWidget* parent = nullptr);

    const NotificationPreferencesSheetState& state() const { return m_state; }

    // A change as a tap makes it: shown at once, then saved.
    void apply(const OstrelNotificationPreferences& preferences);
    // Saves the current preferences and refreshes the schedule; the last save to finish ends the indicator.
    QCoro::Task<> persistPreferences(QString trigger = QStringLiteral("preferences_autosave"));
    QCoro::Task<> grantPermission();
    QCoro::Task<> openPersonalization();

    // Parts, for tests and screenshots.
    ChoiceChip* chip(const QString& group, const QString& value) const;
    QWidget* permissionCard() const;
    BusyButton* grantButton() const { return m_grant; }
    QPushButton* openButton() const { return m_open; }
    AppLabel* profileSummary() const { return m_summary; }
    AppLabel* autoHelp() const { return m_autoHelp; }
    QWidget* toneChips() const { return m_toneChips; }
    SavingIndicator* savingIndicator() const { return m_indicator; }
    NotificationHourPicker* quietStartPicker() const { return m_quietStart; }
    NotificationHourPicker* quietEndPicker() const { return m_quietEnd; }

    // A titled card for each section; the subtitle line only when one is given.
    static AppCard* sectionCard(const QString& title, const QString& subtitle, QWidget* child, QWidget* parent);

private:
    void render();
    QWidget* chipRow(const QString& group, const QList<QPair<QString, QString>>& values, bool filter);

    NotificationPreferencesSheetState m_state;
    AppCard* m_permission;
    BusyButton* m_grant;
    SavingIndicator* m_indicator;
    QWidget* m_toneChips;
    AppLabel* m_autoHelp;
    AppLabel* m_summary;
    QPushButton* m_open;
    NotificationHourPicker* m_quietStart;
    NotificationHourPicker* m_quietEnd;
    QList<ChoiceChip*> m_chips;
};

// A small progress ring that cross-fades in and out over 180 ms while a save runs.
class SavingIndicator : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kFadeMs = 180;
    explicit SavingIndicator(QWidget* parent = nullptr);
    void setActive(bool active);
    bool isActive() const { return m_active; }
    qreal opacity() const { return m_opacity; }
    QSize sizeHint() const override;

private:
    void step();
    bool m_active = false;
    qreal m_opacity = 0;
    qreal m_fadeFrom = 0;
    qint64 m_fadeStartMs = 0;
    QGraphicsOpacityEffect* m_effect;
    CircularProgress* m_ring;
    // Frames of the fade on the app clock; armed only while fading.
    OneShotTimer m_frames;
};

// Opens the sheet over `context` once the preferences, the profile and the permission are read;
// completes when it closes (at once when `context` is gone by then).
QCoro::Task<> showNotificationPreferencesSheet(QWidget* context);

} // namespace ostrel
