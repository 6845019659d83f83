#include "screens/feedback/feedback_screen.h"

#include "l10n/app_i18n.h"
#include "widgets/page_scaffold.h"

#include <QVBoxLayout>

namespace ostrel {

FeedbackScreen::FeedbackScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("feedbackScreen"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->addWidget(new PageScaffold(AppI18n::t(QStringLiteral("feedback_title")), this));
}

} // namespace ostrel
