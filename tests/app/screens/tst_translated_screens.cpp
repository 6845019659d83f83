#include "config/app_config.h"
#include "core/async.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "l10n/founder_story.h"
#include "screens/planner/day_planner_screen.h"
#include "screens/planner/planner_quick_card.h"
#include "screens/planner/planner_widgets.h"
#include "screens/nudges/notification_personalization_sheet.h"
#include "screens/nudges/notification_preferences_sheet.h"
#include "screens/nudges/nudge_sheet_actions.h"
#include "screens/settings/founder_story_screen.h"
#include "config/app_config.h"
#include "screens/games/focus_tap_game_screen.h"
#include "screens/games/game_frame.h"
#include "screens/games/game_levels.h"
#include "screens/games/game_progress_card.h"
#include "screens/games/games_list_screen.h"
#include "screens/games/pattern_memory_game_screen.h"
#include "screens/games/quick_math_game_screen.h"
#include "screens/settings/persistent_mode_screen.h"
#include "screens/discover/discover_content.h"
#include "screens/discover/discover_screen.h"
#include "screens/onboarding/onboarding_flow_screen.h"
#include "services/backend/api_http.h"
#include "services/ostrel_api.h"
#include "core/json_read.h"
#include "services/platform/planner_timer.h"
#include "services/stores/day_planner_store.h"
#include "support/async_test.h"
#include "support/loopback_backend.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"
#include "support/ui_harness.h"
#include "theme/app_theme_controller.h"
#include "widgets/kit_controls.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"
#include "widgets/app_icons.h"
#include "widgets/navigator.h"
#include "widgets/page_scaffold.h"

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

const QSize kWindow(800, 600);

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
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget())
        if (auto* area = qobject_cast<const QScrollArea*>(p))
            if (area->horizontalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) return true;
    return false;
}

QStringList cutTexts(QWidget* root)
{
    QStringList problems;
    QWidget* window = root->window();
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->width() <= 0) continue;
        QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
        if (scrollsSideways(w)) inWindow = inWindow.intersected(window->rect());
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString text = label->text();
            if (text.isEmpty()) continue;
            const QRect area = label->contentsRect();
            const QFontMetrics fm = label->fontMetrics();
            if (text.contains(QChar(0x2026)) && !label->toolTip().isEmpty() && label->toolTip() != text)
                problems << QStringLiteral("elided: ") + describe(label, label->toolTip());
            if (label->wordWrap()) {
                if (label->heightForWidth(label->width()) > label->height())
                    problems << QStringLiteral("wrapped text taller than its label: ") + describe(label, text);
                const QRect needed = fm.boundingRect(area, Qt::TextWordWrap, text);
                if (needed.width() > area.width())
                    problems << QStringLiteral("unbreakable word wider than its label: ") + describe(label, text);
            } else {
                // Measured as laid out, so that lines set in a fallback font count with that font's height.
                const QRect needed = fm.boundingRect(QRect(0, 0, 100000, 100000), 0, text);
                if (needed.width() > area.width() || needed.height() > area.height())
                    problems << QStringLiteral("single line wider or taller than its label: ") + describe(label, text);
            }
            if (inWindow.left() < 0 || inWindow.right() >= window->width())
                problems << QStringLiteral("label outside the window: ") + describe(label, text);
        } else if (auto* button = qobject_cast<QAbstractButton*>(w)) {
            // Rows that lay out their own labels have no button text; those labels are checked above.
            if (button->text().isEmpty()) continue;
            if (button->sizeHint().width() > button->width())
                problems << QStringLiteral("button narrower than its text: ") + describe(button, button->text());
            if (inWindow.left() < 0 || inWindow.right() >= window->width())
                problems << QStringLiteral("button outside the window: ") + describe(button, button->text());
        } else if (auto* textButton = qobject_cast<TextButton*>(w)) {
            if (textButton->fontMetrics().horizontalAdvance(textButton->text()) > textButton->width())
                problems << QStringLiteral("text button narrower than its text: ")
                        + describe(textButton, textButton->text());
        } else if (auto* combo = qobject_cast<QComboBox*>(w)) {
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

ModalOverlay* topOverlay(QWidget* window)
{
    const auto open = ModalOverlay::openIn(window);
    return open.isEmpty() ? nullptr : open.last();
}

QString shotName(const QString& base, const QString& code)
{
    return QStringLiteral("%1_%2_%3x%4").arg(base, code).arg(kWindow.width()).arg(kWindow.height());
}

} // namespace

class TestTranslatedScreens : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClock> m_clock;
    std::unique_ptr<TempPreferences> m_prefs;

    // A window in the language's direction, the dark default theme in force.
    std::unique_ptr<UiHarness> windowIn(const QString& code)
    {
        AppI18n::languageCode().setValue(code);
        auto ui = std::make_unique<UiHarness>(kWindow);
        ui->applyTheme(
            QStringLiteral("space_trial"), true, AppI18n::isRtlLanguage(code) ? Qt::RightToLeft : Qt::LeftToRight);
        return ui;
    }

private slots:
    void initTestCase()
    {
        m_clock = std::make_unique<TestClock>();
        // The sheets' actions stay on this machine: nothing is asked of the platform here.
        auto& actions = SettingsActions::current();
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
        m_clock->advance(60'000);
        m_prefs = std::make_unique<TempPreferences>();
        AppThemeController::spaceNebulaEnabled().setValue(true);
    }

    void cleanup()
    {
        m_prefs.reset();
        AppI18n::languageCode().setValue(QStringLiteral("en"));
    }

    void settings_data()
    {
        QTest::addColumn<QString>("code");
        for (const char* code : {"de", "ta", "ml", "ar", "ja"}) QTest::newRow(code) << QString::fromLatin1(code);
    }

    // Settings and each of its sheets, with the longest texts the screen shows for a language.
    void settings()
    {
        QFETCH(QString, code);
        auto ui = windowIn(code);
        m_prefs->store()->set(Prefs::dailyGoalMinutes, qint64(150));
        auto* screen = ui->push(new PersistentModeScreen());
        ui->frame();
        QVERIFY(UiHarness::settle([screen]() { return !screen->state().loading; }));
        QCOMPARE(screen->row(QStringLiteral("theme"))->title(), AppI18n::t("theme"));
        ui->shot(shotName(QStringLiteral("settings"), code));
        QStringList problems = cutTexts(ui->window());

        const auto sheet = [&](const char* name, QCoro::Task<> task) {
            Async::runDetached(std::move(task));
            QVERIFY(UiHarness::settle([&ui]() { return topOverlay(ui->window()) != nullptr; }));
            m_clock->advance(1'000);
            ui->shot(shotName(QString::fromLatin1(name), code));
            for (const QString& p : cutTexts(topOverlay(ui->window())))
                problems << QString::fromLatin1(name) + QStringLiteral(": ") + p;
            QTest::keyClick(topOverlay(ui->window()), Qt::Key_Escape);
            UiHarness::settle();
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
        m_clock->setNow(QDateTime(QDate(2026, 3, 4), QTime(10, 15), Qt::LocalTime));
        DayPlanTemplate templ;
        templ.templateId = DayPlannerStore::newId();
        templ.draft.name = QStringLiteral("Exam week");
        TestAsync::run(DayPlannerStore::upsertLocalTemplate(templ));
        auto* screen = ui->push(new DayPlannerScreen());
        ui->frame();
        m_clock->advance(DayPlannerScreen::kMinimumSkeletonMs);
        QVERIFY(UiHarness::settle([screen]() { return !screen->state().loading; }));
        Async::runDetached(screen->startPlan());
        QVERIFY(QTest::qWaitFor(
            [screen]() { return screen->state().activeRun.has_value() && !screen->state().busy; }, 10'000));
        screen->setPlanDetailsOpen(true);
        m_clock->advance(5'000);
        ui->frame();
        ui->shot(shotName(QStringLiteral("planner"), code));
        QStringList problems = cutTexts(ui->window());

        // Mirrored: the header's icon sits at the leading edge, which is the right in right-to-left.
        auto* icon = screen->findChild<IconView*>("plannerTimerIcon");
        auto* header = screen->findChild<QWidget*>("plannerHeader");
        QVERIFY(icon && header);
        const int iconX = icon->mapTo(header, QPoint(icon->width() / 2, 0)).x();
        QCOMPARE(iconX > header->width() / 2, AppI18n::isRtlLanguage(code));

        // The preview's blocks, scrolled into view.
        auto* blocks = screen->blockList();
        for (QWidget* w = blocks; w; w = w->parentWidget())
            if (auto* area = qobject_cast<QScrollArea*>(w)) area->ensureWidgetVisible(blocks);
        ui->frame();
        ui->shot(shotName(QStringLiteral("planner_preview"), code));
        problems << cutTexts(ui->window());

        const auto sheet = [&](const char* name, QCoro::Task<> task) {
            Async::runDetached(std::move(task));
            QVERIFY(UiHarness::settle([&ui]() { return topOverlay(ui->window()) != nullptr; }));
            m_clock->advance(1'000);
            ui->shot(shotName(QString::fromLatin1(name), code));
            for (const QString& p : cutTexts(topOverlay(ui->window())))
                problems << QString::fromLatin1(name) + QStringLiteral(": ") + p;
            while (ModalOverlay* open = topOverlay(ui->window())) {
                QTest::keyClick(open, Qt::Key_Escape);
                UiHarness::settle();
            }
        };
        sheet("planner_block_editor", screen->editPreviewBlock(0));
        sheet("planner_rename_dialog", screen->renamePreviewBlock(1));
        sheet("planner_length_picker", screen->editCustomBlockDuration(2));
        sheet("planner_time_picker", screen->pickTime(true));
        sheet("planner_template_picker", screen->pickTemplate());
        sheet("planner_save_dialog", screen->saveTemplate());

        auto* card = new PlannerQuickCard(AppI18n::t("tool_ostrel_timer"), QStringLiteral("timer"));
        auto* page = new PageScaffold(AppI18n::t("tool_ostrel_timer"));
        auto* body = new QWidget();
        auto* column = new QVBoxLayout(body);
        column->addWidget(card);
        column->addStretch(1);
        page->setBody(PageScaffold::scrollBody(body, QMargins(16, 16, 16, 16), 640));
        ui->push(page);
        TestAsync::run(card->reload());
        card->setExpanded(true);
        ui->frame();
        ui->shot(shotName(QStringLiteral("planner_card"), code));
        for (const QString& p : cutTexts(ui->window())) problems << QStringLiteral("card: ") + p;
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
        Async::runDetached(showNotificationPreferencesSheet(page));
        NotificationPreferencesSheet* sheet = nullptr;
        QVERIFY(UiHarness::settle([&]() {
            auto* top = topOverlay(ui->window());
            sheet = top ? top->findChild<NotificationPreferencesSheet*>() : nullptr;
            return sheet != nullptr;
        }));
        uiClick(sheet->chip("strategy", "manual"));
        UiHarness::settle();
        ui->shot(shotName(QStringLiteral("nudge_preferences"), code));
        QStringList problems = cutTexts(topOverlay(ui->window()));
        // Leading edge: the first chip of a row sits right of the second in right-to-left languages.
        const int first = sheet->chip("strategy", "auto")->mapTo(sheet, QPoint()).x();
        const int second = sheet->chip("strategy", "manual")->mapTo(sheet, QPoint()).x();
        QVERIFY2(AppI18n::isRtlLanguage(code) ? first > second : first < second, qPrintable(code));

        uiClick(sheet->openButton());
        NotificationPersonalizationSheet* personal = nullptr;
        QVERIFY(UiHarness::settle([&]() {
            auto* top = topOverlay(ui->window());
            personal = top ? top->findChild<NotificationPersonalizationSheet*>() : nullptr;
            return personal != nullptr;
        }));
        ui->shot(shotName(QStringLiteral("nudge_personalization"), code));
        for (const QString& p : cutTexts(topOverlay(ui->window()))) problems << QStringLiteral("personalization: ") + p;
        const int teen = personal->chip("age_band", "teen")->mapTo(personal, QPoint()).x();
        const int young = personal->chip("age_band", "young_adult")->mapTo(personal, QPoint()).x();
        QVERIFY2(AppI18n::isRtlLanguage(code) ? teen > young : teen < young, qPrintable(code));
        QTest::keyClick(topOverlay(ui->window()), Qt::Key_Escape);
        UiHarness::settle();
        QTest::keyClick(topOverlay(ui->window()), Qt::Key_Escape);
        UiHarness::settle();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    // A name in the other direction's script still starts at the list's leading edge.
    void languageNamesStartAtTheLeadingEdge_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("row");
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
        auto* entry = topOverlay(ui->window())->findChild<ListRow*>(row);
        QVERIFY(entry);
        QLabel* title = nullptr;
        for (QLabel* label : entry->findChildren<QLabel*>())
            if (label->text() == entry->title()) title = label;
        QVERIFY(title);
        const QImage image = title->grab().toImage();
        const QRgb ground = image.pixel(image.width() / 2, image.height() - 1);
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
        GameLevels::resetForTests();
        auto ui = windowIn(code);
        const bool rtl = AppI18n::isRtlLanguage(code);
        QStringList problems;
        const auto check = [&](const QString& name, QWidget* root) {
            ui->shot(shotName(name, code));
            for (const QString& p : cutTexts(root)) problems << name + QStringLiteral(": ") + p;
        };
        m_prefs->store()->set(
            Prefs::gameBadgesJson, QStringLiteral(R"(["quick_math_first_win","focus_tap_level_four"])"));
        auto* list = ui->push(new GamesListScreen());
        QVERIFY(UiHarness::settle([list]() { return list->totalsCard()->badgeLabels().size() == 2; }));
        check(QStringLiteral("games_list"), ui->window());

        for (const char* id : {"pattern_memory", "focus_tap", "quick_math"}) {
            const QString gameId = QString::fromLatin1(id);
            m_prefs->store()->setInt(Prefs::gameUnlockedLevelKey(gameId), 7);
            m_prefs->store()->setBool(Prefs::gameTutorialSeenKey(gameId), true);
            auto* screen = qobject_cast<GameScreen*>(GamesListScreen::createGameScreen(gameId, "discover_tile"));
            ui->push(screen);
            ui->frame();
            QVERIFY(UiHarness::settle([screen]() { return screen->session()->unlockedLevelKnown(); }, 5000));
            m_clock->advance(1'000);
            ui->frame();
            m_clock->advance(1'000);
            check(QStringLiteral("game_%1").arg(gameId), ui->window());
            GameLevelSelector* selector = screen->levelSelector();
            const int first = selector->chip(0)->mapTo(ui->window(), QPoint(0, 0)).x();
            const int second = selector->chip(1)->mapTo(ui->window(), QPoint(0, 0)).x();
            QVERIFY2(rtl ? first > second : first < second, qPrintable(gameId));
            uiClick(screen->tutorialButton());
            QVERIFY(UiHarness::settle([&ui]() { return topOverlay(ui->window()) != nullptr; }));
            check(QStringLiteral("game_tutorial_%1").arg(gameId), topOverlay(ui->window()));
            QTest::keyClick(topOverlay(ui->window()), Qt::Key_Escape);
            UiHarness::settle();
            if (gameId == QLatin1String("quick_math")) {
                auto* math = static_cast<QuickMathGameScreen*>(screen);
                uiClick(screen->levelSelector()->chip(0));
                while (!math->game()->ended()) uiClick(math->optionFor(math->game()->currentQuestion().answer));
                QVERIFY(UiHarness::settle([math]() { return math->game()->recordingsPending() == 0; }, 5000));
                m_clock->advance(1'000);
                check(QStringLiteral("game_result_quick_math"), ui->window());
            }
            ui->navigator()->pop();
            UiHarness::settle();
        }
        AppConfig::setApiBaseUrlsForTests(std::nullopt);
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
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
            m_prefs->store()->set(Prefs::onboardingCurrentPage, qint64(page));
            auto* flow = ui->push(new OnboardingFlow());
            ui->frame();
            m_clock->advance(1'000);
            QCOMPARE(flow->state().pageIndex, page);
            const QString name = QStringLiteral("onboarding_page%1").arg(page);
            ui->shot(shotName(name, code));
            for (const QString& p : cutTexts(flow)) problems << name + QStringLiteral(": ") + p;
            if (page < Onboarding::kFinalPage) {
                const int back = flow->backButton()->mapTo(flow, QPoint(flow->backButton()->width() / 2, 0)).x();
                QVERIFY2((back > flow->width() / 2) == rtl, qPrintable(name));
            }
            if (page == 2) {
                const int teen = flow->pill("age_band", "teen")->mapTo(flow, QPoint()).x();
                const int young = flow->pill("age_band", "young_adult")->mapTo(flow, QPoint()).x();
                QVERIFY2(rtl ? teen > young : teen < young, qPrintable(code));
            }
            if (page == 3) {
                Async::runDetached(flow->showPermissionsInfo());
                QVERIFY(UiHarness::settle([&ui]() { return topOverlay(ui->window()) != nullptr; }));
                ui->shot(shotName(QStringLiteral("onboarding_permissions"), code));
                for (const QString& p : cutTexts(topOverlay(ui->window())))
                    problems << QStringLiteral("permissions: ") + p;
                QTest::keyClick(topOverlay(ui->window()), Qt::Key_Escape);
                UiHarness::settle();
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
        LoopbackBackend backend;
        OstrelApi::resetForTests();
        GameLevels::resetForTests();
        Discover::warmSlot().reset();
        AppConfig::setApiBaseUrlsForTests(QStringList{backend.baseUrl()});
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
        ui->push(new QWidget());
        auto* screen = ui->push(new DiscoverScreen());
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
            bar->setValue(bar->maximum() * step / 3);
            ui->frame();
            ui->shot(shotName(QStringLiteral("discover_%1").arg(step), code));
            problems << cutTexts(ui->window());
        }
        const int all = screen->needChip("")->mapTo(ui->window(), QPoint()).x();
        const int focus = screen->needChip("focus")->mapTo(ui->window(), QPoint()).x();
        QVERIFY2(rtl ? all > focus : all < focus, qPrintable(code));
        problems.removeDuplicates();
        ui.reset();
        backend.release();
        QVERIFY(QTest::qWaitFor([]() { return !OstrelApi::isSyncCycleRunning(); }, 10'000));
        AppConfig::setApiBaseUrlsForTests(std::nullopt);
        ApiHttp::manager().clearConnectionCache();
        OstrelApi::resetForTests();
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }

    void founderStory_data()
    {
        QTest::addColumn<QString>("code");
        for (const auto& [code, name] : PersistentModeScreen::orderedLanguageEntries())
            QTest::newRow(qPrintable(code)) << code;
    }

    void founderStory()
    {
        QFETCH(QString, code);
        auto ui = windowIn(code);
        auto* screen = ui->push(new FounderStoryScreen());
        const FounderStoryContent story = FounderStory::founderStoryForLanguage(code);
        QCOMPARE(screen->findChild<PageScaffold*>()->title(), story.title);
        ui->shot(shotName(QStringLiteral("founder_story"), code));
        const QStringList problems = cutTexts(ui->window());
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join(QLatin1Char('\n'))));
    }
};

QTEST_MAIN(TestTranslatedScreens)
#include "tst_translated_screens.moc"
