/*
 * Places items in rows and wraps when the next item would pass the right edge, mirroring each row
 * in a right-to-left parent. A single function, arrange, serves both measuring (heightForWidth)
 * and placing (setGeometry). The measured height is cached for one width and dropped when items
 * are added or taken, or when the layout is invalidated.
 */
#include "widgets/flow_layout.h"

#include <QWidget>
#include <algorithm>

namespace ostrel {

FlowLayout::FlowLayout(QWidget* parent, int hSpacing, int vSpacing)
    : QLayout(parent),
      m_hSpacing(hSpacing),
      m_vSpacing(vSpacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    while (QLayoutItem* item = takeAt(0)) delete item;
}

void FlowLayout::addItem(QLayoutItem* item)
{
    m_items.append(item);
    invalidate();
}

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= m_items.size()) return nullptr;
    m_cachedWidth = -1;
    return m_items.takeAt(index);
}

QSize FlowLayout::minimumSize() const
{
    QSize size;
    // The minimum is the largest single item plus the margins, so the flow may narrow to one item
    // per row.
    for (const QLayoutItem* item : m_items) size = size.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return size + QSize(m.left() + m.right(), m.top() + m.bottom());
}

int FlowLayout::heightForWidth(int width) const
{
    if (width != m_cachedWidth) {
        m_cachedHeight = arrange(QRect(0, 0, width, 0), false);
        m_cachedWidth = width;
    }
    return m_cachedHeight;
}

void FlowLayout::invalidate()
{
    m_cachedWidth = -1;
    QLayout::invalidate();
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    arrange(rect, true);
}

int FlowLayout::arrange(const QRect& rect, bool apply) const
{
    const QMargins m = contentsMargins();
    const QRect area = rect.adjusted(m.left(), m.top(), -m.right(), -m.bottom());
    const bool rtl = parentWidget() && parentWidget()->layoutDirection() == Qt::RightToLeft;
    int x = area.x();
    int y = area.y();
    int lineHeight = 0;
    for (QLayoutItem* item : m_items) {
        // Items hidden on purpose take no room, whether or not the flow itself is shown now.
        if (item->isEmpty()) continue;
        const QSize hint = item->sizeHint();
        // A row's first item never wraps, even when it is wider than the area, so a too-wide item
        // gets a row of its own. For example, at width 100 with spacing 8, three items 40 by 20:
        // the third would end at 136, so it starts a new row at y 28.
        if (x + hint.width() > area.right() + 1 && lineHeight > 0) {
            x = area.x();
            y += lineHeight + m_vSpacing;
            lineHeight = 0;
        }
        if (apply) {
            QRect r(QPoint(x, y), hint);
            // Mirrors the item inside the area. In a 100-wide area starting at 0, a 30-wide item
            // at 0 moves to 70.
            if (rtl) r.moveLeft(area.x() + area.right() - r.right());
            item->setGeometry(r);
        }
        x += hint.width() + m_hSpacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    // The height counted from the top of rect, margins included. The example above gives 28 + 20 =
    // 48.
    return y + lineHeight - rect.y() + m.bottom();
}

} // namespace ostrel
