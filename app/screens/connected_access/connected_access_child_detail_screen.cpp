#include "screens/connected_access/connected_access_child_detail_screen.h"

#include "widgets/page_scaffold.h"

#include <QVBoxLayout>

namespace ostrel {

ConnectedAccessChildDetailScreen::ConnectedAccessChildDetailScreen(
    OstrelApi api, ConnectedAccessChildSummary summary, QWidget* parent)
    : QWidget(parent),
      m_api(std::move(api)),
      m_summary(std::move(summary))
{
    setObjectName(QStringLiteral("connectedAccessChildDetail"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new PageScaffold(m_summary.childName, this);
    outer->addWidget(m_scaffold);
}

} // namespace ostrel
