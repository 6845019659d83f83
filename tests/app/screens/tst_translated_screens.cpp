/*
 * Shows screens, sheets and dialogs in several languages in a small window and fails on any text
 * that is cut, on right-to-left layouts that are not mirrored, and on a language switch that does
 * not undo itself. `cutTexts` walks every visible widget under a root and measures labels,
 * buttons, kit text buttons and drop-downs against their own size and the window's edges.
 * `checkOverlay` starts a sheet's coroutine detached, waits for an overlay, takes its picture,
 * measures it, then closes every open overlay with Escape. `windowIn` sets the language before it
 * builds the harness and applies the direction, so each test calls it before pushing screens. Each
 * test sets up preferences, actions and the backend address itself and restores them before it
 * ends.
 */
#include "config/app_config.h"
#include "core/async.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "l10n/duration_format.h"
#include "l10n/founder_story.h"
#include "screens/connected_access/connected_access_child_detail_screen.h"
#include "screens/connected_access/connected_access_screen.h"
#include "screens/discover/discover_content.h"
#include "screens/discover/discover_screen.h"
#include "screens/feedback/feedback_screen.h"
#include "screens/games/focus_tap_game_screen.h"
#include "screens/home/home_actions.h"
#include "screens/home/home_screen.h"
#include "screens/home/home_widgets.h"
#include "screens/games/game_frame.h"
#include "screens/games/game_levels.h"
#include "screens/games/game_progress_card.h"
#include "screens/games/games_list_screen.h"
#include "screens/games/pattern_memory_game_screen.h"
#include "screens/games/quick_math_game_screen.h"
#include "screens/games/reaction_tap_game_screen.h"
#include "screens/nudges/notification_personalization_sheet.h"
#include "screens/nudges/notification_preferences_sheet.h"
#include "screens/nudges/nudge_sheet_actions.h"
#include "screens/onboarding/onboarding_flow_screen.h"
#include "screens/planner/day_planner_screen.h"
#include "screens/planner/planner_quick_card.h"
#include "screens/planner/planner_widgets.h"
#include "screens/settings/founder_story_screen.h"
#include "screens/settings/persistent_mode_screen.h"
#include "screens/stats/stats_screen.h"
#include "screens/tools_hub/tools_hub_notes_sheet.h"
#include "screens/tools_hub/tools_hub_screen.h"
#include "screens/tools_hub/tools_hub_tile.h"
#include "screens/tools_hub/tools_hub_warm_state.h"
#include "services/backend/api_http.h"
#include "services/backend/ostrel_api_internal.h"
#include "services/features/stats_bundle.h"
#include "services/launcher/launcher_runtime_store.h"
#include "services/ostrel_api.h"
#include "services/platform/planner_timer.h"
#include "services/stores/day_planner_store.h"
#include "support/async_test.h"
#include "support/screen_samples.h"
#include "support/loopback_backend.h"
#include "support/temp_preferences.h"
#include "support/test_app_host.h"
#include "support/test_clock.h"
#include "support/theme_switch_check.h"
#include "support/ui_harness.h"
#include "theme/app_theme_controller.h"
#include "widgets/app_icons.h"
#include "widgets/kit_controls.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"
#include <QJsonDocument>
#include <QPainter>
#include <QJsonObject>
#include <QPushButton>
#include <QSignalSpy>
#include <QJsonArray>

#include <QAbstractButton>
#include <QJsonArray>
#include <QScrollBar>
#include <QComboBox>
#include <QScrollArea>
#include <QLabel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>
#include <memory>

using namespace ostrel;

namespace {

// Every picture and measurement is taken at 800×600, so long translations meet tighter widths than
// in a larger window; `shotName` puts this size into every picture's name.
const QSize kWindow(800, 600);

// The first 60 characters of the text and the widget's size, so a failure line shows how much room
// the text had.
QString describe(const QWidget* w, const QString& text)
{
    return QStringLiteral("%1 \"%2\" (%3x%4)")
        .arg(QString::fromLatin1(w->metaObject()->className()), text.left(60))
        .arg(w->width())
        .arg(w->height());
}

// Every visible text under `root` that is cut: labels elided, wider than their contents or (wrapped)
// taller than their height, and the kit's self-painted buttons narrower than their text needs. A text
// that leaves the window sideways counts too, since nothing scrolls horizontally.
// Whether `w` sits in an area that scrolls sideways (a row of chips): leaving the window there is scrolling.
bool scrollsSideways(const QWidget* w)
{
    // Walks every ancestor, not only the nearest: any scroll area whose horizontal bar is not
    // always off counts, whether or not it overflows right now.
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<const QScrollArea*>(p))
            if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) return true;
    return false;
}

// Each problem is one line of text; an empty list means nothing is cut.
QStringList cutTexts(QWidget* root)
{
    QStringList problems;
    QWidget* window = root->window();
    for (QWidget* w : root->findChildren<QWidget*>()) {
        // Visibility is judged against the window, not `root`, so a widget hidden by an ancestor
        // above `root` is skipped too; a zero-width widget has no room to judge.
        if (!w->isVisibleTo(window) || w->width() <= 0) continue;
        QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        // In a sideways-scrolling row the rectangle is clipped to the window, so a chip scrolled
        // past the edge is not reported as outside it.
        if (scrollsSideways(w)) inWindow = inWindow.intersected(window->rect());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString text = label->text();
            if (text.isEmpty()) continue;
            const QRect area = label->contentsRect();
            const QFontMetrics fm = label->fontMetrics();
            // An elided label is recognised by the ellipsis character (U+2026) in its text
            // together with a tooltip that holds a different, full text.
            if (text.contains(QChar(0x2026)) && !label->toolTip().isEmpty() && label->toolTip() != text)
                problems << QStringLiteral("elided: ") + describe(label, label->toolTip());
            if (label->wordWrap()) {
                // With word wrap, the label's own height-for-width at its current width is what it
                // needs; more than it has means the last lines are cut off below.
                if (label->heightForWidth(label->width()) > label->height())
                    problems << QStringLiteral("wrapped text taller than its label: ") + describe(label, text);
                // Laid out inside the contents area with wrapping; a result wider than the area
                // can only come from a word that cannot be broken.
                const QRect needed = fm.boundingRect(area, Qt::TextWordWrap, text);
                if (needed.width() > area.width())
                    problems << QStringLiteral("unbreakable word wider than its label: ") + describe(label, text);
            } else {
                // Measured as laid out, so that lines set in a fallback font count with that font's height.
                const QRect needed = fm.boundingRect(QRect(0, 0, 100000, 100000), 0, text);
                if (needed.width() > area.width() || needed.height() > area.height())
                    problems << QStringLiteral("single line wider or taller than its label: ") + describe(label, text);
            }
            // Either edge counts: in a right-to-left layout a text is cut at the left, in a
            // left-to-right one at the right.
            if (inWindow.left() < 0 || inWindow.right() >= window->width())
                problems << QStringLiteral("label outside the window: ") + describe(label, text);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // Rows that lay out their own labels have no button text; those labels are checked above.
            if (button->text().isEmpty()) continue;
            // The button's size hint is the width its text and padding need; a narrower button
            // cuts it.
            if (button->sizeHint().width() > button->width())
                problems << QStringLiteral("button narrower than its text: ") + describe(button, button->text());
            if (inWindow.left() < 0 || inWindow.right() >= window->width())
                problems << QStringLiteral("button outside the window: ") + describe(button, button->text());
        } else if (auto* textButton = qobject_cast<TextButton*>(w)) {
            if (textButton->fontMetrics().horizontalAdvance(textButton->text()) > textButton->width())
                problems << QStringLiteral("text button narrower than its text: ")
                        + describe(textButton, textButton->text());
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
            // The style is asked for the edit field's rectangle, which excludes the arrow and
            // frame, so the current choice is measured against the room it is really drawn in.
            QStyleOptionComboBox option;
            option.initFrom(combo);
            option.editable = combo->isEditable();
            const QRect field
                = combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, combo);
            if (combo->fontMetrics().horizontalAdvance(combo->currentText()) > field.width())
                problems << QStringLiteral("drop-down narrower than its choice: ")
                        + describe(combo, combo->currentText());
        }
    }
    return problems;
}

// In a right-to-left language the screen is mirrored: a widget that starts a row (`leading`) sits
// at the right end, and nearer to the right edge than a full-width one below it starts.
bool mirroredIn(const QString& code, QWidget* leading, QWidget* fullWidth)
{
    // False with no leading widget, so a renamed or missing widget fails the caller's QVERIFY
    // instead of passing unseen.
    if (!leading) return false;
    QWidget* window = leading->window();
    const QRect lead(leading->mapTo(window, QPoint(0, 0)), leading->size());
    const bool rtl = AppI18n::isRtlLanguage(code);
    // The widget's own direction must match the language's; checked before any positions.
    if (leading->layoutDirection() != (rtl ? Qt::RightToLeft : Qt::LeftToRight)) return false;
    // With no full-width widget to compare against, the matching direction alone is enough.
    if (!fullWidth) return true;
    const QRect full(fullWidth->mapTo(window, QPoint(0, 0)), fullWidth->size());
    // Example: in Arabic a leading button whose right edge sits at x=784 passes when the
    // full-width one below also ends at 784; in German the left edges are compared instead.
    return rtl ? lead.right() == full.right() : lead.left() == full.left();
}

// The last overlay `openIn` lists is taken as the one on top; null when none is open.
ModalOverlay* topOverlay(QWidget* window)
{
    const auto open = ModalOverlay::openIn(window);
    return open.isEmpty() ? nullptr : open.last();
}

// The sheet of that class on the topmost overlay, once one is open; null when none opens.
template <class Sheet>
Sheet* sheetOnTop(QWidget* window)
{
    // Stays null until the predicate holds; when `settle` gives up it is still null and the
    // caller's QVERIFY2 reports it.
    Sheet* sheet = nullptr;
    UiHarness::settle([&]() {
        auto* top = topOverlay(window);
        sheet = top ? top->findChild<Sheet*>() : nullptr;
        return sheet != nullptr;
    });
    return sheet;
}

// For example base "settings" and code "de" give "settings_de_800x600".
QString shotName(const QString& base, const QString& code)
{
    return QStringLiteral("%1_%2_%3x%4").arg(base, code).arg(kWindow.width()).arg(kWindow.height());
}

} // namespace

// Each test slot builds its own window through `windowIn`; the clock lives for the whole run and
// the preferences are renewed for each test.
class TestTranslatedScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<TempPreferences> m_prefs;

    // A window in the language's direction, the dark default theme in force.
    std::unique_ptr<UiHarness> windowIn(const QString& code)
    {
        // The language is set before the harness exists, so every screen pushed afterwards is
        // built with that language's texts.
        AppI18n::languageCode().setValue(code);
        auto ui = std::make_unique<UiHarness>(kWindow);
        ui->applyTheme(
            QStringLiteral("space_trial"), true, AppI18n::isRtlLanguage(code) ? Qt::RightToLeft : Qt::LeftToRight);
        return ui;
    }

    // Opens a sheet or dialog with `task`, pictures it as `name`, adds the texts it cuts to `problems`
    // and closes whatever it left open; `settleMs` of the test clock lets entrances finish first.
    void checkOverlay(UiHarness& ui, const QString& code, const char* name, QCoro::Task<> task, QStringList& problems,
        qint64 settleMs)
    {
        // Detached because a sheet's coroutine may stay suspended until a choice is made; the
        // check goes on while it waits.
        Async::runDetached(std::move(task));
        // A failure here returns from this helper only: the test that called it carries on to its
        // own checks, with the failure already recorded.
        QVERIFY2(QTest::qWaitFor([&ui]() { return topOverlay(ui.window()) != nullptr; }, 5000), name);
        // A zero `settleMs` skips the clock step; callers whose sheets need their entrance
        // finished on the test clock pass a second.
        if (settleMs > 0) m_clock->advance(settleMs);
        ui.frame();
        UiHarness::settle();
        ui.shot(shotName(QString::fromLatin1(name), code));
        // Only the top overlay is measured, not the screen under it, whose texts the caller has
        // already checked.
        for (const QString& p : cutTexts(topOverlay(ui.window())))
            problems << QString::fromLatin1(name) + QStringLiteral(": ") + p;
        // A sheet's actions are in the window, however long its content.
        if (auto* actions = topOverlay(ui.window())->findChild<QWidget*>(QStringLiteral("bottomSheetActions"))) {
            const QRect inWindow(actions->mapTo(ui.window(), QPoint()), actions->size());
            if (!ui.window()->rect().contains(inWindow))
                problems << QString::fromLatin1(name) + QStringLiteral(": the actions lie outside the window");
        }
        // One Escape per overlay, settling between presses, until none is left, so a sheet that
        // opened another closes fully before the next one opens.
        while (ModalOverlay* open = topOverlay(ui.window())) {
            QTest::keyClick(open, Qt::Key_Escape);
            UiHarness::settle();
        }
    }

private slots:
    void initTestCase()
    {
        m_clock = std::make_unique<TestClock>();
        // The sheets' actions stay on this machine: nothing is asked of the platform here.
        auto& actions = SettingsActions::current();
        // The tracking mode is answered at once and the opening of Settings is recorded nowhere.
        actions.getUsageTrackingMode = []() -> QCoro::Task<QString> { co_return QStringLiteral("active_input"); };
        actions.recordSettingsOpened = []() -> QCoro::Task<> { co_return; };
        // Notifications off, so that the permission card shows; changes are not saved anywhere.
        auto& nudges = NudgeSheetActions::current();
        nudges.isNotificationPermissionGranted = []() -> QCoro::Task<bool> { co_return false; };
        nudges.savePreferences = [](OstrelNotificationPreferences) -> QCoro::Task<> { co_return; };
        nudges.saveProfile = [](OstrelNotificationPersonalizationProfile) -> QCoro::Task<> { co_return; };
        nudges.refreshSchedule = [](QString) -> QCoro::Task<> { co_return; };
        nudges.queueUiPreferencesSync = []() {};
    }

    void cleanupTestCase()
    {
        SettingsActions::current() = SettingsActions::defaults();
        NudgeSheetActions::current() = NudgeSheetActions::defaults();
        m_clock.reset();
    }

    void init()
    {
        // A minute of test time between tests, so delays and snacks from the previous test have
        // passed.
        m_clock->advance(60'000);
        m_prefs = std::make_unique<TempPreferences>();
        // The nebula setting is switched on before each test, so every window is built with it on.
        AppThemeController::spaceNebulaEnabled().setValue(true);
    }

    void cleanup()
    {
        // The language goes back to English after each test; the preferences, and with them every
        // fixture stored in them, are dropped.
        m_prefs.reset();
        AppI18n::languageCode().setValue(QStringLiteral("en"));
    }

    void settings_data()
    {
        QTest::addColumn<QString>("code");
        // German, Tamil, Malayalam, Arabic and Japanese: one right-to-left language among them,
        // the rest long words or other scripts.
        for (const char* code : {"de", "ta", "ml", "ar", "ja"}) QTest::newRow(code) << QString::fromLatin1(code);
    }

    // Settings and each of its sheets, with the longest texts the screen shows for a language.
    void settings()
    {
        QFETCH(QString, code);
        auto ui = windowIn(code);
        // A goal of 150 minutes gives the goal row a duration with hours and minutes to fit.
        m_prefs->store()->set(Prefs::dailyGoalMinutes, qint64(150));
        auto* screen = ui->push(new PersistentModeScreen());
        ui->frame();
        QVERIFY(UiHarness::settle([screen]() { return !screen->state().loading; }));
        // The theme row's title equals the translation, which proves the screen was built in
        // `code` and not in the default language.
        QCOMPARE(screen->row(QStringLiteral("theme"))->title(), AppI18n::t("theme"));
        ui->shot(shotName(QStringLiteral("settings"), code));
        // `problems` collects the screen's cut texts and then each sheet's, so one failure lists
        // them all.
        QStringList problems = cutTexts(ui->window());

        // Settings' sheets get a second of the test clock so their entrances finish before the
        // picture.
        const auto sheet = [&](const char* name, QCoro::Task<> task) {
            checkOverlay(*ui, code, name, std::move(task), problems, 1'000);
        };
        sheet("settings_sheet_language", screen->pickLanguage());
        sheet("settings_sheet_theme", screen->openThemeSettings());
        sheet("settings_sheet_goal", screen->pickDailyGoal());
        sheet("settings_sheet_tracking", screen->openWindowsUsageTrackingModeSheet());
        sheet("settings_dialog_rate", screen->showRateOnStorePopup());
        sheet("settings_dialog_feedback", screen->showSuggestionsTicketPopup());
        sheet("settings_sheet_privacy", screen->openPrivacySheet());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void planner_data() { settings_data(); }

    // The planner with its details open and a running plan, each of its sheets and dialogs, and the hub
    // card unfolded: nothing cut, and mirrored in right-to-left languages.
    void planner()
    {
        QFETCH(QString, code);
        auto ui = windowIn(code);
        // The planner asks the backend for its run: nothing answers here, at once.
        AppConfig::setApiBaseUrlsForTests(QStringList{LoopbackBackend::refusedBaseUrl()});
        // A fixed time of day, so the start and end times the planner shows are the same on every
        // run.
        m_clock->setNow(QDateTime(QDate(2026, 3, 4), QTime(10, 15), Qt::LocalTime));
        DayPlanTemplate templ;
        templ.templateId = DayPlannerStore::newId();
        templ.draft.name = QStringLiteral("Exam week");
        // A saved template is stored before the planner is built, so the template picker below has
        // one to list.
        TestAsync::run(DayPlannerStore::upsertLocalTemplate(templ));
        auto* screen = ui->push(new DayPlannerScreen());
        ui->frame();
        m_clock->advance(DayPlannerScreen::kMinimumSkeletonMs);
        QVERIFY(UiHarness::settle([screen]() { return !screen->state().loading; }));
        // The plan starts detached; the wait ends when a run exists and the screen is no longer
        // busy.
        Async::runDetached(screen->startPlan());
        QVERIFY(QTest::qWaitFor(
            [screen]() { return screen->state().activeRun.has_value() && !screen->state().busy; }, 10'000));
        // The details are opened and five seconds pass, so the running plan shows its countdown
        // before the picture.
        screen->setPlanDetailsOpen(true);
        m_clock->advance(5'000);
        ui->frame();
        ui->shot(shotName(QStringLiteral("planner"), code));
        QStringList problems = cutTexts(ui->window());

        // Mirrored: the header's icon sits at the leading edge, which is the right in right-to-left.
        auto* icon = screen->findChild<IconView*>("plannerTimerIcon");
        auto* header = screen->findChild<QWidget*>("plannerHeader");
        QVERIFY(icon && header);
        // The icon's centre in the header's coordinates: past the middle in a right-to-left
        // language, before it otherwise.
        const int iconX = icon->mapTo(header, QPoint(icon->width() / 2, 0)).x();
        QCOMPARE(iconX > header->width() / 2, AppI18n::isRtlLanguage(code));

        // The preview's blocks, scrolled into view.
        auto* blocks = screen->blockList();
        // Each scroll area around the block list is asked to show it, in case it sits in nested
        // areas.
        for (QWidget* w = blocks; w; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(blocks);
        ui->frame();
        ui->shot(shotName(QStringLiteral("planner_preview"), code));
        problems << cutTexts(ui->window());

        const auto sheet = [&](const char* name, QCoro::Task<> task) {
            checkOverlay(*ui, code, name, std::move(task), problems, 1'000);
        };
        // Each sheet is opened on its block or picker index in turn, and `checkOverlay` closes it
        // before the next one opens.
        sheet("planner_block_editor", screen->editPreviewBlock(0));
        sheet("planner_rename_dialog", screen->renamePreviewBlock(1));
        sheet("planner_length_picker", screen->editCustomBlockDuration(2));
        sheet("planner_time_picker", screen->pickTime(true));
        sheet("planner_template_picker", screen->pickTemplate());
        sheet("planner_save_dialog", screen->saveTemplate());

        // The quick card is shown on a page of its own, as the hub shows it, pushed over the
        // planner screen.
        auto* card = new PlannerQuickCard(AppI18n::t("tool_ostrel_timer"), QStringLiteral("timer"));
        auto* page = new PageScaffold(AppI18n::t("tool_ostrel_timer"));
        auto* body = new QWidget();
        auto* column = new QVBoxLayout(body);
        column->addWidget(card);
        column->addStretch(1);
        page->setBody(PageScaffold::scrollBody(body, QMargins(16, 16, 16, 16), 640));
        ui->push(page);
        // The card's data loads to completion before it unfolds, so its summary holds real times.
        TestAsync::run(card->reload());
        card->setExpanded(true);
        ui->frame();
        ui->shot(shotName(QStringLiteral("planner_card"), code));
        // Its times and its focus / break split are put together from pieces: in right-to-left languages
        // each piece is isolated, so that the times and durations keep their places.
        const QString summary = card->findChild<QLabel*>(QStringLiteral("plannerCardSummary"))->text();
        // U+2068 (first strong isolate) opens an isolated piece: it must appear in right-to-left
        // languages and nowhere else.
        QCOMPARE(summary.contains(QChar(0x2068)), AppI18n::isRtlLanguage(code));
        for (const QString& p : cutTexts(ui->window())) problems << QStringLiteral("card: ") + p;
        // The timer the plan started is cancelled and the backend address restored before the
        // verdict, so a failure leaves neither behind.
        PlannerTimer::cancel();
        AppConfig::setApiBaseUrlsForTests(std::nullopt);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void nudgeSheets_data()
    {
        QTest::addColumn<QString>("code");
        for (const char* code : {"de", "ta", "ml", "ar", "ja"}) QTest::newRow(code) << QString::fromLatin1(code);
    }

    // Both nudge sheets with every section showing (permission card, manual tones), mirrored in
    // right-to-left languages.
    void nudgeSheets()
    {
        QFETCH(QString, code);
        auto ui = windowIn(code);
        auto* page = ui->push(new QWidget());
        // A plain widget hosts the sheet; `sheetOnTop` waits until a preferences sheet is on the
        // top overlay.
        Async::runDetached(showNotificationPreferencesSheet(page));
        auto* sheet = sheetOnTop<NotificationPreferencesSheet>(ui->window());
        QVERIFY2(sheet, "the notification preferences sheet opens");
        // The manual strategy is picked so that the manual tones section shows and is measured.
        uiClick(sheet->chip("strategy", "manual"));
        UiHarness::settle();
        ui->shot(shotName(QStringLiteral("nudge_preferences"), code));
        QStringList problems = cutTexts(topOverlay(ui->window()));
        // Leading edge: the first chip of a row sits right of the second in right-to-left languages.
        const int first = sheet->chip("strategy", "auto")->mapTo(sheet, QPoint()).x();
        const int second = sheet->chip("strategy", "manual")->mapTo(sheet, QPoint()).x();
        QVERIFY2(AppI18n::isRtlLanguage(code) ? first > second : first < second, qPrintable(code));

        // The personalization sheet opens over the preferences sheet; both stay open until the
        // Escapes at the end.
        uiClick(sheet->openButton());
        auto* personal = sheetOnTop<NotificationPersonalizationSheet>(ui->window());
        QVERIFY2(personal, "the personalization sheet opens");
        ui->shot(shotName(QStringLiteral("nudge_personalization"), code));
        for (const QString& p : cutTexts(topOverlay(ui->window()))) problems << QStringLiteral("personalization: ") + p;
        const int teen = personal->chip("age_band", "teen")->mapTo(personal, QPoint()).x();
        const int young = personal->chip("age_band", "young_adult")->mapTo(personal, QPoint()).x();
        QVERIFY2(AppI18n::isRtlLanguage(code) ? teen > young : teen < young, qPrintable(code));
        // Two Escapes: the first closes the personalization sheet, the second the preferences
        // sheet under it.
        QTest::keyClick(topOverlay(ui->window()), Qt::Key_Escape);
        UiHarness::settle();
        QTest::keyClick(topOverlay(ui->window()), Qt::Key_Escape);
        UiHarness::settle();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // Quiet hours of the preferences sheet in Arabic, scrolled into view: each picker's hour reads as one
    // ("10:00 PM", its AM/PM after the figures), as the planner's block editor shows its times.
    void quietHours()
    {
        const QString code = QStringLiteral("ar");
        auto ui = windowIn(code);
        auto* page = ui->push(new QWidget());
        Async::runDetached(showNotificationPreferencesSheet(page));
        auto* sheet = sheetOnTop<NotificationPreferencesSheet>(ui->window());
        QVERIFY2(sheet, "the notification preferences sheet opens");
        // The quiet hours' card: the pickers' row sits in it.
        QWidget* card = sheet->quietStartPicker()->parentWidget()->parentWidget();
        for (QWidget* w = card; w; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(card);
        ui->frame();
        UiHarness::settle();
        // Grabbed as the screen paints it, in the page's direction: rendered into a picture, the kit's
        // controls lay each text out by its own letters, and an hour turned around would not show.
        QVERIFY(ui->window()->grab().save(
            TestAppHost::screenshotPath(shotName(QStringLiteral("nudge_preferences_quiet_hours"), code))));
        QStringList problems = cutTexts(topOverlay(ui->window()));
        // Each picker must lie wholly inside the window after the scroll, and its shown hour must
        // begin with U+2068, the isolate mark.
        for (NotificationHourPicker* picker : {sheet->quietStartPicker(), sheet->quietEndPicker()}) {
            const QRect inWindow(picker->mapTo(ui->window(), QPoint()), picker->size());
            if (!ui->window()->rect().contains(inWindow))
                problems << picker->objectName() + QStringLiteral(": not scrolled into the window");
            // Composed by the shared helper: isolated in a right-to-left language.
            if (!picker->comboBox()->currentText().startsWith(QChar(0x2068)))
                problems << picker->objectName() + QStringLiteral(": the hour is not isolated: ")
                        + picker->comboBox()->currentText();
        }
        QTest::keyClick(topOverlay(ui->window()), Qt::Key_Escape);
        UiHarness::settle();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void stats_data()
    {
        QTest::addColumn<QString>("code");
        for (const char* code : {"de", "ta", "ml", "ar", "ja"}) QTest::newRow(code) << QString::fromLatin1(code);
    }

    // The statistics screen in both ranges and each of its sheets; in Arabic the toggle row is mirrored.
    void stats()
    {
        QFETCH(QString, code);
        auto ui = windowIn(code);
        // A refused address, so only the sample builder below supplies the statistics.
        AppConfig::setApiBaseUrlsForTests(QStringList{LoopbackBackend::refusedBaseUrl()});
        // Both tutorials are marked seen, so no coach mark covers the first pictures; the second
        // screen below turns one back on.
        m_prefs->store()->set(Prefs::lifeVsDeviceTutorialSeen, true);
        m_prefs->store()->set(Prefs::lifeVsDeviceConnectTutorialSeen, true);
        StatsBundleService::resetForTests();
        // The bundle is reset first, so the sample builder serves a fresh load rather than
        // anything left from a previous test.
        StatsBundleService::setBuilderForTests(&statsSample);
        auto* screen = ui->push(new StatsScreen());
        ui->frame();
        QVERIFY(UiHarness::settle([screen]() { return screen->viewKind() == QLatin1String("content"); }));
        ui->shot(shotName(QStringLiteral("stats_daily"), code));
        QStringList problems = cutTexts(ui->window());
        // The weekly range is measured on the same screen; its problems are prefixed with "weekly:
        // ".
        screen->selectWeeklyRange();
        UiHarness::settle();
        ui->shot(shotName(QStringLiteral("stats_weekly"), code));
        for (const QString& p : cutTexts(ui->window())) problems << QStringLiteral("weekly: ") + p;
        if (AppI18n::isRtlLanguage(code)) {
            QWidget* daily = screen->findChild<QWidget*>("rangeDaily");
            const int dailyX = daily->mapTo(ui->window(), QPoint(0, 0)).x();
            const int scopeX = screen->scopeButton()->mapTo(ui->window(), QPoint(0, 0)).x();
            // In right-to-left the scope button lies left of the daily toggle, which means the row
            // starts at the right.
            QVERIFY2(scopeX < dailyX, "the range toggle starts at the right edge");
        }
        // Back to the daily range before the sheets open, so they open from the daily view.
        screen->selectDailyRange();
        UiHarness::settle();

        const auto sheet = [&](const char* name, QCoro::Task<> task) {
            checkOverlay(*ui, code, name, std::move(task), problems, 0);
        };
        sheet("stats_sheet_sleep", screen->showSleepEditor(450));
        sheet("stats_sheet_other_apps",
            screen->showOtherAppsBreakdown({QJsonObject{{"name", "Music"}, {"minutes", 20}}}));
        // A single distraction row and a summary line whose count is formatted by the translation,
        // to measure the longest line the sheet shows.
        sheet("stats_sheet_distractions",
            screen->handleDistractionsTap(QJsonArray{QJsonObject{{"name", "Chat"}, {"count", 1400}}},
                AppI18n::tf("stats_distractions_today_line", {{"count", "1500"}})));
        sheet("stats_sheet_share", screen->openShareActions());
        sheet("stats_sheet_devices", screen->openDeviceLinkSheet());

        // The first visit's coach mark over the daily view.
        m_prefs->store()->set(Prefs::lifeVsDeviceTutorialSeen, false);
        auto* firstVisit = ui->push(new StatsScreen());
        ui->frame();
        QVERIFY(UiHarness::settle([firstVisit]() { return firstVisit->viewKind() == QLatin1String("content"); }));
        m_clock->advance(1'000);
        QVERIFY(UiHarness::settle([firstVisit]() { return firstVisit->state().showLifeVsDeviceTutorial; }));
        QWidget* coach = firstVisit->findChild<QWidget*>(QStringLiteral("lifeVsDeviceCoachMark"));
        QVERIFY(coach);
        ui->frame();
        ui->shot(shotName(QStringLiteral("stats_coach_life"), code));
        // Only the coach mark is measured: the screen under it was checked above.
        for (const QString& p : cutTexts(coach)) problems << QStringLiteral("coach mark: ") + p;
        StatsBundleService::resetForTests();
        AppConfig::setApiBaseUrlsForTests(std::nullopt);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void feedback_data() { settings_data(); }

    // The feedback desk with an open and a rated ticket, and its rating sheet.
    void feedback()
    {
        QFETCH(QString, code);
        AppConfig::setApiBaseUrlsForTests(QStringList{LoopbackBackend::refusedBaseUrl()});
        // The guard restores the backend address however the test ends, a failed QVERIFY included.
        const auto restore = qScopeGuard([]() { AppConfig::setApiBaseUrlsForTests(std::nullopt); });
        // Ticket times follow the test clock: one now, one 86,400,000 ms (a day) earlier.
        const qint64 now = m_clock->nowMs();
        QJsonArray tickets{
            FeedbackScreen::normalizeTicket({{"ticket_id", "51"}, {"status", "in_progress"},
                {"message", "The timer stops early on Mondays."}, {"created_at_ms", now},
                {"messages", QJsonArray{QJsonObject{{"sender_type", "team"}, {"message", "We are on it."}}}}}),
            FeedbackScreen::normalizeTicket({{"ticket_id", "50"}, {"status", "closed"}, {"category", "ads_issue"},
                {"message", "Ads were too loud."}, {"created_at_ms", now - 86'400'000}, {"resolution_rating", 4},
                {"resolution_feedback", "Fixed fast."}})};
        // The tickets are stored before the window and the screen exist, so the screen reads them
        // when it starts.
        m_prefs->store()->set(Prefs::feedbackTicketsJson, QString::fromUtf8(QJsonDocument(tickets).toJson()));
        auto ui = windowIn(code);
        auto* screen = new FeedbackScreen();
        // The spy is made before the push, so a bootstrap signal emitted during the push is
        // counted.
        QSignalSpy booted(screen, &FeedbackScreen::bootstrapped);
        ui->push(screen);
        QVERIFY(QTest::qWaitFor([&booted]() { return booted.count() > 0; }, 10'000));
        QCOMPARE(screen->findChild<PageScaffold*>()->title(), AppI18n::t("feedback_title"));
        ui->shot(shotName(QStringLiteral("feedback"), code));
        QStringList problems = cutTexts(ui->window());
        // The screenshots button starts a row; the submit button below it spans the width and
        // gives the edge to compare with.
        QVERIFY(
            mirroredIn(code, screen->findChild<QPushButton*>("addScreenshots"), screen->findChild<QWidget*>("submit")));

        checkOverlay(*ui, code, "feedback_sheet_rating", screen->openResolutionFeedbackSheet(screen->tickets().last()),
            problems, 0);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void connectedAccess_data() { settings_data(); }

    // The dashboard signed out on a managed device with its enrollment sheet, then signed in (from
    // fixtures: nobody can sign in here) with two children and the code sheet.
    void connectedAccess()
    {
        QFETCH(QString, code);
        AppConfig::setApiBaseUrlsForTests(QStringList{LoopbackBackend::refusedBaseUrl()});
        // Restores both the address and the actions, since the signed-in half of this test
        // replaces three of them.
        const auto restore = qScopeGuard([]() {
            AppConfig::setApiBaseUrlsForTests(std::nullopt);
            ConnectedAccessActions::current() = ConnectedAccessActions::defaults();
        });
        m_prefs->store()->set(Prefs::connectedAccessManaged, true);
        m_prefs->store()->set(Prefs::connectedAccessManagedChildName, QStringLiteral("Mia"));
        auto ui = windowIn(code);
        auto* screen = ui->push(new ConnectedAccessScreen(QStringLiteral("notification")));
        QVERIFY(QTest::qWaitFor([screen]() { return !screen->state().loading; }, 10'000));
        QCOMPARE(screen->findChild<PageScaffold*>()->title(), AppI18n::t("connected_access_title"));
        ui->shot(shotName(QStringLiteral("connected_access_signed_out"), code));
        QStringList problems = cutTexts(ui->window());
        // The seats widget leads its row; the sign-in control spans the width below.
        QVERIFY(mirroredIn(code, screen->findChild<QWidget*>("seats"), screen->findChild<QWidget*>("signIn")));

        const auto sheet = [&](const char* name, QCoro::Task<> task) {
            checkOverlay(*ui, code, name, std::move(task), problems, 0);
        };
        sheet("connected_access_sheet_enrollment", screen->showChildEnrollmentSheet());

        // The actions are replaced only now, after the signed-out pictures: signed in, two
        // children on two of three seats, and a fixed enrollment code.
        auto& actions = ConnectedAccessActions::current();
        actions.isSignedIn = []() -> QCoro::Task<bool> { co_return true; };
        actions.children = [](OstrelApi) -> QCoro::Task<QJsonObject> {
            co_return QJsonDocument::fromJson(R"({"seats_used": 2, "seat_limit": 3, "children": [
                {"child_id": "c1", "child_device_id": "win-4f1c", "child_name": "Mia", "online": true,
                 "readiness": {"fully_enforceable": true}, "stats": {"focus_minutes_today": 42}},
                {"child_id": "c2", "child_device_id": "win-77aa", "child_name": "Noor",
                 "stats": {"blocked_attempts_today": 3}}]})")
                .object();
        };
        actions.createEnrollmentCode = [](OstrelApi) -> QCoro::Task<QJsonObject> {
            co_return QJsonObject{{"code", "AB12-CD34"}, {"expires_at_ms", qint64(1772700000000)}};
        };
        // The refresh runs to completion, so the children's list is laid out before its picture.
        TestAsync::run(screen->refresh());
        ui->shot(shotName(QStringLiteral("connected_access_children"), code));
        for (const QString& p : cutTexts(ui->window())) problems << QStringLiteral("children: ") + p;
        sheet("connected_access_sheet_code", screen->showEnrollmentCode());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void childDetail_data() { settings_data(); }

    // A child's detail with rules in every mode, and its timer and rename sheets.
    void childDetail()
    {
        QFETCH(QString, code);
        const auto restore
            = qScopeGuard([]() { ConnectedAccessActions::current() = ConnectedAccessActions::defaults(); });
        // The fixture has two rules, a limited blocked one and an unlimited bypass one hidden from
        // all apps, so every mode's texts are measured.
        ConnectedAccessActions::current().childDetail = [](OstrelApi, QString) -> QCoro::Task<QJsonObject> {
            co_return QJsonDocument::fromJson(R"({"child_id": "c1", "child_device_id": "win-4f1c",
                "child_name": "Mia", "online": true, "last_seen_at_ms": 1772700000000,
                "stats": {"top_apps": [{"name": "Chess", "minutes": 95}]},
                "app_rules": [
                  {"package_name": "win.process.chess", "display_name": "Chess", "default_timer_minutes": 15,
                   "extension_mode": "limited", "max_extensions_per_day": 2, "blocked": true},
                  {"package_name": "win.process.browser", "display_name": "Browser", "timer_mode": "bypass",
                   "extension_mode": "unlimited", "visible_in_all_apps": false}]})")
                .object();
        };
        auto ui = windowIn(code);
        ConnectedAccessChildSummary summary;
        summary.childId = QStringLiteral("c1");
        auto* screen = ui->push(new ConnectedAccessChildDetailScreen(OstrelApi(QStringList{}), summary));
        QVERIFY(QTest::qWaitFor([screen]() { return screen->state().detail.has_value(); }, 10'000));
        ui->shot(shotName(QStringLiteral("connected_access_child_detail"), code));
        QStringList problems = cutTexts(ui->window());
        // The child's name leads the header; the search field spans the width below.
        QVERIFY(mirroredIn(code, screen->findChild<QWidget*>("childName"), screen->findChild<QWidget*>("search")));

        const auto sheet = [&](const char* name, QCoro::Task<> task) {
            checkOverlay(*ui, code, name, std::move(task), problems, 0);
        };
        // The timer picker opens for the first fixture rule with its 15 minutes.
        sheet("connected_access_sheet_timer", screen->pickDefaultTimer(QStringLiteral("win.process.chess"), 15));
        sheet("connected_access_sheet_rename", screen->renameChild());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void toolsHub_data() { settings_data(); }

    // The hub with its suggestions, essentials and "More apps", and each of its sheets: nothing cut,
    // every tile's label whole, and mirrored in right-to-left languages.
    void toolsHub()
    {
        QFETCH(QString, code);
        auto ui = windowIn(code);
        AppConfig::setApiBaseUrlsForTests(QStringList{LoopbackBackend::refusedBaseUrl()});
        // A time of its own for the hub, so its suggestions depend on the test clock and not on
        // the time the test runs.
        m_clock->setNow(QDateTime(QDate(2026, 3, 3), QTime(9, 0), Qt::LocalTime));
        // Both caches are cleared, so the hub builds from the apps cached just below and not from
        // a previous test's.
        LauncherRuntimeStore::resetForTests();
        ToolsHubWarm::resetForTests();
        const auto app = [](const char* package, const char* name) {
            return InstalledAppRow{{"id", package}, {"package_name", package}, {"display_name", name},
                {"platform_subtitle", "Start menu"}};
        };
        // Three installed apps; one of them is pinned as a custom app through the preference
        // below.
        OstrelApiInternal::cacheApps({app("win.startmenu.notepad", "Notepad"), app("win.startmenu.paint", "Paint"),
            app("win.startmenu.wallet", "City Wallet")});
        m_prefs->store()->set(Prefs::toolsHubCustomAppsJson,
            QStringLiteral(R"([{"package_name":"win.startmenu.paint","app_name":"Paint"}])"));
        // Two notes, one pinned, so the notes sheet shows both kinds.
        m_prefs->store()->set(Prefs::toolsHubNotesJson,
            QStringLiteral(R"([{"text":"Call the library about the book","pinned":true},{"text":"Buy milk"}])"));
        // A blank page under the hub, so the hub is not the navigator's first page.
        ui->push(new QWidget());
        auto* screen = ui->push(new ToolsHubScreen(true));
        ui->frame();
        // The clock passes the hub's quick refresh delay, so the delayed refresh can start and
        // fill the warm cache.
        m_clock->advance(ToolsHubScreen::kQuickRefreshDelayMs);
        QVERIFY(
            UiHarness::settle([screen]() { return ToolsHubWarm::cached().has_value() && !screen->state().loading; }));
        UiHarness::settle();
        ui->frame();
        ui->shot(shotName(QStringLiteral("tools_hub"), code));
        QStringList problems = cutTexts(ui->window());
        // `cutTexts` does not look into a tile's own label, so each visible tile is asked whether
        // its label fits.
        for (ToolTile* tile : screen->findChildren<ToolTile*>())
            if (tile->isVisibleTo(ui->window()) && !tile->labelFits())
                problems << QStringLiteral("tile label cut: ") + tile->spec().label;

        // Mirrored: the essentials heading starts at the leading edge, which is the right in right-to-left.
        auto* heading = screen->findChild<QLabel*>("essentialsLabel");
        QVERIFY(heading);
        const int headingX = heading->mapTo(screen, QPoint(heading->width() / 2, 0)).x();
        QCOMPARE(headingX > screen->width() / 2, AppI18n::isRtlLanguage(code));
        // So does the essentials row: its first tile is on the leading side of its second.
        QWidget* grid = screen->essentialsGrid();
        // The calendar tile comes before the maps tile in the essentials; it must sit right of it
        // exactly in right-to-left languages.
        const int first = screen->tile("calendar")->mapTo(grid, QPoint()).x();
        const int second = screen->tile("maps")->mapTo(grid, QPoint()).x();
        QCOMPARE(first > second, AppI18n::isRtlLanguage(code));

        const auto sheet = [&](const char* name, QCoro::Task<> task) {
            checkOverlay(*ui, code, name, std::move(task), problems, 0);
        };
        sheet("tools_hub_manager", screen->openEssentialsManager());
        sheet("tools_hub_chooser", screen->chooseEssentialTool());
        // Paint is the app pinned through the preference above, so its picker and actions sheets
        // open on a tool the hub shows.
        sheet("tools_hub_picker", screen->chooseCustomToolApp({"win.startmenu.paint", "Paint"}));
        sheet("tools_hub_custom_actions", screen->showCustomToolActions({"win.startmenu.paint", "Paint"}));
        sheet("tools_hub_notes", screen->openNotes());
        sheet("tools_hub_info", screen->showRightNowInfo());
        // Caches and address are restored before the verdict, so a failure does not carry them
        // into the next test.
        ToolsHubWarm::resetForTests();
        LauncherRuntimeStore::resetForTests();
        AppConfig::setApiBaseUrlsForTests(std::nullopt);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // A name in the other direction's script still starts at the list's leading edge.
    void languageNamesStartAtTheLeadingEdge_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("row");
        // A right-to-left name in a left-to-right list, twice, and the reverse once.
        QTest::newRow("Arabic name in German") << "de"
                                               << "language_ar";
        QTest::newRow("Urdu name in German") << "de"
                                             << "language_ur";
        QTest::newRow("English name in Arabic") << "ar"
                                                << "language_en";
    }

    void languageNamesStartAtTheLeadingEdge()
    {
        QFETCH(QString, code);
        QFETCH(QString, row);
        auto ui = windowIn(code);
        auto* screen = ui->push(new PersistentModeScreen());
        ui->frame();
        QVERIFY(UiHarness::settle([screen]() { return !screen->state().loading; }));
        Async::runDetached(screen->pickLanguage());
        QVERIFY(UiHarness::settle([&ui]() { return topOverlay(ui->window()) != nullptr; }));
        // The language row is found by its object name, the row column's value.
        auto* entry = topOverlay(ui->window())->findChild<ListRow*>(row);
        QVERIFY(entry);
        QLabel* title = nullptr;
        // The last label whose text equals the row's title is the one whose ink is measured.
        for (QLabel* label : entry->findChildren<QLabel*>())
            if (label->text() == entry->title()) title = label;
        QVERIFY(title);
        const QImage image = title->grab().toImage();
        // The bottom middle pixel is taken as the background: any pixel of another colour is ink.
        const QRgb ground = image.pixel(image.width() / 2, image.height() - 1);
        // `first` starts past the right edge and `last` before the left, so with no ink at all
        // `last` stays -1 and the check below fails.
        int first = image.width();
        int last = -1;
        for (int x = 0; x < image.width(); ++x)
            for (int y = 0; y < image.height(); ++y)
                if (image.pixel(x, y) != ground) {
                    first = std::min(first, x);
                    last = std::max(last, x);
                }
        QVERIFY(last >= 0);
        const bool rtl = AppI18n::isRtlLanguage(code);
        // The name is short: its ink stays in the leading third of the row's text column.
        if (rtl)
            QVERIFY2(first > image.width() * 2 / 3, qPrintable(QString::number(first)));
        else
            QVERIFY2(last < image.width() / 3, qPrintable(QString::number(last)));
    }

    void games_data()
    {
        QTest::addColumn<QString>("code");
        for (const char* code : {"de", "ta", "ml", "ar", "ja"}) QTest::newRow(code) << QString::fromLatin1(code);
    }

    // The games' list, each game's play view and tutorial, and a finished game with its level banner and
    // rewards: nothing cut, and right-to-left languages mirrored (the level row starts at the right).
    void games()
    {
        QFETCH(QString, code);
        // Nothing leaves this machine: the progress requests find no backend.
        AppConfig::setApiBaseUrlsForTests(QStringList{LoopbackBackend::refusedBaseUrl()});
        // Levels are reset, so no unlocked level or refresh from an earlier test carries over.
        GameLevels::resetForTests();
        auto ui = windowIn(code);
        const bool rtl = AppI18n::isRtlLanguage(code);
        QStringList problems;
        // Each check takes a picture and adds the root's cut texts prefixed with the picture's
        // name.
        const auto check = [&](const QString& name, QWidget* root) {
            ui->shot(shotName(name, code));
            for (const QString& p : cutTexts(root)) problems << name + QStringLiteral(": ") + p;
        };
        // Two badges are stored, so the list's totals card shows two badge labels; the wait below
        // ends on exactly that.
        m_prefs->store()->set(
            Prefs::gameBadgesJson, QStringLiteral(R"(["quick_math_first_win","focus_tap_level_four"])"));
        auto* list = ui->push(new GamesListScreen());
        // The list loads through the refused backend: real time, not loop turns, under a loaded machine.
        QVERIFY(QTest::qWaitFor([list]() { return list->totalsCard()->badgeLabels().size() == 2; }, 10'000));
        check(QStringLiteral("games_list"), ui->window());

        for (const QString& gameId : GameLevels::gameIds()) {
            // Level 7 unlocked and the tutorial marked seen for every game, so the level row has
            // several chips and no tutorial opens by itself.
            m_prefs->store()->setInt(Prefs::gameUnlockedLevelKey(gameId), 7);
            m_prefs->store()->setBool(Prefs::gameTutorialSeenKey(gameId), true);
            auto* screen = qobject_cast<GameScreen*>(GamesListScreen::createGameScreen(gameId, "discover_tile"));
            ui->push(screen);
            ui->frame();
            QVERIFY(QTest::qWaitFor([screen]() { return screen->session()->unlockedLevelKnown(); }, 10'000));
            // Two seconds of test time with a frame between, so entrance animations have ended
            // before the picture.
            m_clock->advance(1'000);
            ui->frame();
            m_clock->advance(1'000);
            check(QStringLiteral("game_%1").arg(gameId), ui->window());
            GameLevelSelector* selector = screen->levelSelector();
            // The first two level chips in window coordinates: the first lies right of the second
            // in right-to-left languages.
            const int first = selector->chip(0)->mapTo(ui->window(), QPoint(0, 0)).x();
            const int second = selector->chip(1)->mapTo(ui->window(), QPoint(0, 0)).x();
            QVERIFY2(rtl ? first > second : first < second, qPrintable(gameId));
            uiClick(screen->tutorialButton());
            QVERIFY(UiHarness::settle([&ui]() { return topOverlay(ui->window()) != nullptr; }));
            check(QStringLiteral("game_tutorial_%1").arg(gameId), topOverlay(ui->window()));
            QTest::keyClick(topOverlay(ui->window()), Qt::Key_Escape);
            UiHarness::settle();
            if (gameId == QLatin1String("reaction_tap")) {
                // A green cue under the rule shift: the longest banner and hint.
                auto* reaction = static_cast<ReactionTapGameScreen*>(screen);
                ReactionTapGame* game = reaction->game();
                // Seeds 1 to 499 are tried until one gives a ready cue under the opposite rule;
                // within a seed, time moves a millisecond at a time through the wait.
                for (qint64 seed = 1; seed < 500; ++seed) {
                    game->reseed(seed);
                    game->chooseLevel(7);
                    while (game->phase() == ReactionTapGame::Phase::Waiting) m_clock->advance(1);
                    if (game->phase() == ReactionTapGame::Phase::Ready && game->oppositeRule()) break;
                }
                // Fails when no seed in that range gave the opposite rule.
                QVERIFY(game->oppositeRule());
                // 200 ms more, so the cue's banner and hint are on screen for the picture.
                m_clock->advance(200);
                UiHarness::settle();
                check(QStringLiteral("game_reaction_tap_rule_shift"), ui->window());
            }
            if (gameId == QLatin1String("quick_math")) {
                auto* math = static_cast<QuickMathGameScreen*>(screen);
                // The first level is started and each question answered with its right option, so
                // the game ends with a win and a result view.
                uiClick(screen->levelSelector()->chip(0));
                while (!math->game()->ended()) uiClick(math->optionFor(math->game()->currentQuestion().answer));
                // The recordings go to the loopback backend, which answers in real time.
                QVERIFY(QTest::qWaitFor([math]() { return math->game()->recordingsPending() == 0; }, 20'000));
                m_clock->advance(1'000);
                check(QStringLiteral("game_result_quick_math"), ui->window());
            }
            // The game is popped before the next one, so only the list lies under each game.
            ui->navigator()->pop();
            UiHarness::settle();
        }
        AppConfig::setApiBaseUrlsForTests(std::nullopt);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void home_data()
    {
        QTest::addColumn<QString>("code");
        for (const char* code : {"de", "ta", "ml", "ar", "ja"}) QTest::newRow(code) << QString::fromLatin1(code);
    }

    // The dashboard over its goal with long application names, its menu, sheets and dialogs: nothing cut,
    // and mirrored in right-to-left languages (the status badge at the right, the menu at the left).
    void home()
    {
        QFETCH(QString, code);
        // The sample actions are installed before the screen is built; they are restored to the
        // defaults at the end of the test.
        HomeActions::current() = homeActions();
        m_prefs->store()->set(Prefs::windowsTrackingSetupCompleted, true);
        auto ui = windowIn(code);
        auto* home = ui->push(new HomeScreen());
        ui->frame();
        TestAsync::run(home->state().refreshHomeProgressBadgeWithForce(true));
        // A forced badge refresh runs first; the loading ring's opacity reaching zero means the
        // dashboard is shown.
        QVERIFY(QTest::qWaitFor([home]() { return home->loadingSlot()->ringOpacity() == 0.0; }, 2000));
        ui->frame();
        ui->shot(shotName(QStringLiteral("home"), code));
        QStringList problems = cutTexts(ui->window());
        const bool rtl = AppI18n::isRtlLanguage(code);
        // Centres in the screen's coordinates: the badge right of the menu button in right-to-left
        // languages, left of it otherwise.
        const int badge = home->statusBadge()->mapTo(home, QPoint(home->statusBadge()->width() / 2, 0)).x();
        const int menu = home->menuButton()->mapTo(home, QPoint(home->menuButton()->width() / 2, 0)).x();
        QVERIFY2(rtl ? badge > menu : badge < menu, qPrintable(code));

        const auto overlay = [&](const char* name, QCoro::Task<> task) {
            checkOverlay(*ui, code, name, std::move(task), problems, 0);
        };
        // Each overlay comes from the dashboard or its sample actions and is measured, then closed
        // before the next one opens.
        overlay("home_menu", home->openMenu());
        overlay("home_tracking_setup", homeTrackingSheet(home));
        overlay("home_early_reward", homeEarlyReward(home));
        overlay("home_feedback_milestone", homeFeedbackDialog(home));
        overlay("home_streak_milestone", homeStreakDialog(home));
        overlay("home_rating_chooser", homeStoreChooser(home));
        HomeActions::current() = HomeActions::defaults();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // A language switch undoes itself: a screen shown in Arabic and switched back to English looks as the
    // same screen built afresh in English. The language changes in Settings, over the dashboard; a screen
    // opened from the dashboard (the planner, the feedback desk) may lie under it too. Hand-placed rows and
    // flow layouts follow the direction both ways, and rows follow the new texts' heights. (Sheets and
    // onboarding pages are never open while the language changes.)
    void languageRoundTrip_data()
    {
        QTest::addColumn<QString>("scene");
        // Home, Settings, the planner and the feedback desk: each scene is pictured twice,
        // straight in English and in English after Arabic.
        for (const char* scene : {"home", "settings", "planner", "feedback"})
            QTest::newRow(scene) << QString::fromLatin1(scene);
    }

    void languageRoundTrip()
    {
        QFETCH(QString, scene);
        AppConfig::setApiBaseUrlsForTests(QStringList{LoopbackBackend::refusedBaseUrl()});
        HomeActions::current() = homeActions();
        m_prefs->store()->set(Prefs::windowsTrackingSetupCompleted, true);
        // Written by `show`: false when the screen it built never got ready within its wait.
        bool ready = true;
        // Builds the scene's screen on the given harness, waiting on each screen's own sign of
        // being ready.
        const auto show = [&](UiHarness& ui) {
            if (scene == QLatin1String("home")) {
                auto* home = ui.push(new HomeScreen());
                ui.frame();
                TestAsync::run(home->state().refreshHomeProgressBadgeWithForce(true));
                ready = QTest::qWaitFor([home]() { return home->loadingSlot()->ringOpacity() == 0.0; }, 5000);
            } else if (scene == QLatin1String("planner")) {
                auto* planner = ui.push(new DayPlannerScreen());
                ui.frame();
                m_clock->advance(DayPlannerScreen::kMinimumSkeletonMs);
                ready = QTest::qWaitFor([planner]() { return !planner->state().loading; }, 10'000);
            } else if (scene == QLatin1String("settings")) {
                auto* settings = ui.push(new PersistentModeScreen());
                ui.frame();
                ready = UiHarness::settle([settings]() { return !settings->state().loading; });
            } else {
                auto* feedback = new FeedbackScreen();
                bool booted = false;
                connect(feedback, &FeedbackScreen::bootstrapped, feedback, [&booted]() { booted = true; });
                ui.push(feedback);
                ready = QTest::qWaitFor([&booted]() { return booted; }, 10'000);
            }
            // One more second and a frame after the screen is ready, as each picture needs.
            m_clock->advance(1'000);
            ui.frame();
        };
        const auto picture = [&](bool throughArabic) {
            // Both pictures start at the same time and end at the same later minute, so clocks and
            // dates on the screen agree.
            m_clock->setNow(QDateTime(QDate(2026, 3, 4), QTime(10, 15), Qt::LocalTime));
            auto ui = windowIn(throughArabic ? QStringLiteral("ar") : QStringLiteral("en"));
            show(*ui);
            // A picture of a screen not ready compares nothing.
            if (!ready) return QImage();
            if (throughArabic) {
                // The switch back: the language goes to English and the theme is applied again
                // left to right on the same, already built window.
                AppI18n::languageCode().setValue(QStringLiteral("en"));
                ui->applyTheme(QStringLiteral("space_trial"), true, Qt::LeftToRight);
            }
            m_clock->setNow(QDateTime(QDate(2026, 3, 4), QTime(10, 16), Qt::LocalTime));
            // Two frames, so anything the switch relaid out in the first frame is painted in the
            // second.
            ui->frame();
            ui->frame();
            const QImage shot = ui->grab();
            // Overlays are closed before the harness is destroyed at the end of this lambda.
            for (ModalOverlay* open : ModalOverlay::openIn(ui->window())) open->close();
            UiHarness::settle();
            return shot;
        };
        const QImage fresh = picture(false);
        // The trip through Arabic runs only when the English picture exists.
        const QImage back = fresh.isNull() ? QImage() : picture(true);
        // Actions and address are restored before any verdict, so a failed check leaves neither
        // behind.
        HomeActions::current() = HomeActions::defaults();
        AppConfig::setApiBaseUrlsForTests(std::nullopt);
        QVERIFY2(!fresh.isNull(), qPrintable(scene + QStringLiteral(" ready in English")));
        QVERIFY2(!back.isNull(), qPrintable(scene + QStringLiteral(" ready in Arabic")));
        const PictureDifference diff = pictureDifference(back, fresh);
        // Up to 24 differing pixels pass; more fail the test.
        if (diff.pixels > 24) {
            // Both pictures side by side, the one back from Arabic on the left and the fresh one
            // on the right, with the differing area framed in red.
            QImage both(fresh.width() * 2, fresh.height(), QImage::Format_ARGB32);
            QPainter painter(&both);
            painter.drawImage(0, 0, back);
            painter.drawImage(fresh.width(), 0, fresh);
            painter.setPen(Qt::red);
            // The frame moves one pixel out at the top and left and, drawn with a one-pixel pen,
            // stays just outside the differing pixels.
            painter.drawRect(diff.bounds.adjusted(-1, -1, 0, 0));
            painter.end();
            const QString path = TestAppHost::screenshotPath(scene + QStringLiteral("_back_from_ar"));
            both.save(path);
            QFAIL(qPrintable(QStringLiteral("%1 pixels differ in (%2,%3 %4x%5); back from Arabic | fresh: %6")
                                 .arg(diff.pixels)
                                 .arg(diff.bounds.x())
                                 .arg(diff.bounds.y())
                                 .arg(diff.bounds.width())
                                 .arg(diff.bounds.height())
                                 .arg(path)));
        }
    }

    void onboarding_data() { settings_data(); }

    // Every onboarding page (restarted on it) and the permissions sheet: nothing cut, and right-to-left
    // languages mirrored (the back button and the first pill at the right).
    void onboarding()
    {
        QFETCH(QString, code);
        // Nothing leaves this machine: the final page's save finds no backend.
        AppConfig::setApiBaseUrlsForTests(QStringList{LoopbackBackend::refusedBaseUrl()});
        auto ui = windowIn(code);
        const bool rtl = AppI18n::isRtlLanguage(code);
        QStringList problems;
        for (int page = 0; page < Onboarding::kPageCount; ++page) {
            // Each page is reached by restarting the flow on it: the stored page is what the new
            // flow opens on, as the QCOMPARE below checks.
            m_prefs->store()->set(Prefs::onboardingCurrentPage, qint64(page));
            auto* flow = ui->push(new OnboardingFlow());
            ui->frame();
            m_clock->advance(1'000);
            QCOMPARE(flow->state().pageIndex, page);
            const QString name = QStringLiteral("onboarding_page%1").arg(page);
            ui->shot(shotName(name, code));
            for (const QString& p : cutTexts(flow)) problems << name + QStringLiteral(": ") + p;
            // The final page is left out of the back button check.
            if (page < Onboarding::kFinalPage) {
                const int back = flow->backButton()->mapTo(flow, QPoint(flow->backButton()->width() / 2, 0)).x();
                QVERIFY2((back > flow->width() / 2) == rtl, qPrintable(name));
            }
            // Page 2 holds the age pills; the teen pill comes before the young adult one.
            if (page == 2) {
                const int teen = flow->pill("age_band", "teen")->mapTo(flow, QPoint()).x();
                const int young = flow->pill("age_band", "young_adult")->mapTo(flow, QPoint()).x();
                QVERIFY2(rtl ? teen > young : teen < young, qPrintable(code));
            }
            // Page 3 opens the permissions sheet, which `checkOverlay` measures and then closes.
            if (page == 3) {
                checkOverlay(*ui, code, "onboarding_permissions", flow->showPermissionsInfo(), problems, 0);
            }
        }
        AppConfig::setApiBaseUrlsForTests(std::nullopt);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void discover_data() { settings_data(); }

    // Discover with picks, news and every game: nothing cut, and right-to-left languages mirrored (the
    // "All" chip at the right).
    void discover()
    {
        QFETCH(QString, code);
        // A backend of the test's own, which answers only the discover request registered below.
        LoopbackBackend backend;
        OstrelApi::resetForTests();
        // API, levels and the warm slot are reset, so the screen fetches its content from this
        // backend.
        GameLevels::resetForTests();
        Discover::warmSlot().reset();
        AppConfig::setApiBaseUrlsForTests(QStringList{backend.baseUrl()});
        // A fixed local time as milliseconds, the news item's publish time.
        const qint64 march7 = QDateTime(QDate(2026, 3, 7), QTime(7, 30), Qt::LocalTime).toMSecsSinceEpoch();
        const QJsonObject content{
            {"helpful_items",
                QJsonArray{QJsonObject{{"id", "1"}, {"title", "Forest"}, {"subtitle", "Grow a tree while you focus."},
                               {"category", "mind"}, {"store_url", "https://store.example/forest"}},
                    QJsonObject{
                        {"id", "2"}, {"title", "Calm"}, {"reason", "Wind down before bed."}, {"category", "sleep"}}}},
            {"news_brief",
                QJsonArray{QJsonObject{{"id", "n1"}, {"headline", "Screens after nine"}, {"source", "Wire"},
                    {"published_at_ms", double(march7)}, {"country_code", "IN"}}}}};
        backend.on("GET", "/discover/home", LoopbackBackend::Reply::json(200, JsonRead::compact(content).toUtf8()));
        auto ui = windowIn(code);
        const bool rtl = AppI18n::isRtlLanguage(code);
        // A blank page under Discover, so Discover is not the navigator's first page.
        ui->push(new QWidget());
        auto* screen = ui->push(new DiscoverScreen());
        // The content timestamp in the preferences becomes positive once the content has arrived;
        // the games refresh must also have ended.
        QVERIFY(QTest::qWaitFor(
            [this]() { return m_prefs->store()->value(Prefs::discoverScreenContentAtMs) > 0; }, 10'000));
        QVERIFY(QTest::qWaitFor([]() { return !GameLevels::refreshInFlight(); }, 10'000));
        screen->setGamesExpanded(true);
        ui->frame();
        QStringList problems;
        ui->shot(shotName(QStringLiteral("discover"), code));
        problems << cutTexts(ui->window());
        auto* bar = screen->scrollArea()->verticalScrollBar();
        for (int step = 1; step <= 3; ++step) {
            // The page is scrolled to a third, two thirds and the bottom; step 1 sets the bar to a
            // third of its maximum.
            bar->setValue(bar->maximum() * step / 3);
            ui->frame();
            ui->shot(shotName(QStringLiteral("discover_%1").arg(step), code));
            problems << cutTexts(ui->window());
        }
        // The chip with the empty need is "All": right of the focus chip in right-to-left
        // languages.
        const int all = screen->needChip("")->mapTo(ui->window(), QPoint()).x();
        const int focus = screen->needChip("focus")->mapTo(ui->window(), QPoint()).x();
        QVERIFY2(rtl ? all > focus : all < focus, qPrintable(code));
        // The same widget seen at several scroll positions gives the same line more than once.
        problems.removeDuplicates();
        // The window goes first, then the backend is released and the sync cycle awaited, before
        // the address, connection cache and API are reset.
        ui.reset();
        backend.release();
        QVERIFY(QTest::qWaitFor([]() { return !OstrelApiInternal::isSyncCycleRunning(); }, 10'000));
        AppConfig::setApiBaseUrlsForTests(std::nullopt);
        ApiHttp::manager().clearConnectionCache();
        OstrelApi::resetForTests();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // Language and minutes → the daily goal as Settings shows it, and the compact form of home and
    // statistics: each language's own spacing, unit words and order.
    void durations_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("goal");
        QTest::addColumn<QString>("compact");
        // Each row: language, minutes, the goal as the Settings row shows it, and the compact
        // form.
        QTest::newRow("en") << "en" << qint64(150) << "2hrs 30m"
                            << "2h 30m";
        QTest::newRow("de") << "de" << qint64(150) << "2 Std. 30 Min."
                            << "2 Std. 30 Min.";
        QTest::newRow("fa") << "fa" << qint64(150) << "2 ساعت 30 دقیقه"
                            << "2 ساعت 30 دقیقه";
        QTest::newRow("ar") << "ar" << qint64(120) << "2 س"
                            << "2 س";
        QTest::newRow("ja") << "ja" << qint64(150) << "2時間30分"
                            << "2時間30分";
        QTest::newRow("zh") << "zh" << qint64(65) << "1小时5分钟"
                            << "1小时5分钟";
        QTest::newRow("ko") << "ko" << qint64(125) << "2시간 5분"
                            << "2시간 5분";
        QTest::newRow("ml") << "ml" << qint64(90) << "1 മണിക്കൂർ 30 മിനിറ്റ്"
                            << "1 മ 30 മി";
        QTest::newRow("fr") << "fr" << qint64(60) << "1 h"
                            << "1 h";
        // A regional code with no table of its own formats with its base language.
        QTest::newRow("pt-BR takes pt") << "pt-BR" << qint64(75) << "1 h 15 min"
                                        << "1 h 15 min";
    }

    void durations()
    {
        QFETCH(QString, code);
        QFETCH(qint64, minutes);
        QFETCH(QString, goal);
        QFETCH(QString, compact);
        auto ui = windowIn(code);
        m_prefs->store()->set(Prefs::dailyGoalMinutes, minutes);
        auto* screen = ui->push(new PersistentModeScreen());
        ui->frame();
        QVERIFY(UiHarness::settle([screen]() { return !screen->state().loading; }));
        // The goal as Settings' daily goal row shows it for this language.
        QCOMPARE(screen->row(QStringLiteral("dailyGoal"))->subtitle(), goal);
        // The compact form of the same minutes, in the language that is now in force.
        QCOMPARE(DurationFormat::formatMinutes(minutes), compact);
    }

    void founderStory_data()
    {
        QTest::addColumn<QString>("code");
        // One row for each language Settings offers, in its order.
        for (const auto& [code, name] : PersistentModeScreen::orderedLanguageEntries())
            QTest::newRow(qPrintable(code)) << code;
    }

    void founderStory()
    {
        QFETCH(QString, code);
        auto ui = windowIn(code);
        auto* screen = ui->push(new FounderStoryScreen());
        const FounderStoryContent story = FounderStory::founderStoryForLanguage(code);
        // The page's title must be the story's own title for that language, and nothing on the
        // page may be cut.
        QCOMPARE(screen->findChild<PageScaffold*>()->title(), story.title);
        ui->shot(shotName(QStringLiteral("founder_story"), code));
        const QStringList problems = cutTexts(ui->window());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestTranslatedScreens)
#include "tst_translated_screens.moc"
