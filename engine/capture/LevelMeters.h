#pragma once

#include "Recorder.h"

#include <cstdint>
#include <vector>

namespace wavelot {

/// The meters of a take: per channel the peak and RMS of each meter period (a fiftieth of a
/// second of sound), the highest peak of the last two seconds, and the samples that reached
/// full scale. Fed on the writer thread with the samples as they are written (integers of
/// `bits` bits); read through snapshot().
class LevelMeters {
public:
    static constexpr int PeriodsPerSecond = 50;

    LevelMeters(int sampleRate, int channels, int bits);

    /// Adds interleaved frames; answers true when at least one meter period was completed.
    bool add(const int32_t* frames, int64_t count);
    /// The meters as of the last completed period.
    const MeterSnapshot& snapshot() const { return m_snapshot; }

private:
    void closePeriod();

    int m_channels;
    int64_t m_periodFrames;
    double m_fullScale;
    int32_t m_clipHigh;
    int32_t m_clipLow;
    int64_t m_inPeriod = 0;
    std::vector<double> m_peak;   // this period, per channel, 0..1
    std::vector<double> m_square; // sum of squares this period, per channel
    std::vector<int64_t> m_clips;
    /// The peaks of the last two seconds of periods, per channel, oldest overwritten.
    std::vector<std::vector<double>> m_recent;
    size_t m_recentAt = 0;
    MeterSnapshot m_snapshot;
};

} // namespace wavelot
