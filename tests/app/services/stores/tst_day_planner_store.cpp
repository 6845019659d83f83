/*
 * Exercises DayPlannerStore and its plan types against a temporary preference store and a test
 * clock, in a fixed time zone that has daylight-saving changes. init gives each test fresh
 * preferences and a clock at 10:00 local time, so stored keys never leak from one test into the
 * next. Async store calls are run to completion with TestAsync::run, so each write is finished
 * before the next read. The data-driven tests cover several behaviours: how drafts, active runs,
 * custom blocks and templates are read leniently or rejected, how block schedules are laid out
 * across midnight and clock changes, and how stored template text that cannot be read is backed up
 * before it is replaced.
 */
#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"
#include "services/stores/day_planner_store.h"
#include "support/async_test.h"
#include "support/temp_preferences.h"
#include "support/test_clock.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>
#include <ctime>
#include <memory>

using namespace ostrel;

namespace {
// Milliseconds per minute, used to turn the minute offsets in the data tables into
// epoch-millisecond offsets.
constexpr qint64 kMinute = 60'000;

// Returns an empty object when the text is not JSON or holds an array, so a malformed literal
// reads as {} instead of failing the test here.
QJsonObject parse(const QString& text)
{
    return QJsonDocument::fromJson(text.toUtf8()).object();
}

// The timestamps are fixed, so two calls with the same arguments compare equal; only the name and
// the study length vary, and the rest of the draft keeps its defaults.
DayPlanTemplate templ(const QString& id, const QString& name, int study = 120)
{
    DayPlanTemplate t;
    t.templateId = id;
    t.createdAtMs = 1000;
    t.updatedAtMs = 2000;
    t.draft.name = name;
    t.draft.studyMinutes = study;
    return t;
}

// Reduces a template list to its ids in order, so tests can check the ordering after upserts and
// removals.
QStringList ids(const QList<DayPlanTemplate>& list)
{
    QStringList out;
    for (const DayPlanTemplate& t : list) out << t.templateId;
    return out;
}

} // namespace

class DayPlannerStoreTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<TempPreferences> m_prefs;
    std::unique_ptr<TestClock> m_clock;

    PreferenceStore* store() { return m_prefs->store(); }
    // Epoch milliseconds of the date's local midnight. The tables give times as elapsed minutes
    // from it, so across a clock change these differ from wall-clock minutes.
    qint64 midnight(const QDate& date) const { return CalendarTime::startOfDayMs(date); }

private slots:
    void initTestCase()
    {
        // Daylight-saving changes on 29 March and 25 October 2026.
        qputenv("TZ", "Europe/Berlin");
        // tzset makes the C runtime reread TZ, so local-time conversions in this process follow
        // the zone that was just set.
        tzset();
    }

    void init()
    {
        // A new store and clock are made for every test row, so nothing written by one row is seen
        // by the next.
        m_prefs = std::make_unique<TempPreferences>();
        m_clock = std::make_unique<TestClock>(
            QDateTime(QDate(2026, 3, 4), QTime(10, 0), Qt::LocalTime).toMSecsSinceEpoch());
    }

    void cleanup()
    {
        m_clock.reset();
        m_prefs.reset();
    }

    void draftReadClamps_data()
    {
        QTest::addColumn<QString>("stored"); // null: key absent
        QTest::addColumn<QList<int>>("expected"); // start, end, study, break, warning
        QTest::addColumn<QString>("format");
        QTest::addColumn<bool>("dnd");
        QTest::addColumn<QString>("name"); // null: none

        // Draft defaults in order: start 420, end 1200, study 120, break 30, warning lead 5.
        const QList<int> defaults{420, 1200, 120, 30, 5};
        QTest::newRow("absent") << QString() << defaults << "adaptive" << false << QString();
        // Break 45 is above study 30 and is cut to it, warning 0 rises to 1, and start 1500 drops
        // to 1439, the last minute of the day.
        QTest::newRow("ranges clamp")
            << R"({"study_minutes": 30, "break_minutes": 45, "warning_lead_minutes": 0, "start_minutes": 1500})"
            << QList<int>{1439, 1200, 30, 30, 1} << "adaptive" << false << QString();
        // Study 1000 is first cut to 720; break 500 is then capped at 360, not at the study
        // length.
        QTest::newRow("break limited by 360 after study clamp")
            << R"({"study_minutes": 1000, "break_minutes": 500})" << QList<int>{420, 1200, 720, 360, 5} << "adaptive"
            << false << QString();
        // Without a stored break, the default 30 is still limited by the study length, giving 10.
        QTest::newRow("missing break fits a short study")
            << R"({"study_minutes": 10})" << QList<int>{420, 1200, 10, 10, 5} << "adaptive" << false << QString();
        // Each value is truncated before clamping: 61.9 gives 61, -3 gives 0, 0.5 gives 0 and then
        // 1, 2.7 gives 2 and then the study length 1, and 61 drops to 60.
        QTest::newRow("fractions truncate then clamp")
            << R"({"start_minutes": 61.9, "end_minutes": -3, "study_minutes": 0.5, "break_minutes": 2.7, "warning_lead_minutes": 61})"
            << QList<int>{61, 0, 1, 1, 60} << "adaptive" << false << QString();
        // A null number takes its default while the other keys still apply, and the name keeps its
        // trailing space.
        QTest::newRow("null takes default, carried fields")
            << R"({"start_minutes": null, "display_format": "stacked", "dnd_enabled": true, "name": "Exam "})"
            << defaults << "stacked" << true << "Exam ";
        // Unknown format text falls back to adaptive, a dnd flag stored as text reads as false,
        // and a name of only spaces reads as no name.
        QTest::newRow("lenient format, dnd and blank name")
            << R"({"display_format": "HHMMSS", "dnd_enabled": "true", "name": "   "})" << defaults << "adaptive"
            << false << QString();
        // A wrong type on any key rejects the whole draft, so even the valid study 60 is lost and
        // every field returns to its default.
        QTest::newRow("number as text makes it unreadable")
            << R"({"start_minutes": "480", "study_minutes": 60})" << defaults << "adaptive" << false << QString();
        QTest::newRow("name not text makes it unreadable")
            << R"({"name": 5, "study_minutes": 60})" << defaults << "adaptive" << false << QString();
        QTest::newRow("not an object") << "[1, 2]" << defaults << "adaptive" << false << QString();
        QTest::newRow("not json") << "{oops" << defaults << "adaptive" << false << QString();
    }

    void draftReadClamps()
    {
        QFETCH(QString, stored);
        QFETCH(QList<int>, expected);
        QFETCH(QString, format);
        QFETCH(bool, dnd);
        QFETCH(QString, name);

        // Leaving the key unset covers the case where no draft has ever been saved.
        if (!stored.isNull()) store()->setString(Prefs::dayPlannerDraftJson.key(), stored);
        const DayPlanDraft d = TestAsync::run(DayPlannerStore::loadDraft());
        QCOMPARE(
            (QList<int>{d.startMinutes, d.endMinutes, d.studyMinutes, d.breakMinutes, d.warningLeadMinutes}), expected);
        QCOMPARE(d.displayFormat.wire(), format);
        QCOMPARE(d.dndEnabled, dnd);
        // A null expected name means the draft must have no name at all, not an empty one.
        QCOMPARE(d.name.has_value(), !name.isNull());
        if (d.name) QCOMPARE(*d.name, name);
    }

    void generateBlocks_data()
    {
        QTest::addColumn<QDate>("day");
        QTest::addColumn<QList<int>>("draft"); // start, end, study, break
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("lastLabel");
        // Elapsed minutes from the day's local midnight.
        QTest::addColumn<int>("lastStart");
        QTest::addColumn<int>("lastEnd");

        const QDate day(2026, 3, 4);
        // The window 420 to 1200 is 780 minutes. Five study-plus-break pairs of 150 use 750 and
        // end at 1170, and the 30 minutes left cannot hold another study.
        QTest::newRow("default draft") << day << QList<int>{420, 1200, 120, 30} << 10 << "Break 5" << 1140 << 1170;
        // An end before the start wraps past midnight: 1320 to 120 is 240 minutes, two 105-minute
        // pairs end at 1440 + 90, and the 30 minutes left are too short.
        QTest::newRow("22:00 to 02:00 runs into tomorrow")
            << day << QList<int>{1320, 120, 90, 15} << 4 << "Break 2" << 1440 + 75 << 1440 + 90;
        // A start equal to the end gives a 1440-minute window: nine pairs reach 1830, and the 90
        // minutes left are short of a study.
        QTest::newRow("equal start and end is 24 hours")
            << day << QList<int>{480, 480, 120, 30} << 18 << "Break 9" << 1800 << 1830;
        // A block is kept only if it ends at or before the window end. The 120-minute study fills
        // the window, so the break after it is dropped.
        QTest::newRow("study ending exactly at the window end")
            << day << QList<int>{540, 660, 120, 30} << 1 << "Study 1" << 540 << 660;
        // 240 minutes hold two 90-minute pairs up to 720 and then a third 60-minute study that
        // ends exactly at 780; a trailing break would overrun.
        QTest::newRow("plan ends on a study block")
            << day << QList<int>{540, 780, 60, 30} << 5 << "Study 3" << 720 << 780;
        // A 60-minute window cannot hold the first study, so no blocks are made, not even a
        // shortened one.
        QTest::newRow("window shorter than one study")
            << day << QList<int>{540, 600, 120, 30} << 0 << QString() << 0 << 0;
        // 22:00 CET to 04:00 CEST is five elapsed hours: the window ends by wall time, lengths are elapsed.
        QTest::newRow("overnight into summer time")
            << QDate(2026, 3, 28) << QList<int>{1320, 240, 120, 30} << 4 << "Break 2" << 1440 + 150 << 1440 + 180;
    }

    void generateBlocks()
    {
        QFETCH(QDate, day);
        QFETCH(QList<int>, draft);
        QFETCH(int, count);
        QFETCH(QString, lastLabel);
        QFETCH(int, lastStart);
        QFETCH(int, lastEnd);

        // generateBlocks places the plan on the clock's local date, so setting the clock picks the
        // day under test.
        m_clock->setNow(QDateTime(day, QTime(6, 0), Qt::LocalTime));
        DayPlanDraft d;
        // Warning lead 7 differs from the default, so every block carrying 7 shows that the value
        // is copied from the draft.
        d = d.copyWith({.startMinutes = draft[0],
            .endMinutes = draft[1],
            .studyMinutes = draft[2],
            .breakMinutes = draft[3],
            .warningLeadMinutes = 7});
        const QList<DayPlanBlock> blocks = DayPlannerStore::generateBlocks(d);
        QCOMPARE(blocks.size(), count);
        if (count == 0) return;

        const qint64 base = midnight(day);
        // The first block starts at the wall-clock start minute, while later offsets are elapsed
        // time. This is why the overnight summer-time row ends at 1440 + 180 and not at 1440 +
        // 240.
        QCOMPARE(blocks.first().startsAtMs,
            QDateTime(day, QTime(draft[0] / 60, draft[0] % 60), Qt::LocalTime).toMSecsSinceEpoch());
        QCOMPARE(*blocks.last().label, lastLabel);
        QCOMPARE(blocks.last().startsAtMs, base + lastStart * kMinute);
        QCOMPARE(blocks.last().endsAtMs, base + lastEnd * kMinute);
        // Blocks alternate study and break, starting with study. They are numbered from 0, have
        // exactly the draft lengths, are labelled per kind counting from 1, and touch without
        // gaps.
        for (int i = 0; i < blocks.size(); ++i) {
            const DayPlanBlock& b = blocks[i];
            QCOMPARE(b.blockIndex, i);
            QCOMPARE(b.blockType, i % 2 == 0 ? PlanBlockType::study : PlanBlockType::breakTime);
            QCOMPARE(b.endsAtMs - b.startsAtMs, (i % 2 == 0 ? draft[2] : draft[3]) * kMinute);
            QCOMPARE(b.warningLeadMinutes, 7);
            QCOMPARE(*b.label, QStringLiteral("%1 %2").arg(i % 2 == 0 ? "Study" : "Break").arg(i / 2 + 1));
            if (i > 0) QCOMPARE(b.startsAtMs, blocks[i - 1].endsAtMs);
        }
    }

    void deriveState_data()
    {
        QTest::addColumn<bool>("noBlocks");
        QTest::addColumn<qint64>("atMs"); // from local midnight; -1: the clock's time (08:00)
        QTest::addColumn<int>("index");
        QTest::addColumn<int>("state");

        // With no blocks the plan already counts as completed, and index 0 is reported.
        QTest::newRow("no blocks") << true << qint64(0) << 0 << int(ActivePlanState::completed);
        // Default blocks start at 420; one millisecond earlier the plan is waiting on block 0.
        QTest::newRow("before the first block") << false << 420 * kMinute - 1 << 0 << int(ActivePlanState::waiting);
        QTest::newRow("first block start") << false << 420 * kMinute << 0 << int(ActivePlanState::study);
        // Block 0 runs from 420 to 540, and its end is exclusive.
        QTest::newRow("last moment of block 0") << false << 540 * kMinute - 1 << 0 << int(ActivePlanState::study);
        // At 540 block 0 ends and block 1 starts. Starts are inclusive and ends exclusive, so the
        // break is chosen.
        QTest::newRow("shared boundary: later block wins")
            << false << 540 * kMinute << 1 << int(ActivePlanState::breakTime);
        QTest::newRow("inside the last block") << false << 1150 * kMinute << 9 << int(ActivePlanState::breakTime);
        // At the last block's end, 1170, the state becomes completed, but the index stays on the
        // last block, 9.
        QTest::newRow("exactly the end of the last block")
            << false << 1170 * kMinute << 9 << int(ActivePlanState::completed);
        QTest::newRow("long after") << false << 2000 * kMinute << 9 << int(ActivePlanState::completed);
        // -1 makes the test use the clock's 08:00, which is minute 480 and lies inside block 0.
        QTest::newRow("default now is the clock") << false << qint64(-1) << 0 << int(ActivePlanState::study);
    }

    void deriveState()
    {
        QFETCH(bool, noBlocks);
        QFETCH(qint64, atMs);
        QFETCH(int, index);
        QFETCH(int, state);

        // This is the same day the default blocks are generated for, because generateBlocks uses
        // the clock's date.
        m_clock->setNow(QDateTime(QDate(2026, 3, 4), QTime(8, 0), Qt::LocalTime));
        const QList<DayPlanBlock> blocks
            = noBlocks ? QList<DayPlanBlock>{} : DayPlannerStore::generateBlocks(DayPlanDraft{});
        // A negative offset selects the overload that reads the current time from the clock.
        const auto [gotIndex, gotState] = atMs < 0
            ? DayPlannerStore::deriveState(blocks)
            : DayPlannerStore::deriveState(blocks, midnight(QDate(2026, 3, 4)) + atMs);
        QCOMPARE(gotIndex, index);
        QCOMPARE(int(gotState), state);
    }

    void runFromJsonTypes_data()
    {
        QTest::addColumn<QString>("json");
        QTest::addColumn<bool>("readable");

        // A key present with the wrong JSON type rejects the whole run, whether the key is at the
        // top level or inside a block.
        QTest::newRow("blocks not a list") << R"({"blocks": {}})" << false;
        QTest::newRow("number key holding text") << R"({"start_minutes": "420"})" << false;
        QTest::newRow("optional text holding a number") << R"({"template_id": 7})" << false;
        QTest::newRow("optional instant holding text") << R"({"unlock_until_ms": "soon"})" << false;
        QTest::newRow("block number holding text") << R"({"blocks": [{"starts_at_ms": "1"}]})" << false;
        QTest::newRow("block label holding a number") << R"({"blocks": [{"label": 3}]})" << false;
        // Entries in the blocks list that are not objects are skipped, not rejected.
        QTest::newRow("non-object blocks skipped") << R"({"blocks": [1, "x", {"block_index": 2}]})" << true;
        // run_id is accepted whatever its JSON type.
        QTest::newRow("run id of any type") << R"({"run_id": 42, "scheduled_date": "2026-03-04"})" << true;
        // Fractional numbers are truncated, not rejected.
        QTest::newRow("fractions truncate") << R"({"current_block_index": 2.9, "stopped_at_ms": 5.5})" << true;
        // Null is treated as absent, so each key gets its default.
        QTest::newRow("nulls read as defaults") << R"({"blocks": null, "name": null, "started_at_ms": null})" << true;
    }

    void runFromJsonTypes()
    {
        QFETCH(QString, json);
        QFETCH(bool, readable);

        if (readable) {
            const ActiveDayPlan run = ActiveDayPlan::fromJson(parse(json));
            // Readable rows set none of these keys, so the defaults show: warning lead 5, unlock
            // window 300 seconds and state idle.
            QCOMPARE(run.warningLeadMinutes, 5);
            QCOMPARE(run.unlockWindowSeconds, 300);
            QCOMPARE(run.currentState, ActivePlanState::idle);
        } else {
            // fromJson reports unreadable input by throwing AppError.
            QVERIFY_THROWS_EXCEPTION(AppError, ActiveDayPlan::fromJson(parse(json)));
        }
        // The store's load swallows the same failure.
        store()->setString(Prefs::dayPlannerActiveRunJson.key(), json);
        QCOMPARE(TestAsync::run(DayPlannerStore::loadActiveRun()).has_value(), readable);
    }

    void runJsonRoundTripAndWireValues()
    {
        // Every field is set, the optional ones included, so the round trip covers each key.
        ActiveDayPlan run;
        run.runId = DayPlannerStore::newId();
        run.templateId = QStringLiteral("t1");
        run.scheduledDate = QStringLiteral("2026-03-04");
        run.timezoneOffsetMinutes = 60;
        run.name = QStringLiteral("Exam week");
        run.startMinutes = 420;
        run.endMinutes = 1200;
        run.studyMinutes = 120;
        run.breakMinutes = 30;
        run.displayFormat = PlanDisplayFormat::stacked;
        run.dndEnabled = true;
        run.currentBlockIndex = 1;
        run.currentState = ActivePlanState::breakTime;
        run.unlockUntilMs = 99;
        run.breakDismissed = true;
        run.blocks = DayPlannerStore::generateBlocks(DayPlanDraft{});
        run.blocks[0].label = QStringLiteral("Focus "); // a trailing space survives
        run.createdAtMs = 1;
        run.updatedAtMs = 2;
        run.startedAtMs = 3;
        run.completedAtMs = 4;
        run.stoppedAtMs = 5;

        const QJsonObject json = run.toJson();
        // breakTime is written as break, both for the run state and for the block type.
        QCOMPARE(json.value("current_state").toString(), QStringLiteral("break"));
        QCOMPARE(
            json.value("blocks").toArray().at(1).toObject().value("block_type").toString(), QStringLiteral("break"));
        // fromJson must undo toJson exactly, and saving then loading through the store must give
        // the same run.
        QCOMPARE(ActiveDayPlan::fromJson(json), run);
        TestAsync::run(DayPlannerStore::saveActiveRun(run));
        QCOMPARE(TestAsync::run(DayPlannerStore::loadActiveRun()), std::optional<ActiveDayPlan>(run));

        // Keys written only when set.
        const QJsonObject minimal = ActiveDayPlan{}.toJson();
        for (const char* key :
            {"template_id", "name", "unlock_until_ms", "started_at_ms", "completed_at_ms", "stopped_at_ms"})
            QVERIFY2(!minimal.contains(QLatin1String(key)), key);
        // A default run writes 17 keys; the six optional keys above are left out while unset.
        QCOMPARE(minimal.size(), 17);

        // Wire matching is exact: unknown text falls back to idle for states and to study for
        // block types.
        QCOMPARE(ActivePlanState::fromWire("break"), ActivePlanState::breakTime);
        QCOMPARE(ActivePlanState::fromWire("breakTime"), ActivePlanState::idle);
        QCOMPARE(ActivePlanState::fromWire("paused"), ActivePlanState::idle);
        QCOMPARE(PlanBlockType::fromWire("Break"), PlanBlockType::study);
        QCOMPARE(PlanDisplayFormat::fromWire("hhmmss"), PlanDisplayFormat::hhmmss);
        // A label of only spaces reads as no label and is then left out of the JSON.
        const DayPlanBlock blank = DayPlanBlock::fromJson(parse(R"({"block_type": "Break", "label": "   "})"));
        QCOMPARE(blank.blockType, PlanBlockType::study);
        QVERIFY(!blank.label);
        QVERIFY(!blank.toJson().contains("label"));

        // Clearing removes the saved run, so a later load finds none.
        TestAsync::run(DayPlannerStore::clearActiveRun());
        QVERIFY(!TestAsync::run(DayPlannerStore::loadActiveRun()));
    }

    void copyWithKeepsUnnamedFields()
    {
        ActiveDayPlan run;
        run.runId = QStringLiteral("r");
        run.startedAtMs = 10;
        run.stoppedAtMs = 50;
        run.blocks = DayPlannerStore::generateBlocks(DayPlanDraft{});

        // std::nullopt for the start time keeps the existing startedAtMs. completedAtMs and
        // stoppedAtMs are not passed, so they keep their earlier values.
        const ActiveDayPlan kept = run.copyWith(3, ActivePlanState::study, std::nullopt, 99);
        QCOMPARE(kept.currentBlockIndex, 3);
        QCOMPARE(kept.currentState, ActivePlanState::study);
        QCOMPARE(kept.updatedAtMs, 99);
        QCOMPARE(kept.startedAtMs, std::optional<qint64>(10));
        QVERIFY(!kept.completedAtMs);
        QCOMPARE(kept.stoppedAtMs, std::optional<qint64>(50));
        QCOMPARE(kept.blocks, run.blocks);

        // Explicit start and completion times replace the values that were kept.
        const ActiveDayPlan done = kept.copyWith(9, ActivePlanState::completed, 20, 100, 200);
        QCOMPARE(done.startedAtMs, std::optional<qint64>(20));
        QCOMPARE(done.completedAtMs, std::optional<qint64>(200));

        DayPlanDraft draft;
        draft.name = QStringLiteral("Kept");
        // Draft copyWith changes only the named fields and applies no ranges; the ranges apply
        // when a stored draft is read.
        const DayPlanDraft changed = draft.copyWith({.studyMinutes = 5000, .dndEnabled = true});
        QCOMPARE(changed.studyMinutes, 5000); // no ranges here
        QCOMPARE(changed.name, draft.name);
        QCOMPARE(changed.breakMinutes, 30);
        QVERIFY(changed.dndEnabled);
    }

    void loadCustomBlocks_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QList<qint64>>("starts");

        // Blocks whose end is not after their start are dropped.
        QTest::newRow("start equal to end dropped")
            << R"([{"starts_at_ms": 10, "ends_at_ms": 10}, {"starts_at_ms": 10, "ends_at_ms": 20}])"
            << QList<qint64>{10};
        // Dropping a block keeps the other blocks in their stored order, with no sorting by start
        // time.
        QTest::newRow("reversed dropped, order kept")
            << R"([{"starts_at_ms": 30, "ends_at_ms": 40}, {"starts_at_ms": 20, "ends_at_ms": 10}, {"starts_at_ms": 1, "ends_at_ms": 2}])"
            << QList<qint64>{30, 1};
        QTest::newRow("non-objects skipped") << R"([5, {"starts_at_ms": 1, "ends_at_ms": 2}])" << QList<qint64>{1};
        // A type error in any block discards the whole list, whereas a bad template is skipped on
        // its own.
        QTest::newRow("one unreadable block empties the list")
            << R"([{"starts_at_ms": 1, "ends_at_ms": 2}, {"ends_at_ms": "x"}])" << QList<qint64>{};
        QTest::newRow("not a list") << "{}" << QList<qint64>{};
        QTest::newRow("not json") << "[{" << QList<qint64>{};
    }

    void loadCustomBlocks()
    {
        QFETCH(QString, stored);
        QFETCH(QList<qint64>, starts);

        store()->setString(Prefs::dayPlannerCustomBlocksJson.key(), stored);
        QList<qint64> got;
        for (const DayPlanBlock& b : TestAsync::run(DayPlannerStore::loadCustomBlocks())) got << b.startsAtMs;
        QCOMPARE(got, starts);

        const QList<DayPlanBlock> blocks = DayPlannerStore::generateBlocks(DayPlanDraft{});
        // Saving and then loading returns equal blocks. Clearing removes the key itself instead of
        // writing an empty list.
        TestAsync::run(DayPlannerStore::saveCustomBlocks(blocks));
        QCOMPARE(TestAsync::run(DayPlannerStore::loadCustomBlocks()), blocks);
        TestAsync::run(DayPlannerStore::clearCustomBlocks());
        QVERIFY(!store()->contains(Prefs::dayPlannerCustomBlocksJson.key()));
    }

    void templatesUpsertAndRemove()
    {
        TestAsync::run(DayPlannerStore::saveLocalTemplates({templ("a", "A"), templ("b", "B"), templ("c", "C")}));
        // Upserting an existing id replaces that template and moves it to the front, so b comes
        // before a and c.
        TestAsync::run(DayPlannerStore::upsertLocalTemplate(templ("b", "B2", 90)));
        QList<DayPlanTemplate> list = TestAsync::run(DayPlannerStore::loadLocalTemplates());
        QCOMPARE(ids(list), (QStringList{"b", "a", "c"}));
        QCOMPARE(list.first(), templ("b", "B2", 90));

        TestAsync::run(DayPlannerStore::removeLocalTemplate("a"));
        QCOMPARE(ids(TestAsync::run(DayPlannerStore::loadLocalTemplates())), (QStringList{"b", "c"}));
    }

    // One bad element must neither hide the others nor be erased by the next write.
    void templatesKeepUnreadableElement()
    {
        // The text value for start_minutes makes this element unreadable, although it still has an
        // id.
        const QString bad = R"({"template_id": "bad", "start_minutes": "oops"})";
        // The stored array mixes readable templates, the unreadable one and a bare number; loading
        // shows only a and c.
        store()->setString(Prefs::dayPlannerTemplatesLocalJson.key(),
            QStringLiteral("[%1, %2, 7, %3]")
                .arg(JsonRead::compact(templ("a", "A").toJson()), bad, JsonRead::compact(templ("c", "C").toJson())));
        QCOMPARE(ids(TestAsync::run(DayPlannerStore::loadLocalTemplates())), (QStringList{"a", "c"}));

        // This checks the raw stored array, because loadLocalTemplates never returns the
        // unreadable element.
        const auto storedHasBad = [&] {
            const QJsonArray array
                = *JsonRead::parseArray(*store()->getString(Prefs::dayPlannerTemplatesLocalJson.key()));
            return array.contains(parse(bad));
        };
        // Upsert adds d at the front and keeps the stored unreadable element beside the readable
        // ones.
        TestAsync::run(DayPlannerStore::upsertLocalTemplate(templ("d", "D")));
        QVERIFY(storedHasBad());
        // Saving the loaded list, which lacks the unreadable element, still leaves that element in
        // storage.
        TestAsync::run(DayPlannerStore::saveLocalTemplates(TestAsync::run(DayPlannerStore::loadLocalTemplates())));
        QVERIFY(storedHasBad());
        QCOMPARE(ids(TestAsync::run(DayPlannerStore::loadLocalTemplates())), (QStringList{"d", "a", "c"}));

        // Removing it by id is the one way it goes.
        TestAsync::run(DayPlannerStore::removeLocalTemplate("bad"));
        QVERIFY(!storedHasBad());
        QCOMPARE(ids(TestAsync::run(DayPlannerStore::loadLocalTemplates())), (QStringList{"d", "a", "c"}));
    }

    void templatesReplaceUnreadableTextKeepingABackup_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QStringList>("after");
        // Truncated JSON and a JSON object are both unreadable as a template list.
        const QString notJson = R"([{"template_id": "a", )";
        const QString object = R"({"template_id": "a"})";
        for (const auto& [name, text] : {std::pair{"not json", notJson}, std::pair{"object instead of list", object}}) {
            // Save and upsert leave only the new template n; removing a from unreadable text
            // leaves an empty list.
            QTest::addRow("%s, save", name) << text << "save" << QStringList{"n"};
            QTest::addRow("%s, upsert", name) << text << "upsert" << QStringList{"n"};
            QTest::addRow("%s, remove", name) << text << "remove" << QStringList{};
        }
    }

    void templatesReplaceUnreadableTextKeepingABackup()
    {
        QFETCH(QString, stored);
        QFETCH(QString, operation);
        QFETCH(QStringList, after);
        // Key of the first backup; later, different backups use the same key with the suffixes _2
        // and _3.
        const QString backupKey = QStringLiteral("day_planner_templates_local_json_unreadable");
        const auto runOperation = [&operation] {
            if (operation == "save") TestAsync::run(DayPlannerStore::saveLocalTemplates({templ("n", "New")}));
            if (operation == "upsert") TestAsync::run(DayPlannerStore::upsertLocalTemplate(templ("n", "New")));
            if (operation == "remove") TestAsync::run(DayPlannerStore::removeLocalTemplate("a"));
        };

        store()->setString(Prefs::dayPlannerTemplatesLocalJson.key(), stored);
        QVERIFY(TestAsync::run(DayPlannerStore::loadLocalTemplates()).isEmpty());
        // Every write operation, remove included, first backs up the unreadable text and then
        // writes a valid array in its place.
        runOperation();
        QCOMPARE(store()->getString(backupKey), std::optional<QString>(stored));
        QCOMPARE(ids(TestAsync::run(DayPlannerStore::loadLocalTemplates())), after);
        // Whatever the operation, the stored value must now parse as an array.
        QVERIFY(JsonRead::parseArray(*store()->getString(Prefs::dayPlannerTemplatesLocalJson.key())));

        // A later unreadable text is replaced as well, but the first backup is never overwritten: a
        // different text is kept beside it, the same text again adds nothing.
        const QString secondKey = backupKey + QStringLiteral("_2");
        const QString thirdKey = backupKey + QStringLiteral("_3");
        store()->setString(Prefs::dayPlannerTemplatesLocalJson.key(), QStringLiteral("garbage"));
        runOperation();
        QCOMPARE(store()->getString(backupKey), std::optional<QString>(stored));
        QCOMPARE(store()->getString(secondKey), std::optional<QString>(QStringLiteral("garbage")));
        QCOMPARE(ids(TestAsync::run(DayPlannerStore::loadLocalTemplates())), after);
        // A text equal to an existing backup is replaced without a new backup, so the third slot
        // stays empty.
        for (const QString& again : {stored, QStringLiteral("garbage")}) {
            store()->setString(Prefs::dayPlannerTemplatesLocalJson.key(), again);
            runOperation();
            QVERIFY(!store()->getString(thirdKey));
        }
        store()->setString(Prefs::dayPlannerTemplatesLocalJson.key(), QStringLiteral("{\"third\""));
        runOperation();
        QCOMPARE(store()->getString(backupKey), std::optional<QString>(stored));
        QCOMPARE(store()->getString(secondKey), std::optional<QString>(QStringLiteral("garbage")));
        QCOMPARE(store()->getString(thirdKey), std::optional<QString>(QStringLiteral("{\"third\"")));
        QCOMPARE(ids(TestAsync::run(DayPlannerStore::loadLocalTemplates())), after);
        store()->remove(secondKey);
        store()->remove(thirdKey);

        // Readable text never touches the backup.
        store()->remove(backupKey);
        // The stored value is now the array written by the last operation, so this run must not
        // create a backup.
        runOperation();
        QVERIFY(!store()->getString(backupKey));
    }

    void formatMinutesOfDay_data()
    {
        QTest::addColumn<int>("minutes");
        QTest::addColumn<QString>("text");
        // Twelve-hour format with no leading zero on the hour; minute 0 shows as 12:00 AM and
        // minute 720 as 12:00 PM.
        QTest::newRow("midnight") << 0 << "12:00 AM";
        QTest::newRow("morning") << 420 << "7:00 AM";
        QTest::newRow("one") << 60 << "1:00 AM";
        QTest::newRow("noon") << 720 << "12:00 PM";
        QTest::newRow("half past noon") << 750 << "12:30 PM";
        QTest::newRow("last minute") << 1439 << "11:59 PM";
        // Minutes outside 0 to 1439 are clamped into that range before formatting.
        QTest::newRow("negative clamps") << -5 << "12:00 AM";
        QTest::newRow("past the day clamps") << 2000 << "11:59 PM";
    }

    void formatMinutesOfDay()
    {
        QFETCH(int, minutes);
        QFETCH(QString, text);
        QCOMPARE(DayPlannerStore::formatMinutesOfDay(minutes), text);
    }

    void idsAndDateKey()
    {
        // Lowercase version-4 UUID shape: the version digit is 4 and the variant digit is 8, 9, a
        // or b.
        static const QRegularExpression shape(
            QStringLiteral("^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"));
        QSet<QString> seen;
        // All 500 ids must be well formed and distinct from one another.
        for (int i = 0; i < 500; ++i) {
            const QString id = DayPlannerStore::newId();
            QVERIFY2(shape.match(id).hasMatch(), qPrintable(id));
            seen.insert(id);
        }
        QCOMPARE(seen.size(), 500);

        // todayDateKey gives the clock's local date as yyyy-MM-dd, so the first and last seconds
        // of a day give the same key.
        m_clock->setNow(QDateTime(QDate(2025, 3, 7), QTime(0, 0, 30), Qt::LocalTime));
        QCOMPARE(DayPlannerStore::todayDateKey(), QStringLiteral("2025-03-07"));
        m_clock->setNow(QDateTime(QDate(2025, 3, 7), QTime(23, 59, 59), Qt::LocalTime));
        QCOMPARE(DayPlannerStore::todayDateKey(), QStringLiteral("2025-03-07"));
    }

    void draftAndTemplateRoundTrip()
    {
        // An overnight window, 1080 to 60, and a non-default format check that saving and loading
        // keep the values as they are, without swapping start and end.
        DayPlanDraft draft = DayPlanDraft{}.copyWith({.name = QStringLiteral("Evening"),
            .startMinutes = 1080,
            .endMinutes = 60,
            .displayFormat = PlanDisplayFormat::hhmmss});
        TestAsync::run(DayPlannerStore::saveDraft(draft));
        QCOMPARE(TestAsync::run(DayPlannerStore::loadDraft()), draft);

        DayPlanTemplate t = templ("t", "T");
        t.draft = draft;
        // A template round-trips through JSON, its draft included.
        QCOMPARE(DayPlanTemplate::fromJson(t.toJson()), t);
        // The id is read as text whatever its type.
        QCOMPARE(DayPlanTemplate::fromJson(parse(R"({"template_id": 12})")).templateId, QStringLiteral("12"));
    }
};

// Creates a QCoreApplication without a GUI, since these tests use no widgets.
QTEST_GUILESS_MAIN(DayPlannerStoreTest)
#include "tst_day_planner_store.moc"
