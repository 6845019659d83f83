#include "display_state.h"

namespace host {

bool DisplayStateTracker::setDisplayOn(bool on, int64_t nowMs)
{
    if (on == m_info.displayOn) return false;
    m_info = {on, nowMs};
    return true;
}

} // namespace host
