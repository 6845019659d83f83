/*
 * Keeps the full text separately and shows a right-elided copy cut to the contents width. The cut
 * is redone whenever the width, the font or the text changes. The full text becomes the tooltip
 * only when something was cut.
 */
#include "widgets/elided_label.h"

#include <QEvent>
#include <algorithm>

namespace ostrel {

ElidedLabel::ElidedLabel(const QString& text, QWidget* parent) : AppLabel(QString(), parent), m_text(text)
{
    setTextFormat(Qt::PlainText);
    // Ignored horizontally, so the label takes the width the layout gives instead of demanding
    // room for its whole text.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    elide();
}

void ElidedLabel::setFullText(const QString& text)
{
    m_text = text;
    elide();
    updateGeometry();
}

QSize ElidedLabel::sizeHint() const
{
    // Measured as laid out: glyphs from a fallback font (another script) may need more height.
    const QFontMetrics fm = fontMetrics();
    // An empty label is measured as a space so it still keeps one line's height.
    const QRect laid = fm.boundingRect(QRect(0, 0, 100000, 100000), 0, m_text.isEmpty() ? QStringLiteral(" ") : m_text);
    const QMargins m = contentsMargins();
    return {laid.width() + 2 + m.left() + m.right(), std::max(fm.height(), laid.height()) + m.top() + m.bottom()};
}

QSize ElidedLabel::minimumSizeHint() const
{
    return {0, sizeHint().height()};
}

void ElidedLabel::resizeEvent(QResizeEvent* event)
{
    AppLabel::resizeEvent(event);
    elide();
}

void ElidedLabel::changeEvent(QEvent* event)
{
    AppLabel::changeEvent(event);
    if (event->type() == QEvent::FontChange) elide();
}

void ElidedLabel::elide()
{
    const QString shown = fontMetrics().elidedText(m_text, Qt::ElideRight, std::max(0, contentsRect().width()));
    setText(shown);
    setToolTip(shown == m_text ? QString() : m_text);
}

} // namespace ostrel
