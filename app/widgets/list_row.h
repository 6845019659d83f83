#pragma once

#include <QWidget>

class QComboBox;
class QHBoxLayout;

namespace ostrel {
class AppLabel;
class AppSwitch;
class CircularProgress;
class IconView;

// A tappable row: an optional leading icon, a title, a subtitle at 68 % of the text colour and a
// trailing element: a chevron, a switch, a 20-pixel progress ring, a drop-down or a check mark. A tap emits
// clicked(); on a switch row it flips the switch (which emits toggled()).
class ListRow : public QWidget {
    Q_OBJECT
public:
    enum class Trailing { None, Chevron, Switch, Ring, DropDown, Check };
    // The row's padding: its texts start this far inside its edge, and this far below its top.
    static constexpr int kInset = 12;
    static constexpr int kVerticalPadding = 10;
    // The height of a row whose title and subtitle take one line each.
    static int oneLineHeight();
    // Rows drawn in a column `margin` from its edge reach kInset outside their texts: their column's
    // margin for the texts to stand at `margin`, and a heading or text above them set in line with them.
    static constexpr int columnMarginFor(int margin) { return margin - kInset; }
    static void alignWithRowTexts(QWidget* widget);

    ListRow(const QString& title, const QString& subtitle = {}, Trailing trailing = Trailing::Chevron,
        QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    QString title() const;
    QString subtitle() const;
    void setLeadingIcon(const QString& name);
    // Subtitle on one line, cut with an ellipsis.
    void setSubtitleSingleLine(bool on);

    void setTrailing(Trailing trailing);
    Trailing trailing() const { return m_trailing; }
    AppSwitch* switchButton() const { return m_switch; }
    QComboBox* dropDown() const { return m_dropDown; }

    void setChecked(bool on);
    bool isChecked() const;

signals:
    void clicked();
    void toggled(bool on);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void activate();
    void elideSubtitle();

    QHBoxLayout* m_row;
    IconView* m_leading = nullptr;
    AppLabel* m_title;
    AppLabel* m_subtitle;
    QString m_subtitleText;
    bool m_singleLine = false;
    IconView* m_chevron;
    IconView* m_check;
    AppSwitch* m_switch;
    CircularProgress* m_ring;
    QComboBox* m_dropDown;
    Trailing m_trailing = Trailing::None;
    bool m_hover = false;
    bool m_pressed = false;
};

} // namespace ostrel
