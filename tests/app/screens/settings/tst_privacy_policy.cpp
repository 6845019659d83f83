/*
 * Tests the privacy policy screen, which asks SettingsActions' openUrl to open the policy address
 * once its first frame has been drawn. In each test, openUrl is a coroutine that records the
 * address and then waits on a fresh Completer. The test therefore decides when the browser answers
 * (m_pending) and what it answers (m_answer). init rebuilds this state and advances the shared
 * clock, and cleanup puts the default actions back. The tests cover the pending state, a failed
 * open with its snack and retry, a page closed mid-open, and screenshots in two themes and two
 * sizes.
 */
#include "config/store_addresses.h"
#include "core/async.h"
#include "screens/settings/persistent_mode_screen.h"
#include "screens/settings/privacy_policy_screen.h"
#include "support/test_clock.h"
#include "support/ui_harness.h"
#include "widgets/kit_controls.h"

#include <QLabel>
#include <QTest>
#include <memory>

using namespace ostrel;

class TestPrivacyPolicy : public QObject {
    Q_OBJECT

    std::unique_ptr<TestClock> m_clock;
    // Every address handed to openUrl, in call order. Tests count it to see whether a press
    // actually reached the browser.
    QStringList m_opened;
    // The value openUrl returns once m_pending completes; true means the browser opened the page.
    bool m_answer = true;
    // Rebuilt in init, so each test starts with a wait that nothing has completed yet.
    std::unique_ptr<Async::Completer<bool>> m_pending;

private slots:
    void initTestCase() { m_clock = std::make_unique<TestClock>(); }
    void cleanupTestCase() { m_clock.reset(); }

    void init()
    {
        m_clock->advance(60'000);
        m_opened.clear();
        m_answer = true;
        m_pending = std::make_unique<Async::Completer<bool>>();
        // The browser answers when the test says so.
        SettingsActions::current().openUrl = [this](QString url) -> QCoro::Task<bool> {
            m_opened << url;
            // The open stays pending until the test calls m_pending->complete, which lets the
            // tests observe the page while it is opening.
            co_await m_pending->future();
            co_return m_answer;
        };
    }

    void cleanup() { SettingsActions::current() = SettingsActions::defaults(); }

    void opensOnceAfterFirstFrame()
    {
        UiHarness ui;
        auto* page = ui.push(new PrivacyPolicyScreen());
        QCOMPARE(page->explanation(), QStringLiteral("Open the privacy policy in your default browser."));
        // Settling without drawing a frame must not trigger the open.
        UiHarness::settle();
        QVERIFY2(m_opened.isEmpty(), "nothing opens before the first frame");
        ui.frame();
        QCOMPARE(m_opened, QStringList{StoreAddresses::privacyPolicy()});
        QVERIFY(page->isOpening());
        QVERIFY(!page->openButton()->isEnabled());
        QCOMPARE(page->explanation(), QStringLiteral("The privacy policy opens in your default browser on desktop."));
        ui.shot(UiHarness::shotName("privacy_opening", true, {1280, 720}));
        // A press while it runs does nothing.
        Async::runDetached(page->openExternally());
        ui.frame();
        QCOMPARE(m_opened.size(), 1);
        // m_answer is still true, so the open succeeds: the button comes back and no snack is
        // shown.
        m_pending->complete(true);
        QVERIFY(UiHarness::settle([page]() { return !page->isOpening(); }));
        QVERIFY(page->openButton()->isEnabled());
        QVERIFY(ui.snackTexts().isEmpty());
    }

    void failureShowsSnackAndAllowsRetry()
    {
        // Completing before the page exists makes the first open return at once, and m_answer
        // false reports that the browser failed.
        m_answer = false;
        m_pending->complete(false);
        UiHarness ui;
        auto* page = ui.push(new PrivacyPolicyScreen());
        ui.frame();
        QVERIFY(UiHarness::settle([page]() { return page->wasAttempted() && !page->isOpening(); }));
        QCOMPARE(ui.snackTexts(), QStringList{QStringLiteral("Could not open link.")});
        // After the failure the button is enabled again, and a click makes the second openUrl
        // call.
        uiClick(page->openButton());
        QVERIFY(UiHarness::settle([this]() { return m_opened.size() == 2; }));
    }

    void closedWhileOpeningShowsNothing()
    {
        UiHarness ui;
        auto* page = ui.push(new PrivacyPolicyScreen());
        ui.frame();
        QCOMPARE(m_opened.size(), 1);
        // The page is deleted while openUrl is still waiting; the failure that arrives afterwards
        // must not show a snack.
        delete page;
        m_answer = false;
        m_pending->complete(false);
        UiHarness::settle();
        QVERIFY(ui.snackTexts().isEmpty());
    }

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QSize>("size");
        // Four rows: dark and light, each at 1280x720 and 800x600.
        for (bool dark : {true, false})
            for (QSize size : {QSize(1280, 720), QSize(800, 600)})
                QTest::addRow("%s %dx%d", dark ? "dark" : "light", size.width(), size.height()) << dark << size;
    }

    void screenshots()
    {
        QFETCH(bool, dark);
        QFETCH(QSize, size);
        UiHarness ui(size);
        ui.applyTheme(dark ? "space_trial" : "mono", dark);
        auto* page = ui.push(new PrivacyPolicyScreen());
        ui.frame();
        // Taken while the open is still pending, before m_pending completes.
        ui.shot(UiHarness::shotName("privacy_opening", dark, size));
        m_pending->complete(true);
        QVERIFY(UiHarness::settle([page]() { return !page->isOpening(); }));
        ui.shot(UiHarness::shotName("privacy_done", dark, size));
    }
};

QTEST_MAIN(TestPrivacyPolicy)
#include "tst_privacy_policy.moc"
