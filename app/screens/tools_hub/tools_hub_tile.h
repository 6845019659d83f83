#pragma once

#include "widgets/press_gesture.h"

#include <QColor>
#include <QImage>
#include <QLayout>
#include <QList>
#include <QString>
#include <QWidget>
#include <optional>

class QToolButton;

namespace ostrel {
class AppLabel;
class Pill;

// How one tool is drawn: its label and icon, a custom tool's letter and colours, and the application
// icon (already in grey for the grayscale display mode) when the display mode shows one.
struct ToolTileSpec {
    QString toolId;
    QString label;
    QString icon;
    std::optional<QString> badgeText;
    std::optional<QColor> badgeBackground;
    std::optional<QColor> badgeForeground;
    bool isAddTile = false;
    QImage appIcon; // null: none
};

// The square badge of a tool: the application icon, else the letter, else the tool's icon, on the
// badge colour (a faint tint of the text colour without one).
void paintToolBadge(QPainter& painter, const QRectF& rect, const ToolTileSpec& spec, int letterSize, int iconSize);

// A tool of the essentials row or the "More apps" grid: a rounded card with the badge and, under it, the
// label on one line. Its badge and type follow the space it gets. A tap and a long press each give a tap
// pulse first.
class ToolTile : public QWidget {
    Q_OBJECT
public:
    static constexpr qint64 kLongPressMs = PressGesture::kLongPressMs;

    explicit ToolTile(const ToolTileSpec& spec, QWidget* parent = nullptr);
    const ToolTileSpec& spec() const { return m_spec; }
    // Whether the label fits on its line without being cut.
    bool labelFits() const;
    QSize sizeHint() const override { return {96, 106}; }

signals:
    void tapped();
    void longPressed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFont labelFont() const;
    QRectF labelRect() const;
    ToolTileSpec m_spec;
    PressGesture m_gesture;
};

// One "Right now" suggestion: the badge, the reason and match chips over the label, and the like and
// dislike buttons. Every action gives a tap pulse first.
class FeaturedToolCard : public QWidget {
    Q_OBJECT
public:
    FeaturedToolCard(const ToolTileSpec& spec, const QString& reasonText, const QString& matchText,
        const std::optional<QString>& reaction, QWidget* parent = nullptr);
    const ToolTileSpec& spec() const { return m_spec; }
    QToolButton* likeButton() const { return m_like; }
    QToolButton* dislikeButton() const { return m_dislike; }

signals:
    void tapped();
    void longPressed();
    void liked();
    void disliked();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideLabel();
    ToolTileSpec m_spec;
    PressGesture m_gesture;
    AppLabel* m_label;
    QToolButton* m_like;
    QToolButton* m_dislike;
};

// A grid of equal tiles that does not scroll: 4 columns from a width on, else 3, a fixed gap and a
// width-to-height ratio. Follows the layout direction.
class ToolGridLayout : public QLayout {
public:
    ToolGridLayout(QWidget* parent, qreal fourColumnWidth, int spacing, qreal aspectRatio);
    ~ToolGridLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return static_cast<int>(m_items.size()); }
    QLayoutItem* itemAt(int index) const override { return m_items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return Qt::Horizontal; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;
    // Removes and deletes every tile.
    void clearTiles();

private:
    QList<QLayoutItem*> m_items;
    qreal m_fourColumnWidth;
    int m_spacing;
    qreal m_aspect;
};

} // namespace ostrel
