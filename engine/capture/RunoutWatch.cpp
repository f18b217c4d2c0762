#include "RunoutWatch.h"

#include "SilenceFinder.h"

#include <algorithm>

namespace wavelot {

bool RunoutWatch::update(std::span<const uint16_t> peaks, int threshold) {
    const int64_t now = int64_t(peaks.size());
    if (threshold != m_lastThreshold) {
        // A new (automatic) threshold: count the sound again at its level.
        m_lastThreshold = threshold;
        m_loudMs = 0;
        m_counted = 0;
        m_quietFrom = -1;
        m_stretchStart = -1;
    }
    for (; m_counted < now; ++m_counted)
        if (peaks[size_t(m_counted)] >= threshold)
            ++m_loudMs;

    // The quiet stretch that reaches the end of the take, looked for in a window a little
    // longer than the silence asked for; a stretch that fills the whole window began where an
    // earlier look found it beginning.
    const int64_t window = std::max<int64_t>(m_stopAfterMs, 1000) + 2000;
    const int64_t from = std::max<int64_t>(0, now - window);
    const auto portions = findSilence(peaks.subspan(size_t(from)), threshold, 1);
    if (portions.empty() || from + portions.back().endMs != now) {
        // Sound at the end (or a click not judged yet): the take is not silent now, but where
        // the last stretch began is kept for when the click turns out to be one.
        m_quietFrom = -1;
        return false;
    }
    const int64_t start = from + portions.back().startMs;
    if (!(start == from && from > 0 && m_stretchStart >= 0 && m_stretchStart <= from))
        m_stretchStart = start;
    m_quietFrom = m_stretchStart;
    return m_stopAfterMs > 0 && soundHeard() && now - m_quietFrom >= m_stopAfterMs;
}

} // namespace wavelot
