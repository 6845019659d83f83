/*
 * Builds the four presets, each a light and a dark AppTheme, from flat tables of ARGB values and
 * serves them from one static vector created on first call. makeTheme fills the colour scheme, app
 * bar, snack bar and bottom sheet that every theme has; makeLightTheme adds card, divider and
 * outlined-button styles, and only the monochrome light builder adds an input decoration. Lookups
 * go through byId, which falls back to the first spec, and safeThemePresetForMode narrows an id to
 * the presets a mode allows.
 */
#include "theme/app_theme_catalog.h"
#include "config/theme_preset_ids.h"

#include "l10n/app_i18n.h"

namespace ostrel {

namespace {
const QString& kMono = ThemePresetId::mono;
const QString& kSlate = ThemePresetId::slate;
const QString& kSpaceTrial = ThemePresetId::spaceTrial;
const QString& kSunnyDay = ThemePresetId::sunnyDay;

QColor argb(QRgb value)
{
    return QColor::fromRgba(value);
}

// The colours one theme sets. Light themes also style cards, dividers and outlined buttons.
struct ThemeColors {
    // Builders fill this by aggregate initialisation, so the 17 values in each table map to these
    // fields in declaration order. Reordering or inserting a field silently shifts every colour
    // after it.
    QRgb page;
    QRgb primary;
    QRgb onPrimary;
    QRgb secondary;
    QRgb onSecondary;
    QRgb error;
    QRgb onError;
    QRgb surface;
    QRgb onSurface;
    QRgb background;
    QRgb onBackground;
    QRgb appBarBackground;
    QRgb appBarForeground;
    QRgb snackBarBackground;
    QRgb snackBarText;
    QRgb sheetBackground;
    QRgb sheetBorder;
};

// Also positional. cardBorder colours both the card outline and the outlined button's border.
struct LightComponentColors {
    QRgb card;
    QRgb cardBorder;
    QRgb outlinedForeground;
    QRgb divider;
};

// Brightness goes to both the theme and its scheme because the palettes read the scheme's copy.
// outlineVariant and scrim stay empty, so their readers use their fallbacks.
AppTheme makeTheme(ThemeBrightness brightness, const ThemeColors& c)
{
    AppTheme t;
    t.brightness = brightness;
    t.pageBackground = argb(c.page);

    AppColorScheme& s = t.colorScheme;
    s.brightness = brightness;
    s.primary = argb(c.primary);
    s.onPrimary = argb(c.onPrimary);
    s.secondary = argb(c.secondary);
    s.onSecondary = argb(c.onSecondary);
    s.error = argb(c.error);
    s.onError = argb(c.onError);
    s.surface = argb(c.surface);
    s.onSurface = argb(c.onSurface);
    s.background = argb(c.background);
    s.onBackground = argb(c.onBackground);

    t.appBar = AppBarStyle{argb(c.appBarBackground), argb(c.appBarForeground), false};
    // One text colour serves as both the action and the content text.
    t.snackBar = SnackBarStyle{
        argb(c.snackBarBackground), argb(c.snackBarText), argb(c.snackBarText), SnackBarBehavior::Floating};

    BottomSheetStyle& sheet = t.bottomSheet;
    sheet.background = argb(c.sheetBackground);
    // Modal and non-modal sheets share the same background.
    sheet.modalBackground = argb(c.sheetBackground);
    sheet.topCornerRadius = 18.0;
    sheet.bottomCornerRadius = 0.0;
    sheet.borderColor = argb(c.sheetBorder);
    sheet.borderWidth = 1.0;
    sheet.clipAntiAlias = true;
    return t;
}

AppTheme makeLightTheme(const ThemeColors& c, const LightComponentColors& k)
{
    AppTheme t = makeTheme(ThemeBrightness::Light, c);
    // Card and outlined button share a 1 px outline with a 12 px radius. The card has no elevation
    // and keeps its border inside its edge.
    t.card = CardStyle{argb(k.card), 0.0, AppOutline{argb(k.cardBorder), 1.0, 12.0}, true};
    t.divider = DividerStyle{argb(k.divider), 1.0};
    t.outlinedButton = OutlinedButtonStyle{argb(k.outlinedForeground), AppOutline{argb(k.cardBorder), 1.0, 12.0}};
    return t;
}

// Shared by every dark theme: the error pair and the background pair.
constexpr QRgb kDarkError = 0xFFCF6679;
constexpr QRgb kDarkBackground = 0xFF121212;
constexpr QRgb kLightError = 0xFFB00020;
} // namespace

QString AppThemeSpec::label() const
{
    return AppI18n::themePresetLabel(id);
}

AppTheme AppThemeCatalog::buildMonochromeLight()
{
    AppTheme t = makeLightTheme(
        {0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000, kLightError, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000,
            0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF111111, 0xFFFFFFFF, 0xFFFFFFFF, 0x4A111111},
        {0xFFFFFFFF, 0xFF1F1F1F, 0xFF000000, 0xFFBEBEBE});
    // Only this preset sets an input decoration. Its 1.4 focus width becomes a 2 px side in the
    // style sheet, against the 1 px resting side, and the enabled border copies the plain one.
    InputDecorationStyle input;
    input.filled = true;
    input.fillColor = argb(0xFFFFFFFF);
    input.border = AppOutline{argb(0xFF1F1F1F), 1.0, 12.0};
    input.enabledBorder = input.border;
    input.focusedBorder = AppOutline{argb(0xFF000000), 1.4, 12.0};
    t.inputDecoration = input;
    return t;
}

AppTheme AppThemeCatalog::buildMonochromeDark()
{
    // Dark builders call makeTheme alone, so card, divider, outlined button and input decoration
    // stay empty and fall back to scheme-derived defaults.
    return makeTheme(ThemeBrightness::Dark,
        {0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, kDarkError, 0xFF000000, 0xFF000000, 0xFFFFFFFF,
            kDarkBackground, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFFF4F4F4, 0xFF000000, 0xFF000000, 0x29FFFFFF});
}

AppTheme AppThemeCatalog::buildSlateLight()
{
    return makeLightTheme(
        {0xFFFFFFFF, 0xFF111827, 0xFFFFFFFF, 0xFF111827, 0xFF000000, kLightError, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF111827,
            0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF111827, 0xFF111827, 0xFFECEFF4, 0xFFFFFFFF, 0x4A6B7280},
        {0xFFFFFFFF, 0xFF9AA4B2, 0xFF111827, 0xFFD1D8E1});
}

AppTheme AppThemeCatalog::buildSlateDark()
{
    return makeTheme(ThemeBrightness::Dark,
        {0xFF0B0D12, 0xFFECEFF4, 0xFF000000, 0xFFECEFF4, 0xFF000000, kDarkError, 0xFF000000, 0xFF101318, 0xFFECEFF4,
            kDarkBackground, 0xFFFFFFFF, 0xFF101318, 0xFFECEFF4, 0xFFF4F6F8, 0xFF111827, 0xFF101318, 0x29FFFFFF});
}

AppTheme AppThemeCatalog::buildSpaceLight()
{
    return makeLightTheme(
        {0xFFF8FAFF, 0xFF3459D1, 0xFFFFFFFF, 0xFF1C8ED6, 0xFF000000, kLightError, 0xFFFFFFFF, 0xFFF8FAFF, 0xFF182038,
            0xFFFFFFFF, 0xFF000000, 0xFFF8FAFF, 0xFF182038, 0xFF1A2752, 0xFFEAF0FF, 0xFFF8FAFF, 0x5C8AA4E8},
        {0xFFF8FAFF, 0xFFB8C6F5, 0xFF182038, 0xFFD7E0FF});
}

AppTheme AppThemeCatalog::buildSpaceDark()
{
    return makeTheme(ThemeBrightness::Dark,
        {0xFF090B14, 0xFF8AB4FF, 0xFF000000, 0xFF66E0FF, 0xFF000000, kDarkError, 0xFF000000, 0xFF111526, 0xFFE8EEFF,
            kDarkBackground, 0xFFFFFFFF, 0xFF111526, 0xFFE8EEFF, 0xFFDDE7FF, 0xFF0A1020, 0xFF111526, 0x3A9AB9FF});
}

AppTheme AppThemeCatalog::buildSunnyDayLight()
{
    return makeLightTheme(
        {0xFFFFFFFF, 0xFFE18C1A, 0xFFFFFFFF, 0xFFF4B429, 0xFF000000, kLightError, 0xFFFFFFFF, 0xFFFFFFFF, 0xFF3E2A0D,
            0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF3E2A0D, 0xFF5A3A0C, 0xFFFFF6E3, 0xFFFFFFFF, 0x33D8C9A2},
        {0xFFFFFFFF, 0xFFE8E3D6, 0xFF3E2A0D, 0xFFECE7DA});
}

// Light mode is sunny_day's home; this dark variant only covers a stored mode/preset mismatch.
AppTheme AppThemeCatalog::buildSunnyDayDarkFallback()
{
    return makeTheme(ThemeBrightness::Dark,
        {0xFF1D170E, 0xFFE3A23A, 0xFF000000, 0xFFF0C862, 0xFF000000, kDarkError, 0xFF000000, 0xFF2E2415, 0xFFF7EEDB,
            kDarkBackground, 0xFFFFFFFF, 0xFF2E2415, 0xFFF7EEDB, 0xFFFFE8B6, 0xFF2F220E, 0xFF2E2415, 0x44E5B562});
}

// Built once; C++ guarantees a single thread-safe initialisation of the local static. The
// references handed out stay valid for the life of the process, and the first entry is byId's
// fallback.
const std::vector<AppThemeSpec>& AppThemeCatalog::specs()
{
    static const std::vector<AppThemeSpec> catalog{
        {kMono, buildMonochromeLight(), buildMonochromeDark()},
        {kSlate, buildSlateLight(), buildSlateDark()},
        {kSpaceTrial, buildSpaceLight(), buildSpaceDark()},
        {kSunnyDay, buildSunnyDayLight(), buildSunnyDayDarkFallback()},
    };
    return catalog;
}

const AppThemeSpec& AppThemeCatalog::byId(const QString& id)
{
    const auto& all = specs();
    for (const AppThemeSpec& spec : all) {
        // The comparison is exact, so "Slate" or an empty id matches nothing.
        if (spec.id == id) return spec;
    }
    // Any unmatched id gets the first spec, "mono".
    return all.front();
}

const AppTheme& AppThemeCatalog::lightTheme(const QString& id)
{
    return byId(id).light;
}

const AppTheme& AppThemeCatalog::darkTheme(const QString& id)
{
    return byId(id).dark;
}

QString AppThemeCatalog::safeThemePresetForMode(const QString& id, bool dark)
{
    // Resolving first turns unknown ids into "mono". Traces: ("slate", dark) gives "slate";
    // ("slate", light) gives "mono"; ("sunny_day", dark) gives "mono"; ("nope", light) gives
    // "mono".
    const QString& resolved = byId(id).id;
    if (dark) return resolved == kSunnyDay ? kMono : resolved;
    return (resolved == kMono || resolved == kSunnyDay) ? resolved : kMono;
}

} // namespace ostrel
