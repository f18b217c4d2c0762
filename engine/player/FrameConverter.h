#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace wavelot {

/// The sample formats a device may take.
enum class DeviceSampleFormat { Float, Int16, Int32, UInt8 };

/// Turns interleaved float frames at one rate and channel count into the interleaved samples
/// a device takes (its rate, channel count and sample format), with libswresample. A
/// converter for identical formats copies.
class FrameConverter {
public:
    FrameConverter();
    ~FrameConverter();
    FrameConverter(const FrameConverter&) = delete;
    FrameConverter& operator=(const FrameConverter&) = delete;

    /// False when the conversion cannot be set up.
    bool setUp(int inRate, int inChannels, int outRate, int outChannels, DeviceSampleFormat out);
    /// Converts `frames` frames and appends the device's bytes to `out`.
    void convert(const float* frames, int64_t count, std::vector<char>& out);
    int outBytesPerFrame() const { return m_outBytesPerFrame; }

private:
    struct Swr;
    std::unique_ptr<Swr> m_swr;
    bool m_copy = true;
    int m_outBytesPerFrame = 0;
};

} // namespace wavelot
