#pragma once

#include <QColor>
#include <optional>

namespace ostrel {

enum class ThemeBrightness { Light, Dark };

// The ten colour roles every theme gives explicitly. Roles a theme leaves unset stay absent, so
// readers fall back the way the toolkit would (e.g. outline-variant to on-background).
struct AppColorScheme {
    ThemeBrightness brightness = ThemeBrightness::Light;
    QColor primary;
    QColor onPrimary;
    QColor secondary;
    QColor onSecondary;
    QColor error;
    QColor onError;
    QColor surface;
    QColor onSurface;
    QColor background;
    QColor onBackground;
    std::optional<QColor> outlineVariant;
    std::optional<QColor> scrim;

    bool operator==(const AppColorScheme&) const = default;
};

// A rounded outline: the side's colour and width, and the corner radius.
struct AppOutline {
    QColor color;
    qreal width = 1.0;
    qreal radius = 0.0;

    bool operator==(const AppOutline&) const = default;
};

struct AppBarStyle {
    QColor background;
    QColor foreground;
    bool surfaceTint = false;

    bool operator==(const AppBarStyle&) const = default;
};

enum class SnackBarBehavior { Fixed, Floating };

struct SnackBarStyle {
    QColor background;
    QColor actionText;
    QColor contentText;
    SnackBarBehavior behavior = SnackBarBehavior::Floating;

    bool operator==(const SnackBarStyle&) const = default;
};

struct BottomSheetStyle {
    QColor background;
    QColor modalBackground;
    qreal topCornerRadius = 18.0;
    qreal bottomCornerRadius = 0.0;
    QColor borderColor;
    qreal borderWidth = 1.0;
    bool clipAntiAlias = true;

    bool operator==(const BottomSheetStyle&) const = default;
};

struct CardStyle {
    QColor color;
    qreal elevation = 0.0;
    AppOutline border;
    // The border is drawn inside the card's edge, so it never grows the card.
    bool borderInside = true;

    bool operator==(const CardStyle&) const = default;
};

struct DividerStyle {
    QColor color;
    qreal thickness = 1.0;

    bool operator==(const DividerStyle&) const = default;
};

struct OutlinedButtonStyle {
    QColor foreground;
    AppOutline border;

    bool operator==(const OutlinedButtonStyle&) const = default;
};

struct InputDecorationStyle {
    bool filled = true;
    QColor fillColor;
    AppOutline border;
    AppOutline enabledBorder;
    AppOutline focusedBorder;

    bool operator==(const InputDecorationStyle&) const = default;
};

// One theme: what the catalog sets. Components left absent keep the toolkit's default look.
struct AppTheme {
    ThemeBrightness brightness = ThemeBrightness::Light;
    QColor pageBackground;
    AppColorScheme colorScheme;
    AppBarStyle appBar;
    SnackBarStyle snackBar;
    BottomSheetStyle bottomSheet;
    std::optional<CardStyle> card;
    std::optional<DividerStyle> divider;
    std::optional<OutlinedButtonStyle> outlinedButton;
    std::optional<InputDecorationStyle> inputDecoration;

    bool operator==(const AppTheme&) const = default;

    // The theme in force: the one last applied to the application, or the start-up default (the dark
    // theme of "space_trial") before any was applied.
    static const AppTheme& current();

    // `color` with its alpha replaced by `fraction` (0 to 1).
    static QColor withAlpha(QColor color, qreal fraction);

private:
    friend class ThemeApplication;
    static void setCurrent(const AppTheme& theme);
};

} // namespace ostrel
