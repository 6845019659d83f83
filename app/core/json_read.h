#pragma once

#include <QJsonArray>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

namespace ostrel {

// Lenient readers for records that come from stores, the channel and the wire. A value of the wrong
// kind reads as the fallback instead of failing; unreadable JSON text reads as absent.
namespace JsonRead {

// A number truncated toward zero and held inside the 64-bit range (infinities stick at the limits, NaN
// reads as 0): a cast of a double outside the range is undefined behaviour.
qint64 truncatedInt64(double value);

// An integer as is, another number truncated (held inside the 64-bit range), integer text parsed,
// anything else 0.
qint64 statsInt(const QJsonValue& value);
qint64 statsInt(const QVariant& value);

qint64 integer(const QJsonObject& object, const QString& key, qint64 fallback = 0);
double number(const QJsonObject& object, const QString& key, double fallback = 0.0);
bool boolean(const QJsonObject& object, const QString& key, bool fallback = false);
QString text(const QJsonObject& object, const QString& key, const QString& fallback = {});
QJsonObject object(const QJsonObject& object, const QString& key);
QJsonArray array(const QJsonObject& object, const QString& key);
// Only the string elements of a list.
QStringList strings(const QJsonObject& object, const QString& key);
// The text form of any value: ids may arrive as numbers. Null reads as "", objects and lists as JSON text.
QString textForm(const QJsonValue& value);
std::optional<qint64> optionalInteger(const QJsonObject& object, const QString& key);

// JSON text of an object, or absent when the text is empty, not JSON or not an object.
std::optional<QJsonObject> parseObject(const QString& text);
std::optional<QJsonArray> parseArray(const QString& text);
QString compact(const QJsonObject& object);
QString compact(const QJsonArray& array);

} // namespace JsonRead

} // namespace ostrel
