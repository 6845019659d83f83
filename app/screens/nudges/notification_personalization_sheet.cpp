/*
 * Edits a shared PersonalizationDraft through chip groups and two hour pickers, and saves after
 * every change. Each pick method writes one draft field, then changed() re-renders every widget
 * from the draft and starts a detached save of a snapshot of the profile and persona tone.
 * chipGroup names each chip "group_value" and records it in m_groups, so render() and chip() can
 * match chips by object name. showNotificationPersonalizationSheet builds the draft, opens the
 * sheet in a bottom sheet and, once it closes, returns the draft's profile; the shared pointer
 * keeps the draft alive after the sheet is gone.
 */
#include "screens/nudges/notification_personalization_sheet.h"

#include "core/app_preferences.h"
#include "core/async.h"
#include "core/haptics.h"
#include "l10n/app_i18n.h"
#include "screens/nudges/nudge_labels.h"
#include "screens/nudges/nudge_sheet_actions.h"
#include "services/stores/persona_tones.h"
#include "widgets/app_style.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_controls.h"
#include "widgets/modal_sheet.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

namespace ostrel {

namespace {

// The group keys prefix the chip object names. render() maps the first three to profile fields and
// treats any other key as the persona tone.
const QString kAgeBand = QStringLiteral("age_band");
const QString kProfession = QStringLiteral("profession");
const QString kShift = QStringLiteral("shift");
const QString kPersona = QStringLiteral("persona");

// The profile and persona are taken by value, so picks made while the save is suspended change the
// draft but not this save. The profile is saved before the persona tone. If the profile save
// throws, the persona tone is not stored and the sync is not queued.
QCoro::Task<> persistDraftValues(OstrelNotificationPersonalizationProfile profile, QString persona)
{
    // Copies: a test may swap the actions while this runs.
    const NudgeSheetActions actions = NudgeSheetActions::current();
    co_await actions.saveProfile(profile);
    co_await AppPreferences::set(Prefs::personaTone, persona);
    actions.queueUiPreferencesSync();
}

} // namespace

// Example: with options {a, b}, a stored "b" gives "b", and a stored "c" or no stored value gives
// "a". With no options, QStringList::value(0) gives a default-constructed QString.
QString PersonalizationDraft::initialPersona(const QStringList& options, const std::optional<QString>& stored)
{
    if (stored && options.contains(*stored)) return *stored;
    return options.value(0);
}

// The profile is a copy, so the caller sees the change only when it assigns the result.
// shiftDefaultWindow's start and end replace any hours set earlier, so a shift pick made after
// editing the hours discards those edits.
OstrelNotificationPersonalizationProfile PersonalizationDraft::withShift(
    OstrelNotificationPersonalizationProfile profile, const QString& shiftType)
{
    profile.shiftType = shiftType;
    const auto [start, end] = OstrelNotificationPersonalizationProfile::shiftDefaultWindow(shiftType);
    profile.workStartHour = start;
    profile.workEndHour = end;
    return profile;
}

// Widgets are added top to bottom: title, subtitle, the three profile chip groups, the persona
// group with its hint, the two hour pickers side by side, and the timezone line. Chips start
// unselected until render() at the end marks them from the draft.
NotificationPersonalizationSheet::NotificationPersonalizationSheet(
    std::shared_ptr<PersonalizationDraft> draft, QWidget* parent)
    : QWidget(parent),
      m_draft(std::move(draft))
{
    setObjectName(QStringLiteral("notificationPersonalizationSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Space::xl, Space::xs, Space::xl, Space::xl);
    column->setSpacing(Space::md);

    auto* title = AppText::label(t("nudge_personalization"), TextStyle::SheetHeading, this);
    title->setWordWrap(true);
    column->addWidget(title);
    auto* subtitle = AppText::label(t("nudge_personalization_subtitle"), TextStyle::BodyMedium, this, 0.72);
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);

    // Each group gets a small gap and then a wrapped heading above its chips.
    const auto heading = [this, column](const char* key) {
        auto* label = AppText::label(t(key), TextStyle::TitleSmall, this);
        label->setWordWrap(true);
        column->addSpacing(Space::xs);
        column->addWidget(label);
        return label;
    };

    heading("nudge_age_band");
    column->addWidget(chipGroup(kAgeBand, OstrelNotificationPersonalizationProfile::allowedAgeBands(),
        NudgeLabels::notificationProfileAgeBandLabel, [this](const QString& v) { pickAgeBand(v); }));
    heading("nudge_profession");
    column->addWidget(chipGroup(kProfession, OstrelNotificationPersonalizationProfile::allowedProfessions(),
        NudgeLabels::notificationProfileProfessionLabel, [this](const QString& v) { pickProfession(v); }));
    heading("nudge_shift_type");
    column->addWidget(chipGroup(kShift, OstrelNotificationPersonalizationProfile::allowedShiftTypes(),
        NudgeLabels::notificationProfileShiftLabel, [this](const QString& v) { pickShift(v); }));
    heading("persona_tone_setting");
    auto* hint = AppText::label(t("persona_tone_setting_hint"), TextStyle::BodySmall, this, 0.68);
    hint->setWordWrap(true);
    column->addWidget(hint);
    // Persona chips come from the draft's option list, so only the options
    // showNotificationPersonalizationSheet loaded can be picked.
    column->addWidget(chipGroup(
        kPersona, m_draft->personaOptions, PersonaTones::personaLabel, [this](const QString& v) { pickPersona(v); }));

    auto* hours = new QHBoxLayout();
    hours->setSpacing(Space::md);
    // Both pickers start at the draft's hours. Their changed signals write back through
    // pickWorkStart and pickWorkEnd.
    m_start = new NotificationHourPicker(t("nudge_shift_starts"), m_draft->profile.workStartHour, this);
    m_start->setObjectName(QStringLiteral("workStart"));
    m_end = new NotificationHourPicker(t("nudge_shift_ends"), m_draft->profile.workEndHour, this);
    m_end->setObjectName(QStringLiteral("workEnd"));
    hours->addWidget(m_start, 1);
    hours->addWidget(m_end, 1);
    column->addSpacing(Space::xs);
    column->addLayout(hours);
    connect(m_start, &NotificationHourPicker::changed, this, [this](int hour) { pickWorkStart(hour); });
    connect(m_end, &NotificationHourPicker::changed, this, [this](int hour) { pickWorkEnd(hour); });

    // Starts empty; render() fills it with the formatted timezone offset.
    m_timezone = AppText::label(QString(), TextStyle::BodySmall, this, 0.72);
    m_timezone->setWordWrap(true);
    column->addWidget(m_timezone);
    render();
}

// Adds one ChoiceChip per value to a wrapping flow layout. Each chip is named "group_value" for
// lookup. A click gives a tap haptic, then calls pick with that chip's value, captured by copy.
// The group and its chips are appended to m_groups in creation order.
QWidget* NotificationPersonalizationSheet::chipGroup(const QString& group, const QStringList& values,
    const std::function<QString(const QString&)>& label, const std::function<void(const QString&)>& pick)
{
    auto* box = new QWidget(this);
    auto* flow = new FlowLayout(box, Space::sm, Space::sm);
    flow->setContentsMargins(0, 0, 0, 0);
    QList<ChoiceChip*> chips;
    for (const QString& value : values) {
        auto* chip = new ChoiceChip(label(value), ChoiceChip::Kind::Choice, box);
        chip->setShowsCheckmark(false);
        chip->setObjectName(group + QLatin1Char('_') + value);
        connect(chip, &ChoiceChip::clicked, this, [pick, value]() {
            Haptics::emitTapHaptic();
            pick(value);
        });
        flow->addWidget(chip);
        chips << chip;
    }
    m_groups.append({group, chips});
    return box;
}

// Searches all descendants by object name; returns null when the group has no chip with that
// value.
ChoiceChip* NotificationPersonalizationSheet::chip(const QString& group, const QString& value) const
{
    return findChild<ChoiceChip*>(group + QLatin1Char('_') + value);
}

QString NotificationPersonalizationSheet::timezoneLine() const
{
    return m_timezone->text();
}

// A chip is selected only when its name equals "group_" plus the draft's current value for that
// group. A value that matches none of the chips, such as an empty age band, leaves the whole group
// unselected.
void NotificationPersonalizationSheet::render()
{
    const PersonalizationDraft& d = *m_draft;
    const auto selected = [&d](const QString& group) {
        if (group == kAgeBand) return d.profile.ageBand;
        if (group == kProfession) return d.profile.profession;
        if (group == kShift) return d.profile.shiftType;
        return d.personaTone;
    };
    for (const auto& [group, chips] : m_groups) {
        const QString current = group + QLatin1Char('_') + selected(group);
        for (ChoiceChip* chip : chips) chip->setSelected(chip->objectName() == current);
    }
    m_start->setValue(d.profile.workStartHour);
    m_end->setValue(d.profile.workEndHour);
    m_timezone->setText(AppI18n::tf(QStringLiteral("nudge_timezone_label"),
        {{QStringLiteral("offset"), NudgeLabels::formatTimezoneOffset(d.profile.timezoneOffsetMinutes)}}));
}

// Re-renders before saving, so the widgets show the pick at once. The save is detached and not
// awaited, so several quick picks can start several saves at once; nothing here orders or cancels
// them.
void NotificationPersonalizationSheet::changed()
{
    render();
    Async::runDetached(persistDraft());
}

void NotificationPersonalizationSheet::pickAgeBand(const QString& ageBand)
{
    m_draft->profile.ageBand = ageBand;
    changed();
}

void NotificationPersonalizationSheet::pickProfession(const QString& profession)
{
    m_draft->profile.profession = profession;
    changed();
}

// Goes through withShift, so the hour pickers move to the shift's default window on the following
// render.
void NotificationPersonalizationSheet::pickShift(const QString& shiftType)
{
    m_draft->profile = PersonalizationDraft::withShift(m_draft->profile, shiftType);
    changed();
}

void NotificationPersonalizationSheet::pickPersona(const QString& persona)
{
    m_draft->personaTone = persona;
    changed();
}

// Stores the picker's hour as given, without comparing it with the end hour.
void NotificationPersonalizationSheet::pickWorkStart(int hour)
{
    m_draft->profile.workStartHour = hour;
    changed();
}

void NotificationPersonalizationSheet::pickWorkEnd(int hour)
{
    m_draft->profile.workEndHour = hour;
    changed();
}

// Snapshots the current profile and persona; changed() detaches the returned task.
QCoro::Task<> NotificationPersonalizationSheet::persistDraft()
{
    return persistDraftValues(m_draft->profile, m_draft->personaTone);
}

// The draft is filled before the null-context check, so a null context returns nothing without
// opening or saving anything.
QCoro::Task<std::optional<OstrelNotificationPersonalizationProfile>> showNotificationPersonalizationSheet(
    QWidget* context, OstrelNotificationPersonalizationProfile profile, std::optional<QString> initialPersonaTone)
{
    auto draft = std::make_shared<PersonalizationDraft>();
    draft->profile = profile;
    draft->personaOptions = PersonaTones::personaOptionsForProfile();
    draft->personaTone = PersonalizationDraft::initialPersona(draft->personaOptions, initialPersonaTone);
    if (!context) co_return std::nullopt;
    BottomSheetOptions options;
    options.scrollControlled = true;
    options.showDragHandle = true;
    BottomSheet* sheet = BottomSheet::open(context, new NotificationPersonalizationSheet(draft), options);
    // The sheet's result value is not read; the draft's profile, with every pick made, is returned
    // however the sheet was closed.
    co_await sheet->result();
    co_return draft->profile;
}

} // namespace ostrel
