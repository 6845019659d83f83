#pragma once

// Sample figures the screen tests show: a statistics bundle with a week of data and a home dashboard over
// its goal, with the overlays home opens from them.

#include "screens/home/home_actions.h"
#include "services/features/stats_bundle.h"
#include "services/ostrel_api.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace ostrel {

class HomeScreen;

// A statistics bundle with a week of data, six applications, input counters and notifications.
QCoro::Task<StatsBundle> statsSample(OstrelApi, std::optional<QString>, StatsDeviceScope);

// Home's actions with its figures: over the goal, a week of use, three applications with long names;
// nothing reaches the platform.
HomeActions homeActions();

QCoro::Task<> homeTrackingSheet(HomeScreen* home);
QCoro::Task<> homeEarlyReward(HomeScreen* home);
QCoro::Task<> homeFeedbackDialog(HomeScreen* home);
QCoro::Task<> homeStreakDialog(HomeScreen* home);
QCoro::Task<> homeStoreChooser(HomeScreen* home);

} // namespace ostrel
