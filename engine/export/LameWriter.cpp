#include "LameWriter.h"

#include <lame/lame.h>

#include <algorithm>
#include <mutex>
#include <vector>

namespace wavelot {

struct LameWriter::Lame {
    lame_t flags = nullptr;
    std::vector<unsigned char> out;
    ~Lame() {
        if (flags)
            lame_close(flags);
    }
};

namespace {

/// Bytes LAME may give back for `frames` samples (lame.h: 1.25 * samples + 7200).
size_t outputRoom(int frames) {
    return size_t(frames) * 5 / 4 + 7200;
}

/// LAME fills tables shared by all its instances while one is set up (the quantizer's powers,
/// the log table), so instances on the export threads are set up one at a time, as FFmpeg
/// does for its own LAME encoder.
std::mutex& setupLock() {
    static std::mutex lock;
    return lock;
}

/// A LAME instance set up as the exporter uses it; nullptr when LAME refuses the settings.
lame_t makeLame(int sampleRate, int channels, int bitRate, double vbrQuality) {
    const std::lock_guard<std::mutex> hold(setupLock());
    lame_t l = lame_init();
    if (!l)
        return nullptr;
    lame_set_in_samplerate(l, sampleRate);
    lame_set_out_samplerate(l, sampleRate);
    lame_set_num_channels(l, channels);
    lame_set_mode(l, channels == 1 ? MONO : JOINT_STEREO);
    // The tag editor writes the ID3v2.3 tag; LAME writes none of its own.
    lame_set_write_id3tag_automatic(l, 0);
    lame_set_bWriteVbrTag(l, 1);
    if (bitRate > 0) {
        lame_set_VBR(l, vbr_off);
        lame_set_brate(l, bitRate / 1000);
    } else {
        lame_set_VBR(l, vbr_default);
        lame_set_VBR_quality(l, float(std::clamp(vbrQuality, 0.0, 9.0)));
    }
    if (lame_init_params(l) < 0) {
        lame_close(l);
        return nullptr;
    }
    return l;
}

} // namespace

LameWriter::LameWriter() = default;
LameWriter::~LameWriter() = default;

bool LameWriter::open(int sampleRate, int channels, int bitRate, double vbrQuality, Sink sink,
                      std::string& why) {
    if (channels < 1 || channels > 2) {
        why = "MP3 holds one or two channels";
        return false;
    }
    m_lame = std::make_unique<Lame>();
    m_lame->flags = makeLame(sampleRate, channels, bitRate, vbrQuality);
    if (!m_lame->flags) {
        why = "LAME refuses " + std::to_string(sampleRate) + " Hz, " + std::to_string(channels) +
              " channel(s)" + (bitRate > 0 ? ", " + std::to_string(bitRate) + " bit/s" : "");
        return false;
    }
    // LAME lowers a bitrate its rate cannot carry without a word; the plan chose one it can.
    if (bitRate > 0 && lame_get_brate(m_lame->flags) * 1000 != bitRate) {
        why = "LAME would write " + std::to_string(lame_get_brate(m_lame->flags) * 1000) +
              " bit/s instead of " + std::to_string(bitRate) + " at " + std::to_string(sampleRate) +
              " Hz";
        return false;
    }
    m_channels = channels;
    m_sink = std::move(sink);
    return true;
}

bool LameWriter::put(const unsigned char* data, int size) {
    if (size <= 0)
        return true;
    if (m_firstFrame < 0) {
        // LAME's first bytes are the frame its header will fill: whatever precedes them (a
        // tag written first) stays where it is.
        m_firstFrame = m_sink.tell();
        if (m_firstFrame < 0)
            return false;
    }
    return m_sink.write(data, size);
}

bool LameWriter::encode(const float* const* planes, int frames) {
    if (frames <= 0)
        return true;
    m_lame->out.resize(outputRoom(frames));
    const int n =
        lame_encode_buffer_ieee_float(m_lame->flags, planes[0], planes[m_channels > 1 ? 1 : 0],
                                      frames, m_lame->out.data(), int(m_lame->out.size()));
    return n >= 0 && put(m_lame->out.data(), n);
}

bool LameWriter::finish() {
    m_lame->out.resize(outputRoom(0));
    const int n = lame_encode_flush(m_lame->flags, m_lame->out.data(), int(m_lame->out.size()));
    if (n < 0 || !put(m_lame->out.data(), n))
        return false;
    const size_t size = lame_get_lametag_frame(m_lame->flags, nullptr, 0);
    if (size == 0 || m_firstFrame < 0)
        return false;
    std::vector<unsigned char> header(size);
    if (lame_get_lametag_frame(m_lame->flags, header.data(), header.size()) != size)
        return false;
    const int64_t end = m_sink.tell();
    return m_sink.seek(m_firstFrame) && m_sink.write(header.data(), int(size)) && m_sink.seek(end);
}

int LameWriter::encoderDelay() const {
    return m_lame && m_lame->flags ? lame_get_encoder_delay(m_lame->flags) : 0;
}

bool lameHeaderFits(int sampleRate, int channels, int bitRate) {
    if (bitRate <= 0)
        return true;
    lame_t l = makeLame(sampleRate, channels, bitRate, 0);
    if (!l)
        return false;
    // LAME decides when it is set up whether its header fits a frame of this size; it answers
    // the header's size once a frame is written.
    std::vector<float> silence(1152, 0.0f);
    std::vector<unsigned char> out(outputRoom(1152));
    bool fits = lame_encode_buffer_ieee_float(l, silence.data(), silence.data(), 1152, out.data(),
                                              int(out.size())) >= 0 &&
                lame_encode_flush(l, out.data(), int(out.size())) >= 0 &&
                lame_get_lametag_frame(l, nullptr, 0) > 0;
    lame_close(l);
    return fits;
}

} // namespace wavelot
