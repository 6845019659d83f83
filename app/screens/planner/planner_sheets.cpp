/*
 * Builds the day planner's bottom sheets and text dialogs as coroutines. Each one builds a new
 * body widget, shows it, awaits the sheet's or dialog's result and turns that QVariant into a
 * typed answer. Each tappable control closes its sheet through ModalOverlay::closeFrom with a
 * value: a plain int, or a small map keyed "action", "template" or "delete". The awaiting function
 * reads back the key its own controls wrote. An invalid result or a missing key becomes an empty
 * string, nullopt or an empty pick, and the two text dialogs share textDialog.
 */
#include "screens/planner/planner_sheets.h"

#include "core/haptics.h"
#include "l10n/app_i18n.h"
#include "l10n/bidi_text.h"
#include "screens/planner/day_planner_logic.h"
#include "services/stores/day_planner_store.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/kit_controls.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"
#include "widgets/time_picker.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantMap>
#include <memory>

namespace ostrel::PlannerSheets {

namespace {

using DayPlanner::text;

// Gives every sheet the same padded column, with a smaller top margin than the sides and bottom.
QVBoxLayout* sheetColumn(QWidget* body)
{
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(Space::xl, Space::xs, Space::xl, Space::xl);
    column->setSpacing(Space::md);
    return column;
}

// Returns the label untrimmed when it has any non-blank character, and an empty string otherwise.
// A label of only spaces counts as no name, so editBlock shows the default name instead.
QString blockName(const DayPlanBlock& block)
{
    if (block.label && !block.label->trimmed().isEmpty()) return *block.label;
    return {};
}

// A tap closes the sheet with the map {"action": action}, which editBlock reads back as its
// answer.
ListRow* actionRow(QWidget* body, const char* name, const QString& icon, const QString& title, const QString& subtitle,
    const QString& action)
{
    auto* row = new ListRow(title, subtitle, ListRow::Trailing::Chevron, body);
    row->setObjectName(QString::fromLatin1(name));
    row->setLeadingIcon(icon);
    QObject::connect(row, &ListRow::clicked, row, [row, action]() {
        Haptics::emitTapHaptic();
        ModalOverlay::closeFrom(row, QVariantMap{{QStringLiteral("action"), action}});
    });
    return row;
}

// A text dialog: one focused field; Save (or Enter) closes with its trimmed text.
QCoro::Task<std::optional<QString>> textDialog(
    QWidget* context, QString title, QString hint, QString initial, const char* fieldName)
{
    auto* field = new TextField();
    field->setObjectName(QString::fromLatin1(fieldName));
    AppText::apply(field, TextStyle::BodyLarge);
    field->setPlaceholderText(hint);
    field->setText(initial);
    field->selectAll();
    // The typed text is mirrored into a string shared with the lambda. After the await, the answer
    // is read from this copy rather than from the field widget, whose lifetime past the dialog
    // this function doesn't hold.
    auto typed = std::make_shared<QString>(initial);
    QObject::connect(field, &QLineEdit::textChanged, field, [typed](const QString& t) { *typed = t; });
    QList<AppDialog::Action> actions;
    // Cancel carries an invalid QVariant and Save carries true, so only Save or Enter gives a
    // valid result; any invalid result returns nullopt.
    actions.append({AppI18n::t(QStringLiteral("cancel")), QVariant()});
    actions.append({AppI18n::t(QStringLiteral("save")), true});
    AppDialog* dialog = AppDialog::open(context, title, field, actions);
    // Enter closes with the same value as Save.
    QObject::connect(field, &QLineEdit::returnPressed, field, [field]() { ModalOverlay::closeFrom(field, true); });
    field->setFocus();
    const QVariant result = co_await dialog->result();
    if (!result.isValid()) co_return std::nullopt;
    // Saving a blank field returns an empty string, not nullopt, so the caller decides what an
    // empty name means.
    co_return typed->trimmed();
}

} // namespace

// Rows depend on the block's place: the plan start appears only on the first block and the plan
// end only on the last. A one-block plan shows all four rows (rename, start, duration, end); a
// middle block shows only rename and duration.
QCoro::Task<QString> editBlock(
    QWidget* context, DayPlanBlock block, bool firstBlock, bool lastBlock, DayPlanDraft draft)
{
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("plannerBlockEditor"));
    auto* column = sheetColumn(body);
    auto* title = AppText::label(text(QStringLiteral("planner_edit_block")), TextStyle::SheetHeading, body);
    title->setWordWrap(true);
    column->addWidget(title);
    auto* window = AppText::label(DayPlanner::formatBlockWindow(block), TextStyle::BodyMedium, body, 0.72);
    window->setWordWrap(true);
    column->addWidget(window);
    const QString name = blockName(block);
    column->addWidget(
        actionRow(body, "editRename", QStringLiteral("edit"), text(QStringLiteral("planner_rename_block")),
            name.isEmpty() ? text(QStringLiteral("planner_default_block_name")) : name, QStringLiteral("rename")));
    if (firstBlock)
        column->addWidget(actionRow(body, "editStart", QStringLiteral("schedule"),
            text(QStringLiteral("planner_edit_start_time")),
            BidiText::isolate(DayPlannerStore::formatMinutesOfDay(draft.startMinutes)), QStringLiteral("edit_start")));
    // Break blocks get their own icon on the duration row; the length shown comes from
    // blockDurationMinutes.
    const bool isBreak = block.blockType == PlanBlockType::breakTime;
    column->addWidget(
        actionRow(body, "editDuration", isBreak ? QStringLiteral("free_breakfast") : QStringLiteral("school"),
            text(QStringLiteral("planner_edit_block_duration")),
            DayPlanner::formatDurationShort(DayPlanner::blockDurationMinutes(block)), QStringLiteral("edit_duration")));
    if (lastBlock)
        column->addWidget(
            actionRow(body, "editEnd", QStringLiteral("flag"), text(QStringLiteral("planner_edit_end_time")),
                BidiText::isolate(DayPlannerStore::formatMinutesOfDay(draft.endMinutes)), QStringLiteral("edit_end")));
    const QVariant result = co_await BottomSheet::show(context, body);
    // A result without an "action" key yields an empty string here, which is the "closed without a
    // choice" answer.
    co_return result.toMap().value(QStringLiteral("action")).toString();
}

QCoro::Task<std::optional<QString>> renameBlock(QWidget* context, QString initial)
{
    // Shares textDialog with templateName; only the texts and the field's object name differ.
    co_return co_await textDialog(context, text(QStringLiteral("planner_rename_block")),
        text(QStringLiteral("planner_block_name_hint")), initial, "renameField");
}

QCoro::Task<std::optional<int>> pickDuration(QWidget* context, int current, QList<int> presets, QString title)
{
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("plannerDurationPicker"));
    auto* column = sheetColumn(body);
    auto* heading = AppText::label(title, TextStyle::SheetHeading, body);
    heading->setWordWrap(true);
    column->addWidget(heading);
    // Three to a row: a grid keeps the sheet's height the same at every width.
    auto* chipBox = new QWidget(body);
    auto* grid = new QGridLayout(chipBox);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(Space::sm);
    // Each chip closes the sheet with its bare minute count. Its cell comes from the index: with
    // five presets, i = 0..4 lands in rows 0,0,0,1,1 and columns 0,1,2,0,1.
    for (qsizetype i = 0; i < presets.size(); ++i) {
        const int minutes = presets.at(i);
        auto* chip
            = new ChoiceChip(QString::number(minutes) + QStringLiteral(" min"), ChoiceChip::Kind::Choice, chipBox);
        chip->setObjectName(QStringLiteral("preset%1").arg(minutes));
        chip->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Only a preset equal to `current` is marked, so a current length that matches no preset
        // leaves every chip unselected.
        chip->setSelected(minutes == current);
        QObject::connect(chip, &ChoiceChip::clicked, chip, [chip, minutes]() {
            Haptics::emitTapHaptic();
            ModalOverlay::closeFrom(chip, minutes);
        });
        grid->addWidget(chip, static_cast<int>(i / 3), static_cast<int>(i % 3));
    }
    column->addWidget(chipBox);
    column->addWidget(AppText::label(text(QStringLiteral("planner_custom_minutes")), TextStyle::LabelLarge, body));
    auto* field = new TextField(body);
    field->setObjectName(QStringLiteral("customMinutes"));
    AppText::apply(field, TextStyle::BodyLarge);
    field->setPlaceholderText(text(QStringLiteral("planner_custom_minutes_hint")));
    column->addWidget(field);
    auto* buttons = new QHBoxLayout();
    buttons->addStretch(1);
    auto* apply = new QPushButton(text(QStringLiteral("planner_apply")), body);
    apply->setObjectName(QStringLiteral("applyMinutes"));
    apply->setProperty("outlined", true);
    apply->setCursor(Qt::PointingHandCursor);
    AppText::apply(apply, TextStyle::LabelLarge);
    buttons->addWidget(apply);
    column->addLayout(buttons);
    // The field's text goes through DayPlanner::customMinutes. When that gives no number, the
    // sheet closes with an invalid QVariant, so unreadable input ends like a dismissal, with
    // nullopt.
    const auto applyField = [field]() {
        const std::optional<int> minutes = DayPlanner::customMinutes(field->text());
        ModalOverlay::closeFrom(field, minutes ? QVariant(*minutes) : QVariant());
    };
    QObject::connect(apply, &QPushButton::clicked, field, applyField);
    QObject::connect(field, &QLineEdit::returnPressed, field, applyField);
    BottomSheet::Options options;
    options.scrollControlled = true;
    const QVariant result = co_await BottomSheet::show(context, body, options);
    // A chip's minutes and the custom field's number both arrive here as a valid QVariant holding
    // an int.
    if (!result.isValid()) co_return std::nullopt;
    co_return result.toInt();
}

QCoro::Task<TemplatePick> pickTemplate(QWidget* context, QList<DayPlanTemplate> templates)
{
    auto* body = new QWidget();
    body->setObjectName(QStringLiteral("plannerTemplatePicker"));
    auto* column = sheetColumn(body);
    auto* head = new QHBoxLayout();
    head->setSpacing(Space::md);
    head->addWidget(new IconView(QStringLiteral("bookmark"), 24, body), 0, Qt::AlignTop);
    auto* headTexts = new QVBoxLayout();
    headTexts->setSpacing(2);
    auto* title = AppText::label(text(QStringLiteral("planner_load_template")), TextStyle::SheetHeading, body);
    title->setWordWrap(true);
    auto* subtitle
        = AppText::label(text(QStringLiteral("planner_load_template_subtitle")), TextStyle::BodySmall, body, 0.72);
    subtitle->setWordWrap(true);
    headTexts->addWidget(title);
    headTexts->addWidget(subtitle);
    head->addLayout(headTexts, 1);
    column->addLayout(head);
    // Each template gets a row that closes with {"template": index} and a delete button that
    // closes with {"delete": templateId}. The two keys let one result value tell a choice from a
    // deletion.
    for (qsizetype i = 0; i < templates.size(); ++i) {
        const DayPlanTemplate& templ = templates.at(i);
        auto* line = new QHBoxLayout();
        line->setSpacing(Space::xs);
        auto* row = new ListRow(
            DayPlanner::templateTitle(templ), DayPlanner::templateSubtitle(templ), ListRow::Trailing::None, body);
        row->setObjectName(QStringLiteral("template%1").arg(i));
        const int index = static_cast<int>(i);
        QObject::connect(row, &ListRow::clicked, row, [row, index]() {
            Haptics::emitTapHaptic();
            ModalOverlay::closeFrom(row, QVariantMap{{QStringLiteral("template"), index}});
        });
        line->addWidget(row, 1);
        auto* remove = new QToolButton(body);
        remove->setObjectName(QStringLiteral("deleteTemplate%1").arg(i));
        remove->setAutoRaise(true);
        remove->setCursor(Qt::PointingHandCursor);
        remove->setIcon(AppIcons::icon(QStringLiteral("delete"), ThemeInks::text()));
        remove->setIconSize({20, 20});
        // The id is copied out of the list element so the lambda holds its own string.
        const QString id = templ.templateId;
        QObject::connect(remove, &QToolButton::clicked, remove, [remove, id]() {
            Haptics::emitTapHaptic();
            ModalOverlay::closeFrom(remove, QVariantMap{{QStringLiteral("delete"), id}});
        });
        line->addWidget(remove, 0, Qt::AlignVCenter);
        column->addLayout(line);
    }
    BottomSheet::Options options;
    options.scrollControlled = true;
    const QVariant result = co_await BottomSheet::show(context, body, options);
    const QVariantMap answer = result.toMap();
    TemplatePick pick;
    // A result that isn't a map, or a map without either key, leaves both fields of the pick
    // empty. The index is checked against the list before use, so an out-of-range index also
    // leaves `chosen` empty.
    if (answer.contains(QStringLiteral("delete"))) pick.deleteId = answer.value(QStringLiteral("delete")).toString();
    if (answer.contains(QStringLiteral("template"))) {
        const int index = answer.value(QStringLiteral("template")).toInt();
        if (index >= 0 && index < templates.size()) pick.chosen = templates.at(index);
    }
    co_return pick;
}

QCoro::Task<std::optional<QString>> templateName(QWidget* context, QString initial)
{
    co_return co_await textDialog(context, text(QStringLiteral("planner_save_template")),
        text(QStringLiteral("planner_template_name_hint")), initial, "templateNameField");
}

QCoro::Task<std::optional<QTime>> pickTime(QWidget* context, QTime initial, QString title)
{
    // Cancel and Done use the app's shared strings; only the heading comes from the caller.
    TimePickerLabels labels{title, AppI18n::t(QStringLiteral("cancel")), AppI18n::t(QStringLiteral("done"))};
    co_return co_await showTimePicker(context, initial, labels);
}

} // namespace ostrel::PlannerSheets
