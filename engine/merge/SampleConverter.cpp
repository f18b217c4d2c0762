/*
 * Resamples and remixes interleaved float blocks through one libswresample context, or copies them
 * when rate and channel count already match. The constructor settles which it is; a context that
 * cannot be set up is left null, which valid() reports and convert() and flush() answer with an
 * error. Both write their result to the same m_out, so a block must be used before the next call.
 * Blocks must come in playing order, with flush() after the last, because the resampler carries
 * samples over from one to the next.
 */
#include "SampleConverter.h"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/error.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <climits>

namespace wavelot {

struct SampleConverter::Impl {
    SwrContext* swr = nullptr;
    bool passThrough = false;
    ~Impl() { swr_free(&swr); }
};

SampleConverter::SampleConverter(int inRate, int inChannels, int outRate, int outChannels)
    : m_impl(std::make_unique<Impl>()), m_outChannels(outChannels) {
    if (inRate == outRate && inChannels == outChannels) {
        m_impl->passThrough = true;
        return;
    }
    AVChannelLayout inLayout{};
    AVChannelLayout outLayout{};
    av_channel_layout_default(&inLayout, inChannels);
    av_channel_layout_default(&outLayout, outChannels);
    SwrContext* swr = nullptr;
    int r = swr_alloc_set_opts2(&swr, &outLayout, AV_SAMPLE_FMT_FLT, outRate, &inLayout,
                                AV_SAMPLE_FMT_FLT, inRate, 0, nullptr);
    if (r >= 0 && inChannels != outChannels && std::max(inChannels, outChannels) <= 2) {
        // libswresample's own matrix lowers mono in stereo by 3 dB; a listener expects the
        // mono recording at its level on both sides, and the mean of the two sides in mono.
        std::vector<double> matrix(size_t(inChannels) * size_t(outChannels));
        // Stereo samples 0.8 and 0.4 become 0.8 * 0.5 + 0.4 * 0.5 = 0.6 in mono, while a mono 0.8
        // stays 0.8 on each side. The matrix has to be set before swr_init(). Layouts of more than
        // two channels keep libswresample's own mix.
        const double weight = inChannels == 2 ? 0.5 : 1.0;
        std::fill(matrix.begin(), matrix.end(), weight);
        r = swr_set_matrix(swr, matrix.data(), inChannels);
    }
    if (r < 0 || swr_init(swr) < 0) {
        swr_free(&swr);
        swr = nullptr;
    }
    av_channel_layout_uninit(&inLayout);
    av_channel_layout_uninit(&outLayout);
    m_impl->swr = swr;
}

SampleConverter::~SampleConverter() = default;

bool SampleConverter::valid() const {
    return m_impl->passThrough || m_impl->swr != nullptr;
}

int64_t SampleConverter::convert(const float* interleaved, int64_t frames) {
    if (m_impl->passThrough) {
        m_out.assign(interleaved, interleaved + frames * m_outChannels);
        return frames;
    }
    if (!m_impl->swr)
        return AVERROR(EINVAL);
    if (frames <= 0)
        return 0;
    if (frames > INT_MAX)
        return AVERROR(EINVAL); // libswresample counts a block's frames in an int
    // An upper bound that counts samples held from earlier blocks too. The frames really made may
    // be fewer, so the return value, not the size of m_out, tells how much is valid.
    const int capacity = swr_get_out_samples(m_impl->swr, int(frames));
    if (capacity < 0)
        return capacity;
    m_out.resize(size_t(capacity) * size_t(m_outChannels));
    auto* out = reinterpret_cast<uint8_t*>(m_out.data());
    const auto* in = reinterpret_cast<const uint8_t*>(interleaved);
    return swr_convert(m_impl->swr, &out, capacity, &in, int(frames));
}

int64_t SampleConverter::flush() {
    if (m_impl->passThrough)
        return 0;
    if (!m_impl->swr)
        return AVERROR(EINVAL);
    const int capacity = swr_get_out_samples(m_impl->swr, 0);
    if (capacity <= 0)
        return capacity;
    m_out.resize(size_t(capacity) * size_t(m_outChannels));
    auto* out = reinterpret_cast<uint8_t*>(m_out.data());
    // Null input marks the end of the stream and makes libswresample give out its held samples.
    return swr_convert(m_impl->swr, &out, capacity, nullptr, 0);
}

std::string SampleConverter::errorText(int64_t code) {
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    // Keeps the cast to int below from changing the code; a code of 5 gives "error 5".
    if (code >= 0 || code < INT_MIN)
        return "error " + std::to_string(code);
    av_strerror(int(code), text, sizeof text); // "Error number N occurred" for an unknown one
    return text;
}

} // namespace wavelot
