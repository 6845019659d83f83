/*
 * Checks how early reward cards are chosen, worded and recorded. It covers minute formatting, the
 * hour-3 and day-one card builders fed straight from reward facts, visible focus measured against
 * app usage, the time windows after the first launch, and the shown and notification-sent keys.
 * init gives each test fresh preferences, a fresh TestClock and an empty session database. It also
 * installs a usage-summary reader that returns m_usage, so a test shapes usage by assigning
 * m_usage before it calls the service. cleanup removes the reader before it drops the clock and
 * the preferences.
 */
#include "core/app_preferences.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/features/early_reward_service.h"
#include "services/features/usage_baseline_store.h"
#include "services/stores/local_session_db.h"
#include "support/async_test.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"

#include <QJsonArray>
#include <QtTest>
#include <limits>
#include <memory>

using namespace ostrel;

namespace {
// Milliseconds per hour, used to place the first launch relative to the test clock.
constexpr qint64 kHour = 3'600'000;

// Builds reward facts directly; the defaults give no total, a 180-minute goal and no baseline.
EarlyRewardData facts(int focus, int sessions, bool withinGoal, int total = 0, int goal = 180,
    std::optional<int> baselineAverage = std::nullopt)
{
    EarlyRewardData data;
    data.visibleFocusMinutes = focus;
    data.completedSessions = sessions;
    data.withinGoal = withinGoal;
    data.totalMinutes = total;
    data.goalMinutes = goal;
    data.baselineDailyAverage = baselineAverage;
    return data;
}

// A top-apps row whose id is the lower-cased name.
QJsonObject appRow(const QString& name, qint64 minutes)
{
    return QJsonObject{{"id", name.toLower()}, {"name", name}, {"minutes", minutes}};
}
} // namespace

class EarlyRewardTest : public QObject {
    Q_OBJECT

private:
    // Recreated in init for each test, so no preference or clock state carries over between tests.
    std::unique_ptr<TempPreferences> m_prefs;
    std::unique_ptr<TestClock> m_clock;
    // The usage summary the installed reader hands back; tests assign it before they call the
    // service.
    QJsonObject m_usage;

    PreferenceStore* store() { return m_prefs->store(); }

private slots:
    void init()
    {
        m_prefs = std::make_unique<TempPreferences>();
        m_clock = std::make_unique<TestClock>();
        LocalSessionDb::resetForTests();
        m_usage = QJsonObject{};
        // The reader ignores its argument and returns whatever m_usage holds at call time. It
        // captures this, so cleanup must clear it before the fixture goes away.
        UsageBaselineStore::setUsageSummaryReaderForTests(
            [this](int) { return TestAsync::ready<UsageSummary>(m_usage); });
    }
    void cleanup()
    {
        // Cleared first, so no later read reaches this test's members; the clock and the
        // preferences are dropped after it.
        UsageBaselineStore::setUsageSummaryReaderForTests({});
        LocalSessionDb::resetForTests();
        m_clock.reset();
        m_prefs.reset();
    }

    void formatsMinutes_data()
    {
        QTest::addColumn<qint64>("minutes");
        QTest::addColumn<QString>("text");
        QTest::newRow("under an hour") << qint64(45) << "45 min";
        QTest::newRow("zero") << qint64(0) << "0 min";
        // Negative minutes read as zero, and 5000 is held to a full day of 1440 minutes, shown as
        // 24h.
        QTest::newRow("negative clamps") << qint64(-5) << "0 min";
        QTest::newRow("whole hours") << qint64(120) << "2h";
        QTest::newRow("hours and minutes") << qint64(135) << "2h 15m";
        QTest::newRow("clamped to a day") << qint64(5000) << "24h";
    }
    void formatsMinutes()
    {
        QFETCH(qint64, minutes);
        QFETCH(QString, text);
        QCOMPARE(EarlyRewardService::formatMinutes(minutes), text);
    }

    void buildsTheThreeHourCard_data()
    {
        QTest::addColumn<int>("focus");
        QTest::addColumn<int>("sessions");
        QTest::addColumn<bool>("withinGoal");
        QTest::addColumn<QString>("value"); // empty: no card
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("detail");
        QTest::addColumn<QString>("body");
        // No card: 9 minutes, one session and being over the goal earn nothing.
        QTest::newRow("nothing earned") << 9 << 1 << false << ""
                                        << ""
                                        << ""
                                        << "";
        // Two sessions earn a sessions card, and the logged focus goes into the detail.
        QTest::newRow("two sessions, little focus") << 9 << 2 << false << "2"
                                                    << "Sessions completed already"
                                                    << "9 min of intentional use logged"
                                                    << "2 sessions completed already. Tap to see your proof.";
        // With 75 minutes of focus, the focus figure leads and the session count moves to the
        // detail.
        QTest::newRow("focus and sessions") << 75 << 3 << true << "1h 15m"
                                            << "Intentional in your first hours"
                                            << "3 sessions completed"
                                            << "1h 15m intentional already. Tap to see your proof.";
        // Staying within the goal earns a card on its own, even with zero sessions and zero focus.
        QTest::newRow("only within goal") << 0 << 0 << true << "0"
                                          << "Sessions completed already"
                                          << "You are still under your daily goal"
                                          << "0 sessions completed already. Tap to see your proof.";
    }
    void buildsTheThreeHourCard()
    {
        QFETCH(int, focus);
        QFETCH(int, sessions);
        QFETCH(bool, withinGoal);
        QFETCH(QString, value);
        // Total 40 and goal 180 are fixed, so the last two fields of the signature are known.
        const auto card = EarlyRewardService::buildHour3Reward(facts(focus, sessions, withinGoal, 40, 180));
        if (value.isEmpty()) {
            QVERIFY(!card);
            return;
        }
        QVERIFY(card);
        QCOMPARE(card->stage, QStringLiteral("hour3"));
        QCOMPARE(card->metricValue, value);
        QTEST(card->metricLabel, "label");
        QTEST(card->detail, "detail");
        QTEST(card->notificationBody, "body");
        // The proof line depends only on withinGoal.
        QCOMPARE(card->proof,
            withinGoal ? QStringLiteral("Your phone is already getting less of your day by default.")
                       : QStringLiteral("You are interrupting the scroll before it owns the whole day."));
        QCOMPARE(card->title, QStringLiteral("Your phone lost the first round."));
        QCOMPARE(card->notificationTitle, QStringLiteral("You already fought back today"));
        // The signature joins stage, focus, sessions, total and goal with colons.
        QCOMPARE(card->signature, QStringLiteral("hour3:%1:%2:40:180").arg(focus).arg(sessions));
    }

    void buildsTheDayOneCard_data()
    {
        QTest::addColumn<int>("focus");
        QTest::addColumn<int>("sessions");
        QTest::addColumn<bool>("withinGoal");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("baseline"); // -1: none
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("body");
        // 29 minutes of focus while over the goal earn nothing, and neither does a baseline only
        // 10 above the total of 300.
        QTest::newRow("nothing earned") << 29 << 2 << false << 300 << -1 << ""
                                        << ""
                                        << "";
        QTest::newRow("small baseline gap, nothing earned") << 29 << 2 << false << 300 << 310 << ""
                                                            << ""
                                                            << "";
        // Within the goal, the buffer of 180 − 100 = 80 minutes is shown as 1h 20m.
        QTest::newRow("within goal, little focus: goal buffer")
            << 10 << 0 << true << 100 << -1 << "1h 20m"
            << "Still left before your goal"
            << "10 min intentional on day one. Tap to see your proof.";
        // 30 minutes of focus are enough on their own.
        QTest::newRow("focus of 30") << 30 << 0 << false << 300 << -1 << "30 min"
                                     << "Intentional on day one"
                                     << "30 min intentional on day one. Tap to see your proof.";
        // A total of 180 against a baseline of 200 shows the 20-minute drop.
        QTest::newRow("below the old baseline") << 5 << 0 << true << 180 << 200 << "20 min"
                                                << "Less than your old baseline"
                                                << "20 min less than your old baseline. Tap to see your proof.";
    }
    void buildsTheDayOneCard()
    {
        QFETCH(int, focus);
        QFETCH(int, sessions);
        QFETCH(bool, withinGoal);
        QFETCH(int, total);
        QFETCH(int, baseline);
        QFETCH(QString, value);
        // A baseline of -1 means none.
        const std::optional<int> average = baseline < 0 ? std::nullopt : std::optional<int>(baseline);
        const auto card = EarlyRewardService::buildDay1Reward(facts(focus, sessions, withinGoal, total, 180, average));
        if (value.isEmpty()) {
            QVERIFY(!card);
            return;
        }
        QVERIFY(card);
        QCOMPARE(card->stage, QStringLiteral("day1"));
        QCOMPARE(card->metricValue, value);
        QTEST(card->metricLabel, "label");
        QTEST(card->notificationBody, "body");
        QCOMPARE(card->signature,
            QStringLiteral("day1:%1:%2:%3:180:%4").arg(focus).arg(sessions).arg(total).arg(std::max(baseline, 0)));
    }

    void extremeFactsNeverOverflow_data()
    {
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("baseline");
        QTest::addColumn<bool>("earned");
        // "baseline − total" of stored numbers: it sticks at int's limits.
        QTest::newRow("baseline at int min") << 300 << std::numeric_limits<int>::min() << false;
        // A total at int min makes the gap huge and positive, so the card is earned.
        QTest::newRow("total at int min") << std::numeric_limits<int>::min() << 200 << true;
        QTest::newRow("baseline at int max, total at int min")
            << std::numeric_limits<int>::min() << std::numeric_limits<int>::max() << true;
    }
    void extremeFactsNeverOverflow()
    {
        QFETCH(int, total);
        QFETCH(int, baseline);
        QFETCH(bool, earned);
        // With no focus, no sessions and usage over the goal, only the baseline − total gap can
        // earn the card.
        const auto card = EarlyRewardService::buildDay1Reward(facts(0, 0, false, total, 180, baseline));
        QCOMPARE(card.has_value(), earned);
    }

    void countsVisibleFocusAgainstUsage()
    {
        // Focus rows: Editor 50, Notes 20, and a row of 40 with a blank name.
        const QJsonObject daily{{"top_apps", QJsonArray{appRow("Editor", 50), appRow("Notes", 20), appRow("", 40)}}};
        // Usage rows: " editor " with blanks and in lower case, Browser, and a non-object that is
        // skipped.
        const QJsonObject usage{{"top_apps", QJsonArray{appRow(" editor ", 30), appRow("Browser", 90), "junk"}}};
        // Editor limited by its 30 minutes of use; Notes has no usage row and counts fully.
        QCOMPARE(EarlyRewardService::visibleFocusMinutesForToday(usage, daily), 50);
        // Without usage, every named focus row counts in full, 50 + 20 = 70; the blank-named row
        // counts in neither case.
        QCOMPARE(EarlyRewardService::visibleFocusMinutesForToday(QJsonObject{}, daily), 70);
    }

    void offersCardsInTheirWindows_data()
    {
        QTest::addColumn<qint64>("elapsed");
        QTest::addColumn<int>("usageTotal");
        QTest::addColumn<QString>("stage"); // empty: none
        // The rows probe each window edge: hour3 from 3 hours up to but not at 18, day1 at 30
        // hours only when earned, and nothing at 48.
        QTest::newRow("2 hours") << 2 * kHour << 0 << "";
        QTest::newRow("3 hours") << 3 * kHour << 0 << "hour3";
        QTest::newRow("17 hours 59 minutes") << 18 * kHour - 60'000 << 0 << "hour3";
        QTest::newRow("18 hours") << 18 * kHour << 0 << "";
        QTest::newRow("30 hours, day one earned") << 30 * kHour << 0 << "day1";
        // 500 minutes of usage leave day one unearned.
        QTest::newRow("30 hours, day one not earned") << 30 * kHour << 500 << "";
        QTest::newRow("48 hours") << 48 * kHour << 0 << "";
    }
    void offersCardsInTheirWindows()
    {
        QFETCH(qint64, elapsed);
        QFETCH(int, usageTotal);
        QFETCH(QString, stage);
        // Both keys are needed before any card is offered; the first launch is placed elapsed
        // milliseconds before the clock's now.
        store()->set(Prefs::onboardingCompleted, true);
        store()->set(Prefs::firstAppLaunchAtMs, m_clock->nowMs() - elapsed);
        // The installed reader supplies this total, and the empty top_apps list leaves no visible
        // focus.
        m_usage = QJsonObject{{"total_minutes", usageTotal}, {"top_apps", QJsonArray{}}};
        const auto card = TestAsync::run(EarlyRewardService::getEligibleReward());
        QCOMPARE(card ? card->stage : QString(), stage);
    }

    void needsOnboardingAndAFirstLaunch()
    {
        store()->set(Prefs::firstAppLaunchAtMs, m_clock->nowMs() - 4 * kHour);
        // Four hours after the first launch but before onboarding is completed, no card is
        // offered.
        QVERIFY(!TestAsync::run(EarlyRewardService::getEligibleReward()));
        store()->set(Prefs::onboardingCompleted, true);
        QVERIFY(TestAsync::run(EarlyRewardService::getEligibleReward()));
        store()->set(Prefs::firstAppLaunchAtMs, qint64(0));
        QVERIFY(!TestAsync::run(EarlyRewardService::getEligibleReward()));
    }

    void markShownRetiresOnlyItsStage()
    {
        store()->set(Prefs::onboardingCompleted, true);
        store()->set(Prefs::firstAppLaunchAtMs, m_clock->nowMs() - 4 * kHour);
        // A pending payload is seeded so the test can see markShown remove it.
        store()->set(Prefs::earlyRewardPendingPayloadJson, QStringLiteral("{\"reward\":{}}"));
        const auto hour3 = TestAsync::run(EarlyRewardService::getEligibleReward());
        QVERIFY(hour3);
        TestAsync::run(EarlyRewardService::markShown(*hour3));
        // The shown time is the clock's now, stored under a key for this stage.
        QCOMPARE(store()->getInt("early_reward_hour3_shown_at_ms"), std::optional<qint64>(m_clock->nowMs()));
        QVERIFY(!store()->contains("early_reward_pending_payload_json"));
        // The hour3 stage is retired, and day1 is not due yet at 4 hours.
        QVERIFY(!TestAsync::run(EarlyRewardService::getEligibleReward()));

        m_clock->advance(22 * kHour); // 26 hours after the first launch
        const auto day1 = TestAsync::run(EarlyRewardService::getEligibleReward());
        QVERIFY(day1);
        // day1 is still offered, because marking hour3 shown touched only its own key.
        QCOMPARE(day1->stage, QStringLiteral("day1"));
    }

    void baselineAverageAndSessionsFeedTheFacts()
    {
        const qint64 firstLaunch = m_clock->nowMs() - 5 * kHour;
        // A stored baseline with days 0 and 250 total minutes.
        store()->setString("usage_baseline_summary_json", R"({"days":0,"total_minutes":250})");
        // s1 ended after the first launch; s0 ran an hour before it.
        const QJsonArray sessions{
            QJsonObject{{"session_id", "s1"}, {"app_id", "a"}, {"app_name", "Editor"},
                {"started_at_ms", m_clock->nowMs() - kHour}, {"ends_at_ms", m_clock->nowMs() - kHour + 25 * 60'000},
                {"minutes", 25}, {"finalized", true}, {"ended_reason", "completed"}},
            QJsonObject{{"session_id", "s0"}, {"app_id", "a"}, {"app_name", "Editor"},
                {"started_at_ms", firstLaunch - kHour}, {"ends_at_ms", firstLaunch - kHour + 60'000}, {"minutes", 1},
                {"finalized", true}, {"ended_reason", "completed"}},
        };
        store()->setString("local_sessions_json", JsonRead::compact(sessions));
        // 5000 is held to 1440, so 90 minutes are within the goal.
        store()->setInt("daily_goal_minutes", 5000);
        m_usage = QJsonObject{{"total_minutes", 90}, {"top_apps", QJsonArray{appRow("Editor", 20)}}};

        const EarlyRewardData data = TestAsync::run(EarlyRewardService::loadRewardData(firstLaunch));
        QCOMPARE(data.goalMinutes, 1440);
        QCOMPARE(data.totalMinutes, 90);
        QVERIFY(data.withinGoal);
        // Only s1 counts; s0 started before the first launch.
        QCOMPARE(data.completedSessions, 1);
        // Editor's 25 focus minutes are limited by its 20 minutes of usage.
        QCOMPARE(data.visibleFocusMinutes, 20);
        // "days" 0 counts as 1 day.
        QCOMPARE(data.baselineDailyAverage, std::optional<int>(250));
    }

    void notificationKeysAreSeparateFromShownKeys()
    {
        // Nothing is marked sent at the start, because init gives each test fresh preferences.
        QVERIFY(!TestAsync::run(EarlyRewardService::wasNotificationSent("day1")));
        EarlyRewardSnapshot reward;
        reward.stage = QStringLiteral("day1");
        TestAsync::run(EarlyRewardService::markNotificationSent(reward));
        QVERIFY(TestAsync::run(EarlyRewardService::wasNotificationSent("day1")));
        QVERIFY(!TestAsync::run(EarlyRewardService::wasNotificationSent("hour3")));
        // Marking a notification sent writes a different key from the shown key.
        QVERIFY(!store()->contains("early_reward_day1_shown_at_ms"));
    }

    void snapshotJsonRoundTrip()
    {
        const auto card = EarlyRewardService::buildHour3Reward(facts(12, 0, true));
        QVERIFY(card);
        const QJsonObject json = card->toJson();
        // toJson writes twelve keys, and fromJson reads them back into an equal snapshot.
        QCOMPARE(json.size(), 12);
        QCOMPARE(EarlyRewardSnapshot::fromJson(json), *card);
        // Only stage and a numeric title are given: the number is read as text, and the missing
        // fields stay empty.
        const EarlyRewardSnapshot partial = EarlyRewardSnapshot::fromJson(QJsonObject{{"stage", "day1"}, {"title", 3}});
        QCOMPARE(partial.title, QStringLiteral("3"));
        QCOMPARE(partial.signature, QString());
    }
};

QTEST_GUILESS_MAIN(EarlyRewardTest)
#include "tst_early_reward.moc"
