#pragma once

// Failure output for the project's record types: a failed QCOMPARE prints both values, not "<unknown>".

#include "services/stores/day_planner_models.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QtTest>
#include <optional>

inline char* toString(const QJsonObject& object)
{
    return QTest::toString(QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)));
}

inline char* toString(const QJsonArray& array)
{
    return QTest::toString(QString::fromUtf8(QJsonDocument(array).toJson(QJsonDocument::Compact)));
}

// Found through the template argument's namespace (global for QString and the Qt integer types).
template <typename T>
char* toString(const std::optional<T>& value)
{
    if (!value) return qstrdup("nullopt");
    using QTest::toString;
    return toString(*value);
}

namespace ostrel {
inline char* toString(const DayPlanBlock& block)
{
    return ::toString(block.toJson());
}
inline char* toString(const DayPlanDraft& draft)
{
    return ::toString(draft.toJson());
}
inline char* toString(const DayPlanTemplate& t)
{
    return ::toString(t.toJson());
}
inline char* toString(const ActiveDayPlan& plan)
{
    return ::toString(plan.toJson());
}
} // namespace ostrel
