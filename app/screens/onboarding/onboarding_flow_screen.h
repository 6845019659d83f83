#pragma once

#include "core/async.h"
#include "core/clock.h"
#include "screens/onboarding/onboarding_components.h"
#include "services/ostrel_api.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <functional>

class QToolButton;
class QVBoxLayout;

namespace ostrel {
class AppLabel;
class AppSwitch;
class ChoiceChip;
class CircularProgress;
class FilledButton;
class ListRow;
class NotificationHourPicker;

// What the onboarding flow knows; the pages only mirror it.
struct OnboardingFlowState {
    int pageIndex = 0;
    QString languageCode;
    QString ageBand = QStringLiteral("adult");
    QString profession = QStringLiteral("other");
    QString shiftType = QStringLiteral("day");
    int workStartHour = 9;
    int workEndHour = 18;
    int timezoneOffsetMinutes = 0;
    QString appDisplayMode = QStringLiteral("tile");
    bool isDarkMode = true;
    QString themePreset;
    bool spaceNebulaEnabled = true;
    QList<InstalledAppRow> previewApps;
    bool completing = false;
    bool finalRedirectScheduled = false;
    // Why the last completion failed; shown on the final page until a later one succeeds.
    QString completionFailure;
};

// The first-run flow: intro, style and theme, nudge profile, desktop set-up and the final page. It keeps
// its place across restarts, and on the final page it sends the answers and, five seconds later, stores
// the completion and replaces its route with the home screen. A completion that fails says so on the
// final page and tries again five seconds later.
class OnboardingFlow : public QWidget {
    Q_OBJECT
public:
    explicit OnboardingFlow(QWidget* parent = nullptr);
    ~OnboardingFlow() override;

    const OnboardingFlowState& state() const { return m_state; }

    // Navigation; each move stores the new page.
    void next();
    void prev();
    // Started once at creation.
    QCoro::Task<> restoreOnboardingProgress();
    QCoro::Task<> loadAppStylePreviewApps();
    // Arms the completion once per visit of the final page.
    void scheduleFinalAutoRedirectIfNeeded();
    // Stores the completion and opens the home screen; a second call while one runs does nothing.
    // A failure passes on to the caller.
    QCoro::Task<> completeOnboarding();
    bool finalPreparationStarted() const { return m_finalPreparation.has_value(); }

    // Style and theme page.
    QCoro::Task<> setAppDisplayMode(QString mode);
    QCoro::Task<> setDarkMode(bool dark);
    QCoro::Task<> setThemePreset(QString id);
    QCoro::Task<> setSpaceNebulaEnabled(bool enabled);

    // Nudge profile page.
    void pickAgeBand(const QString& id);
    void pickProfession(const QString& id);
    void pickShift(const QString& id);
    void pickWorkStart(int hour);
    void pickWorkEnd(int hour);
    Onboarding::NudgeProfileAnswers normalizedNudgeProfile() const;
    // Normalises, moves on at once, then stores both key families and sends the profile.
    QCoro::Task<> saveNudgeProfileAndNext();

    // Desktop set-up page.
    QCoro::Task<> showPermissionsInfo();

    // Parts of the view, for tests and screenshots.
    OnboardingPageView* pageView() const { return m_pages; }
    QWidget* stepRow() const { return m_stepRow; }
    QToolButton* backButton() const { return m_back; }
    QString stepText() const;
    FilledButton* continueButton(int page) const;
    QList<OnboardingUsageTile*> usageTiles() const { return m_tiles; }
    OnboardingLogo* logo() const { return m_logo; }
    AppDisplayModeSelector* displayModeSelector() const { return m_modeSelector; }
    ListRow* themeModeRow() const { return m_themeModeRow; }
    ListRow* nebulaRow() const { return m_nebulaRow; }
    QList<ChoiceChip*> presetChips() const { return m_presetChips; }
    AppLabel* themeLine() const { return m_themeLine; }
    NudgeChoicePill* pill(const QString& group, const QString& id) const;
    NudgeHeroCard* heroCard() const { return m_hero; }
    NotificationHourPicker* workStartPicker() const { return m_startPicker; }
    NotificationHourPicker* workEndPicker() const { return m_endPicker; }
    QString timezoneLine() const;
    QToolButton* permissionsInfoButton() const { return m_info; }
    AppLabel* finalStatus() const { return m_finalStatus; }
    QWidget* finalBadge() const { return m_finalBadge; }

signals:
    void restored();
    void previewAppsLoaded();
    void nudgeProfileStored();
    void completionFailed(const QString& error);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildIntroPage();
    QWidget* buildStylePage();
    QWidget* buildNudgeProfilePage();
    QWidget* buildPermissionsPage();
    QWidget* buildFinalPage();
    QWidget* buildThemeCard(QWidget* parent);
    void finishPage(QVBoxLayout* column, QWidget* list, const QString& label, const QString& icon, const char* name,
        const std::function<void()>& onTap);
    QWidget* pillGroup(const QString& group, const QList<Onboarding::Option>& options, QWidget* parent);

    void render();
    void renderIcons();
    void renderStyle();
    void renderThemeChips();
    void renderNudgeProfile();
    void renderFinal();
    void goTo(int index, bool animate);
    void persistOnboardingProgress();
    void onLifecycleChanged();
    void armFinalRedirect();
    Async::Completer<bool> finalPreparation();

    QCoro::Task<> prepareFinalExperience();
    QCoro::Task<> completeFromTimer();
    QCoro::Task<> persistNudgeProfile(Onboarding::NudgeProfileAnswers answers);
    static bool shown(const QPointer<OnboardingFlow>& flow);

    OstrelApi m_api;
    OnboardingFlowState m_state;
    OneShotTimer m_finalRedirectTimer;
    std::optional<Async::Completer<bool>> m_finalPreparation;
    bool m_disposed = false;

    OnboardingPageView* m_pages;
    QWidget* m_stepRow;
    QToolButton* m_back;
    AppLabel* m_step;
    QList<FilledButton*> m_continue;

    OnboardingLogo* m_logo = nullptr;
    QList<OnboardingUsageTile*> m_tiles;

    AppLabel* m_languageNote = nullptr;
    AppDisplayModeSelector* m_modeSelector = nullptr;
    AppLabel* m_themeLine = nullptr;
    ListRow* m_themeModeRow = nullptr;
    QWidget* m_chipBox = nullptr;
    QList<ChoiceChip*> m_presetChips;
    bool m_chipsDark = false;
    ListRow* m_nebulaRow = nullptr;

    NudgeHeroCard* m_hero = nullptr;
    QList<QPair<QString, QList<NudgeChoicePill*>>> m_pillGroups;
    NotificationHourPicker* m_startPicker = nullptr;
    NotificationHourPicker* m_endPicker = nullptr;
    AppLabel* m_timezone = nullptr;

    QToolButton* m_info = nullptr;
    AppLabel* m_finalStatus = nullptr;
    // "Ready" while the last step runs; hidden while it has failed and waits to try again.
    QWidget* m_finalBadge = nullptr;
    QWidget* m_finalTitle = nullptr;
};

} // namespace ostrel
