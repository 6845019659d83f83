/*
 * Plays the host side of the "ostrel/windows_usage" method channel. The handler set in the
 * constructor logs each method name, then answers from m_replies according to the reply's Kind, or
 * with not-implemented when nothing is scripted. Setters replace one method's reply. The
 * getInputActivity reply is rebuilt from the per-process counters, idle time and media flags after
 * each change, unless setInputActivity installed a raw reply; that reply stays until one of those
 * setters runs. The constructor registers the messenger with WindowsIo and the destructor
 * unregisters it.
 */
#include "support/scripted_usage_channel.h"

#include "binary_messenger.h"
#include "method_channel.h"
#include "services/windows_io.h"

#include <QJsonArray>
#include <cmath>

namespace ostrel {

namespace {

const QString kForeground = QStringLiteral("getForegroundApp");
const QString kInput = QStringLiteral("getInputActivity");
const QString kDisplay = QStringLiteral("getDisplayState");

// JSON numbers that are whole and below 9e15 in magnitude become int64, so the codec sends
// integers. For example, 5.0 becomes int64 5 while 1.5 stays a double. Null and undefined become
// an empty EncodableValue.
engine::EncodableValue toEncodable(const QJsonValue& value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double: {
        const double number = value.toDouble();
        // 9e15 is below 2^53, so every whole double in that range converts to an integer exactly.
        if (std::floor(number) == number && std::abs(number) < 9.0e15) return int64_t(value.toInteger());
        return number;
    }
    case QJsonValue::String:
        return value.toString().toStdString();
    case QJsonValue::Array: {
        engine::EncodableList list;
        for (const QJsonValue& item : value.toArray()) list.push_back(toEncodable(item));
        return list;
    }
    case QJsonValue::Object: {
        engine::EncodableMap map;
        const QJsonObject object = value.toObject();
        // Map entries follow QJsonObject's key order, which is sorted by key rather than by
        // insertion.
        for (auto it = object.begin(); it != object.end(); ++it)
            map.emplace_back(engine::EncodableValue(it.key().toStdString()), toEncodable(it.value()));
        return map;
    }
    default:
        return {};
    }
}

QJsonObject counters(qint64 keyboard, qint64 clicks, qint64 moves, qint64 distance)
{
    return {{"keyboard_press_count", keyboard}, {"mouse_click_count", clicks}, {"mouse_move_count", moves},
        {"mouse_distance_px", distance}};
}

} // namespace

ScriptedUsageChannel::ScriptedUsageChannel()
    : m_messenger(std::make_unique<engine::InProcessMessenger>()),
      m_channel(std::make_unique<engine::MethodChannel>(m_messenger.get(), "ostrel/windows_usage"))
{
    m_channel->setMethodCallHandler(
        [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
            const QString method = QString::fromStdString(call.method);
            // The name is logged before the lookup, so unscripted calls also appear in calls().
            m_calls.append(method);
            if (!m_replies.contains(method)) {
                result->notImplemented();
                return;
            }
            const Reply& reply = m_replies[method];
            switch (reply.kind) {
            case Kind::Map:
                result->success(toEncodable(reply.map));
                return;
            case Kind::Null:
                result->success();
                return;
            case Kind::Error:
                result->error("scripted_error", "scripted failure");
                return;
            case Kind::NotImplemented:
                result->notImplemented();
                return;
            }
        });
    // Defaults: no foreground window, zero counters with zero idle time and no media, and the
    // display on with changed_at_ms 1.
    setNoForeground();
    rebuildInput();
    setDisplay(true, 1);
    // The messenger is registered only after the default replies exist, so the first call already
    // gets an answer.
    WindowsIo::setMessengerForTests(m_messenger.get());
}

ScriptedUsageChannel::~ScriptedUsageChannel()
{
    // Unregistered first, so the client drops this messenger before the members go away, and the
    // handler that captures this is cleared.
    WindowsIo::setMessengerForTests(nullptr);
    m_channel->setMethodCallHandler(nullptr);
}

engine::InProcessMessenger& ScriptedUsageChannel::messenger()
{
    return *m_messenger;
}

void ScriptedUsageChannel::setForeground(
    const QString& processName, const QString& executablePath, qint64 processId, const QString& windowTitle)
{
    m_replies[kForeground] = {Kind::Map,
        {{"process_id", processId}, {"process_name", processName}, {"executable_path", executablePath},
            {"window_title", windowTitle}}};
}

void ScriptedUsageChannel::setNoForeground()
{
    m_replies[kForeground] = {Kind::Null, {}};
}

void ScriptedUsageChannel::setIdleMs(qint64 idleMs)
{
    m_idleMs = idleMs;
    // Returns to the built reply and discards any raw reply from setInputActivity.
    m_rawInput = false;
    rebuildInput();
}

void ScriptedUsageChannel::setProcessCounters(
    qint64 processId, qint64 keyboard, qint64 clicks, qint64 moves, qint64 distance)
{
    // Keyed by the process id as a string, because JSON object keys are strings. A repeat call for
    // the same id replaces that process's counters rather than adding to them.
    m_byProcess.insert(QString::number(processId), counters(keyboard, clicks, moves, distance));
    m_rawInput = false;
    rebuildInput();
}

void ScriptedUsageChannel::setMediaActive(bool microphone, bool camera)
{
    m_microphone = microphone;
    m_camera = camera;
    m_rawInput = false;
    rebuildInput();
}

void ScriptedUsageChannel::setInputActivity(const QJsonObject& reply)
{
    m_rawInput = true;
    m_replies[kInput] = {Kind::Map, reply};
}

void ScriptedUsageChannel::rebuildInput()
{
    // A raw reply from setInputActivity is left as given.
    if (m_rawInput) return;
    qint64 totals[4] = {0, 0, 0, 0};
    // Totals are sums over processes. For example, keyboard counts of 10 for process 1 and 5 for
    // process 2 give keyboard_press_count 15.
    for (const QJsonValue& entry : std::as_const(m_byProcess)) {
        const QJsonObject c = entry.toObject();
        totals[0] += c.value("keyboard_press_count").toInteger();
        totals[1] += c.value("mouse_click_count").toInteger();
        totals[2] += c.value("mouse_move_count").toInteger();
        totals[3] += c.value("mouse_distance_px").toInteger();
    }
    QJsonObject reply = counters(totals[0], totals[1], totals[2], totals[3]);
    reply.insert("idle_ms", m_idleMs);
    reply.insert("microphone_active", m_microphone);
    reply.insert("camera_active", m_camera);
    reply.insert("input_by_process", m_byProcess);
    m_replies[kInput] = {Kind::Map, reply};
}

void ScriptedUsageChannel::setDisplay(bool on, qint64 changedAtMs)
{
    m_replies[kDisplay] = {Kind::Map, {{"display_on", on}, {"changed_at_ms", changedAtMs}}};
}

// m_rawInput is not set here, so a reply set for getInputActivity is overwritten by the next
// setIdleMs, setProcessCounters or setMediaActive.
void ScriptedUsageChannel::setReply(const QString& method, const QJsonObject& reply)
{
    m_replies[method] = {Kind::Map, reply};
}

// The client sees the error code "scripted_error".
void ScriptedUsageChannel::setError(const QString& method)
{
    m_replies[method] = {Kind::Error, {}};
}

void ScriptedUsageChannel::setNotImplemented(const QString& method)
{
    m_replies[method] = {Kind::NotImplemented, {}};
}

} // namespace ostrel
