#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace ostrel {

// Records of the day planner. They are the stored form, the bodies of the backend's planner
// endpoints and the input of the device-side planner timer, so their JSON keys are fixed.
// `fromJson` of a block, draft, template or run throws AppError on a value of the wrong JSON type;
// the store's loads catch that and fall back.

// The enums below are small value classes so that `ActivePlanState::study` and
// `ActivePlanState::fromWire(text)` both read naturally; they convert to their plain enum for switches.
class ActivePlanState {
public:
    enum Value : quint8 { idle, waiting, study, breakTime, completed, stopped };
    constexpr ActivePlanState(Value value = idle) : m_value(value) {}
    constexpr operator Value() const { return m_value; }
    constexpr int index() const { return m_value; }
    QString wire() const;
    // Any unknown text reads as idle.
    static ActivePlanState fromWire(const QString& text);

private:
    Value m_value;
};

class PlanDisplayFormat {
public:
    enum Value : quint8 { hhmmss, adaptive, stacked };
    constexpr PlanDisplayFormat(Value value = adaptive) : m_value(value) {}
    constexpr operator Value() const { return m_value; }
    constexpr int index() const { return m_value; }
    QString wire() const;
    // Any unknown text reads as adaptive.
    static PlanDisplayFormat fromWire(const QString& text);

private:
    Value m_value;
};

class PlanBlockType {
public:
    enum Value : quint8 { study, breakTime };
    constexpr PlanBlockType(Value value = study) : m_value(value) {}
    constexpr operator Value() const { return m_value; }
    constexpr int index() const { return m_value; }
    QString wire() const;
    // Exactly "break" is a break; every other text is study.
    static PlanBlockType fromWire(const QString& text);

private:
    Value m_value;
};

struct DayPlanBlock {
    int blockIndex = 0;
    PlanBlockType blockType = PlanBlockType::study;
    qint64 startsAtMs = 0; // inclusive
    qint64 endsAtMs = 0; // exclusive
    int warningLeadMinutes = 5;
    std::optional<QString> label; // never blank when set

    QJsonObject toJson() const;
    static DayPlanBlock fromJson(const QJsonObject& json);

    bool operator==(const DayPlanBlock&) const = default;
};

struct DayPlanDraft {
    std::optional<QString> name;
    int startMinutes = 420;
    int endMinutes = 1200;
    int studyMinutes = 120;
    int breakMinutes = 30;
    int warningLeadMinutes = 5;
    PlanDisplayFormat displayFormat = PlanDisplayFormat::adaptive;
    bool dndEnabled = false;

    // Fields to replace in copyWith; an unset field keeps the current value.
    struct Changes {
        std::optional<QString> name = std::nullopt;
        std::optional<int> startMinutes = std::nullopt;
        std::optional<int> endMinutes = std::nullopt;
        std::optional<int> studyMinutes = std::nullopt;
        std::optional<int> breakMinutes = std::nullopt;
        std::optional<int> warningLeadMinutes = std::nullopt;
        std::optional<PlanDisplayFormat> displayFormat = std::nullopt;
        std::optional<bool> dndEnabled = std::nullopt;
    };
    // No ranges are applied here; a name can be replaced but not cleared.
    DayPlanDraft copyWith(const Changes& changes) const;

    QJsonObject toJson() const;
    // Clamps every number into its range; a wrong JSON type for a number or the name throws.
    static DayPlanDraft fromJson(const QJsonObject& json);

    bool operator==(const DayPlanDraft&) const = default;
};

struct DayPlanTemplate {
    QString templateId;
    qint64 createdAtMs = 0;
    qint64 updatedAtMs = 0;
    DayPlanDraft draft;

    QJsonObject toJson() const;
    static DayPlanTemplate fromJson(const QJsonObject& json);

    bool operator==(const DayPlanTemplate&) const = default;
};

struct ActiveDayPlan {
    QString runId;
    std::optional<QString> templateId;
    QString scheduledDate;
    int timezoneOffsetMinutes = 0;
    std::optional<QString> name;
    int startMinutes = 0;
    int endMinutes = 0;
    int studyMinutes = 0;
    int breakMinutes = 0;
    int warningLeadMinutes = 5;
    PlanDisplayFormat displayFormat = PlanDisplayFormat::adaptive;
    bool dndEnabled = false;
    int unlockWindowSeconds = 300;
    int currentBlockIndex = 0;
    ActivePlanState currentState = ActivePlanState::idle;
    std::optional<qint64> unlockUntilMs;
    bool breakDismissed = false;
    QList<DayPlanBlock> blocks;
    qint64 createdAtMs = 0;
    qint64 updatedAtMs = 0;
    std::optional<qint64> startedAtMs;
    std::optional<qint64> completedAtMs;
    std::optional<qint64> stoppedAtMs;

    QJsonObject toJson() const;
    // Applies no ranges; a wrong JSON type for a number, the block list or an optional text throws.
    static ActiveDayPlan fromJson(const QJsonObject& json);

    // A copy with a new position and update time; an absent start or completion time keeps the
    // current one. Every other field, the stop time included, is copied unchanged.
    ActiveDayPlan copyWith(int currentBlockIndex, ActivePlanState currentState, std::optional<qint64> startedAtMs,
        qint64 updatedAtMs, std::optional<qint64> completedAtMs = std::nullopt) const;

    bool operator==(const ActiveDayPlan&) const = default;
};

} // namespace ostrel
