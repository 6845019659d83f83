/*
 * Shows a bottom sheet for editing the hub's quick notes and hands back the edited list only when
 * the user saves. The sheet edits its own copy in m_notes. addNote, togglePin and deleteNote each
 * change that copy and then call rebuild, which discards every note tile and builds them again in
 * the order notesDisplayOrder returns. The static show opens the sheet and awaits the overlay's
 * result. It decodes the QVariantList made by toVariant back into notes with fromVariant, and an
 * invalid result means the sheet was dismissed. fitEditor keeps the editor's height matched to its
 * wrapped line count and runs again on text, style and font changes.
 */
#include "screens/tools_hub/tools_hub_notes_sheet.h"

#include "core/haptics.h"
#include "l10n/app_i18n.h"
#include "widgets/kit_controls.h"
#include "screens/tools_hub/tools_hub_sheets.h"
#include "theme/app_theme.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/kit_blocks.h"
#include "widgets/modal_sheet.h"
#include "widgets/snack_host.h"

#include <QHBoxLayout>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantList>
#include <QVariantMap>

namespace ostrel {

using ToolsHub::HubNote;

namespace {

// Upper limit on the editor's visible height, in lines. Once the text needs more lines than this,
// the editor scrolls instead of growing.
constexpr int kEditorMaxLines = 3;

// Packs each note into a map with "text" and "pinned" keys. This is the form passed through
// ModalOverlay::closeFrom as the sheet's result, and fromVariant unpacks it.
QVariant toVariant(const QList<HubNote>& notes)
{
    QVariantList list;
    for (const HubNote& note : notes)
        list.append(QVariantMap{{QStringLiteral("text"), note.text}, {QStringLiteral("pinned"), note.pinned}});
    return list;
}

// A missing "text" key reads as an empty string and a missing "pinned" key as unpinned. A value
// that is not a list gives no notes.
QList<HubNote> fromVariant(const QVariant& value)
{
    QList<HubNote> notes;
    for (const QVariant& item : value.toList()) {
        const QVariantMap map = item.toMap();
        notes.append({map.value(QStringLiteral("text")).toString(), map.value(QStringLiteral("pinned")).toBool()});
    }
    return notes;
}

// Flat icon button used on a note tile. The icon is tinted with ink once, when the button is
// created.
QToolButton* noteButton(const QString& name, const QString& icon, ThemeInk ink, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setAutoRaise(true);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize({Space::steps(5), Space::steps(5)});
    button->setIcon(AppIcons::icon(icon, std::move(ink)));
    return button;
}

} // namespace

// Builds the widgets from top to bottom: the title, the editor with its add button, the
// empty-state label, the scrolling tile list and the save button. fitEditor and rebuild run last,
// once every widget they touch exists.
ToolsNotesSheet::ToolsNotesSheet(const QList<HubNote>& notes, QWidget* snackContext, QWidget* parent)
    : QWidget(parent),
      m_notes(notes),
      m_snackContext(snackContext)
{
    setObjectName(QStringLiteral("notesSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Space::lg, Space::sm, Space::lg, Space::lg);
    column->setSpacing(Space::md);
    auto* title = AppText::label(AppI18n::t(QStringLiteral("tools_notes_title")), TextStyle::SheetHeading, this);
    title->setWordWrap(true);
    column->addWidget(title);

    auto* row = new QHBoxLayout();
    row->setSpacing(Space::sm);
    m_editor = new TextArea(this);
    m_editor->setObjectName(QStringLiteral("noteEditor"));
    m_editor->setPlaceholderText(AppI18n::t(QStringLiteral("tools_notes_hint")));
    m_editor->setTabChangesFocus(true);
    m_editor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    AppText::apply(m_editor, TextStyle::BodyLarge);
    connect(m_editor, &QPlainTextEdit::textChanged, this, &ToolsNotesSheet::fitEditor);
    // The filter lets fitEditor run again when the editor is restyled or its font changes. Both
    // change the line height and margins the height is computed from.
    m_editor->installEventFilter(this);
    row->addWidget(m_editor, 1);
    m_add = new QPushButton(AppI18n::t(QStringLiteral("tools_notes_add")), this);
    m_add->setObjectName(QStringLiteral("addNote"));
    m_add->setProperty("outlined", true);
    m_add->setCursor(Qt::PointingHandCursor);
    AppText::apply(m_add, TextStyle::LabelLarge);
    connect(m_add, &QPushButton::clicked, this, [this]() {
        Haptics::emitTapHaptic();
        addNote();
    });
    row->addWidget(m_add, 0, Qt::AlignTop);
    column->addLayout(row);

    m_empty = AppText::label(AppI18n::t(QStringLiteral("tools_notes_empty")), TextStyle::BodyMedium, this, 0.68);
    m_empty->setObjectName(QStringLiteral("notesEmpty"));
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    // The empty label and the scroll area share the stretch. rebuild makes exactly one of them
    // visible, depending on whether m_notes is empty.
    column->addWidget(m_empty, 1);

    m_list = new QWidget();
    m_list->setObjectName(QStringLiteral("notesList"));
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(0, 0, 0, 0);
    m_listColumn->setSpacing(Space::sm);
    // This stretch keeps the tiles packed at the top. rebuild inserts tiles in front of it and
    // never removes it.
    m_listColumn->addStretch(1);
    auto* scroll = new QScrollArea(this);
    m_scroll = scroll;
    scroll->setObjectName(QStringLiteral("notesScroll"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Makes the scroll area and its content widget transparent so the sheet's surface shows
    // through behind the tiles.
    scroll->setStyleSheet(QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    scroll->viewport()->setAutoFillBackground(false);
    scroll->setWidget(m_list);
    column->addWidget(scroll, 1);

    m_save = new FilledButton(AppI18n::t(QStringLiteral("tools_notes_save")), QString(), this);
    m_save->setObjectName(QStringLiteral("saveNotes"));
    connect(m_save, &QPushButton::clicked, this, [this]() {
        Haptics::emitTapHaptic();
        // Returns the working copy as the overlay's result, which show decodes with fromVariant.
        ModalOverlay::closeFrom(this, toVariant(m_notes));
    });
    column->addWidget(m_save);
    fitEditor();
    rebuild();
}

// The sheet is made without a parent and given to BottomSheet::open. Focus moves to the editor
// straight away so typing can begin. A result that is not a valid variant, as on dismissal, gives
// std::nullopt.
QCoro::Task<std::optional<QList<HubNote>>> ToolsNotesSheet::show(QWidget* context, QList<HubNote> notes)
{
    auto* sheet = new ToolsNotesSheet(notes, context);
    BottomSheet* overlay = BottomSheet::open(context, sheet, ToolsHubSheets::options(0.72, true));
    sheet->m_editor->setFocus();
    const QVariant result = co_await overlay->result();
    if (!result.isValid()) co_return std::nullopt;
    co_return fromVariant(result);
}

bool ToolsNotesSheet::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_editor && (event->type() == QEvent::StyleChange || event->type() == QEvent::FontChange))
        fitEditor();
    // Always passes the event on. The filter only observes it.
    return QWidget::eventFilter(watched, event);
}

// Counts the editor's visual lines over all text blocks, so both wrapped lines and paragraphs
// count. Example: a paragraph wrapping to 3 lines plus a one-line paragraph gives 4 lines. That
// turns on the scroll bar, and the height is clamped to 3 lines.
void ToolsNotesSheet::fitEditor()
{
    // One to three lines, growing with the text.
    int lines = 0;
    // A block that has no layout yet counts as one line. So does an empty block, whose lineCount
    // is 0, so an empty editor measures one line.
    for (QTextBlock block = m_editor->document()->begin(); block.isValid(); block = block.next())
        lines += std::max(1, block.layout() ? block.layout()->lineCount() : 1);
    // Beyond three lines the editor scrolls; up to them it grows and shows no scroll bar.
    m_editor->setVerticalScrollBarPolicy(lines > kEditorMaxLines ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    lines = std::clamp(lines, 1, kEditorMaxLines);
    // The theme's border and padding are in the contents margins once the editor is polished.
    m_editor->ensurePolished();
    const QMargins margins = m_editor->contentsMargins();
    // The document margin sits above and below the text, hence the factor of 2. It is rounded
    // because a fixed height takes whole pixels. Example: 3 lines × 20 px line height, plus 8 + 8
    // px of margins, plus 2 × 4 px of document margin gives 84 px.
    m_editor->setFixedHeight(lines * m_editor->lineHeight() + margins.top() + margins.bottom()
        + 2 * qRound(m_editor->document()->documentMargin()));
}

// Trims the editor's text first. An empty result is ignored with no message. Text that is too
// short, or a list that is already full, shows a snack and leaves the text in the editor so it can
// be fixed. An accepted note goes to the front, unpinned, and the editor is cleared.
void ToolsNotesSheet::addNote()
{
    const QString text = m_editor->toPlainText().trimmed();
    if (text.isEmpty()) return;
    // Length is measured after trimming, so leading and trailing spaces do not count toward
    // kMinNoteLength.
    if (text.size() < ToolsHub::kMinNoteLength) {
        showAppSnack(m_snackContext,
            AppI18n::tf(QStringLiteral("tools_notes_min_chars"),
                {{QStringLiteral("min"), QString::number(ToolsHub::kMinNoteLength)}}));
        return;
    }
    if (m_notes.size() >= ToolsHub::kMaxNotes) {
        showAppSnack(m_snackContext,
            AppI18n::tf(QStringLiteral("tools_notes_max_notes"),
                {{QStringLiteral("max"), QString::number(ToolsHub::kMaxNotes)}}));
        return;
    }
    m_notes.prepend({text, false});
    m_editor->clear();
    rebuild();
}

// index points into m_notes, not at a position in the display. An out-of-range index is ignored.
void ToolsNotesSheet::togglePin(int index)
{
    if (index < 0 || index >= m_notes.size()) return;
    m_notes[index].pinned = !m_notes[index].pinned;
    rebuild();
}

void ToolsNotesSheet::deleteNote(int index)
{
    if (index < 0 || index >= m_notes.size()) return;
    m_notes.removeAt(index);
    rebuild();
}

// Each tile is named note_N after its displayed position. Its pin and delete buttons, however,
// capture the note's index in m_notes, because notesDisplayOrder may show the notes in a different
// order from how they are stored.
void ToolsNotesSheet::rebuild()
{
    // The stretch stays last; every note tile before it goes.
    while (m_listColumn->count() > 1) {
        QLayoutItem* item = m_listColumn->takeAt(0);
        if (QWidget* w = item->widget()) {
            // The tile may hold the button whose click led here.
            w->hide();
            w->deleteLater();
        }
        // Only the layout item is deleted here. The widget itself goes through deleteLater.
        delete item;
    }
    m_empty->setVisible(m_notes.isEmpty());
    m_scroll->setVisible(!m_notes.isEmpty());
    // order holds indices into m_notes, one for each tile shown.
    const QList<int> order = ToolsHub::notesDisplayOrder(m_notes);
    for (int shownAt = 0; shownAt < order.size(); ++shownAt) {
        const int index = order[shownAt];
        const HubNote& note = m_notes[index];
        auto* tile = new AppCard(m_list, Space::sm, Space::md);
        tile->setObjectName(QStringLiteral("note_%1").arg(shownAt));
        auto* line = new QHBoxLayout();
        line->setSpacing(Space::sm);
        auto* pin = noteButton(QStringLiteral("pinNote"),
            note.pinned ? QStringLiteral("push_pin") : QStringLiteral("push_pin_outline"),
            note.pinned ? ThemeInks::primary() : ThemeInks::text(0.6), tile);
        pin->setProperty("pinned", note.pinned);
        connect(pin, &QToolButton::clicked, this, [this, index]() {
            Haptics::emitTapHaptic();
            togglePin(index);
        });
        line->addWidget(pin, 0, Qt::AlignVCenter);
        auto* text = AppText::label(note.text, TextStyle::BodyMedium, tile);
        text->setObjectName(QStringLiteral("noteText"));
        text->setWordWrap(true);
        line->addWidget(text, 1);
        auto* remove = noteButton(QStringLiteral("deleteNote"), QStringLiteral("delete"), ThemeInks::text(0.6), tile);
        connect(remove, &QToolButton::clicked, this, [this, index]() {
            Haptics::emitTapHaptic();
            deleteNote(index);
        });
        line->addWidget(remove, 0, Qt::AlignVCenter);
        tile->column()->addLayout(line);
        // Inserting at shownAt keeps the tiles in display order, ahead of the trailing stretch.
        m_listColumn->insertWidget(shownAt, tile);
    }
}

} // namespace ostrel
