#pragma once

#include <QJsonObject>
#include <QString>

namespace ostrel {

// How an installed-application row names its application: "id", else "package_name", else nothing.
// Numeric ids arrive from the backend too, so the value's text form is taken.

// The all-apps screen's reading: kept untrimmed, because the exclusion ids the home screen derives
// from it were always stored that way and must keep matching.
class AllAppsScreenState {
public:
    AllAppsScreenState() = delete;
    static QString appId(const QJsonObject& row);
};

// Everyone else's reading (visible rows, favourites, icon keys): trimmed.
class AppLaunchCoordinator {
public:
    AppLaunchCoordinator() = delete;
    static QString appId(const QJsonObject& row);
    // The package a row stands for: "package_name", else "id", trimmed.
    static QString packageForApp(const QJsonObject& row);
};

} // namespace ostrel
