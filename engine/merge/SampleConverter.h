#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace wavelot {

/// Converts interleaved float frames from one rate and channel count to another with
/// libswresample, block by block; a mono source fills both sides of a stereo target at full
/// level, and a stereo source becomes a mono target as the mean of its two sides. The same
/// rate and channel count pass through untouched.
class SampleConverter {
public:
    SampleConverter(int inRate, int inChannels, int outRate, int outChannels);
    ~SampleConverter();
    SampleConverter(const SampleConverter&) = delete;
    SampleConverter& operator=(const SampleConverter&) = delete;

    /// False when libswresample refused the conversion.
    bool valid() const;
    /// Converts `frames` frames; the result is in data(), answered as a frame count (a
    /// resampler may hold a few frames back until flush()).
    int64_t convert(const float* interleaved, int64_t frames);
    /// After the last block: whatever the resampler still holds.
    int64_t flush();
    const float* data() const { return m_out.data(); }

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::vector<float> m_out;
    int m_outChannels;
};

} // namespace wavelot
