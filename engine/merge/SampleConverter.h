#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace wavelot {

/// Converts interleaved float frames from one rate and channel count to another with
/// libswresample, block by block; a mono source fills both sides of a stereo target at full
/// level, and a stereo source becomes a mono target as the mean of its two sides. The same
/// rate and channel count pass through untouched.
class SampleConverter {
public:
    SampleConverter(int inRate, int inChannels, int outRate, int outChannels);
    virtual ~SampleConverter();
    SampleConverter(const SampleConverter&) = delete;
    SampleConverter& operator=(const SampleConverter&) = delete;

    /// False when libswresample refused the conversion.
    bool valid() const;
    /// Converts `frames` frames; the result is in data(), answered as a frame count (a
    /// resampler may hold a few frames back until flush()). A negative answer is
    /// libswresample's error code: the block was not converted and nothing of it is in data().
    virtual int64_t convert(const float* interleaved, int64_t frames);
    /// After the last block: whatever the resampler still holds; negative as for convert().
    virtual int64_t flush();
    const float* data() const { return m_out.data(); }

    /// The meaning of a negative answer of convert() or flush(), in libswresample's words.
    static std::string errorText(int64_t code);

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    std::vector<float> m_out;
    int m_outChannels;
};

} // namespace wavelot
