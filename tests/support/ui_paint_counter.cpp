/*
 * Counts paints under a root widget through an application-wide event filter, installed for the
 * counter's lifetime, so widgets created after construction are seen too.
 */
#include "support/ui_paint_counter.h"

#include <QApplication>
#include <QEvent>
#include <QTest>
#include <QWidget>

namespace ostrel {

PaintCounter::PaintCounter(QWidget* root) : m_root(root)
{
    qApp->installEventFilter(this);
}

PaintCounter::~PaintCounter()
{
    qApp->removeEventFilter(this);
}

bool PaintCounter::seesRepaintOf(QWidget* widget)
{
    const QString name
        = QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
    // Matches by label, so a new paint of another widget with the same class and object name also
    // ends the wait.
    const qsizetype before = painted.count(name);
    widget->update();
    return QTest::qWaitFor([this, &name, before]() { return painted.count(name) > before; }, 5'000);
}

bool PaintCounter::eventFilter(QObject* watched, QEvent* event)
{
    // m_root is a QPointer: once the root is deleted, nothing more is recorded.
    if (event->type() == QEvent::Paint && watched->isWidgetType() && m_root) {
        auto* widget = static_cast<QWidget*>(watched);
        if (widget == m_root || m_root->isAncestorOf(widget))
            painted << QString::fromLatin1(widget->metaObject()->className()) + QLatin1Char(' ') + widget->objectName();
    }
    // Returning false lets every event still reach its widget.
    return false;
}

} // namespace ostrel
