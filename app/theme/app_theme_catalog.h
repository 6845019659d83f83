#pragma once

#include "theme/app_theme.h"

#include <QString>
#include <vector>

namespace ostrel {

// One preset: its id and its theme for each mode.
struct AppThemeSpec {
    QString id;
    AppTheme light;
    AppTheme dark;

    // The translated display name of the preset.
    QString label() const;
};

// The four presets, built once on first use and shared by every caller.
class AppThemeCatalog {
public:
    // In catalog order: "mono", "slate", "space_trial", "sunny_day".
    static const std::vector<AppThemeSpec>& specs();

    // The spec of `id`; "mono" for any id the catalog lacks (ids compare exactly).
    static const AppThemeSpec& byId(const QString& id);
    static const AppTheme& lightTheme(const QString& id);
    static const AppTheme& darkTheme(const QString& id);

    // The preset the given mode allows: dark mode offers every preset but "sunny_day", light mode
    // only "mono" and "sunny_day"; anything else becomes "mono". Unknown ids resolve first.
    static QString safeThemePresetForMode(const QString& id, bool dark);

private:
    static AppTheme buildMonochromeLight();
    static AppTheme buildMonochromeDark();
    static AppTheme buildSlateLight();
    static AppTheme buildSlateDark();
    static AppTheme buildSpaceLight();
    static AppTheme buildSpaceDark();
    static AppTheme buildSunnyDayLight();
    static AppTheme buildSunnyDayDarkFallback();
};

} // namespace ostrel
