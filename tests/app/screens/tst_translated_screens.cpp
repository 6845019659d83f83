#include "config/app_config.h"
#include "core/async.h"
#include "core/preference_store.h"
#include "l10n/app_i18n.h"
#include "l10n/founder_story.h"
#include "screens/planner/day_planner_screen.h"
#include "screens/planner/planner_quick_card.h"
#include "screens/planner/planner_widgets.h"
#include "screens/settings/founder_story_screen.h"
#include "screens/settings/persistent_mode_screen.h"
#include "screens/tools_hub/tools_hub_notes_sheet.h"
#include "screens/tools_hub/tools_hub_screen.h"
#include "screens/tools_hub/tools_hub_tile.h"
#include "screens/tools_hub/tools_hub_warm_state.h"
#include "services/launcher/launcher_runtime_store.h"
#include "services/ostrel_api.h"
#include "services/platform/planner_timer.h"
#include "services/stores/day_planner_store.h"
#include "support/async_test.h"
#include "support/loopback_backend.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"
#include "support/ui_harness.h"
#include "theme/app_theme_controller.h"
#include "widgets/list_row.h"
#include "widgets/modal_sheet.h"
#include "widgets/app_icons.h"
#include "widgets/page_scaffold.h"

#include <QAbstractButton>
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
QStringList cutTexts(QWidget* root)
{
    QStringList problems;
    QWidget* window = root->window();
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (!w->isVisibleTo(window) || w->width() <= 0) continue;
        const QRect inWindow(w->mapTo(window, QPoint(0, 0)), w->size());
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
    }

    void cleanupTestCase()
    {
        SettingsActions::current() = SettingsActions::defaults();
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

    void toolsHub_data() { settings_data(); }

    // The hub with its suggestions, essentials and "More apps", and each of its sheets: nothing cut,
    // every tile's label whole, and mirrored in right-to-left languages.
    void toolsHub()
    {
        QFETCH(QString, code);
        auto ui = windowIn(code);
        AppConfig::setApiBaseUrlsForTests(QStringList{LoopbackBackend::refusedBaseUrl()});
        m_clock->setNow(QDateTime(QDate(2026, 3, 3), QTime(9, 0), Qt::LocalTime));
        LauncherRuntimeStore::resetForTests();
        ToolsHubWarm::resetForTests();
        const auto app = [](const char* package, const char* name) {
            return InstalledAppRow{{"id", package}, {"package_name", package}, {"display_name", name},
                {"platform_subtitle", "Start menu"}};
        };
        OstrelApi::cacheApps({app("win.startmenu.notepad", "Notepad"), app("win.startmenu.paint", "Paint"),
            app("win.startmenu.wallet", "City Wallet")});
        m_prefs->store()->set(Prefs::toolsHubCustomAppsJson,
            QStringLiteral(R"([{"package_name":"win.startmenu.paint","app_name":"Paint"}])"));
        m_prefs->store()->set(Prefs::toolsHubNotesJson,
            QStringLiteral(R"([{"text":"Call the library about the book","pinned":true},{"text":"Buy milk"}])"));
        ui->push(new QWidget());
        auto* screen = ui->push(new ToolsHubScreen(true));
        ui->frame();
        m_clock->advance(ToolsHubScreen::kQuickRefreshDelayMs);
        QVERIFY(
            UiHarness::settle([screen]() { return ToolsHubWarm::cached().has_value() && !screen->state().loading; }));
        UiHarness::settle();
        ui->frame();
        ui->shot(shotName(QStringLiteral("tools_hub"), code));
        QStringList problems = cutTexts(ui->window());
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
        const int first = screen->tile("calendar")->mapTo(grid, QPoint()).x();
        const int second = screen->tile("maps")->mapTo(grid, QPoint()).x();
        QCOMPARE(first > second, AppI18n::isRtlLanguage(code));

        const auto sheet = [&](const char* name, QCoro::Task<> task) {
            Async::runDetached(std::move(task));
            QVERIFY(UiHarness::settle([&ui]() { return topOverlay(ui->window()) != nullptr; }));
            ui->frame();
            ui->shot(shotName(QString::fromLatin1(name), code));
            for (const QString& p : cutTexts(topOverlay(ui->window())))
                problems << QString::fromLatin1(name) + QStringLiteral(": ") + p;
            while (ModalOverlay* open = topOverlay(ui->window())) {
                QTest::keyClick(open, Qt::Key_Escape);
                UiHarness::settle();
            }
        };
        sheet("tools_hub_manager", screen->openEssentialsManager());
        sheet("tools_hub_chooser", screen->chooseEssentialTool());
        sheet("tools_hub_picker", screen->chooseCustomToolApp({"win.startmenu.paint", "Paint"}));
        sheet("tools_hub_custom_actions", screen->showCustomToolActions({"win.startmenu.paint", "Paint"}));
        sheet("tools_hub_notes", screen->openNotes());
        sheet("tools_hub_info", screen->showRightNowInfo());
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
