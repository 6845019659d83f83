/*
 * Implements the settings screen. A placeholder is shown until the first local refresh, then two
 * card sections of list rows whose texts are all rewritten by render() from one SettingsState. The
 * constructor listens to the language, theme and lifecycle values and schedules the first
 * refreshes for after the first paint. refreshLocalSettings() reads stored preferences and theme
 * values, builds the rows once and renders. A row tap runs a coroutine that opens a sheet or
 * dialog, awaits its result, stores the choice and re-renders, checking a guarded pointer after
 * each await because the screen may be gone by then. Platform calls go through the replaceable
 * SettingsActions table.
 */
#include "screens/settings/persistent_mode_screen.h"

#include "config/store_addresses.h"
#include "core/app_lifecycle.h"
#include "core/app_preferences.h"
#include "core/async.h"
#include "core/haptics.h"
#include "core/launcher_job_scheduler.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "l10n/duration_format.h"
#include "screens/feedback/feedback_screen.h"
#include "screens/nudges/notification_preferences_sheet.h"
#include "screens/settings/privacy_policy_screen.h"
#include "services/stores/home_app_churn_service.h"
#include "services/system_controller.h"
#include "theme/app_theme_catalog.h"
#include "theme/app_theme_controller.h"
#include "widgets/app_icons.h"
#include "widgets/app_style.h"
#include "widgets/kit_blocks.h"
#include "widgets/kit_controls.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"
#include "widgets/snack_host.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QScrollArea>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <functional>

namespace ostrel {

namespace {

// Stored identifiers compared against the tracking mode and the theme preset; an empty stored mode
// is read as kActiveInput.
const QString kActiveInput = QStringLiteral("active_input");
const QString kForegroundOnly = QStringLiteral("foreground_only");
const QString kSunnyDay = QStringLiteral("sunny_day");
const QString kSpaceTrial = QStringLiteral("space_trial");

// The content's padding: 16 at the sides, the system inset (none on a desktop) plus 24 at the bottom.
const QMargins kSettingsListPadding{Space::lg, Space::lg, Space::lg, Space::xl};

// Trims, then drops trailing spaces and punctuation one character at a time: "Choose a language."
// becomes "Choose a language", and a string of only punctuation becomes empty.
QString stripTrailingPunctuation(QString text)
{
    text = text.trimmed();
    while (!text.isEmpty() && (text.back().isSpace() || text.back().isPunct())) text.chop(1);
    return text;
}

// Margins for sheets of plain labels and buttons: xl at the sides and bottom, and only xs at the
// top, under the sheet's handle area.
QVBoxLayout* sheetColumn(QWidget* body)
{
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(Space::xl, Space::xs, Space::xl, Space::xl);
    column->setSpacing(Space::md);
    return column;
}

// A sheet of list rows: the rows' texts, and the heading set in line with them, stand where the other
// sheets' texts do; the rows' own padding reaches out towards the edge.
QVBoxLayout* listSheetColumn(QWidget* body)
{
    auto* column = new QVBoxLayout(body);
    // The side margin is derived from xl by the row class, so it is smaller than xl by the row's
    // own inner padding.
    const int side = ListRow::columnMarginFor(Space::xl);
    column->setContentsMargins(side, Space::xs, side, Space::xl);
    column->setSpacing(Space::md);
    return column;
}

AppLabel* rowAlignedLabel(const QString& text, TextStyle style, QWidget* parent, qreal opacity = 1.0)
{
    // Shifted so the label's text starts where the list rows' texts start, matching
    // listSheetColumn.
    AppLabel* label = AppText::label(text, style, parent, opacity);
    ListRow::alignWithRowTexts(label);
    return label;
}

// The default recordSettingsOpened action: reports the screen's opening as a step to the churn
// service.
QCoro::Task<> recordOpeningStep()
{
    co_await HomeAppChurnService::recordImportantStep(
        QStringLiteral("open_persistent_mode"), QStringLiteral("persistent_mode"));
}

// The screen comes in as a guarded pointer: it may be gone by the time a scheduled job runs.
QCoro::Task<> recordOpened(QPointer<PersistentModeScreen> screen)
{
    // The check runs before the await only; nothing after it touches the screen.
    if (screen) co_await SettingsActions::current().recordSettingsOpened();
}

QCoro::Task<> refreshLocal(QPointer<PersistentModeScreen> screen)
{
    if (screen) co_await screen->refreshLocalSettings();
}

QCoro::Task<> refreshNative(QPointer<PersistentModeScreen> screen)
{
    if (screen) co_await screen->refreshNativeState();
}

QCoro::Task<> refreshAll(QPointer<PersistentModeScreen> screen)
{
    if (screen) co_await screen->refresh();
}

// The theme sheet's choices: stored through the screen, then the sheet redraws if the screen is still there.
QCoro::Task<> chooseDarkMode(QPointer<PersistentModeScreen> screen, bool dark, std::function<void()> redraw)
{
    co_await screen->setDarkMode(dark);
    if (screen) redraw();
}

QCoro::Task<> chooseThemePreset(QPointer<PersistentModeScreen> screen, QString preset, std::function<void()> redraw)
{
    co_await screen->setThemePreset(preset);
    if (screen) redraw();
}

QCoro::Task<> chooseNebula(QPointer<PersistentModeScreen> screen, bool enabled, std::function<void()> redraw)
{
    co_await screen->setSpaceNebulaEnabled(enabled);
    if (screen) redraw();
}

} // namespace

SettingsActions& SettingsActions::current()
{
    // A function-local static, built from defaults() on the first call and returned by reference,
    // so assigning to one of its members changes what every later call through current() uses.
    static SettingsActions actions = defaults();
    return actions;
}

SettingsActions SettingsActions::defaults()
{
    SettingsActions a;
    // Each default forwards straight to SystemController; recordSettingsOpened uses the
    // opening-step recorder defined above.
    a.setLaunchOnStartupEnabled = [](bool on) { return SystemController::setLaunchOnStartupEnabled(on); };
    a.launchOnStartupAvailable = []() { return SystemController::launchOnStartupAvailable(); };
    a.getUsageTrackingMode = []() { return SystemController::getUsageTrackingMode(); };
    a.setUsageTrackingMode = [](QString mode) { return SystemController::setUsageTrackingMode(std::move(mode)); };
    a.openUrl = [](QString url) { return SystemController::openUrl(std::move(url)); };
    a.showNotificationPreferencesSheet = ostrel::showNotificationPreferencesSheet;
    a.recordSettingsOpened = recordOpeningStep;
    return a;
}

// --- view data

QString PersistentModeScreen::languageSortLabel(const QString& code, const QString& name)
{
    // Keys are language codes and values are lowercase English sort keys, so the list sorts by
    // those keys rather than by the native names.
    static const QHash<QString, QString> labels{{"ar", "arabic"}, {"as", "assamese"}, {"bn", "bengali"},
        {"de", "german"}, {"es", "spanish"}, {"fr", "french"}, {"gu", "gujarati"}, {"hi", "hindi"},
        {"id", "indonesian"}, {"ja", "japanese"}, {"kn", "kannada"}, {"ko", "korean"}, {"ml", "malayalam"},
        {"mr", "marathi"}, {"or", "odia"}, {"pa", "punjabi"}, {"pt", "portuguese"}, {"ru", "russian"}, {"ta", "tamil"},
        {"te", "telugu"}, {"ur", "urdu"}, {"zh", "chinese"}};
    // A code not in the table sorts by its display name in lower case.
    return labels.value(code, name.toLower());
}

QList<QPair<QString, QString>> PersistentModeScreen::orderedLanguageEntries()
{
    // stable_sort keeps the supported list's own order for any entries with equal sort keys.
    QList<QPair<QString, QString>> entries = AppI18n::supportedLanguages();
    std::stable_sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
        const bool aEn = a.first == QLatin1String("en");
        const bool bEn = b.first == QLatin1String("en");
        // English goes first whatever its name; e.g. ("de", "Deutsch") and ("ja", …) then follow
        // by "german" < "japanese".
        if (aEn != bEn) return aEn;
        // QString compares UTF-16 code units, as the order requires.
        return languageSortLabel(a.first, a.second) < languageSortLabel(b.first, b.second);
    });
    return entries;
}

QString PersistentModeScreen::languageName(const QString& code)
{
    // A linear scan of the supported list; an unknown code is shown as the code itself.
    for (const auto& [c, name] : AppI18n::supportedLanguages())
        if (c == code) return name;
    return code;
}

QString PersistentModeScreen::languagePickerSubtitle(const QString& heading, const QString& subtitle)
{
    const QString s = stripTrailingPunctuation(subtitle);
    // Both strings are compared without trailing punctuation, so heading "Language" and subtitle
    // "Language." give no subtitle, while a different subtitle is returned as written, punctuation
    // kept.
    if (s.isEmpty() || s == stripTrailingPunctuation(heading)) return {};
    return subtitle;
}

QStringList PersistentModeScreen::themeSpecsForMode(bool dark)
{
    QStringList ids;
    for (const AppThemeSpec& spec : AppThemeCatalog::specs()) {
        // In dark mode every preset but sunny_day is kept; in light mode only mono and sunny_day,
        // each in the catalog's order.
        const bool keep = dark ? spec.id != kSunnyDay : (spec.id == QLatin1String("mono") || spec.id == kSunnyDay);
        if (keep) ids << spec.id;
    }
    return ids;
}

QString PersistentModeScreen::windowsUsageTrackingModeLabel(const QString& mode)
{
    // Any mode other than foreground_only, including an empty or unknown one, is labelled as
    // active use.
    return mode == kForegroundOnly ? t("windows_tracking_foreground_title") : t("windows_tracking_active_use_title");
}

QString PersistentModeScreen::themeSubtitle(bool dark, const QString& preset, bool nebula)
{
    // The label is for the id the catalog returns for this preset, not for the raw string passed
    // in.
    QString text = (dark ? t("dark_mode") : t("light_mode")) + QStringLiteral(" • ")
        + AppI18n::themePresetLabel(AppThemeCatalog::byId(preset).id);
    // The nebula layer is drawn only in dark mode and by the styles that have it: the summary names what is
    // in force, not the switch kept for later.
    if (nebula && dark && nebulaSwitchShown(preset)) text += QStringLiteral(" • Nebula on");
    return text;
}

bool PersistentModeScreen::nebulaSwitchShown(const QString& preset)
{
    // The switch is hidden only for sunny_day; every other preset shows it, in light mode too,
    // where fillThemeSheet disables it.
    return preset != kSunnyDay;
}

QString PersistentModeScreen::nebulaSubtitleKey(bool dark, const QString& preset)
{
    // Light mode gets the "dark mode only" text whatever the preset; in dark mode only space_trial
    // has its own wording.
    if (!dark) return QStringLiteral("dark_mode_only");
    return preset == kSpaceTrial ? QStringLiteral("nebula_glow_galaxy") : QStringLiteral("nebula_glow");
}

qint64 PersistentModeScreen::clampGoalMinutes(qint64 stored)
{
    // Keeps the goal between 1 and 14 hours, the slider's range: a stored 30 reads as 60, a stored
    // 900 as 840.
    return std::clamp<qint64>(stored, 60, 840);
}

qint64 PersistentModeScreen::goalMinutesForPicked(double hours)
{
    // lround rounds halves away from zero, so 2.4 hours gives 120 minutes and 2.5 hours gives 180.
    return static_cast<qint64>(std::lround(hours)) * 60;
}

// --- screen

PersistentModeScreen::PersistentModeScreen(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsScreen"));
    // Read before any refresh so the first render names the current language.
    m_state.languageCode = AppI18n::languageCode().value();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    m_scaffold = new PageScaffold(t("settings"), this);
    column->addWidget(m_scaffold);
    m_stack = new QStackedWidget();
    m_skeleton = new SettingsScreenSkeleton();
    m_stack->addWidget(m_skeleton);
    m_scaffold->setBody(m_stack);

    // Coming back to the foreground reloads every setting, since they may have changed elsewhere
    // while the window was paused.
    AppLifecycle::state().listen(this, [this]() { onLifecycleChanged(); });
    AppI18n::languageCode().listen(this, [this]() {
        // The language row names the language in force, whoever changed it.
        m_state.languageCode = AppI18n::languageCode().value();
        m_scaffold->setTitle(t("settings"));
        render();
    });
    // The theme row names the theme in force, whoever changed it.
    const auto themeChanged = [this]() {
        // Any mode other than Light counts as dark here.
        m_state.darkMode = AppThemeController::themeMode().value() != ThemeMode::Light;
        // The preset is corrected for the mode in the state only; storing a corrected preset is
        // left to refreshLocalSettings().
        m_state.themePreset
            = AppThemeCatalog::safeThemePresetForMode(AppThemeController::themePreset().value(), m_state.darkMode);
        m_state.nebula = AppThemeController::spaceNebulaEnabled().value();
        render();
    };
    // One handler serves all three values, so a change to any of them re-reads all three.
    AppThemeController::themeMode().listen(this, themeChanged);
    AppThemeController::themePreset().listen(this, themeChanged);
    AppThemeController::spaceNebulaEnabled().listen(this, themeChanged);

    QPointer<PersistentModeScreen> self(this);
    auto& scheduler = LauncherJobScheduler::instance();
    // Each job gets a guarded pointer and does nothing if the screen is gone when it runs; the
    // opening record and the native refresh pass an extra delay argument, the local refresh, which
    // builds the content, does not.
    scheduler.scheduleAfterFirstPaint(
        QStringLiteral("analytics.settings.open"), [self]() { return recordOpened(self); }, 700);
    scheduler.scheduleAfterFirstPaint(
        QStringLiteral("settings.local_refresh.initial"), [self]() { return refreshLocal(self); });
    scheduler.scheduleAfterFirstPaint(
        QStringLiteral("settings.native_refresh.initial"), [self]() { return refreshNative(self); }, 450);
}

PersistentModeScreen::~PersistentModeScreen() = default;

void PersistentModeScreen::onLifecycleChanged()
{
    // Pausing or any other state does nothing; only a return to Resumed starts a full refresh.
    if (AppLifecycle::state().value() != AppLifecycleState::Resumed) return;
    Async::runDetached(refreshAll(QPointer<PersistentModeScreen>(this)));
}

ListRow* PersistentModeScreen::row(const QString& name) const
{
    // A linear scan over the rows registered in buildContent(); any name not registered there
    // gives nullptr.
    for (const auto& [n, r] : m_rows)
        if (n == name) return r;
    return nullptr;
}

QCoro::Task<> PersistentModeScreen::refresh()
{
    QPointer<PersistentModeScreen> self(this);
    co_await refreshLocalSettings();
    // The native step is skipped if the screen died during the local refresh.
    if (!self) co_return;
    co_await refreshNativeState();
}

QCoro::Task<> PersistentModeScreen::refreshNativeState()
{
    co_return;
}

QCoro::Task<> PersistentModeScreen::refreshLocalSettings()
{
    QPointer<PersistentModeScreen> self(this);
    // Waits until the preference store is ready; every read below comes from it or from the theme
    // controller.
    PreferenceStore* store = co_await AppPreferences::instance();
    const bool dark = AppThemeController::themeMode().value() != ThemeMode::Light;
    const QString current = AppThemeController::themePreset().value();
    const QString preset = AppThemeCatalog::safeThemePresetForMode(current, dark);
    // A preset the mode does not allow is corrected here, and stored.
    if (preset != current) co_await AppThemeController::setThemePreset(preset);
    const bool nebula = AppThemeController::spaceNebulaEnabled().value();
    // The stored goal is clamped on read, so the row never shows a value outside 1 to 14 hours.
    const qint64 goal = clampGoalMinutes(store->value(Prefs::dailyGoalMinutes));
    const bool startWithWindows = store->value(Prefs::windowsLaunchOnStartupEnabled);
    const QString mode = co_await SettingsActions::current().getUsageTrackingMode();
    // Up to here only locals were filled; the state is written only once the screen is known to be
    // alive after every await above.
    if (!self) co_return;
    m_state.darkMode = dark;
    m_state.themePreset = preset;
    m_state.nebula = nebula;
    m_state.dailyGoalMinutes = goal;
    const auto& available = SettingsActions::current().launchOnStartupAvailable;
    // A missing availability function counts as available; when unavailable the switch is shown
    // off whatever was stored.
    m_state.startWithWindowsAvailable = !available || available();
    m_state.startWithWindows = startWithWindows && m_state.startWithWindowsAvailable;
    // An empty mode becomes active_input; any other non-empty value is kept as given.
    m_state.trackingMode = mode == kForegroundOnly ? kForegroundOnly : (mode.isEmpty() ? kActiveInput : mode);
    m_state.languageCode = AppI18n::languageCode().value();
    m_state.loading = false;
    // The rows are built only on the first refresh; later refreshes only re-render them.
    if (!m_content) buildContent();
    render();
    // Emitted after every completed local refresh, the first one included.
    emit refreshed();
}

QWidget* PersistentModeScreen::section(const QString& key, const QList<ListRow*>& rows, QVBoxLayout* column)
{
    // The key is kept with its label so render() can retranslate the heading when the language
    // changes.
    auto* heading = AppText::label(AppI18n::t(key), TextStyle::SectionHeading, m_content, 0.6);
    m_headings << qMakePair(key, heading);
    column->addWidget(heading);
    column->addSpacing(Space::sm);
    auto* card = new AppCard(m_content, 14, 16);
    card->useSubtleSurface();
    card->column()->setSpacing(Space::steps(1.5));
    // The rows are moved into the card's column, so they appear in the order the list gives.
    for (ListRow* r : rows) card->column()->addWidget(r);
    column->addWidget(card);
    return card;
}

void PersistentModeScreen::buildContent()
{
    auto* list = new QWidget();
    m_content = list;
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Every row is registered under its object name, which is how row() and render() find it
    // again.
    const auto makeRow = [this](const QString& name, ListRow::Trailing trailing) {
        auto* r = new ListRow(QString(), QString(), trailing, m_content);
        r->setObjectName(name);
        m_rows << qMakePair(name, r);
        return r;
    };
    // The action is a pointer to a member coroutine; each tap gives a medium haptic and starts it
    // detached, so overlapping taps can run it twice except where the action checks a flag.
    const auto onTap = [this](ListRow* r, QCoro::Task<> (PersistentModeScreen::*action)()) {
        connect(r, &ListRow::clicked, this, [this, action]() {
            Haptics::emitMediumHaptic();
            Async::runDetached((this->*action)());
        });
    };

    ListRow* language = makeRow(QStringLiteral("language"), ListRow::Trailing::Chevron);
    ListRow* theme = makeRow(QStringLiteral("theme"), ListRow::Trailing::Chevron);
    ListRow* notifications = makeRow(QStringLiteral("notifications"), ListRow::Trailing::Chevron);
    ListRow* goal = makeRow(QStringLiteral("dailyGoal"), ListRow::Trailing::Chevron);
    ListRow* startup = makeRow(QStringLiteral("startWithWindows"), ListRow::Trailing::Switch);
    ListRow* tracking = makeRow(QStringLiteral("tracking"), ListRow::Trailing::Chevron);
    onTap(language, &PersistentModeScreen::pickLanguage);
    onTap(theme, &PersistentModeScreen::openThemeSettings);
    // While the sheet opens, taps on this row are ignored (the action checks the flag as well).
    connect(notifications, &ListRow::clicked, this, [this]() {
        // Checked here too so a tap during opening gives no haptic; openNotificationPreferences()
        // repeats the check for calls that come by other routes.
        if (m_state.notificationPreferencesOpening) return;
        Haptics::emitMediumHaptic();
        Async::runDetached(openNotificationPreferences());
    });
    onTap(goal, &PersistentModeScreen::pickDailyGoal);
    // The switch passes its new state; setWindowsLaunchOnStartupEnabled() reverts it if the system
    // refuses.
    connect(startup, &ListRow::toggled, this, [this](bool on) {
        Haptics::emitMediumHaptic();
        Async::runDetached(setWindowsLaunchOnStartupEnabled(on));
    });
    onTap(tracking, &PersistentModeScreen::openWindowsUsageTrackingModeSheet);
    // The first section holds six rows, the second three; their order here is their order on
    // screen.
    section(QStringLiteral("settings_section_personalization"),
        {language, theme, notifications, goal, startup, tracking}, column);

    column->addSpacing(Space::lg);
    ListRow* rate = makeRow(QStringLiteral("rate"), ListRow::Trailing::Chevron);
    ListRow* feedback = makeRow(QStringLiteral("feedback"), ListRow::Trailing::Chevron);
    ListRow* privacy = makeRow(QStringLiteral("privacy"), ListRow::Trailing::Chevron);
    onTap(rate, &PersistentModeScreen::showRateOnStorePopup);
    onTap(feedback, &PersistentModeScreen::showSuggestionsTicketPopup);
    onTap(privacy, &PersistentModeScreen::openPrivacySheet);
    section(QStringLiteral("settings_section_advanced"), {rate, feedback, privacy}, column);
    column->addStretch(1);

    // Added after the skeleton, so the content is page 1 of the stack, as render() assumes.
    m_stack->addWidget(PageScaffold::scrollBody(list, kSettingsListPadding, 760));
}

void PersistentModeScreen::render()
{
    // The skeleton stays in front while loading or while no content has been built.
    m_stack->setCurrentIndex(m_state.loading || !m_content ? 0 : 1);
    // Without content there are no rows, and every row() lookup below would return nullptr.
    if (!m_content) return;
    // Headings are retranslated on every render, so a language change updates them along with the
    // rows.
    for (const auto& [key, label] : m_headings) label->setText(AppI18n::t(key));
    const SettingsState& s = m_state;
    row(QStringLiteral("language"))->setTitle(t("pick_language"));
    row(QStringLiteral("language"))->setSubtitle(languageName(s.languageCode));
    row(QStringLiteral("theme"))->setTitle(t("theme"));
    row(QStringLiteral("theme"))->setSubtitle(themeSubtitle(s.darkMode, s.themePreset, s.nebula));
    ListRow* notifications = row(QStringLiteral("notifications"));
    notifications->setTitle(t("notification_preferences"));
    notifications->setSubtitle(t("notification_controls"));
    // The trailing chevron becomes a ring while the notification sheet is opening.
    notifications->setTrailing(s.notificationPreferencesOpening ? ListRow::Trailing::Ring : ListRow::Trailing::Chevron);
    row(QStringLiteral("dailyGoal"))->setTitle(t("home_progress_daily_goal"));
    row(QStringLiteral("dailyGoal"))->setSubtitle(DurationFormat::formatMinutesShort(s.dailyGoalMinutes));
    row(QStringLiteral("startWithWindows"))->setTitle(t("windows_startup_title"));
    row(QStringLiteral("startWithWindows"))
        ->setSubtitle(s.startWithWindowsAvailable ? t("windows_startup_subtitle") : t("windows_startup_unavailable"));
    row(QStringLiteral("startWithWindows"))->setChecked(s.startWithWindows);
    row(QStringLiteral("startWithWindows"))->setEnabled(s.startWithWindowsAvailable);
    row(QStringLiteral("tracking"))->setTitle(t("windows_tracking_setup_title"));
    row(QStringLiteral("tracking"))->setSubtitle(windowsUsageTrackingModeLabel(s.trackingMode));
    row(QStringLiteral("rate"))->setTitle(t("rate_ostrel"));
    row(QStringLiteral("rate"))
        ->setSubtitle(t("rate_on_play_store") + QStringLiteral(" / ") + t("rate_on_microsoft_store"));
    row(QStringLiteral("feedback"))->setTitle(t("feedback_title"));
    row(QStringLiteral("feedback"))->setSubtitle(t("feedback_prompt"));
    row(QStringLiteral("privacy"))->setTitle(t("privacy_cookie_settings"));
    row(QStringLiteral("privacy"))->setSubtitle(t("privacy_cookie_settings_optional"));
}

// --- language

QCoro::Task<> PersistentModeScreen::pickLanguage()
{
    QPointer<PersistentModeScreen> self(this);
    auto* body = new QWidget();
    auto* column = listSheetColumn(body);
    column->setSpacing(Space::steps(1.5));
    const QString heading = t("pick_language");
    auto* title = rowAlignedLabel(heading, TextStyle::SheetHeading, body);
    column->addWidget(title);
    const QString subtitle = languagePickerSubtitle(heading, t("pick_language_subtitle"));
    if (!subtitle.isEmpty()) column->addWidget(rowAlignedLabel(subtitle, TextStyle::BodyMedium, body, 0.72));
    column->addSpacing(Space::sm);
    const auto entries = orderedLanguageEntries();
    // The current language is marked with a check; a tap closes the sheet with that row's code as
    // the result.
    for (const auto& [code, name] : entries) {
        const bool current = code == m_state.languageCode;
        auto* entry = new ListRow(name, QString(), current ? ListRow::Trailing::Check : ListRow::Trailing::None, body);
        entry->setObjectName(QStringLiteral("language_") + code);
        const QString picked = code;
        connect(entry, &ListRow::clicked, entry, [entry, picked]() {
            Haptics::emitMediumHaptic();
            ModalOverlay::closeFrom(entry, picked);
        });
        column->addWidget(entry);
    }
    const QVariant result = co_await BottomSheet::show(this, body);
    // An invalid result means the sheet was dismissed without a pick.
    if (!result.isValid()) co_return;
    const QString code = result.toString();
    // Picking the language already in force stores nothing.
    if (!self || code == m_state.languageCode) co_return;
    co_await AppPreferences::set(Prefs::languageCode, code);
    // Setting the value also fires the language listener installed in the constructor, which
    // re-renders the screen and its title.
    AppI18n::languageCode().setValue(code);
    if (!self) co_return;
    m_state.languageCode = code;
    render();
}

// --- theme

QCoro::Task<> PersistentModeScreen::setDarkMode(bool dark)
{
    QPointer<PersistentModeScreen> self(this);
    // The mode is changed first, so the preset read next is judged against the new mode.
    co_await AppThemeController::setDarkMode(dark);
    PreferenceStore* store = co_await AppPreferences::instance();
    const QString current = AppThemeController::themePreset().value();
    QString safe = AppThemeCatalog::safeThemePresetForMode(current, dark);
    // Back in the mode whose preset a switch had to replace (space in dark, say, which light does not have),
    // that preset comes back instead of the stand-in, as long as the stand-in is still the one in force.
    const QString replaced = store->value(Prefs::themePresetReplacedBySwitch);
    const bool switchingBack = !replaced.isEmpty() && store->value(Prefs::themePresetSwitchedTo) == current
        && AppThemeCatalog::safeThemePresetForMode(replaced, dark) == replaced;
    if (switchingBack) safe = replaced;
    if (safe != current) co_await AppThemeController::setThemePreset(safe);
    // Once restored, both keys are cleared so a later switch starts afresh.
    if (switchingBack) {
        forgetPresetReplacedBySwitch(*store);
    } else if (safe != current) {
        // Remembered only when the switch actually replaced a preset; a switch that keeps the
        // preset leaves any earlier memory as it is.
        store->set(Prefs::themePresetReplacedBySwitch, current);
        store->set(Prefs::themePresetSwitchedTo, safe);
    }
    // The state is written only if the screen survived; the row itself is redrawn by the theme
    // listeners.
    if (!self) co_return;
    m_state.darkMode = dark;
    m_state.themePreset = safe;
}

void PersistentModeScreen::forgetPresetReplacedBySwitch(PreferenceStore& store)
{
    store.remove(Prefs::themePresetReplacedBySwitch);
    store.remove(Prefs::themePresetSwitchedTo);
}

QCoro::Task<> PersistentModeScreen::setThemePreset(QString id)
{
    QPointer<PersistentModeScreen> self(this);
    // The requested preset is first made valid for the mode held in the state.
    const QString preset = AppThemeCatalog::safeThemePresetForMode(id, m_state.darkMode);
    co_await AppThemeController::setThemePreset(preset);
    // A preset picked by the person stands: no earlier one comes back on the next mode switch.
    PreferenceStore* store = co_await AppPreferences::instance();
    forgetPresetReplacedBySwitch(*store);
    if (!self) co_return;
    m_state.themePreset = preset;
}

QCoro::Task<> PersistentModeScreen::setSpaceNebulaEnabled(bool on)
{
    QPointer<PersistentModeScreen> self(this);
    co_await AppThemeController::setSpaceNebulaEnabled(on);
    if (!self) co_return;
    m_state.nebula = on;
}

void PersistentModeScreen::fillThemeSheet(BottomSheet* sheet, QWidget* body)
{
    // The sheet reads the controller, not the state, so it previews exactly what is in force and
    // themes itself with it.
    const bool dark = AppThemeController::themeMode().value() != ThemeMode::Light;
    const QString allowed = AppThemeCatalog::safeThemePresetForMode(AppThemeController::themePreset().value(), dark);
    sheet->setTheme(dark ? AppThemeCatalog::darkTheme(allowed) : AppThemeCatalog::lightTheme(allowed));

    // The rows are found by the object names openThemeSettings() gives them, so this works only on
    // that sheet's body.
    auto* mode = body->findChild<ListRow*>(QStringLiteral("themeMode"));
    mode->setTitle(t("theme_mode"));
    mode->setSubtitle(dark ? t("dark_mode") : t("light_mode"));
    mode->setChecked(m_state.darkMode);

    auto* style = body->findChild<ListRow*>(QStringLiteral("themeStyle"));
    style->setTitle(t("theme_style"));
    style->setSubtitle(AppI18n::themePresetLabel(allowed));
    QComboBox* combo = style->dropDown();
    {
        // Signals are blocked so that clearing and refilling the drop-down emits nothing while it
        // is rebuilt.
        const QSignalBlocker block(combo);
        combo->clear();
        for (const QString& id : themeSpecsForMode(dark)) combo->addItem(AppI18n::themePresetLabel(id), id);
        // findData gives -1 when the allowed preset is not among the listed ones, which leaves the
        // drop-down with no selection.
        combo->setCurrentIndex(combo->findData(allowed));
    }

    auto* nebula = body->findChild<ListRow*>(QStringLiteral("nebulaLayer"));
    // Visibility and subtitle follow the preset held in the state, while the drop-down follows the
    // controller.
    nebula->setVisible(nebulaSwitchShown(m_state.themePreset));
    nebula->setTitle(t("nebula_layer"));
    nebula->setSubtitle(AppI18n::t(nebulaSubtitleKey(dark, m_state.themePreset)));
    nebula->setChecked(m_state.nebula);
    // The nebula switch can be changed only in dark mode; in light mode its row stays visible but
    // inert.
    nebula->switchButton()->setEnabled(dark);
    // Needed because the nebula row may have been shown or hidden above.
    sheet->relayout();
}

QCoro::Task<> PersistentModeScreen::openThemeSettings()
{
    QPointer<PersistentModeScreen> self(this);
    auto* body = new QWidget();
    auto* column = listSheetColumn(body);
    column->setSpacing(Space::steps(1.5));
    column->addWidget(rowAlignedLabel(QStringLiteral("Theme"), TextStyle::SheetHeading, body));
    column->addSpacing(Space::sm);
    auto* mode = new ListRow(QString(), QString(), ListRow::Trailing::Switch, body);
    mode->setObjectName(QStringLiteral("themeMode"));
    auto* style = new ListRow(QString(), QString(), ListRow::Trailing::DropDown, body);
    style->setObjectName(QStringLiteral("themeStyle"));
    auto* nebula = new ListRow(QString(), QString(), ListRow::Trailing::Switch, body);
    nebula->setObjectName(QStringLiteral("nebulaLayer"));
    column->addWidget(mode);
    column->addWidget(style);
    column->addWidget(nebula);

    // open() returns at once with the sheet; its result is awaited below, after the handlers are
    // connected.
    BottomSheet* sheet = BottomSheet::open(this, body);
    QPointer<BottomSheet> guard(sheet);
    // The sheet follows the mode and preset wherever they change, and previews them in its own theme.
    const auto redraw = [this, guard, body]() {
        // Redraws after the sheet closes are skipped, since the guard is checked together with
        // isClosed().
        if (guard && !guard->isClosed()) fillThemeSheet(guard, body);
    };
    // The sheet is the listeners' context, so they stop once the sheet is destroyed.
    AppThemeController::themeMode().listen(sheet, redraw);
    AppThemeController::themePreset().listen(sheet, redraw);
    fillThemeSheet(sheet, body);

    // Every handler is tied to the sheet and passes the redraw, so the sheet refreshes itself
    // after each stored change.
    connect(mode, &ListRow::toggled, sheet, [this, redraw](bool on) {
        Haptics::emitMediumHaptic();
        Async::runDetached(chooseDarkMode(this, on, redraw));
    });
    connect(style->dropDown(), &QComboBox::activated, sheet, [this, style, redraw](int index) {
        Haptics::emitMediumHaptic();
        const QString id = style->dropDown()->itemData(index).toString();
        Async::runDetached(chooseThemePreset(this, id, redraw));
    });
    connect(nebula, &ListRow::toggled, sheet, [this, redraw](bool on) {
        Haptics::emitMediumHaptic();
        Async::runDetached(chooseNebula(this, on, redraw));
    });

    co_await sheet->result();
    // The theme row is re-rendered on close, whatever was picked.
    if (self) render();
}

// --- notification preferences

QCoro::Task<> PersistentModeScreen::openNotificationPreferences()
{
    // A second call while the sheet is opening returns at once.
    if (m_state.notificationPreferencesOpening) co_return;
    QPointer<PersistentModeScreen> self(this);
    m_state.notificationPreferencesOpening = true;
    // This render shows the ring on the notifications row until the flag is cleared.
    render();
    try {
        co_await SettingsActions::current().showNotificationPreferencesSheet(this);
        // Settings are refreshed after the sheet closes, since it may have changed stored values.
        if (self) co_await refresh();
    } catch (...) {
        // On an exception the ring is cleared first and the exception is then passed on to the
        // caller.
        if (self) {
            m_state.notificationPreferencesOpening = false;
            render();
        }
        throw;
    }
    if (!self) co_return;
    m_state.notificationPreferencesOpening = false;
    render();
}

// --- daily goal

QCoro::Task<> PersistentModeScreen::pickDailyGoal()
{
    QPointer<PersistentModeScreen> self(this);
    // Only waits for the preference store to be ready; the initial value comes from the state.
    co_await AppPreferences::instance();
    if (!self) co_return;
    SliderSheetSpec spec;
    spec.title = t("daily_goal_title");
    spec.subtitle = t("daily_goal_subtitle");
    spec.min = 1;
    spec.max = 14;
    // 13 divisions over 1 to 14 give whole-hour steps.
    spec.divisions = 13;
    // Example: a goal of 90 minutes opens the slider at 1.5 hours, which the value label shows as
    // 2.
    spec.initial = std::clamp(m_state.dailyGoalMinutes / 60.0, 1.0, 14.0);
    spec.valueLabel = [](double hours) { return QString::number(std::lround(hours)) + QLatin1Char(' ') + t("hours"); };
    spec.cancelLabel = t("cancel");
    spec.confirmLabel = t("daily_goal_save");
    spec.onButton = []() { Haptics::emitMediumHaptic(); };
    const std::optional<double> picked = co_await showSliderSheet(this, spec);
    // An empty result means the sheet was cancelled; nothing is stored.
    if (!picked) co_return;
    const qint64 minutes = goalMinutesForPicked(*picked);
    // Always a whole number of hours in minutes, between 60 and 840.
    co_await AppPreferences::set(Prefs::dailyGoalMinutes, minutes);
    if (!self) co_return;
    m_state.dailyGoalMinutes = minutes;
    render();
    Haptics::emitMediumHaptic();
    showAppSnack(this, t("daily_goal_saved"));
}

// --- start with Windows

QCoro::Task<> PersistentModeScreen::setWindowsLaunchOnStartupEnabled(bool on)
{
    QPointer<PersistentModeScreen> self(this);
    // The switch moves at once and is moved back if the system call fails or throws.
    const bool previous = m_state.startWithWindows;
    m_state.startWithWindows = on;
    render();
    bool ok = false;
    try {
        ok = co_await SettingsActions::current().setLaunchOnStartupEnabled(on);
    } catch (...) {
        AppLog::debug(QStringLiteral("Start with Windows not changed: ") + AppLog::errorText(std::current_exception()));
        ok = false;
    }
    // Nothing is rendered or shown if the screen died during the call.
    if (!self) co_return;
    if (ok) {
        showAppSnack(this, on ? t("windows_startup_enabled") : t("windows_startup_disabled"));
        co_return;
    }
    m_state.startWithWindows = previous;
    render();
    showAppSnack(this, t("windows_startup_update_failed"));
}

// --- tracking mode

QCoro::Task<> PersistentModeScreen::openWindowsUsageTrackingModeSheet()
{
    QPointer<PersistentModeScreen> self(this);
    // Held in a shared pointer so the radio handlers and the code after the sheet closes all see
    // one value.
    auto selection = std::make_shared<QString>(m_state.trackingMode);
    auto* body = new QWidget();
    auto* column = sheetColumn(body);
    auto* heading = AppText::label(t("windows_tracking_setup_title"), TextStyle::SheetHeadline, body);
    heading->setWordWrap(true);
    column->addWidget(heading);
    auto* subtitle = AppText::label(t("windows_tracking_setup_subtitle"), TextStyle::BodyMedium, body, 0.72);
    subtitle->setWordWrap(true);
    column->addWidget(subtitle);
    auto* active
        = new RadioRow(t("windows_tracking_active_use_title"), t("windows_tracking_active_use_subtitle"), body);
    active->setObjectName(QStringLiteral("mode_active_input"));
    auto* foreground
        = new RadioRow(t("windows_tracking_foreground_title"), t("windows_tracking_foreground_subtitle"), body);
    foreground->setObjectName(QStringLiteral("mode_foreground_only"));
    const auto mark = [active, foreground, selection]() {
        // Any mode other than foreground_only marks the active-use choice.
        active->setSelected(*selection != kForegroundOnly);
        foreground->setSelected(*selection == kForegroundOnly);
    };
    mark();
    connect(active, &RadioRow::clicked, body, [selection, mark]() {
        *selection = kActiveInput;
        mark();
    });
    connect(foreground, &RadioRow::clicked, body, [selection, mark]() {
        *selection = kForegroundOnly;
        mark();
    });
    column->addWidget(active);
    column->addWidget(foreground);
    auto* buttons = new QHBoxLayout();
    auto* cancel = new TextButton(t("cancel"), body);
    cancel->setObjectName(QStringLiteral("trackingCancel"));
    auto* save = new QPushButton(t("windows_tracking_save_setup"), body);
    save->setObjectName(QStringLiteral("trackingSave"));
    save->setProperty("outlined", true);
    save->setCursor(Qt::PointingHandCursor);
    AppText::apply(save, TextStyle::LabelLarge);
    buttons->addWidget(cancel);
    buttons->addStretch(1);
    buttons->addWidget(save);
    column->addLayout(buttons);
    // Cancel closes with no result, which reads as invalid below; Save closes with true.
    connect(cancel, &TextButton::clicked, body, [body]() { ModalOverlay::closeFrom(body); });
    connect(save, &QPushButton::clicked, body, [body]() { ModalOverlay::closeFrom(body, true); });

    BottomSheet::Options options;
    options.scrollControlled = true;
    options.topRadius = 20;
    const QVariant result = co_await BottomSheet::show(this, body, options);
    // Only Save stores; a dismissed or cancelled sheet leaves the mode as it was.
    if (!result.isValid()) co_return;
    const QString mode = *selection;
    // Stored even when unchanged: the facade may have lost it, and saving is what the user asked for.
    co_await SettingsActions::current().setUsageTrackingMode(mode);
    if (!self) co_return;
    // The state holds only the two choices the radios can set, so an unknown stored mode is
    // replaced on saving.
    m_state.trackingMode = mode;
    render();
    showAppSnack(this, t("windows_tracking_setup_saved"));
}

// --- advanced: rate, feedback, privacy

QCoro::Task<> PersistentModeScreen::showRateOnStorePopup()
{
    QPointer<PersistentModeScreen> self(this);
    const QString windowsListing = StoreAddresses::windowsStoreListing();
    const QString storeSearch = StoreAddresses::microsoftStoreSearch();
    const QString playListing = StoreAddresses::playStoreListing();
    const bool playAvailable = !playListing.isEmpty();
    // The Microsoft choice is available when either its listing or its store search address is
    // set; Play needs its listing.
    const bool microsoftAvailable = !windowsListing.isEmpty() || !storeSearch.isEmpty();
    // Defaults to Microsoft unless only Play is available.
    auto choice = std::make_shared<StoreAddresses::StoreChoice>(!microsoftAvailable && playAvailable
            ? StoreAddresses::StoreChoice::Play
            : StoreAddresses::StoreChoice::Microsoft);
    // Starts at five stars; the star handlers share this value.
    auto stars = std::make_shared<int>(5);

    auto* body = new QWidget();
    auto* column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::md);
    auto* text = AppText::label(t("rate_on_play_store") + QStringLiteral(" / ") + t("rate_on_microsoft_store"),
        TextStyle::BodyMedium, body, 0.8);
    text->setWordWrap(true);
    column->addWidget(text);
    auto* chips = new QHBoxLayout();
    chips->setSpacing(Space::sm);
    auto* play = new ChoiceChip(t("rate_on_play_store"), ChoiceChip::Kind::Choice, body);
    play->setObjectName(QStringLiteral("chipPlay"));
    auto* microsoft = new ChoiceChip(t("rate_on_microsoft_store"), ChoiceChip::Kind::Choice, body);
    microsoft->setObjectName(QStringLiteral("chipMicrosoft"));
    // A store without any address is shown but cannot be picked.
    play->setEnabled(playAvailable);
    microsoft->setEnabled(microsoftAvailable);
    const auto markChoice = [play, microsoft, choice]() {
        play->setSelected(*choice == StoreAddresses::StoreChoice::Play);
        microsoft->setSelected(*choice == StoreAddresses::StoreChoice::Microsoft);
    };
    markChoice();
    connect(play, &ChoiceChip::clicked, body, [choice, markChoice]() {
        *choice = StoreAddresses::StoreChoice::Play;
        markChoice();
    });
    connect(microsoft, &ChoiceChip::clicked, body, [choice, markChoice]() {
        *choice = StoreAddresses::StoreChoice::Microsoft;
        markChoice();
    });
    chips->addWidget(play);
    chips->addWidget(microsoft);
    chips->addStretch(1);
    column->addLayout(chips);

    auto* starRow = new QHBoxLayout();
    starRow->setSpacing(Space::xs);
    QList<QToolButton*> starButtons;
    // Five star buttons, numbered 1 to 5 in their object names and tooltips.
    for (int n = 1; n <= 5; ++n) {
        auto* star = new QToolButton(body);
        star->setObjectName(QStringLiteral("star%1").arg(n));
        star->setAutoRaise(true);
        star->setIconSize({32, 32});
        star->setToolTip(QStringLiteral("%1/5").arg(n));
        star->setCursor(Qt::PointingHandCursor);
        starButtons << star;
        starRow->addWidget(star);
    }
    starRow->addStretch(1);
    const auto paintStars = [starButtons, stars]() {
        for (int n = 1; n <= starButtons.size(); ++n) {
            // Stars up to the chosen count are filled in the primary ink; the rest are outlined at
            // half-strength text ink.
            const bool filled = n <= *stars;
            starButtons[n - 1]->setIcon(AppIcons::icon(filled ? QStringLiteral("star") : QStringLiteral("star_border"),
                filled ? ThemeInks::primary() : ThemeInks::text(0.5)));
        }
    };
    paintStars();
    // Clicking star n sets the rating to n and repaints all five.
    for (int n = 1; n <= 5; ++n)
        connect(starButtons[n - 1], &QToolButton::clicked, body, [n, stars, paintStars]() {
            *stars = n;
            paintStars();
        });
    column->addLayout(starRow);

    const auto haptic = []() { Haptics::emitMediumHaptic(); };
    // "Later" closes with an invalid value and "Open" with true; both give a haptic.
    AppDialog* dialog
        = AppDialog::open(this, t("rate_ostrel"), body, {{t("later"), QVariant(), haptic}, {t("open"), true, haptic}});
    // The stars are neither stored nor sent: "Open" only says the user wants a store.
    const QVariant result = co_await dialog->result();
    if (!result.isValid()) co_return;
    const StoreAddresses::StoreChoice chosen = *choice;
    // The candidates for the chosen store are tried in order through openUrl until one opens.
    const auto opened = co_await openFirstAvailable(
        StoreAddresses::rateCandidates(chosen, windowsListing, storeSearch, playListing, StoreAddresses::website()),
        SettingsActions::current().openUrl);
    // The snack appears only when no candidate could be opened, and it names the store that was
    // chosen.
    if (!self || opened) co_return;
    showAppSnack(this,
        chosen == StoreAddresses::StoreChoice::Microsoft ? t("microsoft_store_listing_not_configured")
                                                         : t("play_store_listing_not_configured"));
}

QCoro::Task<> PersistentModeScreen::showSuggestionsTicketPopup()
{
    QPointer<PersistentModeScreen> self(this);
    auto* text = AppText::label(t("feedback_prompt"), TextStyle::BodyMedium, nullptr, 0.8);
    text->setWordWrap(true);
    const auto haptic = []() { Haptics::emitMediumHaptic(); };
    // Built before the await: g++ 12 cannot keep a braced list alive across a suspension.
    QList<AppDialog::Action> actions;
    actions.append({t("not_now"), QVariant(), haptic});
    actions.append({t("feedback_prompt_open"), true, haptic});
    const QVariant result = co_await AppDialog::show(this, t("feedback_title"), text, actions);
    // The feedback page is pushed only when "Open" was chosen and the screen still exists.
    if (!result.isValid() || !self) co_return;
    Navigator::pushPage(this, new FeedbackScreen());
}

QCoro::Task<> PersistentModeScreen::openPrivacySheet()
{
    QPointer<PersistentModeScreen> self(this);
    auto* body = new QWidget();
    auto* column = listSheetColumn(body);
    // The subtitle shows the policy address on one line.
    auto* entry = new ListRow(t("privacy_read_policy"), StoreAddresses::privacyPolicy(), ListRow::Trailing::None, body);
    entry->setObjectName(QStringLiteral("privacyReadPolicy"));
    entry->setLeadingIcon(QStringLiteral("policy"));
    entry->setSubtitleSingleLine(true);
    connect(entry, &ListRow::clicked, entry, [entry]() {
        Haptics::emitMediumHaptic();
        ModalOverlay::closeFrom(entry, QStringLiteral("policy"));
    });
    column->addWidget(entry);
    const QVariant result = co_await BottomSheet::show(this, body);
    // Only the policy row's result opens the page; a dismissal does nothing.
    if (result.toString() != QLatin1String("policy") || !self) co_return;
    Navigator::pushPage(this, new PrivacyPolicyScreen());
}

// --- skeleton and feedback placeholder

QWidget* SettingsScreenSkeleton::settingsSkeletonSection(int lines)
{
    auto* section = new QWidget();
    auto* column = new QVBoxLayout(section);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::sm);
    // Shaped as the loaded section: the heading's line, the card and its rows where they will be.
    auto* headingRow = new QHBoxLayout();
    headingRow->addWidget(new SkeletonPulseBlock(130, 14, 8), 0, Qt::AlignVCenter);
    headingRow->addStretch(1);
    auto* heading = new QWidget(section);
    // The heading holder is fixed to the section heading's line height so the placeholder is as
    // tall as the loaded heading.
    heading->setFixedHeight(QFontMetrics(AppText::font(TextStyle::SectionHeading)).height());
    headingRow->setContentsMargins(0, 0, 0, 0);
    heading->setLayout(headingRow);
    column->addWidget(heading);
    auto* card = new AppCard(section, 14, 16);
    card->useSubtleSurface();
    card->column()->setSpacing(Space::steps(1.5));
    // Each placeholder row is parented to the card, like the loaded rows.
    for (int i = 0; i < lines; ++i) card->column()->addWidget(skeletonListRowWidget(170, 74, 34, card));
    column->addWidget(card);
    return section;
}

SettingsScreenSkeleton::SettingsScreenSkeleton(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("settingsSkeleton"));
    auto* list = new QWidget();
    auto* column = new QVBoxLayout(list);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(Space::lg);
    // Four placeholder sections of 2, 4, 3 and 4 rows.
    for (int lines : {2, 4, 3, 4}) column->addWidget(settingsSkeletonSection(lines));
    column->addStretch(1);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    // The same padding and width limit as the loaded content, so the switch from placeholder to
    // content does not shift the layout sideways.
    outer->addWidget(PageScaffold::scrollBody(list, kSettingsListPadding, 760));
}

} // namespace ostrel
