#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace wavelot {

/// The MP3 encoder of the exporter: LAME itself, writing its frames into the file, with the
/// LAME/Info header LAME makes (`lame_get_lametag_frame`) in the stream's first frame, so that
/// the encoder string, the header's CRC, the encoder delay and the padding are LAME's own and
/// every gapless decoder gives back the track's exact length.
///
/// The frames go wherever `Sink::write` puts them, after whatever the file already holds (an
/// ID3v2 tag written first); `finish()` puts the header back at the position where the first
/// frame started.
class LameWriter {
public:
    /// Where the bytes go: write all of them (false on a failure), the current position, and a
    /// seek to an absolute position (false on a failure).
    struct Sink {
        std::function<bool(const uint8_t*, int)> write;
        std::function<int64_t()> tell;
        std::function<bool(int64_t)> seek;
    };

    LameWriter();
    ~LameWriter();
    LameWriter(const LameWriter&) = delete;
    LameWriter& operator=(const LameWriter&) = delete;

    /// Sets LAME up for `sampleRate` Hz and one or two channels: a constant `bitRate` (bit/s)
    /// when it is above 0, else variable bitrate at `vbrQuality` (0 best to 9). False with
    /// `why` set when LAME refuses the settings or would change the bitrate.
    bool open(int sampleRate, int channels, int bitRate, double vbrQuality, Sink sink,
              std::string& why);
    /// Encodes `frames` samples of each channel, float in -1..1, one array per channel.
    bool encode(const float* const* planes, int frames);
    /// Flushes LAME's last frames and writes its header over the first frame. False when a
    /// write failed or LAME gave no header.
    bool finish();

    /// Samples LAME puts before the sound (its encoder delay), once opened.
    int encoderDelay() const;

private:
    bool put(const unsigned char* data, int size);

    struct Lame;
    std::unique_ptr<Lame> m_lame;
    Sink m_sink;
    int m_channels = 0;
    int64_t m_firstFrame = -1; ///< where the stream's first frame starts in the file
};

/// True when LAME fits its LAME/Info header into a frame of this constant bitrate (bit/s; 0
/// for variable bitrate, whose header frame LAME sizes itself). At the lowest bitrates of each
/// rate (8 and 16 kbit/s, and 32 kbit/s at 16,000 Hz and above) a frame is too small and LAME
/// writes none.
bool lameHeaderFits(int sampleRate, int channels, int bitRate);

} // namespace wavelot
