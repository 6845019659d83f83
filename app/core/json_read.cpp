/*
 * Reads loosely typed JSON and variant values into plain values. Numbers go through statsInt and
 * truncatedInt64, so every double lands inside the 64-bit range. Text is trimmed and parsed, and
 * any mismatch yields the caller's fallback or 0. textForm and compact turn values back into text,
 * while parseObject and parseArray report empty, malformed or wrongly shaped text as absent.
 */
#include "core/json_read.h"

#include <QJsonDocument>
#include <cmath>
#include <limits>

namespace ostrel {

namespace JsonRead {
namespace {
qint64 truncateDouble(double d)
{
    return truncatedInt64(d);
}

qint64 parseIntText(const QString& text)
{
    bool ok = false;
    const qint64 v = text.trimmed().toLongLong(&ok);
    // Unparseable text, empty text included, reads as 0 here; integer() keeps its own fallback
    // instead.
    return ok ? v : 0;
}
} // namespace

qint64 truncatedInt64(double value)
{
    if (std::isnan(value)) return 0;
    // 2^63 is exactly representable; every double below it (and at or above -2^63) fits.
    constexpr double kLimit = 9223372036854775808.0;
    // For example, 1e19 or +infinity gives the maximum and -infinity the minimum.
    if (value >= kLimit) return std::numeric_limits<qint64>::max();
    // -2^63 itself is not below the limit, so it reaches the cast and converts exactly.
    if (value < -kLimit) return std::numeric_limits<qint64>::min();
    return static_cast<qint64>(value);
}

qint64 statsInt(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Double: {
        const double d = value.toDouble();
        const qint64 i = value.toInteger();
        // An integral double that round-trips through toInteger is returned as is; any other value
        // is truncated toward zero, so 3.7 gives 3 and -3.7 gives -3.
        return (static_cast<double>(i) == d) ? i : truncateDouble(d);
    }
    case QJsonValue::String:
        return parseIntText(value.toString());
    default:
        return 0;
    }
}

qint64 statsInt(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
    case QMetaType::Long:
    case QMetaType::Short:
        return value.toLongLong();
    case QMetaType::Double:
    case QMetaType::Float:
        // Float is widened to double first, so it truncates exactly like Double.
        return truncateDouble(value.toDouble());
    case QMetaType::QString:
        return parseIntText(value.toString());
    case QMetaType::QJsonValue:
        // A wrapped JSON value goes back through the QJsonValue overload.
        return statsInt(value.toJsonValue());
    default:
        return 0;
    }
}

qint64 integer(const QJsonObject& object, const QString& key, qint64 fallback)
{
    const QJsonValue v = object.value(key);
    if (v.isDouble()) return statsInt(v);
    // Unlike statsInt, unparseable text gives the fallback rather than 0: " 42 " reads as 42,
    // while "4.2" fails toLongLong and gives the fallback.
    if (v.isString()) {
        bool ok = false;
        const qint64 parsed = v.toString().trimmed().toLongLong(&ok);
        return ok ? parsed : fallback;
    }
    return fallback;
}

double number(const QJsonObject& object, const QString& key, double fallback)
{
    const QJsonValue v = object.value(key);
    if (v.isDouble()) return v.toDouble();
    if (v.isString()) {
        bool ok = false;
        const double parsed = v.toString().trimmed().toDouble(&ok);
        return ok ? parsed : fallback;
    }
    return fallback;
}

bool boolean(const QJsonObject& object, const QString& key, bool fallback)
{
    const QJsonValue v = object.value(key);
    // Only a real JSON boolean counts; the text "true" or the number 1 give the fallback.
    return v.isBool() ? v.toBool() : fallback;
}

QString text(const QJsonObject& object, const QString& key, const QString& fallback)
{
    const QJsonValue v = object.value(key);
    return v.isString() ? v.toString() : fallback;
}

QJsonObject object(const QJsonObject& o, const QString& key)
{
    // A missing or non-object value yields an empty object; there is no fallback here.
    return o.value(key).toObject();
}

QJsonArray array(const QJsonObject& o, const QString& key)
{
    return o.value(key).toArray();
}

QStringList strings(const QJsonObject& o, const QString& key)
{
    QStringList out;
    // Non-string elements are skipped, so ["a", 1, "b"] gives a and b.
    for (const QJsonValue& v : o.value(key).toArray())
        if (v.isString()) out << v.toString();
    return out;
}

QString textForm(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double: {
        const double d = value.toDouble();
        // Whole numbers below 9.0e15 in magnitude print as plain integers (12.0 gives "12");
        // fractional or larger values use QString::number's default format.
        if (std::trunc(d) == d && std::abs(d) < 9.0e15) return QString::number(static_cast<qint64>(d));
        return QString::number(d);
    }
    case QJsonValue::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QJsonValue::Object:
        return compact(value.toObject());
    case QJsonValue::Array:
        return compact(value.toArray());
    // Null and undefined both read as an empty string.
    default:
        return {};
    }
}

std::optional<qint64> optionalInteger(const QJsonObject& o, const QString& key)
{
    const QJsonValue v = o.value(key);
    // Only a JSON number counts; numeric text reads as absent, unlike integer().
    if (!v.isDouble()) return std::nullopt;
    return statsInt(v);
}

std::optional<QJsonObject> parseObject(const QString& text)
{
    // Whitespace-only text is absent without calling the parser.
    if (text.trimmed().isEmpty()) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    // Valid JSON of the other shape, such as an array here, is also absent.
    if (error.error != QJsonParseError::NoError || !doc.isObject()) return std::nullopt;
    return doc.object();
}

std::optional<QJsonArray> parseArray(const QString& text)
{
    if (text.trimmed().isEmpty()) return std::nullopt;
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isArray()) return std::nullopt;
    return doc.array();
}

QString compact(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString compact(const QJsonArray& a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

} // namespace JsonRead

} // namespace ostrel
