/*
 * Draws and lays out the custom widgets of the statistics screen. PieChartPainter turns slices
 * into coloured arcs on a 200-pixel canvas, and PieChartView holds one painter, repainting only
 * when a new painter differs from the old. SegmentBar splits its width among weights, while
 * TapArea, StatsMetricCard and DayChipButton are buttons that paint their own rounded backgrounds
 * beneath labels that let clicks through. WeekChipRow either stretches its day chips across one
 * row or places them at fixed widths and scrolls them with the wheel. ZoomableImageView fits an
 * image by its aspect ratio, zooms it with the wheel and pans it by dragging once zoomed.
 */
#include "screens/stats/stats_widgets.h"

#include "theme/app_palettes.h"
#include "theme/app_theme.h"
#include "screens/stats/stats_view_data.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QWheelEvent>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace ostrel {

namespace {

// The pie's turn is 6.2831 radians, as drawn since the card's first version; not 2π.
constexpr double kTurn = 6.2831;
// The first slice starts at this angle, and each later slice starts where the previous sweep
// ended.
constexpr double kTop = -1.5708;

// Pressed tints and the chips' goal track are drawn in the widget's own text colour, so they
// follow the palette.
QColor textColorOf(const QWidget* widget)
{
    return widget->palette().color(QPalette::WindowText);
}

} // namespace

// ---- Pie ------------------------------------------------------------------------------------------------

PieChartPainter::PieChartPainter(
    QList<Slice> slices, QList<QColor> palette, std::optional<int> highlighted, QColor emptyRing)
    : m_slices(std::move(slices)),
      m_palette(std::move(palette)),
      m_highlighted(highlighted),
      m_emptyRing(std::move(emptyRing))
{}

const QList<QColor>& PieChartPainter::colorPalette()
{
    // Slice i takes colour i % 5, so a sixth slice reuses the first colour.
    static const QList<QColor> colors{
        QColor(0xFF4285F4), QColor(0xFFEA4335), QColor(0xFFFBBC05), QColor(0xFF34A853), QColor(0xFFA142F4)};
    return colors;
}

const QList<QColor>& PieChartPainter::greyPalette()
{
    // Has the same length as colorPalette, so slice indices map onto the same positions in either
    // list.
    static const QList<QColor> colors{
        QColor(0xFFEEEEEE), QColor(0xFFBDBDBD), QColor(0xFF8F8F8F), QColor(0xFF666666), QColor(0xFF3D3D3D)};
    return colors;
}

QList<PieChartPainter::Arc> PieChartPainter::arcs() const
{
    QList<Arc> out;
    qint64 total = 0;
    for (const Slice& s : m_slices) total += s.minutes;
    // With no slices, or slices summing to zero or less, a single full ring of width 16 is drawn
    // in the empty colour.
    if (total <= 0) {
        out.append({0, kTurn, m_emptyRing, 16});
        return out;
    }
    double start = kTop;
    for (int i = 0; i < m_slices.size(); ++i) {
        // A negative slice counts as 0 and is skipped. The clamp also stops one slice's sweep from
        // exceeding a full turn when other slices are negative.
        const qint64 minutes = std::clamp<qint64>(m_slices[i].minutes, 0, total);
        if (minutes == 0) continue;
        const double sweep = double(minutes) / double(total) * kTurn;
        // The colour follows the slice index, not the arc count, so a skipped zero slice still
        // uses up its colour.
        QColor color = m_palette.isEmpty() ? QColor(Qt::gray) : m_palette[i % m_palette.size()];
        // While any index is highlighted, every other slice drops to 35% of its alpha; an index
        // matching no slice dims them all.
        if (m_highlighted && *m_highlighted != i) color.setAlphaF(color.alphaF() * 0.35);
        out.append({start, sweep, color, 18});
        start += sweep;
    }
    return out;
}

void PieChartPainter::paint(QPainter& painter, const QSizeF& size) const
{
    // Arcs are stroked along a square inset 8 px from each side, so a 200 px canvas gives a 184 px
    // ring.
    const QRectF square(8, 8, size.width() - 16, size.height() - 16);
    // Saving and restoring leaves the caller's pen, brush and hints unchanged after the arcs are
    // drawn.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    for (const Arc& arc : arcs()) {
        // Qt counts degrees anticlockwise on a y-up plane; these radians run clockwise on a y-down one.
        const qreal startDeg = -arc.start * 180.0 / M_PI;
        const qreal sweepDeg = -arc.sweep * 180.0 / M_PI;
        QPainterPath path;
        // Moving to the arc's start first keeps the path from drawing a line from the centre, so
        // only the ring stroke appears, not a wedge.
        path.arcMoveTo(square, startDeg);
        path.arcTo(square, startDeg, sweepDeg);
        // Flat caps let adjacent arcs meet end to end without their caps overlapping.
        painter.setPen(QPen(arc.color, arc.width, Qt::SolidLine, Qt::FlatCap));
        painter.drawPath(path);
    }
    painter.restore();
}

// Slices compare by name and minutes only, so a change limited to otherApps or remainingApps does
// not trigger a repaint.
bool PieChartPainter::shouldRepaint(const PieChartPainter& old) const
{
    const auto sameSlices = [](const QList<Slice>& a, const QList<Slice>& b) {
        if (a.size() != b.size()) return false;
        for (int i = 0; i < a.size(); ++i)
            if (a[i].name != b[i].name || a[i].minutes != b[i].minutes) return false;
        return true;
    };
    return !sameSlices(m_slices, old.m_slices) || m_palette != old.m_palette || m_highlighted != old.m_highlighted
        || m_emptyRing != old.m_emptyRing;
}

// The arcs' strokes reach a pixel past the 200-pixel canvas: the view keeps a margin for them.
constexpr int kPieMargin = 2;

PieChartView::PieChartView(QWidget* parent) : QWidget(parent)
{
    // The 200 px canvas plus kPieMargin on every side gives a fixed 204 by 204 widget.
    setFixedSize(200 + 2 * kPieMargin, 200 + 2 * kPieMargin);
    setCursor(Qt::PointingHandCursor);
}

void PieChartView::setPainter(PieChartPainter painter)
{
    // The first painter always repaints. Later painters repaint only when shouldRepaint, measured
    // against the stored painter, finds a difference.
    const bool repaint = !m_painter || painter.shouldRepaint(*m_painter);
    m_painter = std::move(painter);
    if (repaint) update();
}

void PieChartView::paintEvent(QPaintEvent*)
{
    if (!m_painter) return;
    QPainter p(this);
    // Shifting by the margin places the painter's 200 px canvas in the middle of the larger
    // widget.
    p.translate(kPieMargin, kPieMargin);
    m_painter->paint(p, QSizeF(200, 200));
}

void PieChartView::mouseReleaseEvent(QMouseEvent* event)
{
    // Only a release inside the widget emits tapped, so pressing and dragging off the widget
    // cancels the tap.
    if (rect().contains(event->position().toPoint())) emit tapped();
}

// ---- Bar ------------------------------------------------------------------------------------------------

SegmentBar::SegmentBar(QList<qint64> weights, QList<QColor> colors, QWidget* parent)
    : QWidget(parent),
      m_weights(std::move(weights)),
      m_colors(std::move(colors))
{
    // Fixed at 10 px high; paintEvent's clip radius of height/2 turns the bar into a pill.
    setFixedHeight(10);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

// Each weight counts as at least 1. Every segment but the last is floored, and the last takes the
// remainder, so the widths sum exactly to `width`. Weights 0, 1, 2 at 100 px give a sum of 4 and
// widths 25, 25, 50. Weights 1, 1, 1 give 33, 33, 34. Empty weights return an empty list without
// dividing.
QList<int> SegmentBar::segmentWidths(const QList<qint64>& weights, int width)
{
    qint64 sum = 0;
    for (qint64 w : weights) sum += std::max<qint64>(w, 1);
    QList<int> out;
    int used = 0;
    for (int i = 0; i < weights.size(); ++i) {
        const int w = i + 1 == weights.size() ? width - used
                                              : int(std::floor(double(std::max<qint64>(weights[i], 1)) * width / sum));
        out << std::max(0, w);
        used += out.last();
    }
    return out;
}

void SegmentBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath clip;
    // Clipping to the rounded rectangle rounds the outer ends of the first and last segments,
    // while the joins between segments stay square.
    clip.addRoundedRect(QRectF(rect()), height() / 2.0, height() / 2.0);
    p.setClipPath(clip);
    const QList<int> widths = segmentWidths(m_weights, width());
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    int x = 0;
    for (int i = 0; i < widths.size(); ++i) {
        // In right-to-left layouts, the first weight's segment starts at the right edge.
        const QRect r = rtl ? QRect(width() - x - widths[i], 0, widths[i], height()) : QRect(x, 0, widths[i], height());
        // A segment without a matching colour is filled with a default-constructed QColor.
        p.fillRect(r, m_colors.value(i));
        x += widths[i];
    }
}

// ---- Tap area -------------------------------------------------------------------------------------------

TapArea::TapArea(QWidget* parent) : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QSize TapArea::sizeHint() const
{
    // Size queries are passed to whatever layout the caller installs. Without a layout, the area
    // reports an invalid size and -1 (no height-for-width).
    return layout() ? layout()->sizeHint() : QSize();
}

QSize TapArea::minimumSizeHint() const
{
    return layout() ? layout()->minimumSize() : QSize();
}

bool TapArea::hasHeightForWidth() const
{
    return layout() && layout()->hasHeightForWidth();
}

int TapArea::heightForWidth(int width) const
{
    return layout() ? layout()->totalHeightForWidth(width) : -1;
}

void TapArea::paintEvent(QPaintEvent*)
{
    // Unpressed, the area paints nothing, so only its child widgets show.
    if (!isDown()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 8, 8);
    p.fillPath(path, AppTheme::withAlpha(textColorOf(this), 0.08));
}

// ---- Metric card ----------------------------------------------------------------------------------------

StatsMetricCard::StatsMetricCard(const QString& label, const QString& value, const QString& icon, QWidget* parent)
    : QAbstractButton(parent)
{
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Space::md, Space::md, Space::md, Space::md);
    column->setSpacing(Space::steps(1.5));
    m_icon = new IconView(icon, 16, this);
    column->addWidget(m_icon);
    m_value = AppText::label(value, TextStyle::SheetHeading, this);
    m_label = AppText::label(label, TextStyle::BodySmall, this, 0.72);
    m_label->setWordWrap(true);
    // The value and label ignore the mouse, so presses on them reach the card as a button press.
    for (QWidget* w : {static_cast<QWidget*>(m_value), static_cast<QWidget*>(m_label)}) {
        w->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(w);
    }
}

QString StatsMetricCard::label() const
{
    return m_label->text();
}

QString StatsMetricCard::value() const
{
    return m_value->text();
}

QSize StatsMetricCard::sizeHint() const
{
    // The constructor always installs the column layout, so layout() is never null here.
    return layout()->sizeHint();
}

QSize StatsMetricCard::minimumSizeHint() const
{
    return layout()->minimumSize();
}

void StatsMetricCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset places the 1 px border on pixel centres, so it stays sharp and
    // unclipped.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 14, 14);
    p.fillPath(path, AppSurfacePalette::subtleFill());
    // The pressed tint is laid over the normal fill, not in place of it.
    if (isDown()) p.fillPath(path, AppTheme::withAlpha(textColorOf(this), 0.1));
    p.setPen(QPen(AppSurfacePalette::subtleBorder(), 1));
    p.drawPath(path);
}

// ---- Day chips ------------------------------------------------------------------------------------------

DayChipButton::DayChipButton(
    const QString& label, const QString& minutes, qreal progress, bool selected, bool enabled, QWidget* parent)
    : QAbstractButton(parent),
      m_progress(progress),
      m_selected(selected)
{
    // A disabled chip gets an arrow cursor, and its labels are drawn at 0.45 opacity.
    setEnabled(enabled);
    setCursor(enabled ? Qt::PointingHandCursor : Qt::ArrowCursor);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Space::sm, Space::sm, Space::sm, Space::sm + 6);
    column->setSpacing(Space::xs);
    m_label = AppText::label(label, TextStyle::LabelMedium, this, enabled ? 0.8 : 0.45);
    m_minutes = AppText::label(minutes, TextStyle::TitleSmall, this, enabled ? 1.0 : 0.45, QFont::Bold);
    for (AppLabel* l : {m_label, m_minutes}) {
        l->setAlignment(Qt::AlignCenter);
        l->setAttribute(Qt::WA_TransparentForMouseEvents);
        column->addWidget(l);
    }
    // A selected chip's day label switches to the primary colour at full opacity, replacing the
    // opacity set when it was created.
    if (selected) {
        QPalette pal = m_label->palette();
        pal.setColor(QPalette::WindowText, AppTheme::current().colorScheme.primary);
        m_label->setPalette(pal);
        m_label->setOpacity(1.0);
    }
}

QSize DayChipButton::sizeHint() const
{
    // The preferred width is the fixed chip width, but the minimum width is 0, so WeekChipRow may
    // squeeze chips when they share a row.
    return {StatsViewData::kDayChipWidth, layout()->sizeHint().height()};
}

QSize DayChipButton::minimumSizeHint() const
{
    return {0, layout()->minimumSize().height()};
}

void DayChipButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Disabled chips scale the alpha of the fill, border, track and progress fill by 0.45.
    const qreal dim = isEnabled() ? 1.0 : 0.45;
    const QColor primary = AppTheme::current().colorScheme.primary;
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, 12, 12);
    if (m_selected) {
        p.fillPath(path, AppTheme::withAlpha(primary, 0.14));
        p.setPen(QPen(AppTheme::withAlpha(primary, 0.7), 1));
    } else {
        p.fillPath(path, AppTheme::withAlpha(AppSurfacePalette::subtleFill(), dim));
        p.setPen(QPen(AppTheme::withAlpha(AppSurfacePalette::subtleBorder(), dim), 1));
    }
    p.drawPath(path);
    // The bar towards the goal along the bottom.
    const QRectF track(Space::sm, height() - Space::sm - 4, width() - 2 * Space::sm, 4);
    QPainterPath trackPath;
    trackPath.addRoundedRect(track, 2, 2);
    p.fillPath(trackPath, AppTheme::withAlpha(textColorOf(this), 0.12 * dim));
    if (m_progress > 0) {
        QRectF fill = track;
        // Progress is taken as 0..1; at 0.5, half of the track's width is filled.
        fill.setWidth(track.width() * m_progress);
        // In right-to-left layouts, the fill grows from the track's right end.
        if (layoutDirection() == Qt::RightToLeft) fill.moveRight(track.right());
        QPainterPath fillPath;
        fillPath.addRoundedRect(fill, 2, 2);
        p.fillPath(fillPath, AppTheme::withAlpha(primary, dim));
    }
}

WeekChipRow::WeekChipRow(QList<DayChipButton*> chips, QWidget* parent) : QWidget(parent), m_chips(std::move(chips))
{
    // The chips become direct children of the row, with no layout; place() sets every chip's
    // geometry by hand.
    for (DayChipButton* chip : std::as_const(m_chips)) chip->setParent(this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize WeekChipRow::sizeHint() const
{
    int height = 0;
    for (DayChipButton* chip : m_chips) height = std::max(height, chip->sizeHint().height());
    const int n = int(m_chips.size());
    // Seven chips want 7 × 82 + 6 × 8 = 622 px.
    return {n * StatsViewData::kDayChipWidth + std::max(0, n - 1) * StatsViewData::kDayChipGap, height};
}

QSize WeekChipRow::minimumSizeHint() const
{
    // A minimum width of 0 lets the row shrink below its hint, which switches place() to the
    // scrolling layout.
    return {0, sizeHint().height()};
}

void WeekChipRow::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void WeekChipRow::wheelEvent(QWheelEvent* event)
{
    // When all chips fit on one row there is nothing to scroll, so the wheel goes to the parent,
    // such as an enclosing scroll area.
    if (m_oneRow) {
        QWidget::wheelEvent(event);
        return;
    }
    const int full = sizeHint().width();
    // A horizontal delta from a trackpad wins over a vertical wheel delta. Halving it moves 60 px
    // per 120-unit notch, clamped between 0 and the overflow.
    const int delta = event->angleDelta().x() != 0 ? event->angleDelta().x() : event->angleDelta().y();
    m_offset = std::clamp(m_offset - delta / 2, 0, std::max(0, full - width()));
    place();
    event->accept();
}

void WeekChipRow::place()
{
    const int n = int(m_chips.size());
    if (n == 0) return;
    m_oneRow = StatsViewData::weekChipsFitOneRow(n, width());
    const int gap = StatsViewData::kDayChipGap;
    const int h = height();
    const bool rtl = layoutDirection() == Qt::RightToLeft;
    if (m_oneRow) {
        m_offset = 0;
        // Chips share the width left after the gaps, and the last chip takes the rounding
        // remainder. At 700 px with seven chips, 652/7 gives 93 each, and the last chip starts at
        // 606 and gets 94.
        const int available = width() - (n - 1) * gap;
        int x = 0;
        for (int i = 0; i < n; ++i) {
            const int w = i + 1 == n ? width() - x : available / n;
            const int left = rtl ? width() - x - w : x;
            m_chips[i]->setGeometry(left, 0, w, h);
            x += w + gap;
        }
        return;
    }
    // A horizontally scrolling row of fixed widths, moved by the wheel or a trackpad.
    const int full = n * StatsViewData::kDayChipWidth + (n - 1) * gap;
    // Re-clamping after a resize keeps a wider row from leaving empty space past the last chip.
    m_offset = std::clamp(m_offset, 0, std::max(0, full - width()));
    for (int i = 0; i < n; ++i) {
        const int x = i * (StatsViewData::kDayChipWidth + gap) - m_offset;
        // In right-to-left layouts, the first chip sits at the right edge and scrolling runs
        // leftward.
        const int left = rtl ? width() - x - StatsViewData::kDayChipWidth : x;
        m_chips[i]->setGeometry(left, 0, StatsViewData::kDayChipWidth, h);
    }
}

// ---- Zoomable image -------------------------------------------------------------------------------------

ZoomableImageView::ZoomableImageView(QImage image, qreal aspectRatio, QWidget* parent)
    : QWidget(parent),
      m_image(std::move(image)),
      m_aspect(aspectRatio)
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setCursor(Qt::OpenHandCursor);
}

QRectF ZoomableImageView::imageRect() const
{
    // Width over height is `m_aspect`; fitted inside the panel, then zoomed around its centre and panned.
    QSizeF fitted(width(), width() / m_aspect);
    // A 400 by 300 panel with aspect 2 fits 400 by 200. With aspect 1 the image would be 400 high,
    // too tall, so it fits 300 by 300 instead.
    if (fitted.height() > height()) fitted = QSizeF(height() * m_aspect, height());
    const QSizeF zoomed = fitted * m_zoom;
    // Zoom scales around the panel's centre, and the pan then shifts that centre.
    const QPointF centre = QPointF(width() / 2.0, height() / 2.0) + m_pan;
    return QRectF(centre - QPointF(zoomed.width() / 2, zoomed.height() / 2), zoomed);
}

void ZoomableImageView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), QColor(0xFF111111));
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(imageRect(), m_image);
}

void ZoomableImageView::wheelEvent(QWheelEvent* event)
{
    const qreal step = event->angleDelta().y() / 120.0;
    // Each 120-unit notch multiplies the zoom by 1.15, kept within 1 to 4. Returning to 1 drops
    // the pan so the image re-centres.
    m_zoom = std::clamp(m_zoom * std::pow(1.15, step), 1.0, 4.0);
    if (m_zoom == 1.0) m_pan = {};
    update();
    event->accept();
}

void ZoomableImageView::mousePressEvent(QMouseEvent* event)
{
    // The press position is the starting point for the first drag delta in mouseMoveEvent.
    m_last = event->position();
}

void ZoomableImageView::mouseMoveEvent(QMouseEvent* event)
{
    // At the fitted size the image cannot be dragged.
    if (m_zoom <= 1.0) return;
    m_pan += event->position() - m_last;
    m_last = event->position();
    const QRectF r = imageRect();
    // The picture never leaves the panel entirely.
    const qreal maxX = r.width() / 2;
    const qreal maxY = r.height() / 2;
    m_pan.setX(std::clamp(m_pan.x(), -maxX, maxX));
    m_pan.setY(std::clamp(m_pan.y(), -maxY, maxY));
    update();
}

} // namespace ostrel
