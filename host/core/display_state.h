#pragma once

#include <cstdint>

namespace host {

struct DisplayStateInfo {
    bool displayOn = true;
    int64_t changedAtMs = 0;
};

// Whether the display is on, and since when. Touched only on the UI thread.
class DisplayStateTracker {
public:
    // At window creation: on, changed now.
    void begin(int64_t nowMs) { m_info = {true, nowMs}; }
    // A display power value: 0 off, 1 on, 2 dimmed (a dimmed display counts as on).
    // Only a change of on/off moves the change time. True when it changed.
    bool applyPowerValue(uint32_t value, int64_t nowMs) { return setDisplayOn(value != 0, nowMs); }
    bool setDisplayOn(bool on, int64_t nowMs);
    DisplayStateInfo info() const { return m_info; }

private:
    DisplayStateInfo m_info;
};

} // namespace host
