#pragma once

#include <QHash>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <memory>

namespace engine {
class InProcessMessenger;
class MethodChannel;
} // namespace engine

namespace ostrel {

// The host's usage channel ("ostrel/windows_usage") played by a script, on a real in-process messenger
// with the real codec. Installed as the messenger of the usage-channel client while it lives.
// Each method answers its current reply until the test changes it: a map, null, an error envelope or
// the not-implemented (empty) reply.
class ScriptedUsageChannel {
public:
    ScriptedUsageChannel();
    ~ScriptedUsageChannel();
    ScriptedUsageChannel(const ScriptedUsageChannel&) = delete;
    ScriptedUsageChannel& operator=(const ScriptedUsageChannel&) = delete;

    engine::InProcessMessenger& messenger();

    // getForegroundApp: a window of this process ("Foo" or "C:\x\Foo.exe"; either may be empty).
    void setForeground(
        const QString& processName, const QString& executablePath, qint64 processId, const QString& windowTitle = {});
    // getForegroundApp answers null: no foreground window.
    void setNoForeground();

    // getInputActivity: idle time and the cumulative counters of one process (totals follow).
    void setIdleMs(qint64 idleMs);
    void setProcessCounters(qint64 processId, qint64 keyboard, qint64 clicks, qint64 moves = 0, qint64 distance = 0);
    void setMediaActive(bool microphone, bool camera);
    // The whole input reply as given (e.g. without "idle_ms").
    void setInputActivity(const QJsonObject& reply);

    // getDisplayState.
    void setDisplay(bool on, qint64 changedAtMs);

    // Any method: a raw map reply, an error envelope, the empty (not implemented) reply, or back to normal.
    void setReply(const QString& method, const QJsonObject& reply);
    void setError(const QString& method);
    void setNotImplemented(const QString& method);

    // Methods called so far, in order.
    QStringList calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

private:
    enum class Kind { Map, Null, Error, NotImplemented };
    struct Reply {
        Kind kind = Kind::Map;
        QJsonObject map;
    };
    void rebuildInput();

    std::unique_ptr<engine::InProcessMessenger> m_messenger;
    std::unique_ptr<engine::MethodChannel> m_channel;
    QHash<QString, Reply> m_replies;
    QJsonObject m_byProcess;
    qint64 m_idleMs = 0;
    bool m_microphone = false;
    bool m_camera = false;
    bool m_rawInput = false;
    QStringList m_calls;
};

} // namespace ostrel
