#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace wavelot {

/// One format a compressed-WAV codec accepts.
struct AcmFormat {
    std::string name; ///< "8,000 Hz, Mono, 13 kbit/s"
    int sampleRate = 0;
    int channels = 0;
    int bitRate = 0;      ///< bit/s handed to the encoder; 0 when the codec fixes it
    int shownBitRate = 0; ///< bit/s of the stream, as the name shows it; 0 when not known
    int frameSize = 0;    ///< samples per block of the codec, 0 when blocks are of any length
};

/// One codec the WAV container holds: an FFmpeg encoder and the formats it accepts, in the
/// order the encoder chooser lists them (rate, then mono before stereo, then bitrate).
struct AcmCodec {
    std::string name;    ///< readable name ("ADPCM IMA WAV")
    std::string encoder; ///< FFmpeg encoder name ("adpcm_ima_wav", "libgsm_ms")
    std::string codec;   ///< the codec's name as readers give it ("adpcm_ima_wav", "gsm_ms")
    std::vector<AcmFormat> formats;
};

/// The compressed codecs FFmpeg can write into a WAV file on this system and decode again,
/// found once (by trying each encoder with each rate and channel count) and kept; the same
/// list, in the same order, in every engine instance and on every thread, so that the
/// positions the settings hold mean the same codec everywhere. Linear PCM (the "Microsoft WAV"
/// format itself), AAC and Speex are left out.
const std::vector<AcmCodec>& acmCodecs();

/// The block (bytes, all channels) a block codec is written with: the sizes the classic codec
/// manager used for IMA and Microsoft ADPCM, 256 bytes a channel up to 11,025 Hz, 512 at
/// 22,050 Hz and 1,024 at 44,100 Hz and above, so that a block holds 23 to 63 ms of sound and
/// the silence that fills a track's last block stays as short. 0 for the other codecs, whose
/// block is the encoder's own.
int acmBlockSize(std::string_view encoder, int sampleRate, int channels);

/// A format of one codec picked by rate and channels, or why there is none.
struct AcmFormatChoice {
    int format = -1;     ///< position in the codec's `formats`, -1 when none fits
    std::string message; ///< when none fits: what the codec holds
};

/// The format of codec position `codec` that has `sampleRate` Hz and `channels` channels (0:
/// any), the one whose bitrate is nearest `bitRate` when several have them (0: the first
/// listed, the lowest). When no format has them, `message` says what the codec holds, for
/// example "GSM 6.10 holds 8,000 Hz Mono only".
AcmFormatChoice chooseAcmFormat(int codec, int sampleRate, int channels, int bitRate = 0);

} // namespace wavelot
