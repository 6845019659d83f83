/*
 * Verifies the theme catalog and how a chosen theme is put into force: id lookup and per-mode
 * preset fallback, every preset's colours and component styles, the derived surface and tutorial
 * palettes, and what ThemeApplication::apply does to the application palette, style sheet and a
 * rendered widget. AppThemeCatalog hands out shared AppThemeSpec objects, each holding a light and
 * a dark AppTheme; the palette helpers compute colours from a theme passed in, or from the current
 * one when none is given. Slots run in declaration order and share the process-wide current theme,
 * so the first slot must run before anything is applied and the last one changes it.
 */
#include "theme/app_palettes.h"
#include "theme/app_theme.h"
#include "theme/app_theme_catalog.h"
#include "theme/theme_application.h"

#include <QApplication>
#include <QFrame>
#include <QImage>
#include <QLineEdit>
#include <QtTest>
#include <functional>

using namespace ostrel;

namespace {
// 0 marks a component the theme leaves unset.
constexpr QRgb kNone = 0;

bool sameColor(const QColor& actual, const QColor& expected)
{
    // RGB must match exactly, while alpha may differ by under 0.003, less than one 8-bit alpha
    // step (1/255 ≈ 0.0039), so only rounding differences pass.
    return actual.rgb() == expected.rgb() && qAbs(actual.alphaF() - expected.alphaF()) < 0.003;
}

QColor at(QRgb rgb, qreal fraction)
{
    // Builds the expected colour through the same withAlpha used by the palettes, e.g.
    // at(0xFFFFFFFF, 0.12) is white with alpha 0.12.
    return AppTheme::withAlpha(QColor::fromRgba(rgb), fraction);
}

QString describe(const QColor& c)
{
    // Failure text such as "#ffffff (alpha 0.120)", showing the alpha that the RGB name leaves
    // out.
    return QStringLiteral("%1 (alpha %2)").arg(c.name(QColor::HexRgb)).arg(c.alphaF(), 0, 'f', 3);
}

const AppTheme& themeOf(const QString& preset, bool dark)
{
    return dark ? AppThemeCatalog::darkTheme(preset) : AppThemeCatalog::lightTheme(preset);
}
} // namespace

class TstAppTheme : public QObject {
    Q_OBJECT

private slots:
    // Runs first: nothing has been applied yet.
    void themeInForceDefaultsToStartupTheme()
    {
        // With nothing applied, the current theme is dark space_trial, so the argument-free
        // subtleBorder matches the dark rows of palettes_data (white at 0.12).
        QCOMPARE(AppTheme::current(), AppThemeCatalog::darkTheme("space_trial"));
        QVERIFY(sameColor(AppSurfacePalette::subtleBorder(), at(0xFFFFFFFF, 0.12)));
    }

    void byIdResolvesExactIds_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        QTest::newRow("mono") << "mono"
                              << "mono";
        QTest::newRow("slate") << "slate"
                               << "slate";
        QTest::newRow("space_trial") << "space_trial"
                                     << "space_trial";
        QTest::newRow("sunny_day") << "sunny_day"
                                   << "sunny_day";
        QTest::newRow("empty") << ""
                               << "mono";
        QTest::newRow("capitalised") << "Mono"
                                     << "mono";
        QTest::newRow("capitalised slate") << "Slate"
                                           << "mono";
        QTest::newRow("padded") << " slate"
                                << "mono";
        QTest::newRow("other word") << "ocean"
                                    << "mono";
    }

    // Lookup is exact and case-sensitive: the empty, capitalised, padded and unknown rows all
    // resolve to mono.
    void byIdResolvesExactIds()
    {
        QFETCH(QString, id);
        QFETCH(QString, expected);
        const AppThemeSpec& spec = AppThemeCatalog::byId(id);
        QCOMPARE(spec.id, expected);
        // Every caller shares the catalog's objects.
        QCOMPARE(&AppThemeCatalog::lightTheme(id), &spec.light);
        QCOMPARE(&AppThemeCatalog::darkTheme(id), &spec.dark);
        QCOMPARE(&AppThemeCatalog::byId(expected), &spec);
    }

    void catalogIsOrderedAndBuiltOnce()
    {
        const auto& specs = AppThemeCatalog::specs();
        QStringList ids;
        for (const auto& spec : specs) ids << spec.id;
        // The order is fixed: mono, slate, space_trial, sunny_day.
        QCOMPARE(ids, QStringList({"mono", "slate", "space_trial", "sunny_day"}));
        // Equal addresses across calls show a single catalog list that is not rebuilt per call.
        QCOMPARE(&AppThemeCatalog::specs(), &specs);
        QCOMPARE(&AppThemeCatalog::specs().front(), &specs.front());
    }

    void themeColors_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("dark");
        // Each row holds 21 ARGB values in the order listed below; in the dark rows the last four
        // are kNone because those themes have no card, outlined-button or divider style.
        QTest::addColumn<QList<QRgb>>("colors");
        // page, primary, on-primary, secondary, on-secondary, error, on-error, surface, on-surface,
        // background, on-background, app bar bg/fg, snack bar bg/text, sheet bg/border,
        // card, card border, outlined-button fg, divider.
        using L = QList<QRgb>;
        QTest::newRow("mono light") << "mono" << false
                                    << L{0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFB00020,
                                           0xFFFFFFFF, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF,
                                           0xFF000000, 0xFF111111, 0xFFFFFFFF, 0xFFFFFFFF, 0x4A111111, 0xFFFFFFFF,
                                           0xFF1F1F1F, 0xFF000000, 0xFFBEBEBE};
        QTest::newRow("mono dark") << "mono" << true
                                   << L{0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFCF6679,
                                          0xFF000000, 0xFF000000, 0xFFFFFFFF, 0xFF121212, 0xFFFFFFFF, 0xFF000000,
                                          0xFFFFFFFF, 0xFFF4F4F4, 0xFF000000, 0xFF000000, 0x29FFFFFF, kNone, kNone,
                                          kNone, kNone};
        QTest::newRow("slate light") << "slate" << false
                                     << L{0xFFFFFFFF, 0xFF111827, 0xFFFFFFFF, 0xFF111827, 0xFF000000, 0xFFB00020,
                                            0xFFFFFFFF, 0xFFFFFFFF, 0xFF111827, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF,
                                            0xFF111827, 0xFF111827, 0xFFECEFF4, 0xFFFFFFFF, 0x4A6B7280, 0xFFFFFFFF,
                                            0xFF9AA4B2, 0xFF111827, 0xFFD1D8E1};
        QTest::newRow("slate dark") << "slate" << true
                                    << L{0xFF0B0D12, 0xFFECEFF4, 0xFF000000, 0xFFECEFF4, 0xFF000000, 0xFFCF6679,
                                           0xFF000000, 0xFF101318, 0xFFECEFF4, 0xFF121212, 0xFFFFFFFF, 0xFF101318,
                                           0xFFECEFF4, 0xFFF4F6F8, 0xFF111827, 0xFF101318, 0x29FFFFFF, kNone, kNone,
                                           kNone, kNone};
        QTest::newRow("space_trial light")
            << "space_trial" << false
            << L{0xFFF8FAFF, 0xFF3459D1, 0xFFFFFFFF, 0xFF1C8ED6, 0xFF000000, 0xFFB00020, 0xFFFFFFFF, 0xFFF8FAFF,
                   0xFF182038, 0xFFFFFFFF, 0xFF000000, 0xFFF8FAFF, 0xFF182038, 0xFF1A2752, 0xFFEAF0FF, 0xFFF8FAFF,
                   0x5C8AA4E8, 0xFFF8FAFF, 0xFFB8C6F5, 0xFF182038, 0xFFD7E0FF};
        QTest::newRow("space_trial dark")
            << "space_trial" << true
            << L{0xFF090B14, 0xFF8AB4FF, 0xFF000000, 0xFF66E0FF, 0xFF000000, 0xFFCF6679, 0xFF000000, 0xFF111526,
                   0xFFE8EEFF, 0xFF121212, 0xFFFFFFFF, 0xFF111526, 0xFFE8EEFF, 0xFFDDE7FF, 0xFF0A1020, 0xFF111526,
                   0x3A9AB9FF, kNone, kNone, kNone, kNone};
        QTest::newRow("sunny_day light") << "sunny_day" << false
                                         << L{0xFFFFFFFF, 0xFFE18C1A, 0xFFFFFFFF, 0xFFF4B429, 0xFF000000, 0xFFB00020,
                                                0xFFFFFFFF, 0xFFFFFFFF, 0xFF3E2A0D, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF,
                                                0xFF3E2A0D, 0xFF5A3A0C, 0xFFFFF6E3, 0xFFFFFFFF, 0x33D8C9A2, 0xFFFFFFFF,
                                                0xFFE8E3D6, 0xFF3E2A0D, 0xFFECE7DA};
        QTest::newRow("sunny_day dark") << "sunny_day" << true
                                        << L{0xFF1D170E, 0xFFE3A23A, 0xFF000000, 0xFFF0C862, 0xFF000000, 0xFFCF6679,
                                               0xFF000000, 0xFF2E2415, 0xFFF7EEDB, 0xFF121212, 0xFFFFFFFF, 0xFF2E2415,
                                               0xFFF7EEDB, 0xFFFFE8B6, 0xFF2F220E, 0xFF2E2415, 0x44E5B562, kNone, kNone,
                                               kNone, kNone};
    }

    void themeColors()
    {
        QFETCH(QString, preset);
        QFETCH(bool, dark);
        QFETCH(QList<QRgb>, colors);
        // Guards against a mis-sized table row before it is indexed.
        QCOMPARE(colors.size(), 21);
        const AppTheme& t = themeOf(preset, dark);
        const AppColorScheme& s = t.colorScheme;
        const ThemeBrightness brightness = dark ? ThemeBrightness::Dark : ThemeBrightness::Light;
        QCOMPARE(t.brightness, brightness);
        QCOMPARE(s.brightness, brightness);

        // Only the first 17 table entries are compared here; entries 17 to 20 belong to the
        // optional components checked further down.
        const QList<QColor> actual{t.pageBackground, s.primary, s.onPrimary, s.secondary, s.onSecondary, s.error,
            s.onError, s.surface, s.onSurface, s.background, s.onBackground, t.appBar.background, t.appBar.foreground,
            t.snackBar.background, t.snackBar.contentText, t.bottomSheet.background, t.bottomSheet.borderColor};
        for (int i = 0; i < actual.size(); ++i) {
            // rgba() compares alpha too, so a translucent entry such as the sheet border at index
            // 16 must match its alpha byte exactly.
            QVERIFY2(actual[i].rgba() == colors[i],
                qPrintable(QStringLiteral("colour %1: %2").arg(i).arg(actual[i].name(QColor::HexArgb))));
        }
        // Fixed for every preset: snack-bar action text equals its content text, the modal sheet
        // uses the plain sheet background, and only the sheet's top corners are rounded.
        QCOMPARE(t.snackBar.actionText, t.snackBar.contentText);
        QCOMPARE(t.snackBar.behavior, SnackBarBehavior::Floating);
        QCOMPARE(t.bottomSheet.modalBackground, t.bottomSheet.background);
        QCOMPARE(t.bottomSheet.topCornerRadius, 18.0);
        QCOMPARE(t.bottomSheet.bottomCornerRadius, 0.0);
        QCOMPARE(t.bottomSheet.borderWidth, 1.0);
        QVERIFY(t.bottomSheet.clipAntiAlias);
        QVERIFY(!t.appBar.surfaceTint);
        QVERIFY(!s.outlineVariant.has_value());
        QVERIFY(!s.scrim.has_value());

        // Whether the card exists decides all three components together, so one kNone check stands
        // for card, divider and outlined button.
        const bool hasComponents = colors[17] != kNone;
        QCOMPARE(t.card.has_value(), hasComponents);
        QCOMPARE(t.divider.has_value(), hasComponents);
        QCOMPARE(t.outlinedButton.has_value(), hasComponents);
        if (hasComponents) {
            QCOMPARE(t.card->color.rgba(), colors[17]);
            QCOMPARE(t.card->border.color.rgba(), colors[18]);
            QCOMPARE(t.card->border.width, 1.0);
            QCOMPARE(t.card->border.radius, 12.0);
            QCOMPARE(t.card->elevation, 0.0);
            QVERIFY(t.card->borderInside);
            QCOMPARE(t.outlinedButton->foreground.rgba(), colors[19]);
            // The outlined button shares the card's outline in colour, width and radius.
            QCOMPARE(t.outlinedButton->border, t.card->border);
            QCOMPARE(t.divider->color.rgba(), colors[20]);
            QCOMPARE(t.divider->thickness, 1.0);
        }
        // Only mono light carries its own input decoration; the others get one derived at apply
        // time, as applyingPutsThemeInForce shows.
        QCOMPARE(t.inputDecoration.has_value(), preset == "mono" && !dark);
    }

    void monoLightStylesTextInputs()
    {
        const AppTheme& t = AppThemeCatalog::lightTheme("mono");
        QVERIFY(t.inputDecoration);
        const InputDecorationStyle& in = *t.inputDecoration;
        QVERIFY(in.filled);
        QCOMPARE(in.fillColor.rgba(), 0xFFFFFFFFu);
        for (const AppOutline& o : {in.border, in.enabledBorder}) {
            QCOMPARE(o.color.rgba(), 0xFF1F1F1Fu);
            QCOMPARE(o.width, 1.0);
            QCOMPARE(o.radius, 12.0);
        }
        QCOMPARE(in.focusedBorder.color.rgba(), 0xFF000000u);
        // The focused border is 1.4 wide against 1.0 at rest; the style sheet checked in
        // applyingPutsThemeInForce writes it as 2px against 1px.
        QCOMPARE(in.focusedBorder.width, 1.4);
        QCOMPARE(in.focusedBorder.radius, 12.0);
    }

    void safeThemePresetForMode_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("dark");
        // Dark mode keeps mono, slate and space_trial, and light mode keeps mono and sunny_day.
        // Any other id, including a wrong case or the empty string, becomes mono.
        QTest::addColumn<QString>("expected");
        QTest::newRow("dark mono") << "mono" << true << "mono";
        QTest::newRow("dark slate") << "slate" << true << "slate";
        QTest::newRow("dark space_trial") << "space_trial" << true << "space_trial";
        QTest::newRow("dark sunny_day") << "sunny_day" << true << "mono";
        QTest::newRow("dark unknown") << "ocean" << true << "mono";
        QTest::newRow("light mono") << "mono" << false << "mono";
        QTest::newRow("light sunny_day") << "sunny_day" << false << "sunny_day";
        QTest::newRow("light slate") << "slate" << false << "mono";
        QTest::newRow("light space_trial") << "space_trial" << false << "mono";
        QTest::newRow("light empty") << "" << false << "mono";
        QTest::newRow("light capitalised") << "Sunny_day" << false << "mono";
    }

    void safeThemePresetForMode()
    {
        QFETCH(QString, id);
        QFETCH(bool, dark);
        QFETCH(QString, expected);
        QCOMPARE(AppThemeCatalog::safeThemePresetForMode(id, dark), expected);
    }

    void palettes_data()
    {
        QTest::addColumn<QString>("preset");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("role");
        QTest::addColumn<QColor>("expected");
        const QRgb white = 0xFFFFFFFF, black = 0xFF000000;
        auto row = [](const char* preset, bool dark, const char* role, QColor expected) {
            // Rows are named "<preset> <light|dark> <role>", e.g. "space_trial dark subtleFill".
            QTest::addRow("%s %s %s", preset, dark ? "dark" : "light", role) << preset << dark << role << expected;
        };
        // Dark themes: white overlays, whatever the preset.
        row("space_trial", true, "subtleFill", at(white, 0.06));
        row("space_trial", true, "subtleFillStrong", at(white, 0.08));
        row("space_trial", true, "subtleBorder", at(white, 0.12));
        row("sunny_day", true, "subtleBorder", at(white, 0.12));
        row("mono", true, "subtleBorder", at(white, 0.12));
        row("space_trial", true, "subtleBadge", at(white, 0.12));
        row("space_trial", true, "title", at(white, 1.0));
        row("space_trial", true, "body", at(white, 0.72));
        row("space_trial", true, "caption", at(white, 0.56));
        row("space_trial", true, "panel", at(black, 0.92));
        row("space_trial", true, "panelBorder", at(white, 0.16));
        row("space_trial", true, "icon", at(white, 1.0));
        // The accent and its translucent forms follow the scheme's primary: 0xFF8AB4FF is
        // space_trial dark's primary in themeColors_data.
        row("space_trial", true, "accent", at(0xFF8AB4FF, 1.0));
        row("space_trial", true, "iconFill", at(0xFF8AB4FF, 0.14));
        row("space_trial", true, "beam", at(0xFF8AB4FF, 0.3));
        row("space_trial", true, "softScrim", at(black, 0.12));
        // Light themes: the scheme's colours; outline-variant is unset, so borders fall back to
        // on-background (black).
        row("mono", false, "subtleBorder", at(black, 0.9));
        row("mono", false, "panelBorder", at(black, 0.92));
        row("sunny_day", false, "subtleBorder", at(black, 0.9));
        // 0xFF3E2A0D is sunny_day light's on-surface in themeColors_data, and 0xFFE18C1A below is
        // its primary.
        row("sunny_day", false, "subtleFill", at(0xFF3E2A0D, 0.04));
        row("sunny_day", false, "subtleFillStrong", at(0xFF3E2A0D, 0.06));
        row("sunny_day", false, "subtleBadge", at(0xFF3E2A0D, 0.10));
        row("sunny_day", false, "title", at(0xFF3E2A0D, 1.0));
        row("sunny_day", false, "body", at(0xFF3E2A0D, 0.72));
        row("sunny_day", false, "caption", at(0xFF3E2A0D, 0.56));
        // A light panel is the page background at 0.97: white for sunny_day and 0xFFF8FAFF for
        // space_trial.
        row("sunny_day", false, "panel", at(white, 0.97));
        row("space_trial", false, "panel", at(0xFFF8FAFF, 0.97));
        row("sunny_day", false, "icon", at(0xFF3E2A0D, 1.0));
        row("sunny_day", false, "accent", at(0xFFE18C1A, 1.0));
        row("sunny_day", false, "iconFill", at(0xFFE18C1A, 0.10));
        row("sunny_day", false, "beam", at(0xFFE18C1A, 0.3));
        row("sunny_day", false, "softScrim", at(black, 0.22));
    }

    void palettes()
    {
        QFETCH(QString, preset);
        QFETCH(bool, dark);
        QFETCH(QString, role);
        QFETCH(QColor, expected);
        using Fn = std::function<QColor(const AppTheme&)>;
        // Maps a role name from the data column to the palette call under test; beam is the only
        // role given an explicit strength (0.3).
        const QHash<QString, Fn> roles{
            {"subtleFill", [](const AppTheme& t) { return AppSurfacePalette::subtleFill(t); }},
            {"subtleFillStrong", [](const AppTheme& t) { return AppSurfacePalette::subtleFillStrong(t); }},
            {"subtleBorder", [](const AppTheme& t) { return AppSurfacePalette::subtleBorder(t); }},
            {"subtleBadge", [](const AppTheme& t) { return AppSurfacePalette::subtleBadge(t); }},
            {"title", [](const AppTheme& t) { return AppTutorialPalette::title(t); }},
            {"body", [](const AppTheme& t) { return AppTutorialPalette::body(t); }},
            {"caption", [](const AppTheme& t) { return AppTutorialPalette::caption(t); }},
            {"panel", [](const AppTheme& t) { return AppTutorialPalette::panel(t); }},
            {"panelBorder", [](const AppTheme& t) { return AppTutorialPalette::panelBorder(t); }},
            {"icon", [](const AppTheme& t) { return AppTutorialPalette::icon(t); }},
            {"accent", [](const AppTheme& t) { return AppTutorialPalette::accent(t); }},
            {"iconFill", [](const AppTheme& t) { return AppTutorialPalette::iconFill(t); }},
            {"beam", [](const AppTheme& t) { return AppTutorialPalette::beam(t, 0.3); }},
            {"softScrim", [](const AppTheme& t) { return AppTutorialPalette::softScrim(t); }},
        };
        // Checked first so a misspelt role fails here rather than calling an empty std::function
        // from the const lookup below.
        QVERIFY(roles.contains(role));
        const QColor actual = roles[role](themeOf(preset, dark));
        QVERIFY2(sameColor(actual, expected), qPrintable(describe(actual) + " != " + describe(expected)));
    }

    void applyingPutsThemeInForce()
    {
        // Slate in light mode: a stored mode/preset mismatch still gets slate's light theme.
        ThemeApplication::apply(AppThemeCatalog::lightTheme("slate"));
        QCOMPARE(AppTheme::current(), AppThemeCatalog::lightTheme("slate"));
        QPalette pal = QApplication::palette();
        // Highlight and window text come from slate light's primary 0xFF111827. The tooltip pair
        // matches the table's slate light snack-bar background and text (0xFF111827, 0xFFECEFF4).
        QCOMPARE(pal.color(QPalette::Window).rgba(), 0xFFFFFFFFu);
        QCOMPARE(pal.color(QPalette::Highlight).rgba(), 0xFF111827u);
        QCOMPARE(pal.color(QPalette::HighlightedText).rgba(), 0xFFFFFFFFu);
        QCOMPARE(pal.color(QPalette::WindowText).rgba(), 0xFF111827u);
        QCOMPARE(pal.color(QPalette::ToolTipBase).rgba(), 0xFF111827u);
        QCOMPARE(pal.color(QPalette::ToolTipText).rgba(), 0xFFECEFF4u);
        // The argument-free palette now follows the applied light theme rather than the startup
        // dark theme.
        QVERIFY(sameColor(AppSurfacePalette::subtleBorder(), at(0xFF000000, 0.9)));

        // A card picks up the theme's fill and border through the style sheet.
        QFrame card;
        // The "card" property is what lets the style sheet treat this frame as a card.
        card.setProperty("card", true);
        card.resize(60, 60);
        // Polishing applies the style sheet before grabbing; without it the frame could render
        // unstyled.
        card.ensurePolished();
        const QImage image = card.grab().toImage();
        // The centre pixel shows the card fill (slate light card 0xFFFFFFFF) and the left-edge
        // pixel its 1px border 0xFF9AA4B2, both entries 17 and 18 of the slate light row.
        QCOMPARE(QColor(image.pixel(30, 30)).rgb(), QColor::fromRgba(0xFFFFFFFF).rgb());
        QCOMPARE(QColor(image.pixel(0, 30)).rgb(), QColor::fromRgba(0xFF9AA4B2).rgb());

        // Sunny day in dark mode: its dark fallback, and a widget follows the application palette.
        ThemeApplication::apply(AppThemeCatalog::darkTheme("sunny_day"));
        QWidget plain;
        // A widget created after applying takes the new Window colour (sunny_day dark's page
        // background), and Base carries its surface 0xFF2E2415.
        QCOMPARE(plain.palette().color(QPalette::Window).rgba(), 0xFF1D170Eu);
        QCOMPARE(QApplication::palette().color(QPalette::Base).rgba(), 0xFF2E2415u);
        QVERIFY(sameColor(AppSurfacePalette::subtleBorder(), at(0xFFFFFFFF, 0.12)));
        // A theme without its own input decoration gets one from its scheme: an outline, no fill, and
        // drop-downs to match.
        QVERIFY(qApp->styleSheet().contains("QLineEdit, QPlainTextEdit, QTextEdit { background-color: transparent;"));
        QVERIFY(qApp->styleSheet().contains("QComboBox { background-color: transparent;"));

        // Mono light has its own; its focus ring stays wider than the resting border.
        ThemeApplication::apply(AppThemeCatalog::lightTheme("mono"));
        const QString sheet = qApp->styleSheet();
        // Mono light's own decoration: the 0xFFFFFFFF fill and 0xFF1F1F1F outline from
        // monoLightStylesTextInputs, with a 12px radius.
        QVERIFY(sheet.contains("QLineEdit, QPlainTextEdit, QTextEdit { background-color: #ffffffff; border: 1px solid "
                               "#ff1f1f1f; border-radius: 12px;"));
        QVERIFY(sheet.contains("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 2px solid #ff000000; "
                               "border-radius: 12px;"));
    }
};

// Widgets are created and grabbed, so this test needs a full QApplication.
QTEST_MAIN(TstAppTheme)
#include "tst_app_theme.moc"
