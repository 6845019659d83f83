#pragma once

#include <QColor>

namespace ostrel {

struct AppTheme;

// Fills, borders and badges for cards and chips that follow the brightness of a theme. Each colour
// comes for a given theme (e.g. a sheet drawn in a preview theme) or for the theme in force.
class AppSurfacePalette {
public:
    static QColor subtleFill(const AppTheme& theme);
    static QColor subtleFillStrong(const AppTheme& theme);
    static QColor subtleBorder(const AppTheme& theme);
    static QColor subtleBadge(const AppTheme& theme);
    // Green for good states (online, ready), readable on the theme's surfaces.
    static QColor positive(const AppTheme& theme);

    static QColor subtleFill();
    static QColor subtleFillStrong();
    static QColor subtleBorder();
    static QColor subtleBadge();
    static QColor positive();
};

// Status colours that read the same in every theme: a success mark (a won game) in green.
class AppStatusPalette {
public:
    static QColor success();
};

// Colours of onboarding tiles, hint icons and tutorial overlays.
class AppTutorialPalette {
public:
    static QColor title(const AppTheme& theme);
    static QColor body(const AppTheme& theme);
    static QColor caption(const AppTheme& theme);
    static QColor panel(const AppTheme& theme);
    static QColor panelBorder(const AppTheme& theme);
    static QColor icon(const AppTheme& theme);
    static QColor accent(const AppTheme& theme);
    static QColor iconFill(const AppTheme& theme);
    static QColor beam(const AppTheme& theme, qreal opacity);
    static QColor softScrim(const AppTheme& theme);

    static QColor title();
    static QColor body();
    static QColor caption();
    static QColor panel();
    static QColor panelBorder();
    static QColor icon();
    static QColor accent();
    static QColor iconFill();
    static QColor beam(qreal opacity);
    static QColor softScrim();
};

} // namespace ostrel
