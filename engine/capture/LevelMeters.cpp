/*
 * Turns interleaved integer samples into peak, held peak, RMS and clip figures per channel. add()
 * gathers running values, and closePeriod() converts them to decibels in the snapshot, which
 * therefore changes only when a period completes. A period may span several add() calls, because
 * the running values stay in the object.
 */
#include "LevelMeters.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace wavelot {

namespace {

// Keeps silence finite, as the logarithm of 0 is minus infinity.
constexpr double Floor = -200.0;

double decibels(double level) {
    return level > 0 ? std::max(Floor, 20.0 * std::log10(level)) : Floor;
}

} // namespace

// At 48000 Hz a period is 960 frames. With 16 bits, full scale is 32768 and the clip limits are
// 32767 and -32768.
LevelMeters::LevelMeters(int sampleRate, int channels, int bits)
    : m_channels(channels), m_periodFrames(std::max(1, sampleRate / PeriodsPerSecond)),
      m_fullScale(double(int64_t(1) << (bits - 1))),
      m_clipHigh(int32_t((int64_t(1) << (bits - 1)) - 1)),
      m_clipLow(int32_t(-(int64_t(1) << (bits - 1)))), m_peak(size_t(channels), 0.0),
      m_square(size_t(channels), 0.0), m_clips(size_t(channels), 0),
      m_recent(size_t(channels), std::vector<double>(2 * PeriodsPerSecond, 0.0)) {
    m_snapshot.channels.resize(size_t(channels));
}

bool LevelMeters::add(const int32_t* frames, int64_t count) {
    bool closed = false;
    for (int64_t f = 0; f < count; ++f) {
        const int32_t* frame = frames + f * m_channels;
        for (int c = 0; c < m_channels; ++c) {
            const int32_t s = frame[c];
            if (s >= m_clipHigh || s <= m_clipLow)
                ++m_clips[size_t(c)];
            const double x = s / m_fullScale;
            m_peak[size_t(c)] = std::max(m_peak[size_t(c)], std::abs(x));
            m_square[size_t(c)] += x * x;
        }
        if (++m_inPeriod == m_periodFrames) {
            closePeriod();
            closed = true;
        }
    }
    return closed;
}

void LevelMeters::closePeriod() {
    for (int c = 0; c < m_channels; ++c) {
        const size_t i = size_t(c);
        auto& recent = m_recent[i];
        // Stored before the hold is taken, so the hold is never below the period's own peak.
        recent[m_recentAt] = m_peak[i];
        ChannelMeter& m = m_snapshot.channels[i];
        m.peakDb = decibels(m_peak[i]);
        m.peakHoldDb = decibels(*std::max_element(recent.begin(), recent.end()));
        m.rmsDb = decibels(std::sqrt(m_square[i] / double(m_inPeriod)));
        // Unlike peak and square sum, this count is not reset here.
        m.clips = m_clips[i];
        m_peak[i] = 0;
        m_square[i] = 0;
    }
    m_recentAt = (m_recentAt + 1) % m_recent.front().size();
    m_inPeriod = 0;
    ++m_snapshot.sequence;
}

} // namespace wavelot
