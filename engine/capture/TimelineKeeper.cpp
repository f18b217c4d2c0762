#include "TimelineKeeper.h"

namespace wavelot {

int64_t TimelineKeeper::settle(int64_t receivedFrames, int64_t deviceFrames) {
    // A clock that has not started yet (no timing from the server) or that runs backwards
    // (a new timing replacing an interpolated one) says nothing about losses.
    if (deviceFrames <= 0 || deviceFrames < m_lastClock)
        return 0;
    m_lastClock = deviceFrames;
    const int64_t lag = deviceFrames - receivedFrames - m_inserted;
    while (!m_lows.empty() && m_lows.front().at < receivedFrames - m_window && m_lows.size() > 1)
        m_lows.pop_front();
    const bool judged = ++m_readings > m_warmUp && !m_lows.empty();
    const int64_t lowest = m_lows.empty() ? lag : m_lows.front().lag;
    int64_t lost = 0;
    if (judged && lag - lowest > m_tolerance) {
        lost = lag - lowest;
        m_inserted += lost;
    }
    const int64_t kept = lag - lost;
    while (!m_lows.empty() && m_lows.back().lag >= kept)
        m_lows.pop_back();
    m_lows.push_back({receivedFrames, kept});
    return lost;
}

} // namespace wavelot
