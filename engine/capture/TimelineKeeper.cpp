#include "TimelineKeeper.h"

#include <algorithm>

namespace wavelot {

int64_t TimelineKeeper::settle(int64_t receivedFrames, int64_t deviceFrames) {
    // A clock that has not started yet (no timing from the server) or that runs backwards
    // (a new timing replacing an interpolated one) says nothing about losses.
    if (deviceFrames <= 0 || deviceFrames < m_lastClock)
        return 0;
    m_lastClock = deviceFrames;
    const int64_t lag = deviceFrames - receivedFrames - m_inserted;
    if (m_readings == 0)
        m_baseline = lag;
    m_baseline = std::min(m_baseline, lag);
    if (++m_readings <= m_warmUp)
        return 0;
    if (lag - m_baseline <= m_tolerance)
        return 0;
    const int64_t lost = lag - m_baseline;
    m_inserted += lost;
    return lost;
}

} // namespace wavelot
