#include "LevelTrack.h"

#include <algorithm>
#include <cmath>

namespace wavelot {

namespace {

// Largest |x| of a contiguous run of samples. Eight independent lanes let the compiler keep the
// loop in vector registers (and/max on 8 floats at a time) without reassociating a reduction;
// a NaN compares false and never replaces a lane's value.
float peakOf(const float* p, int64_t n) {
    constexpr int kLanes = 8;
    float lane[kLanes] = {};
    int64_t i = 0;
    for (; i + kLanes <= n; i += kLanes) {
        for (int j = 0; j < kLanes; ++j) {
            const float a = std::fabs(p[i + j]);
            lane[j] = lane[j] < a ? a : lane[j];
        }
    }
    float m = 0.0f;
    for (; i < n; ++i) {
        const float a = std::fabs(p[i]);
        m = m < a ? a : m;
    }
    for (float v : lane) {
        m = m < v ? v : m;
    }
    return m;
}

uint16_t toLevel(float peak) {
    const float s = peak * 32768.0f + 0.5f;
    if (!(s < 65535.0f)) {
        return 65535;
    }
    return static_cast<uint16_t>(s);
}

} // namespace

LevelTrack::LevelTrack(int sampleRate, int channels)
    : m_sampleRate(std::max(1, sampleRate)), m_channels(std::max(1, channels)) {}

int LevelTrack::durationMs() const {
    return static_cast<int>(m_frames * 1000 / m_sampleRate);
}

void LevelTrack::append(const float* interleaved, int64_t frames) {
    if (m_finished || interleaved == nullptr || frames <= 0) {
        return;
    }
    const int64_t ch = m_channels;
    int64_t done = 0;
    while (done < frames) {
        if (!m_blockOpen) {
            const int64_t b = static_cast<int64_t>(m_peaks.size());
            m_blockLeft = blockStart(b + 1) - blockStart(b);
            m_blockPeak = 0.0f;
            m_blockOpen = true;
            if (m_blockLeft == 0) {
                // Below 1000 Hz some milliseconds hold no frame: they keep the level before.
                m_blockPeak =
                    m_peaks.empty() ? 0.0f : static_cast<float>(m_peaks.back()) / 32768.0f;
                closeBlock();
                continue;
            }
        }
        const int64_t run = std::min(m_blockLeft, frames - done);
        const float peak = peakOf(interleaved + done * ch, run * ch);
        m_blockPeak = m_blockPeak < peak ? peak : m_blockPeak;
        m_blockLeft -= run;
        m_frames += run;
        done += run;
        if (m_blockLeft == 0) {
            closeBlock();
        }
    }
}

void LevelTrack::closeBlock() {
    m_peaks.push_back(toLevel(m_blockPeak));
    m_blockOpen = false;
}

void LevelTrack::finish() {
    if (m_finished) {
        return;
    }
    if (m_blockOpen) {
        closeBlock();
    }
    m_peaks.shrink_to_fit();
    m_finished = true;
}

} // namespace wavelot
