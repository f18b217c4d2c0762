#pragma once

#include <string>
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

} // namespace wavelot
