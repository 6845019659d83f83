/*
 * Shows the notification preferences in a bottom sheet and saves after every change. The sheet
 * holds its own NotificationPreferencesSheetState. Chip clicks and hour pickers build a new
 * preferences value with copyWith and pass it to apply(), which drops unchanged values,
 * re-renders, and starts a detached save that also refreshes the schedule. render() pushes the
 * whole state into the widgets, including the permission card's visibility and the saving ring.
 * The personalization row opens a nested sheet and saves its result. SavingIndicator fades its
 * ring in and out over kFadeMs, stepping on a timer against the monotonic clock.
 */
#include "screens/nudges/notification_preferences_sheet.h"

#include "core/app_preferences.h"
#include "core/async.h"
#include "core/haptics.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "screens/nudges/notification_personalization_sheet.h"
#include "screens/nudges/nudge_labels.h"
#include "screens/nudges/nudge_sheet_actions.h"
#include "widgets/app_style.h"
#include "widgets/circular_progress.h"
#include "widgets/flow_layout.h"
#include "widgets/kit_blocks.h"
#include "widgets/kit_controls.h"
#include "widgets/modal_sheet.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

namespace ostrel {

namespace {

// Chip object names are "key_value", and render() splits them at the first underscore. A key must
// therefore contain no underscore, though a value may.
const QString kStrategy = QStringLiteral("strategy");
const QString kTone = QStringLiteral("tone");
const QString kMode = QStringLiteral("mode");
const QString kCategory = QStringLiteral("category");

// The longest wait between fade steps. The last wait is shortened so the fade ends exactly at
// kFadeMs.
constexpr qint64 kFrameMs = 16;
constexpr int kRingDiameter = 16;

QString chipName(const QString& group, const QString& value)
{
    return group + QLatin1Char('_') + value;
}

// The chip values of a group that stand for the current preferences.
QStringList selectedValues(const OstrelNotificationPreferences& p, const QString& group)
{
    // The three single-choice groups each give one wire string. Any other group is read as the
    // category list, so several of its chips can be selected at once.
    if (group == kStrategy) return {NotificationWire::toneStrategy(p.toneStrategy)};
    if (group == kTone) return {NotificationWire::tone(p.tone)};
    if (group == kMode) return {NotificationWire::connectedAccessMode(p.connectedAccessMode)};
    return p.enabledCategories;
}

// When ModalOverlay::of gives a BottomSheet, asks it to lay out again; otherwise nothing happens.
// render() calls this because its visibility changes alter the sheet's height.
void relayoutSheetOf(QWidget* widget)
{
    if (auto* sheet = qobject_cast<BottomSheet*>(ModalOverlay::of(widget))) sheet->relayout();
}

} // namespace

// --- state

QStringList NotificationPreferencesSheetState::toggledCategories(
    const QStringList& enabled, const QString& category, bool selected)
{
    // Example: with enabled {a, b}, selecting b leaves {a, b}, selecting c gives {a, b, c}, and
    // deselecting b gives {a}. removeAll also drops any duplicates of the category.
    QStringList out = enabled;
    if (selected) {
        if (!out.contains(category)) out << category;
    } else {
        out.removeAll(category);
    }
    return out;
}

// --- saving indicator

SavingIndicator::SavingIndicator(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("savingIndicator"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_ring = new CircularProgress(kRingDiameter, 2, this);
    layout->addWidget(m_ring);
    // The indicator starts fully transparent. The opacity effect, not visibility, carries the
    // fade; the ring is shown only while the indicator is active or fading out.
    m_effect = new QGraphicsOpacityEffect(this);
    m_effect->setOpacity(0);
    setGraphicsEffect(m_effect);
    // Hidden, the ring runs no animation timer.
    m_ring->hide();
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

// A fixed 16x16 hint with a fixed size policy keeps the header row the same size whether or not
// the ring is hidden.
QSize SavingIndicator::sizeHint() const
{
    return {kRingDiameter, kRingDiameter};
}

// Repeated calls with the same state do nothing. Each change restarts the fade from the current
// opacity, so a reversal mid-fade continues from there: at 0.5 on the way in, turning off fades
// from 0.5 to 0 over a full kFadeMs. The ring is shown before the first step so the fade-in is
// visible.
void SavingIndicator::setActive(bool active)
{
    if (active == m_active) return;
    m_active = active;
    m_fadeFrom = m_opacity;
    m_fadeStartMs = Clock::instance().monotonicMs();
    if (active) m_ring->show();
    step();
}

// Interpolates linearly from m_fadeFrom to the target. Example: fading out from 0.5 with half of
// kFadeMs elapsed gives 0.25. Clamping elapsed means a late timer still lands exactly on the
// target. The ring is hidden only after a fade-out completes.
void SavingIndicator::step()
{
    const qint64 elapsed = std::clamp<qint64>(Clock::instance().monotonicMs() - m_fadeStartMs, 0, kFadeMs);
    const qreal target = m_active ? 1 : 0;
    m_opacity = m_fadeFrom + (target - m_fadeFrom) * qreal(elapsed) / qreal(kFadeMs);
    m_effect->setOpacity(m_opacity);
    if (elapsed < kFadeMs) {
        m_frames.start(std::min(kFrameMs, kFadeMs - elapsed), [this]() { step(); });
        return;
    }
    m_frames.cancel();
    if (!m_active) m_ring->hide();
}

// --- sheet

AppCard* NotificationPreferencesSheet::sectionCard(
    const QString& title, const QString& subtitle, QWidget* child, QWidget* parent)
{
    // Builds a card with a wrapped heading, a subtitle line only when the subtitle is non-empty,
    // and a small gap, then reparents the child into the card below them.
    auto* card = new AppCard(parent);
    card->column()->setSpacing(Space::sm);
    auto* heading = AppText::label(title, TextStyle::TitleSmall, card);
    heading->setWordWrap(true);
    card->column()->addWidget(heading);
    if (!subtitle.isEmpty()) {
        auto* line = AppText::label(subtitle, TextStyle::BodySmall, card, 0.68);
        line->setWordWrap(true);
        card->column()->addWidget(line);
    }
    card->column()->addSpacing(Space::xs);
    child->setParent(card);
    card->column()->addWidget(child);
    return card;
}

// Widgets are built in the numbered sections. Those that change later are kept in members, and
// render() at the end sets all of them from the state. The permission card is always built;
// render() only hides it.
NotificationPreferencesSheet::NotificationPreferencesSheet(NotificationPreferencesSheetState state, QWidget* parent)
    : QWidget(parent),
      m_state(std::move(state))
{
    setObjectName(QStringLiteral("notificationPreferencesSheet"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(Space::xl, Space::xs, Space::xl, Space::xl);
    column->setSpacing(Space::md);

    // 1. Permission
    m_permission = new AppCard(this);
    m_permission->setObjectName(QStringLiteral("permissionCard"));
    m_permission->column()->setSpacing(Space::sm);
    auto* permissionTitle = AppText::label(t("notification_permission"), TextStyle::TitleSmall, m_permission);
    permissionTitle->setWordWrap(true);
    m_permission->column()->addWidget(permissionTitle);
    auto* permissionText
        = AppText::label(t("permission_explain_notifications"), TextStyle::BodySmall, m_permission, 0.72);
    permissionText->setWordWrap(true);
    m_permission->column()->addWidget(permissionText);
    m_grant = new BusyButton(t("grant"), QString(), m_permission);
    m_grant->setObjectName(QStringLiteral("grant"));
    m_permission->column()->addWidget(m_grant, 0, Qt::AlignLeading);
    // The permission request runs detached, so the click returns at once while the grant button
    // shows busy.
    connect(m_grant, &QPushButton::clicked, this, [this]() {
        Haptics::emitTapHaptic();
        Async::runDetached(grantPermission());
    });
    column->addWidget(m_permission);

    // 2. Header with the saving indicator
    auto* header = new QHBoxLayout();
    header->setSpacing(Space::md);
    auto* heading = AppText::label(t("notification_preferences"), TextStyle::SheetHeading, this);
    heading->setWordWrap(true);
    header->addWidget(heading, 1);
    m_indicator = new SavingIndicator(this);
    header->addWidget(m_indicator, 0, Qt::AlignTop);
    column->addLayout(header);
    auto* subtitle = AppText::label(t("notification_preferences_subtitle"), TextStyle::BodyMedium, this, 0.72);
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);

    // 3. Tone
    auto* tone = new QWidget(this);
    auto* toneColumn = new QVBoxLayout(tone);
    toneColumn->setContentsMargins(0, 0, 0, 0);
    toneColumn->setSpacing(Space::sm);
    // The strategy chip values are literal "auto" and "manual", while render() selects chips by
    // NotificationWire::toneStrategy. The two must yield the same strings for a strategy chip to
    // show as selected.
    toneColumn->addWidget(chipRow(kStrategy,
        {{QStringLiteral("auto"),
             NudgeLabels::notificationToneStrategyLabel(OstrelNotificationToneStrategy::automatic)},
            {QStringLiteral("manual"),
                NudgeLabels::notificationToneStrategyLabel(OstrelNotificationToneStrategy::manual)}},
        false));
    // render() shows either this help text (automatic strategy) or the tone chips (manual
    // strategy), never both.
    m_autoHelp = AppText::label(t("notification_tone_auto_help"), TextStyle::BodySmall, tone, 0.72);
    m_autoHelp->setWordWrap(true);
    toneColumn->addWidget(m_autoHelp);
    QList<QPair<QString, QString>> tones;
    for (const auto value :
        {OstrelNotificationTone::supportive, OstrelNotificationTone::direct, OstrelNotificationTone::minimal})
        tones.append({NotificationWire::tone(value), NudgeLabels::notificationToneLabel(value)});
    m_toneChips = chipRow(kTone, tones, false);
    toneColumn->addWidget(m_toneChips);
    column->addWidget(sectionCard(t("notification_tone"), t("notification_tone_subtitle"), tone, this));

    // 4. Personalization
    auto* personal = new QWidget(this);
    auto* personalRow = new QHBoxLayout(personal);
    personalRow->setContentsMargins(0, 0, 0, 0);
    personalRow->setSpacing(Space::md);
    m_summary = AppText::label(QString(), TextStyle::BodyMedium, personal);
    m_summary->setObjectName(QStringLiteral("profileSummary"));
    m_summary->setWordWrap(true);
    personalRow->addWidget(m_summary, 1);
    m_open = new QPushButton(t("open"), personal);
    m_open->setObjectName(QStringLiteral("openPersonalization"));
    m_open->setProperty("outlined", true);
    m_open->setCursor(Qt::PointingHandCursor);
    AppText::apply(m_open, TextStyle::LabelLarge);
    personalRow->addWidget(m_open, 0, Qt::AlignVCenter);
    connect(m_open, &QPushButton::clicked, this, [this]() {
        Haptics::emitTapHaptic();
        Async::runDetached(openPersonalization());
    });
    column->addWidget(
        sectionCard(t("notification_personalization"), t("notification_personalization_subtitle"), personal, this));

    // 5. Connected-access alerts
    QList<QPair<QString, QString>> modes;
    for (const auto value :
        {OstrelConnectedAccessNotificationMode::safetyOnly, OstrelConnectedAccessNotificationMode::majorUsage,
            OstrelConnectedAccessNotificationMode::milestoneAndWarning})
        modes.append(
            {NotificationWire::connectedAccessMode(value), NudgeLabels::connectedAccessNotificationModeLabel(value)});
    column->addWidget(sectionCard(t("notification_connected_access_alerts"),
        t("notification_connected_access_subtitle"), chipRow(kMode, modes, false), this));

    // 6. Quiet hours
    auto* quiet = new QWidget(this);
    auto* quietRow = new QHBoxLayout(quiet);
    quietRow->setContentsMargins(0, 0, 0, 0);
    quietRow->setSpacing(Space::md);
    m_quietStart = new NotificationHourPicker(t("notification_from"), m_state.preferences.quietStartHour, quiet);
    m_quietStart->setObjectName(QStringLiteral("quietStart"));
    m_quietEnd = new NotificationHourPicker(t("notification_to"), m_state.preferences.quietEndHour, quiet);
    m_quietEnd->setObjectName(QStringLiteral("quietEnd"));
    quietRow->addWidget(m_quietStart, 1);
    quietRow->addWidget(m_quietEnd, 1);
    // Both pickers feed apply(), which drops values equal to the current preferences, so sending
    // the current hour again neither saves nor refreshes.
    connect(m_quietStart, &NotificationHourPicker::changed, this,
        [this](int hour) { apply(m_state.preferences.copyWith({.quietStartHour = hour})); });
    connect(m_quietEnd, &NotificationHourPicker::changed, this,
        [this](int hour) { apply(m_state.preferences.copyWith({.quietEndHour = hour})); });
    column->addWidget(sectionCard(t("notification_quiet_hours"), t("notification_quiet_hours_subtitle"), quiet, this));

    // 7. Types (the subtitle has no translation)
    QList<QPair<QString, QString>> categories;
    // Categories become filter chips in canonical order; any number can be on at once.
    for (const QString& category : OstrelNotificationPreferences::canonicalCategories())
        categories.append({category, NudgeLabels::notificationCategoryLabel(category)});
    column->addWidget(sectionCard(t("notification_types"),
        QStringLiteral("Pick which kinds of nudges you want to receive."), chipRow(kCategory, categories, true), this));

    // 8. Tip
    auto* tip = new AppCard(this);
    auto* tipText = AppText::label(t("notification_tip"), TextStyle::BodySmall, tip, 0.72);
    tipText->setWordWrap(true);
    tip->column()->addWidget(tipText);
    column->addWidget(tip);

    render();
}

// The filter flag picks the chip kind. Every chip is also appended to m_chips, which render()
// walks to set selection.
QWidget* NotificationPreferencesSheet::chipRow(
    const QString& group, const QList<QPair<QString, QString>>& values, bool filter)
{
    auto* box = new QWidget(this);
    auto* flow = new FlowLayout(box, Space::sm, Space::sm);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const auto& [value, label] : values) {
        auto* chip = new ChoiceChip(label, filter ? ChoiceChip::Kind::Filter : ChoiceChip::Kind::Choice, box);
        chip->setShowsCheckmark(false);
        chip->setObjectName(chipName(group, value));
        flow->addWidget(chip);
        m_chips << chip;
        // Lambdas cannot capture structured bindings before C++20, so the value is copied into a
        // named local for the capture.
        const QString picked = value;
        connect(chip, &ChoiceChip::clicked, this, [this, group, picked, chip]() {
            Haptics::emitTapHaptic();
            const OstrelNotificationPreferences& p = m_state.preferences;
            // The single-choice groups replace their own field. Any other group toggles one
            // category, using chip->isSelected() as the new state, so this relies on the chip
            // having updated its own selection before it emits clicked.
            if (group == kStrategy)
                apply(p.copyWith({.toneStrategy = NotificationWire::toneStrategyFrom(picked)}));
            else if (group == kTone)
                apply(p.copyWith({.tone = NotificationWire::toneFrom(picked)}));
            else if (group == kMode)
                apply(p.copyWith({.connectedAccessMode = NotificationWire::connectedAccessModeFrom(picked)}));
            else
                apply(p.copyWith({.enabledCategories = NotificationPreferencesSheetState::toggledCategories(
                                      p.enabledCategories, picked, chip->isSelected())}));
        });
    }
    return box;
}

ChoiceChip* NotificationPreferencesSheet::chip(const QString& group, const QString& value) const
{
    return findChild<ChoiceChip*>(chipName(group, value));
}

QWidget* NotificationPreferencesSheet::permissionCard() const
{
    return m_permission;
}

// Each chip name is split back into group and value. For example, "category_x_y" gives group
// "category" and value "x_y", so values keep their underscores.
void NotificationPreferencesSheet::render()
{
    const OstrelNotificationPreferences& p = m_state.preferences;
    m_permission->setVisible(!m_state.notificationsAllowed);
    const bool manual = p.toneStrategy == OstrelNotificationToneStrategy::manual;
    m_autoHelp->setVisible(!manual);
    m_toneChips->setVisible(manual);
    for (ChoiceChip* chip : m_chips) {
        const QString group = chip->objectName().section(QLatin1Char('_'), 0, 0);
        const QString value = chip->objectName().section(QLatin1Char('_'), 1);
        chip->setSelected(selectedValues(p, group).contains(value));
    }
    m_summary->setText(NudgeLabels::notificationProfileSummary(m_state.profile));
    m_quietStart->setValue(p.quietStartHour);
    m_quietEnd->setValue(p.quietEndHour);
    // Mirrors the saving flag, so a render during a save keeps the ring on.
    m_indicator->setActive(m_state.saving);
    relayoutSheetOf(this);
}

// The equality check means tapping an already selected single-choice chip starts no save and no
// schedule refresh.
void NotificationPreferencesSheet::apply(const OstrelNotificationPreferences& preferences)
{
    if (preferences == m_state.preferences) return;
    m_state.preferences = preferences;
    render();
    Async::runDetached(persistPreferences());
}

// Each call takes a ticket from saveCounter and snapshots the preferences before any await, so
// later edits do not alter this save. It saves, then refreshes the schedule with the trigger.
// Errors are held so the indicator cleanup runs first. Example: saves 1 and 2 start; when 1 ends
// the counter is 2, so the ring stays on until 2 ends.
QCoro::Task<> NotificationPreferencesSheet::persistPreferences(QString trigger)
{
    QPointer<NotificationPreferencesSheet> self(this);
    const int mine = ++m_state.saveCounter;
    m_state.saving = true;
    m_indicator->setActive(true);
    const OstrelNotificationPreferences preferences = m_state.preferences;
    const NudgeSheetActions actions = NudgeSheetActions::current();
    std::exception_ptr failure;
    try {
        co_await actions.savePreferences(preferences);
        co_await actions.refreshSchedule(trigger);
    } catch (...) {
        failure = std::current_exception();
    }
    // Only the last save started ends the indicator; a closed sheet has nothing to update.
    if (self && m_state.saveCounter == mine) {
        m_state.saving = false;
        m_indicator->setActive(false);
    }
    // The failure is rethrown only after cleanup, so the detached task still ends with the error.
    if (failure) std::rethrow_exception(failure);
}

// If the request is refused, the app notification settings are opened and awaited. Permission is
// then checked again, because the user may have changed it there. Busy state and visibility are
// updated only if the sheet still exists.
QCoro::Task<> NotificationPreferencesSheet::grantPermission()
{
    QPointer<NotificationPreferencesSheet> self(this);
    const NudgeSheetActions actions = NudgeSheetActions::current();
    m_grant->setBusy(true);
    const bool granted = co_await actions.requestNotificationPermission();
    if (!granted) co_await actions.openAppNotificationSettings();
    const bool allowed = co_await actions.isNotificationPermissionGranted();
    if (!self) co_return;
    m_grant->setBusy(false);
    m_state.notificationsAllowed = allowed;
    render();
}

// The stored persona is read first, and nothing happens if the sheet closed meanwhile. The nested
// sheet opens over this one. Its result is applied only if this sheet still exists, then saved
// again, followed by a schedule refresh tagged "preferences_autosave". This path does not use the
// saving indicator.
QCoro::Task<> NotificationPreferencesSheet::openPersonalization()
{
    QPointer<NotificationPreferencesSheet> self(this);
    const std::optional<QString> persona = co_await AppPreferences::get(Prefs::personaTone);
    if (!self) co_return;
    const OstrelNotificationPersonalizationProfile current = m_state.profile;
    const std::optional<OstrelNotificationPersonalizationProfile> picked
        = co_await showNotificationPersonalizationSheet(this, current, persona);
    if (!picked || !self) co_return;
    m_state.profile = *picked;
    render();
    const NudgeSheetActions actions = NudgeSheetActions::current();
    co_await actions.saveProfile(*picked);
    co_await actions.refreshSchedule(QStringLiteral("preferences_autosave"));
}

// Loads the preferences and profile from the store and asks whether notifications are allowed. The
// context is checked only after those awaits, just before opening. The task completes when the
// sheet closes.
QCoro::Task<> showNotificationPreferencesSheet(QWidget* context)
{
    QPointer<QWidget> guard(context);
    PreferenceStore* store = co_await AppPreferences::instance();
    NotificationPreferencesSheetState state;
    state.preferences = OstrelNotificationPreferences::fromPrefs(*store);
    state.profile = OstrelNotificationPersonalizationProfile::fromPrefs(*store);
    const NudgeSheetActions actions = NudgeSheetActions::current();
    const bool allowed = co_await actions.isNotificationPermissionGranted();
    state.notificationsAllowed = allowed;
    if (!guard) co_return;
    BottomSheetOptions options;
    options.scrollControlled = true;
    options.showDragHandle = true;
    BottomSheet* sheet = BottomSheet::open(guard, new NotificationPreferencesSheet(state), options);
    co_await sheet->result();
}

} // namespace ostrel
