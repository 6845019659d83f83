/*
 * Walks up from the pressed widget to just below `page`. It answers true at the first slider, or
 * at the first scroll area whose horizontal bar has a range, meaning its content is wider than its
 * view.
 */
#include "widgets/inner_drags.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QScrollBar>

namespace ostrel {

bool ownsItsDrags(const QWidget* target, const QWidget* page)
{
    for (const QWidget* widget = target; widget && widget != page; widget = widget->parentWidget()) {
        if (qobject_cast<const QAbstractSlider*>(widget)) return true;
        const auto* area = qobject_cast<const QAbstractScrollArea*>(widget);
        if (area && area->horizontalScrollBar()->maximum() > 0) return true;
    }
    return false;
}

} // namespace ostrel
