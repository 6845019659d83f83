/*
 * Builds the home screen as a padded column holding one headline label, kept at the top by a
 * stretch. The label's text is set once at construction and again each time the language code
 * changes.
 */
#include "screens/home_screen.h"

#include "l10n/app_i18n.h"
#include "widgets/headline_label.h"

#include <QLabel>
#include <QVBoxLayout>

namespace ostrel {

HomeScreen::HomeScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("homeScreen"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(32, 32, 32, 32);
    m_title = createHeadlineLabel(this);
    layout->addWidget(m_title);
    layout->addStretch(1);
    retranslate();
    AppI18n::languageCode().listen(this, [this]() { retranslate(); });
}

void HomeScreen::retranslate()
{
    m_title->setText(AppI18n::t(QStringLiteral("home_dashboard_title")));
}

} // namespace ostrel
