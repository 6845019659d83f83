/*
 * Tests HomeAppChurnService, which keeps a short log of important steps as a JSON array under a
 * preference key. Each test gets a fresh preference store and test clock. record runs the async
 * call to completion, and steps reads back the raw stored array. The tests cover the trimming and
 * merging of repeated steps, the ten-entry limit, the skipping of blank input, the cleaning of
 * meta details and the recovery from an unreadable stored log.
 */
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/stores/home_app_churn_service.h"
#include "support/async_test.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"

#include <QJsonArray>
#include <QtTest>
#include <memory>

using namespace ostrel;

class HomeAppChurnTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempPreferences> m_prefs;
    std::unique_ptr<TestClock> m_clock;

    // Reads the raw stored log, treating a missing or unparsable value as an empty array.
    QJsonArray steps()
    {
        return JsonRead::parseArray(m_prefs->store()->getString("home_app_churn_recent_steps_json").value_or(QString()))
            .value_or(QJsonArray{});
    }
    void record(const QString& action, const QString& screen, const QVariantMap& meta = {})
    {
        TestAsync::run(HomeAppChurnService::recordImportantStep(action, screen, meta));
    }

private slots:
    void init()
    {
        m_prefs = std::make_unique<TempPreferences>();
        m_clock = std::make_unique<TestClock>();
    }
    void cleanup()
    {
        m_clock.reset();
        m_prefs.reset();
    }

    void repeatingAStepOnlyRefreshesIt()
    {
        // Action and screen are trimmed, so the second call matches this one despite the spaces.
        record(" open_settings ", "home", {{"tab", "general"}});
        const qint64 first = m_clock->nowMs();
        m_clock->advance(5000);
        // A matching step is updated in place: its time moves to the latest call, and no new entry
        // is added.
        record("open_settings", " home", {{"tab", "general"}});
        QCOMPARE(steps().size(), 1);
        const QJsonObject step = steps().at(0).toObject();
        QCOMPARE(step.value("action").toString(), QStringLiteral("open_settings"));
        QCOMPARE(step.value("screen").toString(), QStringLiteral("home"));
        QCOMPARE(step.value("at_ms").toInteger(), first + 5000);
        // Other details make it another step.
        record("open_settings", "home");
        QCOMPARE(steps().size(), 2);
        // A step recorded with no details stores no meta key at all.
        QVERIFY(!steps().at(1).toObject().contains("meta"));
    }

    void keepsTheLastTenSteps()
    {
        // Eleven records push out the oldest one, leaving step_2 to step_11 in recording order.
        for (int i = 1; i <= 11; ++i) record(QStringLiteral("step_%1").arg(i), QStringLiteral("home"));
        const QJsonArray log = steps();
        QCOMPARE(log.size(), 10);
        QCOMPARE(log.first().toObject().value("action").toString(), QStringLiteral("step_2"));
        QCOMPARE(log.last().toObject().value("action").toString(), QStringLiteral("step_11"));
    }

    void blankActionOrScreenRecordsNothing()
    {
        // A blank action or screen is ignored before anything is written, so the key never
        // appears.
        record("  ", "home");
        record("open", "");
        QVERIFY(!m_prefs->store()->contains("home_app_churn_recent_steps_json"));
    }

    void sanitizesDetails()
    {
        // Of these eight entries, blank values, a blank key and a null value are dropped, which
        // leaves five.
        const QVariantMap meta{{"long", QString(120, QLatin1Char('x'))}, {"count", 3}, {"flag", true}, {"ratio", 0.5},
            {"blank", "   "}, {" ", "no key"}, {"missing", QVariant()}, {" padded ", "  v  "}};
        const QJsonObject clean = HomeAppChurnService::sanitizeMeta(meta);
        // Text is cut to 80 characters and trimmed; keys are trimmed too, so " padded " becomes
        // padded.
        QCOMPARE(clean.value("long").toString(), QString(80, QLatin1Char('x')));
        QCOMPARE(clean.value("count"), QJsonValue(3));
        QCOMPARE(clean.value("flag"), QJsonValue(true));
        QCOMPARE(clean.value("ratio"), QJsonValue(0.5));
        QCOMPARE(clean.value("padded").toString(), QStringLiteral("v"));
        QCOMPARE(clean.size(), 5);
    }

    void unreadableLogStartsAfresh_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << "{oops";
        QTest::newRow("an object") << R"({"action":"x"})";
        // Each row is unreadable as a step list: the text is not JSON, is an object, or is an
        // array holding no objects.
        QTest::newRow("non-object items") << R"([1,"two",null])";
    }
    void unreadableLogStartsAfresh()
    {
        QFETCH(QString, stored);
        m_prefs->store()->setString("home_app_churn_recent_steps_json", stored);
        // Recording replaces the unreadable log with a new one that holds just the new step.
        record("open_persistent_mode", "persistent_mode");
        QCOMPARE(steps().size(), 1);
    }
};

QTEST_GUILESS_MAIN(HomeAppChurnTest)
#include "tst_home_app_churn.moc"
