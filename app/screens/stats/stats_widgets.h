#pragma once

#include "widgets/app_style.h"
#include "widgets/elided_label.h"

#include <QAbstractButton>
#include <QColor>
#include <QImage>
#include <QLabel>
#include <QList>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

class QPainter;

namespace ostrel {

class IconView;

// The ring chart of the life card: one stroked arc per slice, clockwise from the top.
class PieChartPainter {
public:
    struct Slice {
        QString name;
        qint64 minutes = 0;
    };

    PieChartPainter(QList<Slice> slices, QList<QColor> palette, std::optional<int> highlighted, QColor emptyRing);

    void paint(QPainter& painter, const QSizeF& size) const;
    bool shouldRepaint(const PieChartPainter& old) const;

    // The arcs drawn: start and sweep in radians (y down, so positive sweeps clockwise) and colour.
    struct Arc {
        double start = 0;
        double sweep = 0;
        QColor color;
        qreal width = 0;
    };
    QList<Arc> arcs() const;

    static const QList<QColor>& colorPalette();
    static const QList<QColor>& greyPalette();

private:
    QList<Slice> m_slices;
    QList<QColor> m_palette;
    std::optional<int> m_highlighted;
    QColor m_emptyRing;
};

// Shows a PieChartPainter; repaints only when the painter says so.
class PieChartView : public QWidget {
    Q_OBJECT
public:
    explicit PieChartView(QWidget* parent = nullptr);
    void setPainter(PieChartPainter painter);
    QSize sizeHint() const override { return {204, 204}; }

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    std::optional<PieChartPainter> m_painter;
};

// Three segments side by side in the given weights and colours.
class SegmentBar : public QWidget {
    Q_OBJECT
public:
    SegmentBar(QList<qint64> weights, QList<QColor> colors, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {200, 10}; }
    // The segments' widths at a width (the last one takes the rest).
    static QList<int> segmentWidths(const QList<qint64>& weights, int width);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QList<qint64> m_weights;
    QList<QColor> m_colors;
};

// A tappable area around a layout of its own (a legend row, the row of figures): a faint highlight
// while pressed or hovered.
class TapArea : public QAbstractButton {
    Q_OBJECT
public:
    explicit TapArea(QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A small card with a faint fill and border: an icon, the value in large bold type and the label in
// small type; the whole card reacts to a tap.
class StatsMetricCard : public QAbstractButton {
    Q_OBJECT
public:
    StatsMetricCard(const QString& label, const QString& value, const QString& icon, QWidget* parent = nullptr);
    QString label() const;
    QString value() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    IconView* m_icon;
    AppLabel* m_value;
    AppLabel* m_label;
};

// One day of the week card: its label, minutes and a thin bar towards the goal.
class DayChipButton : public QAbstractButton {
    Q_OBJECT
public:
    DayChipButton(const QString& label, const QString& minutes, qreal progress, bool selected, bool enabled,
        QWidget* parent = nullptr);
    bool isSelectedChip() const { return m_selected; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    AppLabel* m_label;
    AppLabel* m_minutes;
    qreal m_progress;
    bool m_selected;
};

// The chips of the week card: one row in equal widths when they fit, else a scrolling row of fixed widths.
class WeekChipRow : public QWidget {
    Q_OBJECT
public:
    explicit WeekChipRow(QList<DayChipButton*> chips, QWidget* parent = nullptr);
    bool fitsOneRow() const { return m_oneRow; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;

private:
    void place();
    QList<DayChipButton*> m_chips;
    bool m_oneRow = false;
    int m_offset = 0;
};

// A picture at a fixed aspect ratio, centred on a dark panel: the wheel zooms (1 to 4 times) and a drag
// pans the zoomed picture.
class ZoomableImageView : public QWidget {
    Q_OBJECT
public:
    ZoomableImageView(QImage image, qreal aspectRatio, QWidget* parent = nullptr);
    qreal zoom() const { return m_zoom; }
    QRectF imageRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    QImage m_image;
    qreal m_aspect;
    qreal m_zoom = 1.0;
    QPointF m_pan;
    QPointF m_last;
};

} // namespace ostrel
