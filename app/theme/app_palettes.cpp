/*
 * Derives colours for surfaces, status marks and tutorial overlays from an AppTheme, mostly by
 * choosing between a white tint on dark schemes and a scheme-role tint on light ones. Each
 * theme-dependent colour comes in two forms: one takes a theme and does the work, and the other
 * reads AppTheme::current() and forwards to it. Alpha is set through AppTheme::withAlpha, and no
 * state is kept beyond the two constant colours.
 */
#include "theme/app_palettes.h"

#include "theme/app_theme.h"

namespace ostrel {

namespace {
const QColor kWhite = QColor::fromRgba(0xFFFFFFFF);
const QColor kBlack = QColor::fromRgba(0xFF000000);

// Both palettes read brightness from the colour scheme, not the theme record, as the toolkit does.
bool isDark(const AppTheme& theme)
{
    return theme.colorScheme.brightness == ThemeBrightness::Dark;
}

// Shorthand for AppTheme::withAlpha. The result keeps the colour's RGB and takes the fraction,
// clamped to 0..1, as its alpha, so an already translucent input loses its own alpha instead of
// being scaled.
QColor at(const QColor& color, qreal fraction)
{
    return AppTheme::withAlpha(color, fraction);
}

QColor outlineVariant(const AppTheme& theme)
{
    // The catalog's builders never set outlineVariant, so for their themes this always gives
    // onBackground.
    return theme.colorScheme.outlineVariant.value_or(theme.colorScheme.onBackground);
}
} // namespace

QColor AppSurfacePalette::subtleFill(const AppTheme& theme)
{
    return isDark(theme) ? at(kWhite, 0.06) : at(theme.colorScheme.onSurface, 0.04);
}

QColor AppSurfacePalette::subtleFillStrong(const AppTheme& theme)
{
    return isDark(theme) ? at(kWhite, 0.08) : at(theme.colorScheme.onSurface, 0.06);
}

QColor AppSurfacePalette::subtleBorder(const AppTheme& theme)
{
    return isDark(theme) ? at(kWhite, 0.12) : at(outlineVariant(theme), 0.9);
}

QColor AppSurfacePalette::subtleBadge(const AppTheme& theme)
{
    return isDark(theme) ? at(kWhite, 0.12) : at(theme.colorScheme.onSurface, 0.10);
}

QColor AppSurfacePalette::positive(const AppTheme& theme)
{
    // Material green 400 on dark surfaces, green 800 on light ones.
    return isDark(theme) ? QColor::fromRgba(0xFF66BB6A) : QColor::fromRgba(0xFF2E7D32);
}

QColor AppSurfacePalette::positive()
{
    // Each no-argument overload reads AppTheme::current() at call time and returns a copy. A
    // colour a caller keeps therefore does not follow a later theme change and must be fetched
    // again.
    return positive(AppTheme::current());
}

QColor AppSurfacePalette::subtleFill()
{
    return subtleFill(AppTheme::current());
}
QColor AppSurfacePalette::subtleFillStrong()
{
    return subtleFillStrong(AppTheme::current());
}
QColor AppSurfacePalette::subtleBorder()
{
    return subtleBorder(AppTheme::current());
}
QColor AppSurfacePalette::subtleBadge()
{
    return subtleBadge(AppTheme::current());
}

QColor AppStatusPalette::success()
{
    return QColor(0x4C, 0xAF, 0x50);
}

QColor AppTutorialPalette::title(const AppTheme& theme)
{
    return isDark(theme) ? kWhite : theme.colorScheme.onSurface;
}

QColor AppTutorialPalette::body(const AppTheme& theme)
{
    // Body and caption are the title colour at a lower alpha, so they switch along with it: on a
    // dark scheme body is white at 0.72 and caption is white at 0.56.
    return at(title(theme), 0.72);
}

QColor AppTutorialPalette::caption(const AppTheme& theme)
{
    return at(title(theme), 0.56);
}

QColor AppTutorialPalette::panel(const AppTheme& theme)
{
    return isDark(theme) ? at(kBlack, 0.92) : at(theme.colorScheme.surface, 0.97);
}

QColor AppTutorialPalette::panelBorder(const AppTheme& theme)
{
    return isDark(theme) ? at(kWhite, 0.16) : at(outlineVariant(theme), 0.92);
}

QColor AppTutorialPalette::icon(const AppTheme& theme)
{
    return isDark(theme) ? kWhite : theme.colorScheme.onSurface;
}

QColor AppTutorialPalette::accent(const AppTheme& theme)
{
    return theme.colorScheme.primary;
}

QColor AppTutorialPalette::iconFill(const AppTheme& theme)
{
    return at(accent(theme), isDark(theme) ? 0.14 : 0.10);
}

QColor AppTutorialPalette::beam(const AppTheme& theme, qreal opacity)
{
    // The opacity goes straight to withAlpha, so 1.5 gives a fully opaque accent and a negative
    // value a fully transparent one.
    return at(accent(theme), opacity);
}

QColor AppTutorialPalette::softScrim(const AppTheme& theme)
{
    // Without a scrim role the veil is black; it is thinner on dark schemes (0.12) than on light
    // ones (0.22).
    return at(theme.colorScheme.scrim.value_or(kBlack), isDark(theme) ? 0.12 : 0.22);
}

QColor AppTutorialPalette::title()
{
    return title(AppTheme::current());
}
QColor AppTutorialPalette::body()
{
    return body(AppTheme::current());
}
QColor AppTutorialPalette::caption()
{
    return caption(AppTheme::current());
}
QColor AppTutorialPalette::panel()
{
    return panel(AppTheme::current());
}
QColor AppTutorialPalette::panelBorder()
{
    return panelBorder(AppTheme::current());
}
QColor AppTutorialPalette::icon()
{
    return icon(AppTheme::current());
}
QColor AppTutorialPalette::accent()
{
    return accent(AppTheme::current());
}
QColor AppTutorialPalette::iconFill()
{
    return iconFill(AppTheme::current());
}
QColor AppTutorialPalette::beam(qreal opacity)
{
    return beam(AppTheme::current(), opacity);
}
QColor AppTutorialPalette::softScrim()
{
    return softScrim(AppTheme::current());
}

} // namespace ostrel
