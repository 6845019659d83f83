#pragma once

#include "screens/home/home_screen_state.h"

#include <QCoro/QCoroTask>
#include <QPointer>
#include <QWidget>
#include <memory>

class QScrollArea;
class QToolButton;

namespace ostrel {

class AppLabel;
class HomeCardGrid;
class HomeFocusCard;
class HomeLoadingSlot;
class HomeMiniCard;
class HomePullToRefresh;
class HomeTopAppsCard;
class Pill;

// The home screen: today's Windows dashboard under a bar with the status badge and the menu. The
// state object decides and keeps everything; this view draws it and opens what it asks for.
class HomeScreen : public QWidget, public HomeView {
    Q_OBJECT
public:
    // The leading area of the top bar, which holds the status badge.
    static constexpr int kLeadingWidth = 176;
    static constexpr int kSidePadding = 18;

    explicit HomeScreen(QWidget* parent = nullptr);
    ~HomeScreen() override;

    HomeScreenState& state() { return *m_state; }

    // Parts of the view, for tests and screenshots.
    Pill* statusBadge() const { return m_badge; }
    QToolButton* menuButton() const { return m_menuButton; }
    HomeFocusCard* focusCard() const { return m_focus; }
    HomeCardGrid* cardGrid() const { return m_grid; }
    QList<HomeMiniCard*> miniCards() const { return m_miniCards; }
    HomeTopAppsCard* topAppsCard() const { return m_topApps; }
    HomeLoadingSlot* loadingSlot() const { return m_loading; }
    AppLabel* dateLabel() const { return m_date; }
    QScrollArea* dashboard() const { return m_scroll; }
    HomePullToRefresh* pullToRefresh() const { return m_pull; }

    // The menu and its choices.
    QCoro::Task<> openMenu();
    QCoro::Task<> openAppMenu(int index, QPointer<QWidget> anchor);

    // HomeView
    void rebuild() override;
    void rebuildClock() override;
    void showSnack(const QString& message) override;
    void dismissKeyboard() override;
    void scheduleFrame() override;
    QCoro::Task<std::optional<StoreChoice>> showStoreChooser() override;
    QCoro::Task<std::optional<TrackingSetupChoice>> showTrackingSetupSheet(TrackingSetupChoice initial) override;
    QCoro::Task<QString> showEarlyRewardSheet(EarlyRewardSnapshot reward) override;
    QCoro::Task<std::optional<bool>> showFeedbackMilestoneDialog(
        QString title, QString body, QString openLabel, QString dismissLabel) override;
    QCoro::Task<> showStreakMilestoneDialog(StreakMilestoneDialog dialog) override;
    QCoro::Task<> openPage(HomeDestination destination) override;
    void popToHome() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildTopBar();
    void buildDashboard();
    void renderBadge();
    void renderDashboard();
    void recolor();
    QCoro::Task<> pullRefresh(std::function<void()> done);

    std::unique_ptr<HomeScreenState> m_state;
    QWidget* m_topBar = nullptr;
    Pill* m_badge = nullptr;
    QToolButton* m_menuButton = nullptr;
    QScrollArea* m_scroll = nullptr;
    AppLabel* m_title = nullptr;
    AppLabel* m_date = nullptr;
    HomeLoadingSlot* m_loading = nullptr;
    HomeFocusCard* m_focus = nullptr;
    HomeCardGrid* m_grid = nullptr;
    QList<HomeMiniCard*> m_miniCards;
    HomeTopAppsCard* m_topApps = nullptr;
    HomePullToRefresh* m_pull = nullptr;
};

} // namespace ostrel
