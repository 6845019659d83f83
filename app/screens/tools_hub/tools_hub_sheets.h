#pragma once

#include "screens/tools_hub/tools_hub_models.h"

#include <QList>
#include <QString>
#include <QWidget>

class QLineEdit;

namespace ostrel {
class ListRow;
struct BottomSheetOptions;

// The contents of the hub's sheets. Each entry closes its sheet with the entry's result; a sheet that
// is dismissed closes with nothing.
namespace ToolsHubSheets {

// At most `fraction` of the window's height, scrolling when longer; `fill` takes that height always.
BottomSheetOptions options(qreal fraction = 0.72, bool fill = false);

// The essentials row with a replace entry and a delete button per tool, and an add entry while there is
// room. Closes with {"type": "replace"|"remove", "id": …} or {"type": "add"}.
QWidget* essentialsManager(const QList<ToolsHub::FocusToolItem>& row, bool canAdd);
// The tools that may join the row, and "Pick another app" while custom tools may be added. Closes with
// a tool id or pickAnyAppMarker().
QWidget* essentialsChooser(const QList<ToolsHub::FocusToolItem>& candidates, bool offerAnyApp);
QString pickAnyAppMarker();
// "replace" or "remove".
QWidget* customToolActions();
// The fixed explanation of the suggestions.
QWidget* rightNowInfo();

// The application picker: a title, a search over name and package, and the rows. Closes with the chosen
// row (a QJsonObject).
class AppPicker : public QWidget {
    Q_OBJECT
public:
    AppPicker(const QString& title, const QList<InstalledAppRow>& rows, QWidget* parent = nullptr);
    QLineEdit* searchField() const { return m_search; }
    // The rows listed for the current query, in order.
    QList<ListRow*> visibleRows() const;

private:
    void applyQuery(const QString& text);
    QLineEdit* m_search;
    QList<ListRow*> m_rows;
    QList<InstalledAppRow> m_data;
};

} // namespace ToolsHubSheets

} // namespace ostrel
