#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QPalette;

namespace ostrel {
struct AppTheme;

// Puts a theme in force for the whole application: it becomes AppTheme::current(), the application
// palette and a small application style sheet. Widgets opt into the themed components with dynamic
// properties set before they are shown: a QFrame named "card" or with property card=true, a
// QPushButton/QToolButton with outlined=true, a QFrame with divider=true, a QFrame with
// bottomSheet=true. Text fields and drop-downs take the theme's input decoration, or one derived from its
// scheme.
class ThemeApplication {
public:
    static void apply(const AppTheme& theme);

    static QPalette palette(const AppTheme& theme);
    static QString styleSheet(const AppTheme& theme);

    // Every scroll bar: this wide, its thumb inset on each side and drawn in the text colour at this
    // opacity (stronger under the pointer).
    static constexpr int kScrollBarWidth = 10;
    static constexpr int kScrollThumbInset = 2;
    static constexpr double kScrollThumbOpacity = 0.32;

    // Runs `restyle` after every theme change while `context` lives, once every widget has its new palette.
    // For what a widget takes from the theme once (a colour put in a palette role, a pixmap): the palette
    // and the style sheet reach every widget by themselves, colours copied out of them do not. (Under an
    // application style sheet Qt sends widgets no ApplicationPaletteChange, and the palettes arrive
    // through the sheet's repolish in no particular order, a child before its parent.)
    static void onThemeChanged(QObject* context, std::function<void()> restyle);
};

// Tells when a theme change is complete (palette and style sheet in force).
class ThemeChanges : public QObject {
    Q_OBJECT
public:
    static ThemeChanges& instance();

signals:
    void changed();
};

} // namespace ostrel
