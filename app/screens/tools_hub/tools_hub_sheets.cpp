/*
 * Builds the contents of the tools hub's bottom sheets: the essentials manager, the essentials
 * chooser, the custom-tool action list, the "Right now" explainer and a searchable application
 * picker. Every tappable row or button closes its sheet through ModalOverlay::closeFrom and hands
 * back a value that tells the caller what was chosen. The manager returns a map with "type" and
 * "id", the chooser returns a tool id or the any-app marker, the action list returns "replace" or
 * "remove", and the picker returns the whole InstalledAppRow. options() supplies the sheet sizing,
 * and AppPicker filters its rows as the search text changes.
 */
#include "screens/tools_hub/tools_hub_sheets.h"

#include "core/haptics.h"
#include "l10n/app_i18n.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/kit_controls.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"

#include <QAction>
#include <QHBoxLayout>
#include <QJsonObject>
#include <QLineEdit>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantMap>

namespace ostrel {

namespace ToolsHubSheets {

namespace {

// Shared by every sheet built through sheetColumn: wide sides, a small top and a wide bottom;
// rightNowInfo and AppPicker set their own margins instead.
const QMargins kSheetPadding(Space::lg, Space::sm, Space::lg, Space::lg);

QVBoxLayout* sheetColumn(QWidget* content)
{
    // Constructing the layout with content as parent installs it on that widget, so callers only
    // add rows to the returned column.
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(kSheetPadding);
    column->setSpacing(Space::xs);
    return column;
}

AppLabel* heading(const QString& text, QWidget* parent)
{
    auto* label = AppText::label(text, TextStyle::SheetHeading, parent);
    label->setWordWrap(true);
    label->setContentsMargins(Space::md, Space::xs, Space::md, Space::sm);
    return label;
}

// An entry that closes its sheet with `value`.
ListRow* entry(const QString& name, const QString& title, const QString& icon, const QVariant& value, QWidget* parent,
    const QString& subtitle = {})
{
    // The row is parented at once, so it is deleted with its sheet content.
    auto* row = new ListRow(title, subtitle, ListRow::Trailing::None, parent);
    row->setObjectName(name);
    if (!icon.isEmpty()) row->setLeadingIcon(icon);
    // Using the row as the connection context drops the connection when the row is destroyed. The
    // lambda copies value, so the caller's QVariant need not outlive this call.
    QObject::connect(row, &ListRow::clicked, row, [row, value]() {
        Haptics::emitTapHaptic();
        ModalOverlay::closeFrom(row, value);
    });
    return row;
}

} // namespace

// Scroll control is always switched on. fraction and fill are passed through unchecked, so any
// range limit is left to the sheet.
BottomSheetOptions options(qreal fraction, bool fill)
{
    BottomSheetOptions o;
    o.scrollControlled = true;
    o.maxHeightFraction = fraction;
    o.fillMaxHeight = fill;
    return o;
}

// Callers compare the chooser's result against this function rather than a literal. A tool id
// equal to this string could not be told apart from the any-app entry.
QString pickAnyAppMarker()
{
    return QStringLiteral("__pick_any_app__");
}

// An empty row gives only the heading, plus the add entry when canAdd is set. Replace and remove
// both carry the item's toolId; the add choice carries only its "type" key and no "id".
QWidget* essentialsManager(const QList<ToolsHub::FocusToolItem>& row, bool canAdd)
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("essentialsManager"));
    QVBoxLayout* column = sheetColumn(content);
    column->addWidget(heading(AppI18n::t(QStringLiteral("tools_hub_section_essentials")), content));
    for (const ToolsHub::FocusToolItem& item : row) {
        auto* line = new QWidget(content);
        auto* h = new QHBoxLayout(line);
        h->setContentsMargins(0, 0, 0, 0);
        h->setSpacing(Space::xs);
        // Stretch factor 1 gives the entry the spare width, so the remove button keeps its icon
        // size at the right edge.
        h->addWidget(entry(QStringLiteral("replaceEssential_") + item.toolId, item.label, item.icon,
                         QVariantMap{{"type", "replace"}, {"id", item.toolId}}, line,
                         AppI18n::t(QStringLiteral("tools_hub_replace_app"))),
            1);
        auto* remove = new QToolButton(line);
        remove->setObjectName(QStringLiteral("removeEssential_") + item.toolId);
        remove->setAutoRaise(true);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setIconSize({Space::xl, Space::xl});
        remove->setIcon(AppIcons::icon(QStringLiteral("delete"), ThemeInks::text()));
        // Built once per item and copied into the lambda, so each button reports its own tool id.
        const QVariant value = QVariantMap{{"type", "remove"}, {"id", item.toolId}};
        QObject::connect(remove, &QToolButton::clicked, remove, [remove, value]() {
            Haptics::emitTapHaptic();
            ModalOverlay::closeFrom(remove, value);
        });
        h->addWidget(remove, 0, Qt::AlignVCenter);
        column->addWidget(line);
    }
    // When canAdd is false there is no add row, so the sheet offers only replace and remove.
    if (canAdd)
        column->addWidget(entry(QStringLiteral("addEssential"), AppI18n::t(QStringLiteral("tool_add_tool")),
            QStringLiteral("add"), QVariantMap{{"type", "add"}}, content));
    column->addStretch(1);
    return content;
}

// Unlike the manager, each entry here closes with the bare toolId string rather than a map.
QWidget* essentialsChooser(const QList<ToolsHub::FocusToolItem>& candidates, bool offerAnyApp)
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("essentialsChooser"));
    QVBoxLayout* column = sheetColumn(content);
    column->addWidget(heading(AppI18n::t(QStringLiteral("tools_hub_section_essentials")), content));
    for (const ToolsHub::FocusToolItem& item : candidates)
        column->addWidget(
            entry(QStringLiteral("chooseTool_") + item.toolId, item.label, item.icon, item.toolId, content));
    if (offerAnyApp)
        column->addWidget(entry(QStringLiteral("pickAnyApp"), AppI18n::t(QStringLiteral("tool_pick_any_app")),
            QStringLiteral("add"), pickAnyAppMarker(), content));
    column->addStretch(1);
    return content;
}

// This sheet has no heading, and its two entries close with the plain strings "replace" and
// "remove".
QWidget* customToolActions()
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("customToolActions"));
    QVBoxLayout* column = sheetColumn(content);
    column->addWidget(entry(QStringLiteral("replaceCustomTool"), AppI18n::t(QStringLiteral("tools_hub_replace_app")),
        QStringLiteral("edit"), QStringLiteral("replace"), content));
    column->addWidget(
        entry(QStringLiteral("removeCustomTool"), AppI18n::t(QStringLiteral("tools_hub_remove_from_focus")),
            QStringLiteral("delete"), QStringLiteral("remove"), content));
    return content;
}

// Nothing here closes the sheet with a value; it only explains how suggestions are ranked.
QWidget* rightNowInfo()
{
    auto* content = new QWidget();
    content->setObjectName(QStringLiteral("rightNowInfo"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(Space::xl, Space::sm, Space::xl, Space::xl);
    column->setSpacing(Space::md);
    auto* title = new QHBoxLayout();
    title->setSpacing(Space::sm);
    title->addWidget(new IconView(QStringLiteral("info"), Space::xl, content), 0, Qt::AlignVCenter);
    // Both texts are fixed English in every language.
    auto* heading = AppText::label(QStringLiteral("Why these suggestions"), TextStyle::SheetHeading, content);
    heading->setWordWrap(true);
    title->addWidget(heading, 1);
    column->addLayout(title);
    auto* body = AppText::label(QStringLiteral("Right now suggestions are ranked with an internal fit score based on "
                                               "your time of day, recent opens, and the feedback you leave. Essentials "
                                               "stay separate so your chosen set stays stable."),
        TextStyle::BodyMedium, content, 0.8);
    body->setWordWrap(true);
    column->addWidget(body);
    return content;
}

AppPicker::AppPicker(const QString& title, const QList<InstalledAppRow>& rows, QWidget* parent)
    : QWidget(parent),
      m_data(rows)
{
    setObjectName(QStringLiteral("appPicker"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Space::lg, Space::sm, Space::lg, 0);
    column->setSpacing(Space::md);
    auto* heading = AppText::label(title, TextStyle::SheetHeading, this);
    heading->setWordWrap(true);
    heading->setContentsMargins(Space::xs, 0, Space::xs, 0);
    column->addWidget(heading);

    auto* search = new TextField(this);
    search->setObjectName(QStringLiteral("appSearch"));
    search->setPlaceholderText(AppI18n::t(QStringLiteral("tools_hub_search_app")));
    m_search = search;
    m_search->addAction(AppIcons::icon(QStringLiteral("search"), ThemeInks::text(0.7)), QLineEdit::LeadingPosition);
    AppText::apply(m_search, TextStyle::BodyLarge);
    column->addWidget(m_search);

    auto* list = new QWidget();
    list->setObjectName(QStringLiteral("appList"));
    auto* rowsColumn = new QVBoxLayout(list);
    rowsColumn->setContentsMargins(0, 0, 0, Space::lg);
    rowsColumn->setSpacing(0);
    // m_rows is appended in the same order as m_data, so index i in one matches index i in the
    // other; applyQuery depends on this.
    for (const InstalledAppRow& data : m_data) {
        auto* row = new ListRow(data.value(QStringLiteral("display_name")).toString(),
            ToolsHub::appPickerSubtitle(data), ListRow::Trailing::None, list);
        // Two rows with the same package get the same object name, so a lookup by name finds only
        // one of them.
        row->setObjectName(QStringLiteral("appRow_") + ToolsHub::rowPackage(data));
        row->setSubtitleSingleLine(true);
        connect(row, &ListRow::clicked, row, [row, data]() {
            Haptics::emitTapHaptic();
            // The whole row is handed back, so the caller gets the display name and package
            // without a second lookup.
            ModalOverlay::closeFrom(row, QVariant::fromValue(data));
        });
        rowsColumn->addWidget(row);
        m_rows.append(row);
    }
    // The trailing stretch keeps a short list pinned to the top of the scroll area.
    rowsColumn->addStretch(1);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // A resizable widget follows the viewport width, and with the horizontal bar off, long names
    // wrap or elide instead of scrolling sideways.
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // A transparent scroll area and viewport let the sheet's own background show behind the list.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(list);
    column->addWidget(scroll, 1);
    // Connected after all rows exist, so the first keystroke already filters the full list.
    connect(m_search, &QLineEdit::textChanged, this, &AppPicker::applyQuery);
}

void AppPicker::applyQuery(const QString& text)
{
    // Leading and trailing spaces are dropped and case is folded, so "  Maps " is matched as
    // "maps".
    const QString query = text.trimmed().toLower();
    // Rows are only hidden, never removed, so clearing the search can show them again.
    for (int i = 0; i < m_rows.size(); ++i) m_rows[i]->setVisible(ToolsHub::appPickerMatches(m_data[i], query));
}

QList<ListRow*> AppPicker::visibleRows() const
{
    QList<ListRow*> out;
    // isHidden reflects only an explicit hide, so the result is the same whether or not the picker
    // itself is on screen yet.
    for (ListRow* row : m_rows)
        if (!row->isHidden()) out << row;
    return out;
}

} // namespace ToolsHubSheets

} // namespace ostrel
