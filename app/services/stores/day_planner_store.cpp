/*
 * Keeps the day planner's draft, hand-edited blocks, local templates and running plan as JSON text
 * in the preference store, and computes blocks, run state, ids and time labels. Every load or save
 * first awaits AppPreferences::instance(); loads catch everything, log it and return a default,
 * while saves let failures through. Template writes follow a read-split-rewrite path:
 * templatesForRewrite splits the stored list into readable templates and unreadable objects and
 * backs up text that is not a list, then writeTemplates writes both kinds back so that unreadable
 * objects survive. generateBlocks and deriveState touch nothing but the clock.
 */
#include "services/stores/day_planner_store.h"

#include "core/app_log.h"
#include "core/app_preferences.h"
#include "core/clock.h"
#include "core/json_read.h"
#include "core/preference_store.h"

#include <QDateTime>
#include <QJsonArray>
#include <QRandomGenerator>
#include <QSet>
#include <algorithm>

namespace ostrel {

namespace {

constexpr qint64 kMinuteMs = 60'000;

// The stored template list split into what reads as templates and what does not. Objects that do not
// read are kept aside so that a rewrite can carry them along instead of erasing them.
struct StoredTemplates {
    // Readable templates in stored order. Elements that are not objects land in neither list, so a
    // rewrite drops them.
    QList<DayPlanTemplate> readable;
    QList<QJsonObject> unreadable;
    bool textUnreadable = false; // text present but not a JSON array
};

StoredTemplates splitTemplates(const std::optional<QString>& text)
{
    StoredTemplates out;
    // Missing or blank text is an empty list, not unreadable text, so it triggers no backup.
    if (!text || text->trimmed().isEmpty()) return out;
    const auto array = JsonRead::parseArray(*text);
    if (!array) {
        out.textUnreadable = true;
        return out;
    }
    for (const QJsonValue& v : *array) {
        if (!v.isObject()) continue;
        // Only AppError is caught for each element, so a badly typed template is set aside on its
        // own; any other exception leaves the whole split.
        try {
            out.readable.append(DayPlanTemplate::fromJson(v.toObject()));
        } catch (const AppError&) {
            out.unreadable.append(v.toObject());
        }
    }
    return out;
}

QString storedTemplateId(const QJsonObject& object)
{
    const QJsonValue id = object.value(QStringLiteral("template_id"));
    // A string id is taken as written; any other type goes through its QVariant text, so a numeric
    // id still gives text to compare.
    return id.isString() ? id.toString() : id.toVariant().toString();
}

// Reads the list for a rewrite. A stored text that is not a readable list would otherwise block every
// save for good; it is set aside under a backup key of its own, and the rewrite then starts from an
// empty list. A backup is never overwritten: a later unreadable text that differs from every one kept
// so far goes to the next free backup key, so no such text is lost.
QCoro::Task<StoredTemplates> templatesForRewrite()
{
    PreferenceStore* store = co_await AppPreferences::instance();
    const std::optional<QString> text = store->get(Prefs::dayPlannerTemplatesLocalJson);
    StoredTemplates stored = splitTemplates(text);
    if (stored.textUnreadable) {
        // Walks the backup keys from 1 upward. A key already holding the same text ends the walk
        // without writing; otherwise the first empty key takes the text. Example: key 1 holds text
        // A and the stored text is B, so B goes to key 2.
        for (int n = 1;; ++n) {
            const QString key = Prefs::dayPlannerTemplatesUnreadableBackupKey(n);
            const std::optional<QString> kept = store->getString(key);
            if (kept == text) break;
            if (!kept) {
                store->setString(key, *text);
                break;
            }
        }
    }
    // When the text was unreadable both lists are empty, so the rewrite that follows replaces the
    // stored text with only the templates it is given.
    co_return stored;
}

QCoro::Task<> writeTemplates(const QList<DayPlanTemplate>& templates, const QList<QJsonObject>& unreadable)
{
    QJsonArray array;
    QSet<QString> ids;
    // Templates go first in the given order, then each unreadable object whose id no written
    // template uses. Writing a readable template with that id therefore replaces the unreadable
    // one.
    for (const DayPlanTemplate& t : templates) {
        array.append(t.toJson());
        ids.insert(t.templateId);
    }
    for (const QJsonObject& o : unreadable)
        if (!ids.contains(storedTemplateId(o))) array.append(o);
    PreferenceStore* store = co_await AppPreferences::instance();
    store->set(Prefs::dayPlannerTemplatesLocalJson, JsonRead::compact(array));
}

qint64 localWallTimeMs(const QDate& date, int minutesOfDay)
{
    // Clamping keeps the hour and minute valid: 420 gives 07:00 local time on that date, and 1500
    // is treated as 1439, which is 23:59.
    const int m = std::clamp(minutesOfDay, 0, 1439);
    const QDateTime at(date, QTime(m / 60, m % 60), Qt::LocalTime);
    // A wall time skipped by a daylight-saving change has no instant; count from midnight instead.
    if (!at.isValid()) return CalendarTime::startOfDayMs(date) + m * kMinuteMs;
    return at.toMSecsSinceEpoch();
}

QRandomGenerator& idGenerator()
{
    // Plain generator, seeded once per process; ids need uniqueness, not secrecy.
    static QRandomGenerator generator(QRandomGenerator::global()->generate());
    return generator;
}

} // namespace

QCoro::Task<DayPlanDraft> DayPlannerStore::loadDraft()
{
    try {
        PreferenceStore* store = co_await AppPreferences::instance();
        const auto text = store->get(Prefs::dayPlannerDraftJson);
        // No stored draft and text that is not a JSON object both give the default draft without
        // logging; only a throw is logged.
        if (!text) co_return DayPlanDraft{};
        const auto object = JsonRead::parseObject(*text);
        if (!object) co_return DayPlanDraft{};
        co_return DayPlanDraft::fromJson(*object);
    } catch (...) {
        AppLog::debug(QStringLiteral("Planner draft unreadable: ") + AppLog::errorText(std::current_exception()));
    }
    co_return DayPlanDraft{};
}

QCoro::Task<> DayPlannerStore::saveDraft(DayPlanDraft draft)
{
    PreferenceStore* store = co_await AppPreferences::instance();
    store->set(Prefs::dayPlannerDraftJson, JsonRead::compact(draft.toJson()));
}

QCoro::Task<QList<DayPlanBlock>> DayPlannerStore::loadCustomBlocks()
{
    QList<DayPlanBlock> blocks;
    try {
        PreferenceStore* store = co_await AppPreferences::instance();
        const auto text = store->get(Prefs::dayPlannerCustomBlocksJson);
        const auto array = text ? JsonRead::parseArray(*text) : std::nullopt;
        if (!array) co_return blocks;
        for (const QJsonValue& v : *array) {
            if (!v.isObject()) continue;
            const DayPlanBlock b = DayPlanBlock::fromJson(v.toObject());
            // Blocks with an empty or reversed time span are dropped one at a time.
            if (b.startsAtMs < b.endsAtMs) blocks.append(b);
        }
    } catch (...) {
        AppLog::debug(
            QStringLiteral("Custom planner blocks unreadable: ") + AppLog::errorText(std::current_exception()));
        // A throw from any block discards the blocks already read, so the caller gets an empty
        // list rather than part of one.
        blocks.clear();
    }
    co_return blocks;
}

QCoro::Task<> DayPlannerStore::saveCustomBlocks(QList<DayPlanBlock> blocks)
{
    QJsonArray array;
    for (const DayPlanBlock& b : blocks) array.append(b.toJson());
    PreferenceStore* store = co_await AppPreferences::instance();
    store->set(Prefs::dayPlannerCustomBlocksJson, JsonRead::compact(array));
}

QCoro::Task<> DayPlannerStore::clearCustomBlocks()
{
    PreferenceStore* store = co_await AppPreferences::instance();
    store->remove(Prefs::dayPlannerCustomBlocksJson);
}

QCoro::Task<QList<DayPlanTemplate>> DayPlannerStore::loadLocalTemplates()
{
    try {
        PreferenceStore* store = co_await AppPreferences::instance();
        // splitTemplates absorbs the AppError of each element; this catch covers failures of the
        // store or of parsing.
        co_return splitTemplates(store->get(Prefs::dayPlannerTemplatesLocalJson)).readable;
    } catch (...) {
        AppLog::debug(
            QStringLiteral("Local planner templates unreadable: ") + AppLog::errorText(std::current_exception()));
    }
    co_return QList<DayPlanTemplate>{};
}

QCoro::Task<> DayPlannerStore::saveLocalTemplates(QList<DayPlanTemplate> templates)
{
    // The given list replaces every readable stored template, while unreadable stored objects are
    // kept unless one of the given templates has their id.
    const StoredTemplates stored = co_await templatesForRewrite();
    co_await writeTemplates(templates, stored.unreadable);
}

QCoro::Task<> DayPlannerStore::upsertLocalTemplate(DayPlanTemplate templ)
{
    const StoredTemplates stored = co_await templatesForRewrite();
    // The new template goes first, and any stored readable template with the same id is left out,
    // so an upsert both replaces the template and moves it to the front.
    QList<DayPlanTemplate> list{templ};
    for (const DayPlanTemplate& t : stored.readable)
        if (t.templateId != templ.templateId) list.append(t);
    co_await writeTemplates(list, stored.unreadable);
}

QCoro::Task<> DayPlannerStore::removeLocalTemplate(QString templateId)
{
    const StoredTemplates stored = co_await templatesForRewrite();
    QList<DayPlanTemplate> list;
    for (const DayPlanTemplate& t : stored.readable)
        if (t.templateId != templateId) list.append(t);
    QList<QJsonObject> unreadable;
    // An unreadable object with the same id is removed as well, so the template goes even when it
    // could not be read.
    for (const QJsonObject& o : stored.unreadable)
        if (storedTemplateId(o) != templateId) unreadable.append(o);
    co_await writeTemplates(list, unreadable);
}

QCoro::Task<std::optional<ActiveDayPlan>> DayPlannerStore::loadActiveRun()
{
    try {
        PreferenceStore* store = co_await AppPreferences::instance();
        const auto text = store->get(Prefs::dayPlannerActiveRunJson);
        const auto object = text ? JsonRead::parseObject(*text) : std::nullopt;
        // A missing key, or text that is not an object, gives no run, just as a throw does.
        if (object) co_return ActiveDayPlan::fromJson(*object);
    } catch (...) {
        AppLog::debug(QStringLiteral("Active plan unreadable: ") + AppLog::errorText(std::current_exception()));
    }
    co_return std::nullopt;
}

QCoro::Task<> DayPlannerStore::saveActiveRun(ActiveDayPlan run)
{
    PreferenceStore* store = co_await AppPreferences::instance();
    store->set(Prefs::dayPlannerActiveRunJson, JsonRead::compact(run.toJson()));
}

QCoro::Task<> DayPlannerStore::clearActiveRun()
{
    PreferenceStore* store = co_await AppPreferences::instance();
    store->remove(Prefs::dayPlannerActiveRunJson);
}

QList<DayPlanBlock> DayPlannerStore::generateBlocks(const DayPlanDraft& draft)
{
    // The window is laid on the clock's current local date.
    const QDate today = CalendarTime::localDateTime(Clock::instance().nowMs()).date();
    const qint64 windowStart = localWallTimeMs(today, draft.startMinutes);
    qint64 windowEnd = localWallTimeMs(today, draft.endMinutes);
    // An end at or before the start moves to the next day, so equal times give a 24-hour window.
    if (windowEnd <= windowStart) windowEnd = localWallTimeMs(today.addDays(1), draft.endMinutes);

    // Lengths below one minute are raised to one, so the loop always advances even for an
    // unclamped draft.
    const qint64 studyMs = std::max(1, draft.studyMinutes) * kMinuteMs;
    const qint64 breakMs = std::max(1, draft.breakMinutes) * kMinuteMs;
    QList<DayPlanBlock> blocks;
    qint64 cursor = windowStart;
    int index = 0;
    // Example with the defaults (7:00 AM to 8:00 PM, 120 minutes of study, 30 of break): five
    // cycles fill 7:00 AM to 7:30 PM with blocks indexed 0 to 9, and the sixth study would end at
    // 9:30 PM, past the window, so the loop stops. Study blocks take even indices and breaks odd
    // ones, and both are labelled by cycle number.
    for (int cycle = 1;; ++cycle, index += 2) {
        const qint64 studyEnd = cursor + studyMs;
        if (studyEnd > windowEnd) break;
        blocks.append({index, PlanBlockType::study, cursor, studyEnd, draft.warningLeadMinutes,
            QStringLiteral("Study %1").arg(cycle)});
        const qint64 breakEnd = studyEnd + breakMs;
        // A break that would overrun the window is left out, so the plan can end on a study block.
        if (breakEnd > windowEnd) break;
        blocks.append({index + 1, PlanBlockType::breakTime, studyEnd, breakEnd, draft.warningLeadMinutes,
            QStringLiteral("Break %1").arg(cycle)});
        cursor = breakEnd;
    }
    return blocks;
}

std::pair<int, ActivePlanState> DayPlannerStore::deriveState(
    const QList<DayPlanBlock>& blocks, std::optional<qint64> now)
{
    // No blocks reads as already completed at index 0.
    if (blocks.isEmpty()) return {0, ActivePlanState::completed};
    const qint64 t = now.value_or(Clock::instance().nowMs());
    // The first block is taken as the earliest, so the blocks must be in time order.
    if (t < blocks.first().startsAtMs) return {0, ActivePlanState::waiting};
    for (const DayPlanBlock& b : blocks) {
        // Start inclusive, end exclusive: at a block's end, the next block matches instead if it
        // starts there.
        if (b.startsAtMs <= t && t < b.endsAtMs)
            return {b.blockIndex,
                b.blockType == PlanBlockType::breakTime ? ActivePlanState::breakTime : ActivePlanState::study};
    }
    // Any later time, and any time in a gap between blocks, reaches this line and reads as
    // completed at the last block's index.
    return {blocks.last().blockIndex, ActivePlanState::completed};
}

QString DayPlannerStore::newId()
{
    QRandomGenerator& rng = idGenerator();
    quint8 bytes[16];
    for (quint8& b : bytes) b = static_cast<quint8>(rng.bounded(256));
    // Of the sixteen random bytes, byte 6 gets 4 as its high nibble for the version, and byte 8
    // gets 10 as its top two bits for the variant, as version-4 UUIDs require.
    bytes[6] = static_cast<quint8>((bytes[6] & 0x0F) | 0x40);
    bytes[8] = static_cast<quint8>((bytes[8] & 0x3F) | 0x80);
    QString hex;
    hex.reserve(36);
    static const char digits[] = "0123456789abcdef";
    for (int i = 0; i < 16; ++i) {
        // Hyphens before bytes 4, 6, 8 and 10 give the 8-4-4-4-12 grouping, 36 characters in all.
        if (i == 4 || i == 6 || i == 8 || i == 10) hex += QLatin1Char('-');
        hex += QLatin1Char(digits[bytes[i] >> 4]);
        hex += QLatin1Char(digits[bytes[i] & 0x0F]);
    }
    return hex;
}

QString DayPlannerStore::formatMinutesOfDay(int minutesOfDay)
{
    const int value = std::clamp(minutesOfDay, 0, 1439);
    const int hour = value / 60;
    const int minute = value % 60;
    // Hours 0 and 12 show as 12: 0 gives 12:00 AM, 720 gives 12:00 PM and 780 gives 1:00 PM;
    // minutes are zero-padded to two digits.
    const int shown = hour % 12 == 0 ? 12 : hour % 12;
    return QStringLiteral("%1:%2 %3")
        .arg(shown)
        .arg(minute, 2, 10, QLatin1Char('0'))
        .arg(hour < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
}

QString DayPlannerStore::todayDateKey()
{
    return CalendarTime::dateKey(Clock::instance().nowMs());
}

} // namespace ostrel
