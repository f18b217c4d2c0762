/*
 * Converts float frames to a device's sample layout and appends the bytes to the caller's buffer.
 * setUp() chooses between a plain copy and a libswresample context and fixes the frame size that
 * convert() reckons its buffer with. The context keeps resampling state between calls, so the
 * blocks of one stream must come in order; a new setUp() drops that state.
 */
#include "FrameConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <cstring>

namespace wavelot {

struct FrameConverter::Swr {
    SwrContext* context = nullptr;
    ~Swr() { swr_free(&context); }
};

FrameConverter::FrameConverter() = default;
FrameConverter::~FrameConverter() = default;

namespace {
AVSampleFormat avFormat(DeviceSampleFormat f) {
    switch (f) {
    case DeviceSampleFormat::Float:
        return AV_SAMPLE_FMT_FLT;
    case DeviceSampleFormat::Int16:
        return AV_SAMPLE_FMT_S16;
    case DeviceSampleFormat::Int32:
        return AV_SAMPLE_FMT_S32;
    case DeviceSampleFormat::UInt8:
        return AV_SAMPLE_FMT_U8;
    }
    return AV_SAMPLE_FMT_FLT;
}
} // namespace

bool FrameConverter::setUp(int inRate, int inChannels, int outRate, int outChannels,
                           DeviceSampleFormat out) {
    // Dropped first, so that after a failed setup convert() finds no context and appends nothing.
    m_swr.reset();
    // Needed by the copy path too, so it is set before the early return: stereo Int16 gives 2 * 2
    // = 4 bytes.
    m_outBytesPerFrame = outChannels * av_get_bytes_per_sample(avFormat(out));
    m_copy = inRate == outRate && inChannels == outChannels && out == DeviceSampleFormat::Float;
    if (m_copy)
        return true;
    AVChannelLayout inLayout, outLayout;
    av_channel_layout_default(&inLayout, inChannels);
    av_channel_layout_default(&outLayout, outChannels);
    auto swr = std::make_unique<Swr>();
    const int r = swr_alloc_set_opts2(&swr->context, &outLayout, avFormat(out), outRate, &inLayout,
                                      AV_SAMPLE_FMT_FLT, inRate, 0, nullptr);
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    if (r < 0 || swr_init(swr->context) < 0)
        return false;
    m_swr = std::move(swr);
    return true;
}

void FrameConverter::convert(const float* frames, int64_t count, std::vector<char>& out) {
    if (count <= 0)
        return;
    if (m_copy) {
        const auto bytes = std::size_t(count) * std::size_t(m_outBytesPerFrame);
        const std::size_t at = out.size();
        out.resize(at + bytes);
        std::memcpy(out.data() + at, frames, bytes);
        return;
    }
    if (!m_swr)
        return;
    const int room = swr_get_out_samples(m_swr->context, int(count));
    if (room <= 0)
        return;
    const std::size_t at = out.size();
    out.resize(at + std::size_t(room) * std::size_t(m_outBytesPerFrame));
    // Taken after the resize, which may move the buffer.
    auto* dest = reinterpret_cast<uint8_t*>(out.data() + at);
    const auto* src = reinterpret_cast<const uint8_t*>(frames);
    const int made = swr_convert(m_swr->context, &dest, room, &src, int(count));
    // Trims the upper bound to what was made: with 100 bytes waiting, room for 500 frames of 4
    // bytes and 480 made, the size goes from 2100 to 2020. An error counts as 0 and leaves the
    // 100.
    out.resize(at + std::size_t(std::max(made, 0)) * std::size_t(m_outBytesPerFrame));
}

} // namespace wavelot
