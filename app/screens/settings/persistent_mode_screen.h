#pragma once

#include "services/launcher/open_first_available.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <functional>
#include <optional>

class QStackedWidget;
class QVBoxLayout;

namespace ostrel {
class AppLabel;
class BottomSheet;
class ListRow;
class PageScaffold;
class PreferenceStore;

// What Settings asks of the platform and the backend; the defaults go through the facade, tests
// record or script instead.
struct SettingsActions {
    std::function<QCoro::Task<bool>(bool enabled)> setLaunchOnStartupEnabled;
    std::function<bool()> launchOnStartupAvailable;
    std::function<QCoro::Task<QString>()> getUsageTrackingMode;
    std::function<QCoro::Task<>(QString mode)> setUsageTrackingMode;
    UrlOpener openUrl;
    // The notification-preferences sheet; completes when it closes.
    std::function<QCoro::Task<>(QWidget* screen)> showNotificationPreferencesSheet;
    // The churn log's "open_persistent_mode" step, 700 ms after the first frame.
    std::function<QCoro::Task<>()> recordSettingsOpened;

    static SettingsActions& current();
    static SettingsActions defaults();
};

// What the screen shows; the widgets only mirror it.
struct SettingsState {
    bool loading = true;
    bool darkMode = true;
    QString themePreset = QStringLiteral("space_trial");
    bool nebula = true;
    qint64 dailyGoalMinutes = 180;
    QString languageCode;
    bool notificationPreferencesOpening = false;
    bool startWithWindows = true;
    // Where the platform cannot start programs at sign-in the switch shows off and cannot be changed.
    bool startWithWindowsAvailable = true;
    QString trackingMode = QStringLiteral("active_input");
};

// The Settings screen: personalization (language, theme, notification preferences, daily goal, start
// with Windows, Windows tracking) and the advanced entries (rate, feedback, privacy).
class PersistentModeScreen : public QWidget {
    Q_OBJECT
public:
    explicit PersistentModeScreen(QWidget* parent = nullptr);
    ~PersistentModeScreen() override;

    const SettingsState& state() const { return m_state; }

    // The view data, computable without painting.
    static QList<QPair<QString, QString>> orderedLanguageEntries();
    static QString languageSortLabel(const QString& code, const QString& name);
    static QStringList themeSpecsForMode(bool dark);
    static QString windowsUsageTrackingModeLabel(const QString& mode);
    static QString themeSubtitle(bool dark, const QString& preset, bool nebula);
    static QString languageName(const QString& code);
    // The language picker's subtitle, or empty when it would only repeat the heading.
    static QString languagePickerSubtitle(const QString& heading, const QString& subtitle);
    // Nebula switch: hidden for "sunny_day"; its subtitle key and whether it may change.
    static bool nebulaSwitchShown(const QString& preset);
    static QString nebulaSubtitleKey(bool dark, const QString& preset);
    static qint64 clampGoalMinutes(qint64 stored);
    // The goal stored for a picked number of hours: rounded half away from zero, times 60.
    static qint64 goalMinutesForPicked(double hours);

    // Rows by role, for tests and screenshots.
    ListRow* row(const QString& name) const;
    QWidget* skeleton() const { return m_skeleton; }
    QWidget* content() const { return m_content; }

    QCoro::Task<> refresh();
    QCoro::Task<> refreshLocalSettings();
    QCoro::Task<> refreshNativeState();

    // The actions behind the rows, each also reachable by a tap.
    QCoro::Task<> pickLanguage();
    QCoro::Task<> openThemeSettings();
    QCoro::Task<> openNotificationPreferences();
    QCoro::Task<> pickDailyGoal();
    QCoro::Task<> setWindowsLaunchOnStartupEnabled(bool on);
    QCoro::Task<> openWindowsUsageTrackingModeSheet();
    QCoro::Task<> showRateOnStorePopup();
    QCoro::Task<> showSuggestionsTicketPopup();
    QCoro::Task<> openPrivacySheet();

    QCoro::Task<> setDarkMode(bool dark);
    QCoro::Task<> setThemePreset(QString id);
    static void forgetPresetReplacedBySwitch(PreferenceStore& store);
    QCoro::Task<> setSpaceNebulaEnabled(bool on);

signals:
    void refreshed();

private:
    void buildContent();
    void render();
    void onLifecycleChanged();
    QWidget* section(const QString& key, const QList<ListRow*>& rows, QVBoxLayout* column);
    void fillThemeSheet(BottomSheet* sheet, QWidget* body);

    PageScaffold* m_scaffold;
    QStackedWidget* m_stack;
    QWidget* m_skeleton;
    QWidget* m_content = nullptr;
    QList<QPair<QString, AppLabel*>> m_headings;
    QList<QPair<QString, ListRow*>> m_rows;
    SettingsState m_state;
};

// The loading placeholder: four sections of 2, 4, 3 and 4 rows of pulsing blocks.
class SettingsScreenSkeleton : public QWidget {
    Q_OBJECT
public:
    explicit SettingsScreenSkeleton(QWidget* parent = nullptr);
    static QWidget* settingsSkeletonSection(int lines = 2);
};

} // namespace ostrel
