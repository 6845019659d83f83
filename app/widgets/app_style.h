#pragma once

#include <QFont>
#include <QLabel>
#include <optional>

class QWidget;
class QColor;

namespace ostrel {

// The type scale every screen takes its text styles from: display, headline, title, body and label,
// each large, medium and small (sizes in logical pixels, weights and line heights of a current desktop
// design system), plus the few component styles the screens name.
enum class TextStyle {
    DisplayLarge,
    DisplayMedium,
    DisplaySmall,
    HeadlineLarge,
    HeadlineMedium,
    HeadlineSmall,
    TitleLarge,
    TitleMedium,
    TitleSmall,
    BodyLarge,
    BodyMedium,
    BodySmall,
    LabelLarge,
    LabelMedium,
    LabelSmall,
    // Component styles.
    SectionHeading, // 13, bold: headings above cards
    SheetHeading, // 18, bold: headings of bottom sheets
    SheetHeadline, // 20, extra bold: headings of set-up sheets
    Caption, // 12: addresses and fine print
};

struct TextStyleSpec {
    int pixelSize;
    int weight; // QFont::Weight value
    int lineHeight;
};

// A plain-text label whose text colour is a fraction of the surrounding text colour; it follows theme
// changes and preview palettes (a sheet drawn in another theme) instead of fixing one colour.
class AppLabel : public QLabel {
    Q_OBJECT
public:
    explicit AppLabel(const QString& text = {}, QWidget* parent = nullptr);
    void setOpacity(qreal opacity);
    qreal opacity() const { return m_opacity; }
    // The distance from one wrapped line to the next, in pixels (0: the font's own). A line set in a
    // taller fallback font keeps its own height. Labels made by AppText take their style's.
    void setLineHeight(qreal pixels);
    // The same as a multiple of the font's pixel size (1.35 for a relaxed paragraph).
    void setLineHeightFactor(qreal factor);
    qreal lineHeight() const { return m_lineHeight; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    int heightForWidth(int width) const override;

protected:
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void updateColor();
    void alignToLayout();
    // Whether this label lays out its own lines: wrapped plain text that cannot be selected.
    bool spacesLines() const;
    // Lays the text out in `width`; returns its height.
    qreal layoutLines(class QTextLayout& layout, qreal width) const;
    qreal m_opacity = 1.0;
    qreal m_lineHeight = 0;
    Qt::Alignment m_autoAlignment;
    bool m_updating = false;
};

// Whether a widget shows that it has the focus: only once the person has moved the focus with the
// keyboard in its window, as the style does for Qt's own controls. A click or a page's first focus
// leaves no frame.
bool focusVisible(const QWidget* widget);

namespace AppText {

TextStyleSpec spec(TextStyle style);
// The platform's UI font (Segoe UI on Windows, Noto Sans elsewhere, with Noto fallbacks for the other
// scripts) in a style, optionally at another weight.
QFont font(TextStyle style, std::optional<int> weight = std::nullopt);
// The height one line of `text` takes in `font`: the font's own, or more where the text is set in a
// fallback face that reaches higher or lower than the font's own (Arabic, Malayalam or Devanagari under
// a Latin face). A box this high holds every glyph of the text; one sized from the font's metrics alone
// cuts the dots and vowel signs under such letters.
int lineHeight(const QFont& font, const QString& text);
// Sets the style's font on a widget.
void apply(QWidget* widget, TextStyle style, std::optional<int> weight = std::nullopt);
// A plain-text label in a style; `opacity` dims the surrounding text colour (1 keeps it).
AppLabel* label(const QString& text, TextStyle style, QWidget* parent = nullptr, qreal opacity = 1.0,
    std::optional<int> weight = std::nullopt);
// The same, wrapping its lines at its width.
AppLabel* wrapped(const QString& text, TextStyle style, QWidget* parent = nullptr, qreal opacity = 1.0,
    std::optional<int> weight = std::nullopt);

} // namespace AppText

// Gaps on a 4-pixel step. Spacing values that fall between steps use half steps (Space::steps(1.5) = 6).
namespace Space {
constexpr int kStep = 4;
constexpr int steps(double n)
{
    return static_cast<int>(n * kStep + 0.5);
}
constexpr int xs = steps(1); // 4
constexpr int sm = steps(2); // 8
constexpr int md = steps(3); // 12
constexpr int lg = steps(4); // 16
constexpr int xl = steps(6); // 24
constexpr int xxl = steps(8); // 32
} // namespace Space

} // namespace ostrel
