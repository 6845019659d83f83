#include "theme/theme_application.h"

#include "theme/app_theme.h"

#include <QApplication>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPalette>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QToolTip>
#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// Fusion, with the focus of a control drawn only once the person has moved it with the keyboard: a page
// that puts the focus on its first control (the back button, say) shows no frame around it before that.
class KeyboardFocusStyle final : public QProxyStyle {
public:
    KeyboardFocusStyle() : QProxyStyle(QStyleFactory::create(QStringLiteral("Fusion")))
    {
        setObjectName(QStringLiteral("ostrelFusion"));
    }

    void drawPrimitive(
        PrimitiveElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        const Unfocused guard(option);
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    void drawControl(
        ControlElement element, const QStyleOption* option, QPainter* painter, const QWidget* widget) const override
    {
        const Unfocused guard(option);
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    void drawComplexControl(ComplexControl control, const QStyleOptionComplex* option, QPainter* painter,
        const QWidget* widget) const override
    {
        const Unfocused guard(option);
        QProxyStyle::drawComplexControl(control, option, painter, widget);
    }

    void polish(QWidget* widget) override
    {
        QProxyStyle::polish(widget);
        if (qobject_cast<QLineEdit*>(widget)) {
            alignField(widget);
            // Polished once per style sheet; the direction can change in between (a new language).
            widget->installEventFilter(this);
        }
    }

    // A text field's text and placeholder start at the layout's leading edge: Qt otherwise aligns each by
    // its own script, so a code or a name typed in Latin, or an English hint, sits at the left of a
    // right-to-left page.
    static void alignField(QWidget* widget)
    {
        auto* field = qobject_cast<QLineEdit*>(widget);
        if (!field) return;
        const Qt::Alignment vertical = field->alignment() & Qt::AlignVertical_Mask;
        const Qt::Alignment horizontal = field->alignment() & Qt::AlignHorizontal_Mask & ~Qt::AlignAbsolute;
        // Fields that centre their text (a code, a figure) keep it.
        if (horizontal & Qt::AlignHCenter) return;
        const bool rtl = field->layoutDirection() == Qt::RightToLeft;
        field->setAlignment(vertical | (rtl ? Qt::AlignRight | Qt::AlignAbsolute : Qt::AlignLeft));
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::LayoutDirectionChange) alignField(qobject_cast<QWidget*>(watched));
        return QProxyStyle::eventFilter(watched, event);
    }

private:
    // The option is the caller's, for this one call: its focus state is taken off while the base draws and
    // given back after.
    class Unfocused {
    public:
        explicit Unfocused(const QStyleOption* option)
        {
            if (!option || !(option->state & State_HasFocus) || (option->state & State_KeyboardFocusChange)) return;
            m_option = const_cast<QStyleOption*>(option);
            m_option->state &= ~State_HasFocus;
        }
        ~Unfocused()
        {
            if (m_option) m_option->state |= State_HasFocus;
        }
        Unfocused(const Unfocused&) = delete;
        Unfocused& operator=(const Unfocused&) = delete;

    private:
        QStyleOption* m_option = nullptr;
    };
};

QString css(const QColor& color)
{
    return color.name(QColor::HexArgb);
}

// Style sheets draw whole pixels only; rounding a thin side up keeps it visible (a 1.4 px focus
// border must stay thicker than the 1 px resting one).
int px(qreal width)
{
    return std::max(1, static_cast<int>(std::ceil(width - 0.001)));
}

QString outline(const AppOutline& o)
{
    return QStringLiteral("border: %1px solid %2; border-radius: %3px;")
        .arg(px(o.width))
        .arg(css(o.color))
        .arg(qRound(o.radius));
}
} // namespace

QPalette ThemeApplication::palette(const AppTheme& theme)
{
    const AppColorScheme& s = theme.colorScheme;
    QPalette p(s.surface, theme.pageBackground);
    p.setColor(QPalette::Window, theme.pageBackground);
    p.setColor(QPalette::WindowText, s.onSurface);
    p.setColor(QPalette::Base, s.surface);
    p.setColor(QPalette::AlternateBase, theme.card ? theme.card->color : s.surface);
    p.setColor(QPalette::Text, s.onSurface);
    p.setColor(QPalette::Button, s.surface);
    p.setColor(QPalette::ButtonText, s.onSurface);
    p.setColor(QPalette::BrightText, s.error);
    p.setColor(QPalette::Highlight, s.primary);
    p.setColor(QPalette::HighlightedText, s.onPrimary);
    p.setColor(QPalette::Link, s.primary);
    p.setColor(QPalette::LinkVisited, s.secondary);
    p.setColor(QPalette::ToolTipBase, theme.snackBar.background);
    p.setColor(QPalette::ToolTipText, theme.snackBar.contentText);
    p.setColor(QPalette::PlaceholderText, AppTheme::withAlpha(s.onSurface, 0.6));

    const QColor disabledText = AppTheme::withAlpha(s.onSurface, 0.38);
    for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, disabledText);
    p.setColor(QPalette::Disabled, QPalette::Highlight, AppTheme::withAlpha(s.onSurface, 0.12));
    return p;
}

QString ThemeApplication::styleSheet(const AppTheme& theme)
{
    const AppColorScheme& s = theme.colorScheme;
    QString out;

    // Components a theme leaves unset get plain stand-ins derived from its scheme.
    const QColor cardColor = theme.card ? theme.card->color : s.surface;
    const QString cardBorder
        = theme.card ? outline(theme.card->border) : QStringLiteral("border: none; border-radius: 12px;");
    out += QStringLiteral("QFrame#card, QFrame[card=\"true\"] { background-color: %1; %2 }\n")
               .arg(css(cardColor), cardBorder);

    const QColor dividerColor = theme.divider ? theme.divider->color : AppTheme::withAlpha(s.onSurface, 0.12);
    const int dividerPx = px(theme.divider ? theme.divider->thickness : 1.0);
    out += QStringLiteral(
        "QFrame[divider=\"true\"] { background-color: %1; border: none; min-height: %2px; max-height: %2px; }\n")
               .arg(css(dividerColor))
               .arg(dividerPx);

    const QColor buttonFg = theme.outlinedButton ? theme.outlinedButton->foreground : s.primary;
    const AppOutline buttonBorder = theme.outlinedButton
        ? theme.outlinedButton->border
        : AppOutline{AppTheme::withAlpha(s.onSurface, 0.12), 1.0, 12.0};
    out += QStringLiteral("QPushButton[outlined=\"true\"], QToolButton[outlined=\"true\"] { color: %1; "
                          "background-color: transparent; %2 padding: 6px 16px; }\n")
               .arg(css(buttonFg), outline(buttonBorder));
    out += QStringLiteral(
        "QPushButton[outlined=\"true\"]:hover, QToolButton[outlined=\"true\"]:hover { background-color: %1; }\n")
               .arg(css(AppTheme::withAlpha(buttonFg, 0.08)));
    out += QStringLiteral(
        "QPushButton[outlined=\"true\"]:pressed, QToolButton[outlined=\"true\"]:pressed { background-color: %1; }\n")
               .arg(css(AppTheme::withAlpha(buttonFg, 0.12)));
    out += QStringLiteral("QPushButton[outlined=\"true\"]:disabled, QToolButton[outlined=\"true\"]:disabled { color: "
                          "%1; border-color: %2; }\n")
               .arg(css(AppTheme::withAlpha(s.onSurface, 0.38)), css(AppTheme::withAlpha(s.onSurface, 0.12)));

    // Icon buttons (the page's back button, app-bar actions): a round wash under the pointer, as the kit's
    // own controls have, rather than the platform's square frame.
    out += QStringLiteral("QToolButton[autoRaise=\"true\"] { border: none; border-radius: 24px; "
                          "background-color: transparent; padding: 0px; }\n"
                          "QToolButton[autoRaise=\"true\"]:hover { background-color: %1; }\n"
                          "QToolButton[autoRaise=\"true\"]:pressed { background-color: %2; }\n")
               .arg(css(AppTheme::withAlpha(s.onSurface, 0.08)), css(AppTheme::withAlpha(s.onSurface, 0.12)));

    const BottomSheetStyle& sheet = theme.bottomSheet;
    out += QStringLiteral("QFrame[bottomSheet=\"true\"] { background-color: %1; border: %2px solid %3; "
                          "border-top-left-radius: %4px; border-top-right-radius: %4px; "
                          "border-bottom-left-radius: %5px; border-bottom-right-radius: %5px; }\n")
               .arg(css(sheet.modalBackground))
               .arg(px(sheet.borderWidth))
               .arg(css(sheet.borderColor))
               .arg(qRound(sheet.topCornerRadius))
               .arg(qRound(sheet.bottomCornerRadius));

    // One scroll bar everywhere: a thin rounded thumb in the text colour on a clear track, no arrows.
    // Every rule is given here, so a scroll area's own style sheet that touches its scroll bar (a
    // transparent background) cannot drop it back to the style sheet's bevelled default.
    const QColor thumb = AppTheme::withAlpha(s.onSurface, kScrollThumbOpacity);
    out += QStringLiteral("QScrollBar:vertical { background: transparent; border: none; width: %1px; margin: 0; }\n"
                          "QScrollBar:horizontal { background: transparent; border: none; height: %1px; margin: 0; }\n"
                          "QScrollBar::handle { background: %2; border: none; border-radius: %3px; margin: %4px; }\n"
                          "QScrollBar::handle:vertical { min-height: 32px; }\n"
                          "QScrollBar::handle:horizontal { min-width: 32px; }\n"
                          "QScrollBar::handle:hover { background: %5; }\n"
                          "QScrollBar::handle:pressed { background: %6; }\n"
                          "QScrollBar::handle:disabled { background: transparent; }\n"
                          "QScrollBar::add-line, QScrollBar::sub-line { border: none; background: none; width: 0; "
                          "height: 0; }\n"
                          "QScrollBar::add-page, QScrollBar::sub-page { background: none; border: none; }\n")
               .arg(kScrollBarWidth)
               .arg(css(thumb))
               .arg((kScrollBarWidth - 2 * kScrollThumbInset) / 2)
               .arg(kScrollThumbInset)
               .arg(css(AppTheme::withAlpha(s.onSurface, 0.5)), css(AppTheme::withAlpha(s.onSurface, 0.6)));

    // Text fields and drop-downs have one look in every theme: the theme's own input decoration where it
    // has one, else an outline in the text colour that turns primary under the keyboard focus.
    const InputDecorationStyle input = theme.inputDecoration.value_or(
        InputDecorationStyle{false, Qt::transparent, AppOutline{AppTheme::withAlpha(s.onSurface, 0.38), 1.0, 10.0},
            AppOutline{AppTheme::withAlpha(s.onSurface, 0.38), 1.0, 10.0}, AppOutline{s.primary, 2.0, 10.0}});
    const QString fill = input.filled ? css(input.fillColor) : QStringLiteral("transparent");
    {
        // The focused side may be wider; shrinking the padding by the difference keeps the text still.
        const int restPx = px(input.enabledBorder.width);
        const int focusPx = px(input.focusedBorder.width);
        const int padV = 6, padH = 10;
        const int shift = std::max(0, focusPx - restPx);
        out += QStringLiteral("QLineEdit, QPlainTextEdit, QTextEdit { background-color: %1; %2 padding: %3px %4px; "
                              "color: %5; }\n")
                   .arg(fill, outline(input.enabledBorder))
                   .arg(padV)
                   .arg(padH)
                   .arg(css(s.onSurface));
        out += QStringLiteral("QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { %1 padding: %2px %3px; }\n")
                   .arg(outline(input.focusedBorder))
                   .arg(std::max(0, padV - shift))
                   .arg(std::max(0, padH - shift));
        out += QStringLiteral("QLineEdit:disabled, QPlainTextEdit:disabled, QTextEdit:disabled { color: %1; }\n")
                   .arg(css(AppTheme::withAlpha(s.onSurface, 0.38)));
    }
    // The drop-down: the field's outline and corners, the list it opens on the theme's surface.
    out += QStringLiteral("QComboBox { background-color: %1; %2 padding: 4px 10px; color: %3; min-height: 24px; }\n"
                          "QComboBox:hover { background-color: %4; }\n"
                          "QComboBox:disabled { color: %5; }\n"
                          "QComboBox::drop-down { border: none; width: 24px; subcontrol-origin: padding; "
                          "subcontrol-position: center right; }\n"
                          "QComboBox QAbstractItemView { background-color: %6; color: %3; border: 1px solid %7; "
                          "selection-background-color: %8; selection-color: %3; outline: none; padding: 4px; }\n")
               .arg(fill, outline(input.enabledBorder), css(s.onSurface), css(AppTheme::withAlpha(s.onSurface, 0.06)),
                   css(AppTheme::withAlpha(s.onSurface, 0.38)), css(s.surface),
                   css(AppTheme::withAlpha(s.onSurface, 0.12)), css(AppTheme::withAlpha(s.primary, 0.14)));
    return out;
}

void ThemeApplication::apply(const AppTheme& theme)
{
    AppTheme::setCurrent(theme);
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;

    // The theme is a palette and a style sheet: a platform style that draws controls with the system's
    // own visual theme (as Windows' does) would ignore both, and buttons would come out in the system's
    // colours under the theme's text colour. Set before the palette, which a new style would replace.
    // Once per application object: with a style sheet in force the style reported is the sheet's own.
    static QPointer<QApplication> styled;
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()); app && styled != app) {
        QApplication::setStyle(new KeyboardFocusStyle());
        styled = app;
    }

    const QPalette pal = palette(theme);
    bool paletteChanged = false;
    // Both calls repolish every widget, so they run only when something really changed.
    if (QGuiApplication::palette() != pal) {
        QGuiApplication::setPalette(pal);
        paletteChanged = true;
    }
    bool changed = paletteChanged;
    auto* app = qobject_cast<QApplication*>(QCoreApplication::instance());
    if (app) {
        if (QToolTip::palette() != pal) QToolTip::setPalette(pal);
        const QString sheet = styleSheet(theme);
        if (app->styleSheet() != sheet) {
            app->setStyleSheet(sheet);
            changed = true;
        } else if (paletteChanged && !sheet.isEmpty()) {
            // Under a style sheet the new palette reaches widgets only through a repolish.
            app->setStyleSheet(QString());
            app->setStyleSheet(sheet);
        }
    }
    if (changed) emit ThemeChanges::instance().changed();
}

void ThemeApplication::onThemeChanged(QObject* context, std::function<void()> restyle)
{
    QObject::connect(&ThemeChanges::instance(), &ThemeChanges::changed, context, std::move(restyle));
}

ThemeChanges& ThemeChanges::instance()
{
    static ThemeChanges* changes = new ThemeChanges();
    return *changes;
}

} // namespace ostrel
