/*
 * Tells sound that was lost from sound that is only late, by watching how far the received frames
 * lag behind the clock. Each settle() either keeps its reading as a candidate for the window's
 * lowest lag or follows a rise above it, until the rise falls back or is confirmed as a loss.
 * Silence already answered is taken off every later lag, so a loss is counted once.
 */
#include "TimelineKeeper.h"

#include <algorithm>

namespace wavelot {

void TimelineKeeper::keep(int64_t at, int64_t lag) {
    while (!m_lows.empty() && m_lows.front().at < at - m_window && m_lows.size() > 1)
        m_lows.pop_front();
    // An older reading with an equal or higher lag can't be the lowest again, as this one outlives
    // it in the window.
    while (!m_lows.empty() && m_lows.back().lag >= lag)
        m_lows.pop_back();
    m_lows.push_back({at, lag});
}

int64_t TimelineKeeper::settle(int64_t receivedFrames, int64_t clockFrames) {
    // A clock that runs backwards says nothing about losses.
    if (clockFrames < m_lastClock)
        return 0;
    m_lastClock = clockFrames;
    const int64_t lag = clockFrames - receivedFrames - m_inserted;
    if (++m_readings <= m_warmUp || m_lows.empty()) {
        keep(clockFrames, lag);
        return 0;
    }
    if (!m_rising) {
        while (m_lows.size() > 1 && m_lows.front().at < clockFrames - m_window)
            m_lows.pop_front();
        const int64_t lowest = m_lows.front().lag;
        if (lag - lowest <= m_tolerance) {
            keep(clockFrames, lag);
            return 0;
        }
        m_rising = true;
        m_riseSince = clockFrames;
        m_riseBase = lowest;
        m_riseReadings.clear();
    }
    if (lag - m_riseBase <= m_tolerance) {
        // It came down again: a backlog that has arrived.
        m_rising = false;
        keep(clockFrames, lag);
        return 0;
    }
    m_riseReadings.push_back({clockFrames, lag});
    // Steadiness is judged on the last half of the confirm time only, so the jump itself doesn't
    // count against it.
    while (m_riseReadings.front().at < clockFrames - m_confirm / 2)
        m_riseReadings.pop_front();
    if (clockFrames - m_riseSince < m_confirm)
        return 0;
    const auto [low, high] =
        std::minmax_element(m_riseReadings.begin(), m_riseReadings.end(),
                            [](const Reading& a, const Reading& b) { return a.lag < b.lag; });
    if (high->lag - low->lag > m_tolerance / 2)
        return 0; // still coming in faster (or slower) than real time
    // With a base of 500 and recent lags of 980 to 985, 480 frames were lost; the window starts
    // anew from the current lag less 480.
    const int64_t lost = low->lag - m_riseBase;
    m_inserted += lost;
    m_rising = false;
    m_lows.clear();
    keep(clockFrames, lag - lost);
    return lost;
}

} // namespace wavelot
