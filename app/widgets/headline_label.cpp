/*
 * Creates a plain-text label whose inherited font is made bold and scaled in points by `scale`.
 */
#include "widgets/headline_label.h"

#include <QLabel>

namespace ostrel {

QLabel* createHeadlineLabel(QWidget* parent, double scale)
{
    auto* label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    QFont font = label->font();
    font.setPointSizeF(font.pointSizeF() * scale);
    font.setBold(true);
    label->setFont(font);
    return label;
}

} // namespace ostrel
