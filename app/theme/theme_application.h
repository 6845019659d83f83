#pragma once

#include <QString>

class QPalette;

namespace ostrel {
struct AppTheme;

// Puts a theme in force for the whole application: it becomes AppTheme::current(), the application
// palette and a small application style sheet. Widgets opt into the themed components with dynamic
// properties set before they are shown: a QFrame named "card" or with property card=true, a
// QPushButton/QToolButton with outlined=true, a QFrame with divider=true, a QFrame with
// bottomSheet=true. Text inputs are styled only by themes that define them.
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
};

} // namespace ostrel
