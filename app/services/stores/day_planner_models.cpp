/*
 * Converts the day planner's records and their enum values to and from JSON. The readers are
 * strict about types but lenient about absence: a missing or null value takes a default, while a
 * value of the wrong JSON type throws AppError through wrongType, and that makes the whole record
 * unreadable to its caller. Enum text never throws; unknown or non-string text becomes the enum's
 * default. Only the draft reader clamps numbers into ranges; the run reader keeps them as stored.
 * Templates share the draft's key writer, so a template is one flat object holding its draft's
 * keys.
 */
#include "services/stores/day_planner_models.h"

#include "core/app_log.h"
#include "core/json_read.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>
#include <algorithm>
#include <cmath>
#include <limits>

namespace ostrel {

namespace {

// Marked noreturn so the readers below need no value after calling it; the message names only the
// key.
[[noreturn]] void wrongType(const QString& key)
{
    throw AppError(QStringLiteral("Day planner value \"%1\" has the wrong type").arg(key));
}

// A number truncated towards zero, kept inside the target integer type.
template <typename Int>
Int truncated(double value)
{
    // Truncates towards zero, then saturates at the type's limits before casting, because casting
    // an out-of-range double is undefined: 3.9 gives 3, -3.9 gives -3, and 1e12 read as int gives
    // 2147483647.
    const double t = std::trunc(value);
    if (t <= static_cast<double>(std::numeric_limits<Int>::min())) return std::numeric_limits<Int>::min();
    if (t >= static_cast<double>(std::numeric_limits<Int>::max())) return std::numeric_limits<Int>::max();
    return static_cast<Int>(t);
}

// Missing or null reads as absent; any JSON number is accepted; anything else makes the record unreadable.
std::optional<double> strictNumber(const QJsonObject& json, const QString& key)
{
    const QJsonValue v = json.value(key);
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    // Only a JSON number passes; a numeric string such as "5" or a boolean throws instead of being
    // coerced.
    if (!v.isDouble()) wrongType(key);
    return v.toDouble();
}

int strictInt(const QJsonObject& json, const QString& key, int fallback)
{
    const auto n = strictNumber(json, key);
    // Absence gives the caller's fallback untouched; a present number is truncated and saturated.
    return n ? truncated<int>(*n) : fallback;
}

qint64 strictInt64(const QJsonObject& json, const QString& key, qint64 fallback)
{
    const auto n = strictNumber(json, key);
    return n ? truncated<qint64>(*n) : fallback;
}

std::optional<qint64> strictOptionalInt64(const QJsonObject& json, const QString& key)
{
    const auto n = strictNumber(json, key);
    // There is no fallback here, so an absent timestamp stays absent instead of becoming 0.
    if (!n) return std::nullopt;
    return truncated<qint64>(*n);
}

// The default is clamped too: a missing break under a short study still has to fit that study.
int clampedInt(const QJsonObject& json, const QString& key, int fallback, int low, int high)
{
    const auto n = strictNumber(json, key);
    // The value is clamped as a double, so a huge number cannot overflow before the cast. Example:
    // break_minutes missing with study_minutes 20 gives the fallback 30 clamped to 20, and a
    // stored study_minutes of 0.5 truncates to 0, then clamps up to 1.
    const double value = n ? std::trunc(*n) : static_cast<double>(fallback);
    return static_cast<int>(std::clamp(value, static_cast<double>(low), static_cast<double>(high)));
}

// Missing, null or blank reads as absent; text that is not blank stays exactly as written.
std::optional<QString> optionalText(const QJsonObject& json, const QString& key)
{
    const QJsonValue v = json.value(key);
    if (v.isUndefined() || v.isNull()) return std::nullopt;
    if (!v.isString()) wrongType(key);
    const QString text = v.toString();
    // Blankness is judged on trimmed text only: "  " reads as absent, while " Math " is returned
    // with its spaces.
    if (text.trimmed().isEmpty()) return std::nullopt;
    return text;
}

// Lenient where the numeric readers are strict: a missing, null or non-string value reads as empty
// text, which each fromWire turns into its default instead of throwing.
QString wireText(const QJsonObject& json, const QString& key)
{
    const QJsonValue v = json.value(key);
    return v.isString() ? v.toString() : QString();
}

// Only a JSON true counts; the string "true", the number 1 and absence all read as false.
bool isTrue(const QJsonObject& json, const QString& key)
{
    const QJsonValue v = json.value(key);
    return v.isBool() && v.toBool();
}

// Used by both the draft writer and the template writer, so both carry the same flat keys; the
// name key is left out when there is no name, and the reader takes a missing name as absent.
void writeDraftKeys(const DayPlanDraft& d, QJsonObject& out)
{
    if (d.name) out.insert(QStringLiteral("name"), *d.name);
    out.insert(QStringLiteral("start_minutes"), d.startMinutes);
    out.insert(QStringLiteral("end_minutes"), d.endMinutes);
    out.insert(QStringLiteral("study_minutes"), d.studyMinutes);
    out.insert(QStringLiteral("break_minutes"), d.breakMinutes);
    out.insert(QStringLiteral("warning_lead_minutes"), d.warningLeadMinutes);
    out.insert(QStringLiteral("display_format"), d.displayFormat.wire());
    out.insert(QStringLiteral("dnd_enabled"), d.dndEnabled);
}

} // namespace

QString ActivePlanState::wire() const
{
    // The breakTime value is spelled "break" on the wire. The return after the switch is reached
    // only for a value outside the enum.
    switch (m_value) {
    case idle:
        return QStringLiteral("idle");
    case waiting:
        return QStringLiteral("waiting");
    case study:
        return QStringLiteral("study");
    case breakTime:
        return QStringLiteral("break");
    case completed:
        return QStringLiteral("completed");
    case stopped:
        return QStringLiteral("stopped");
    }
    return QStringLiteral("idle");
}

ActivePlanState ActivePlanState::fromWire(const QString& text)
{
    // Matching against wire() of each value keeps reading and writing in step; the empty text that
    // wireText gives for a missing key also reads as idle.
    for (Value v : {idle, waiting, study, breakTime, completed, stopped})
        if (ActivePlanState(v).wire() == text) return v;
    return idle;
}

QString PlanDisplayFormat::wire() const
{
    switch (m_value) {
    case hhmmss:
        return QStringLiteral("hhmmss");
    case adaptive:
        return QStringLiteral("adaptive");
    case stacked:
        return QStringLiteral("stacked");
    }
    return QStringLiteral("adaptive");
}

PlanDisplayFormat PlanDisplayFormat::fromWire(const QString& text)
{
    // Same matching as ActivePlanState::fromWire, so a missing or non-string display_format reads
    // as adaptive.
    for (Value v : {hhmmss, adaptive, stacked})
        if (PlanDisplayFormat(v).wire() == text) return v;
    return adaptive;
}

QString PlanBlockType::wire() const
{
    // Any value other than breakTime is written as "study".
    return m_value == breakTime ? QStringLiteral("break") : QStringLiteral("study");
}

PlanBlockType PlanBlockType::fromWire(const QString& text)
{
    return text == QLatin1String("break") ? breakTime : study;
}

QJsonObject DayPlanBlock::toJson() const
{
    QJsonObject out;
    out.insert(QStringLiteral("block_index"), blockIndex);
    out.insert(QStringLiteral("block_type"), blockType.wire());
    out.insert(QStringLiteral("starts_at_ms"), startsAtMs);
    out.insert(QStringLiteral("ends_at_ms"), endsAtMs);
    out.insert(QStringLiteral("warning_lead_minutes"), warningLeadMinutes);
    // A blank label is left out, since optionalText would read it back as absent anyway.
    if (label && !label->trimmed().isEmpty()) out.insert(QStringLiteral("label"), *label);
    return out;
}

DayPlanBlock DayPlanBlock::fromJson(const QJsonObject& json)
{
    DayPlanBlock b;
    // Only types are checked, never ranges; a missing block_type reads as study and a missing
    // warning lead as 5.
    b.blockIndex = strictInt(json, QStringLiteral("block_index"), 0);
    b.blockType = PlanBlockType::fromWire(wireText(json, QStringLiteral("block_type")));
    b.startsAtMs = strictInt64(json, QStringLiteral("starts_at_ms"), 0);
    b.endsAtMs = strictInt64(json, QStringLiteral("ends_at_ms"), 0);
    b.warningLeadMinutes = strictInt(json, QStringLiteral("warning_lead_minutes"), 5);
    b.label = optionalText(json, QStringLiteral("label"));
    return b;
}

DayPlanDraft DayPlanDraft::copyWith(const Changes& c) const
{
    DayPlanDraft d = *this;
    if (c.name) d.name = c.name;
    if (c.startMinutes) d.startMinutes = *c.startMinutes;
    if (c.endMinutes) d.endMinutes = *c.endMinutes;
    if (c.studyMinutes) d.studyMinutes = *c.studyMinutes;
    if (c.breakMinutes) d.breakMinutes = *c.breakMinutes;
    if (c.warningLeadMinutes) d.warningLeadMinutes = *c.warningLeadMinutes;
    if (c.displayFormat) d.displayFormat = *c.displayFormat;
    if (c.dndEnabled) d.dndEnabled = *c.dndEnabled;
    return d;
}

QJsonObject DayPlanDraft::toJson() const
{
    QJsonObject out;
    writeDraftKeys(*this, out);
    return out;
}

DayPlanDraft DayPlanDraft::fromJson(const QJsonObject& json)
{
    DayPlanDraft d;
    d.name = optionalText(json, QStringLiteral("name"));
    // Minutes of the day stay within one day, 0 to 1439; the defaults 420 and 1200 are 7:00 AM and
    // 8:00 PM.
    d.startMinutes = clampedInt(json, QStringLiteral("start_minutes"), 420, 0, 1439);
    d.endMinutes = clampedInt(json, QStringLiteral("end_minutes"), 1200, 0, 1439);
    d.studyMinutes = clampedInt(json, QStringLiteral("study_minutes"), 120, 1, 720);
    // The break's upper bound depends on the study length read just above, so study must be read
    // first: study 20 limits the break to 20, and study 720 still limits it to 360.
    d.breakMinutes = clampedInt(json, QStringLiteral("break_minutes"), 30, 1, std::min(d.studyMinutes, 360));
    d.warningLeadMinutes = clampedInt(json, QStringLiteral("warning_lead_minutes"), 5, 1, 60);
    d.displayFormat = PlanDisplayFormat::fromWire(wireText(json, QStringLiteral("display_format")));
    d.dndEnabled = isTrue(json, QStringLiteral("dnd_enabled"));
    return d;
}

QJsonObject DayPlanTemplate::toJson() const
{
    QJsonObject out;
    out.insert(QStringLiteral("template_id"), templateId);
    out.insert(QStringLiteral("created_at_ms"), createdAtMs);
    out.insert(QStringLiteral("updated_at_ms"), updatedAtMs);
    writeDraftKeys(draft, out);
    return out;
}

DayPlanTemplate DayPlanTemplate::fromJson(const QJsonObject& json)
{
    DayPlanTemplate t;
    // The id is read with JsonRead::textForm, not with the strict text reader, so wrongType is
    // never raised for this key.
    t.templateId = JsonRead::textForm(json.value(QStringLiteral("template_id")));
    t.createdAtMs = strictInt64(json, QStringLiteral("created_at_ms"), 0);
    t.updatedAtMs = strictInt64(json, QStringLiteral("updated_at_ms"), 0);
    // The draft is read from the same flat object, so its clamps apply, and a draft value of the
    // wrong type makes the whole template throw.
    t.draft = DayPlanDraft::fromJson(json);
    return t;
}

QJsonObject ActiveDayPlan::toJson() const
{
    QJsonObject out;
    out.insert(QStringLiteral("run_id"), runId);
    // Each optional key is written only when it is set, and the reader turns a missing key back
    // into absent.
    if (templateId) out.insert(QStringLiteral("template_id"), *templateId);
    out.insert(QStringLiteral("scheduled_date"), scheduledDate);
    out.insert(QStringLiteral("timezone_offset_minutes"), timezoneOffsetMinutes);
    if (name) out.insert(QStringLiteral("name"), *name);
    out.insert(QStringLiteral("start_minutes"), startMinutes);
    out.insert(QStringLiteral("end_minutes"), endMinutes);
    out.insert(QStringLiteral("study_minutes"), studyMinutes);
    out.insert(QStringLiteral("break_minutes"), breakMinutes);
    out.insert(QStringLiteral("warning_lead_minutes"), warningLeadMinutes);
    out.insert(QStringLiteral("display_format"), displayFormat.wire());
    out.insert(QStringLiteral("dnd_enabled"), dndEnabled);
    out.insert(QStringLiteral("unlock_window_seconds"), unlockWindowSeconds);
    out.insert(QStringLiteral("current_block_index"), currentBlockIndex);
    out.insert(QStringLiteral("current_state"), currentState.wire());
    if (unlockUntilMs) out.insert(QStringLiteral("unlock_until_ms"), *unlockUntilMs);
    out.insert(QStringLiteral("break_dismissed"), breakDismissed);
    QJsonArray list;
    for (const DayPlanBlock& b : blocks) list.append(b.toJson());
    out.insert(QStringLiteral("blocks"), list);
    out.insert(QStringLiteral("created_at_ms"), createdAtMs);
    out.insert(QStringLiteral("updated_at_ms"), updatedAtMs);
    if (startedAtMs) out.insert(QStringLiteral("started_at_ms"), *startedAtMs);
    if (completedAtMs) out.insert(QStringLiteral("completed_at_ms"), *completedAtMs);
    if (stoppedAtMs) out.insert(QStringLiteral("stopped_at_ms"), *stoppedAtMs);
    return out;
}

ActiveDayPlan ActiveDayPlan::fromJson(const QJsonObject& json)
{
    ActiveDayPlan r;
    r.runId = JsonRead::textForm(json.value(QStringLiteral("run_id")));
    r.templateId = optionalText(json, QStringLiteral("template_id"));
    r.scheduledDate = JsonRead::textForm(json.value(QStringLiteral("scheduled_date")));
    r.timezoneOffsetMinutes = strictInt(json, QStringLiteral("timezone_offset_minutes"), 0);
    r.name = optionalText(json, QStringLiteral("name"));
    // The run's numbers are kept as stored, with no clamping, and a missing one reads as 0 instead
    // of the draft's defaults.
    r.startMinutes = strictInt(json, QStringLiteral("start_minutes"), 0);
    r.endMinutes = strictInt(json, QStringLiteral("end_minutes"), 0);
    r.studyMinutes = strictInt(json, QStringLiteral("study_minutes"), 0);
    r.breakMinutes = strictInt(json, QStringLiteral("break_minutes"), 0);
    r.warningLeadMinutes = strictInt(json, QStringLiteral("warning_lead_minutes"), 5);
    r.displayFormat = PlanDisplayFormat::fromWire(wireText(json, QStringLiteral("display_format")));
    r.dndEnabled = isTrue(json, QStringLiteral("dnd_enabled"));
    // A missing unlock window defaults to 300 seconds.
    r.unlockWindowSeconds = strictInt(json, QStringLiteral("unlock_window_seconds"), 300);
    r.currentBlockIndex = strictInt(json, QStringLiteral("current_block_index"), 0);
    r.currentState = ActivePlanState::fromWire(wireText(json, QStringLiteral("current_state")));
    r.unlockUntilMs = strictOptionalInt64(json, QStringLiteral("unlock_until_ms"));
    r.breakDismissed = isTrue(json, QStringLiteral("break_dismissed"));
    const QJsonValue blocks = json.value(QStringLiteral("blocks"));
    // Non-object elements are skipped silently. A block with a value of the wrong type throws out
    // of the whole run, and so does a blocks key that is neither an array nor null.
    if (blocks.isArray()) {
        for (const QJsonValue& v : blocks.toArray())
            if (v.isObject()) r.blocks.append(DayPlanBlock::fromJson(v.toObject()));
    } else if (!blocks.isUndefined() && !blocks.isNull()) {
        wrongType(QStringLiteral("blocks"));
    }
    r.createdAtMs = strictInt64(json, QStringLiteral("created_at_ms"), 0);
    r.updatedAtMs = strictInt64(json, QStringLiteral("updated_at_ms"), 0);
    r.startedAtMs = strictOptionalInt64(json, QStringLiteral("started_at_ms"));
    r.completedAtMs = strictOptionalInt64(json, QStringLiteral("completed_at_ms"));
    r.stoppedAtMs = strictOptionalInt64(json, QStringLiteral("stopped_at_ms"));
    return r;
}

ActiveDayPlan ActiveDayPlan::copyWith(int newBlockIndex, ActivePlanState newState, std::optional<qint64> newStartedAtMs,
    qint64 newUpdatedAtMs, std::optional<qint64> newCompletedAtMs) const
{
    ActiveDayPlan r = *this;
    r.currentBlockIndex = newBlockIndex;
    r.currentState = newState;
    r.updatedAtMs = newUpdatedAtMs;
    // An absent start or completion keeps the current value, so this copy can set those times but
    // never clear them.
    if (newStartedAtMs) r.startedAtMs = newStartedAtMs;
    if (newCompletedAtMs) r.completedAtMs = newCompletedAtMs;
    return r;
}

} // namespace ostrel
