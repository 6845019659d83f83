#pragma once

#include "screens/connected_access/connected_access_models.h"
#include "services/ostrel_api.h"

#include <QWidget>

namespace ostrel {
class PageScaffold;

// One child device's detail and policy editor.
class ConnectedAccessChildDetailScreen : public QWidget {
    Q_OBJECT
public:
    ConnectedAccessChildDetailScreen(OstrelApi api, ConnectedAccessChildSummary summary, QWidget* parent = nullptr);

private:
    OstrelApi m_api;
    ConnectedAccessChildSummary m_summary;
    PageScaffold* m_scaffold;
};

} // namespace ostrel
