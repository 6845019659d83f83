#pragma once

#include "display_state.h"
#include "input_counters.h"
#include "usage_channel.h"

#include <QByteArray>
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

// The usage probes of the Linux host, on a connection of their own to the X server: the foreground
// window (EWMH active window, else the input focus), input counts from XInput2 raw events, idle time
// from the screen-saver extension and the display state from DPMS. Without a display there is no
// foreground window, idle time is 0 and the display counts as on.
class X11UsageProbes final : public QObject, public host::UsageProbes {
    Q_OBJECT
public:
    // `displayName` empty: $DISPLAY. Input is counted into `input` from construction on.
    explicit X11UsageProbes(
        host::InputCounterStore& input, const QByteArray& displayName = {}, QObject* parent = nullptr);
    ~X11UsageProbes() override;

    bool isConnected() const;
    // True when raw input events could be selected (XInput 2.2 or later).
    bool countsInput() const;

    std::optional<host::ForegroundWindowInfo> foregroundWindow() override;
    int64_t idleMs() override;
    host::DisplayStateInfo displayState() override;

    // The process the counted input is attributed to: the owner of the active window, 0 when none.
    uint32_t inputProcessId() const;

    // Reads every event the connection holds now; the event loop does the same whenever it is readable.
    void processPendingEvents();

    // What the server's DPMS query answers: whether power management is enabled, and the level
    // (DPMSModeOn, DPMSModeStandby, DPMSModeSuspend, DPMSModeOff). nullopt: the query failed.
    struct DpmsReading {
        bool enabled = false;
        uint16_t level = 0;
    };
    using DpmsReader = std::function<std::optional<DpmsReading>()>;
    // Answers the display state from `reader` instead of the server (Xvfb cannot switch its display
    // off); an empty reader goes back to the server.
    void setDpmsReaderForTests(DpmsReader reader);

private:
    void readQueuedEventsSoon();

    struct State;
    std::unique_ptr<State> d;
};
