#include "AcmCodecs.h"

#include "FfmpegOwners.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace wavelot {

namespace {

using ffmpeg::CodecPtr;

// Codecs the WAV muxer accepts but that are no choice here: AAC and Speex files are written
// but do not decode again; the others are not compressed-audio codecs a user asks for, or
// need a container of their own to be played.
// clang-format off
constexpr std::string_view LeftOut[] = {
    "aac", "libfdk_aac", "libspeex", "speex", "flac", "alac", "libopus", "opus", "wmav1",
    "wmav2", "comfortnoise", "dfpwm", "ac3", "ac3_fixed", "eac3", "dca", "truehd", "mlp",
    // Vorbis in WAV does not decode again; MP3 has a format of its own, whose file carries
    // the encoder delay that a WAV file cannot; Flash's ADPCM plays nowhere but in FFmpeg.
    "libvorbis", "libmp3lame", "adpcm_swf",
};
// clang-format on

// The names the chooser shows for the usual codecs, as users know them from other programs;
// any other codec shows FFmpeg's long name.
struct KnownName {
    std::string_view encoder;
    const char* name;
};
constexpr KnownName KnownNames[] = {
    {"adpcm_ima_wav", "IMA ADPCM"}, {"adpcm_ms", "Microsoft ADPCM"},  {"pcm_alaw", "CCITT A-Law"},
    {"pcm_mulaw", "CCITT u-Law"},   {"libgsm_ms", "GSM 6.10"},        {"g722", "G.722 ADPCM"},
    {"g726", "G.726 ADPCM"},        {"adpcm_yamaha", "Yamaha ADPCM"}, {"mp2", "MPEG Layer-2"},
    {"g723_1", "G.723.1"},
};

// The chooser lists these first, in this order (the usual choices of a compressed WAV); any
// other codec found follows in name order.
constexpr std::string_view Preferred[] = {
    "adpcm_ima_wav", "adpcm_ms", "pcm_alaw",     "pcm_mulaw", "libgsm_ms",
    "g722",          "g726",     "adpcm_yamaha", "mp2",       "g723_1",
};

// Rates tried for an encoder that does not list its own.
constexpr int TriedRates[] = {8000, 11025, 16000, 22050, 32000, 44100, 48000};

/// Bitrates offered for encoders whose rate the caller chooses; an empty list for encoders
/// that fix their own bitrate.
std::vector<int> offeredBitrates(std::string_view encoder, int sampleRate, int channels) {
    if (encoder == "g726")
        return {16000, 24000, 32000, 40000};
    if (encoder == "g723_1")
        return {6300};
    if (encoder == "mp2" || encoder == "libmp3lame") {
        if (sampleRate >= 32000)
            return channels == 1 ? std::vector<int>{64000, 96000, 128000}
                                 : std::vector<int>{128000, 192000, 256000};
        return channels == 1 ? std::vector<int>{32000, 64000} : std::vector<int>{64000, 128000};
    }
    return {};
}

bool isLinearPcm(const AVCodec* codec) {
    const std::string_view n = codec->name;
    return n.starts_with("pcm_") && n != "pcm_alaw" && n != "pcm_mulaw";
}

/// The stream's bitrate as the opened encoder makes it (`asked` when the caller chose it).
int streamBitRate(const AVCodecContext& c, int asked) {
    if (asked > 0)
        return asked;
    if (c.block_align > 0 && c.frame_size > 0)
        return int(int64_t(c.block_align) * 8 * c.sample_rate / c.frame_size);
    const int bits = av_get_bits_per_sample(c.codec_id);
    if (bits > 0)
        return bits * c.sample_rate * c.ch_layout.nb_channels;
    // Left at FFmpeg's default of 128000 by encoders that fix their own bitrate.
    return c.bit_rate > 0 && c.bit_rate != 128000 ? int(c.bit_rate) : 0;
}

struct Tried {
    bool accepted = false;
    int bitRate = 0;   ///< of the stream, 0 when not known
    int frameSize = 0; ///< samples per block, 0 for any
};

/// Opens the encoder with the format.
Tried tryFormat(const AVCodec* codec, int sampleRate, int channels, int bitRate) {
    CodecPtr c(avcodec_alloc_context3(codec));
    if (!c)
        return {};
    // Refusals are the answer sought here, not errors to print.
    c->log_level_offset = 100;
    c->sample_rate = sampleRate;
    av_channel_layout_default(&c->ch_layout, channels);
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    c->time_base = AVRational{1, sampleRate};
    if (bitRate > 0)
        c->bit_rate = bitRate;
    AVDictionary* options = nullptr;
    if (const int block = acmBlockSize(codec->name, sampleRate, channels); block > 0)
        av_dict_set_int(&options, "block_size", block, 0);
    const int opened = avcodec_open2(c.get(), codec, &options);
    av_dict_free(&options);
    if (opened < 0)
        return {};
    if (bitRate > 0 && c->bit_rate != bitRate)
        return {}; // the encoder moved to another bitrate: not the format offered
    const bool anySize =
        (codec->capabilities & AV_CODEC_CAP_VARIABLE_FRAME_SIZE) || c->frame_size <= 0;
    return {true, streamBitRate(*c, bitRate), anySize ? 0 : c->frame_size};
}

std::string thousands(int value) {
    const std::string digits = std::to_string(value);
    std::string out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

std::string formatName(int sampleRate, int channels, int bitRate) {
    std::string name = thousands(sampleRate) + " Hz, " + (channels == 1 ? "Mono" : "Stereo");
    if (bitRate > 0) {
        // 6300 bit/s shows as 6.3 kbit/s, everything else in whole kbit/s.
        if (bitRate < 10000 && bitRate % 1000 != 0)
            name += ", " + std::to_string(bitRate / 1000) + "." +
                    std::to_string((bitRate % 1000 + 50) / 100) + " kbit/s";
        else
            name += ", " + std::to_string((bitRate + 500) / 1000) + " kbit/s";
    }
    return name;
}

AcmCodec enumerateCodec(const AVCodec* codec) {
    AcmCodec out;
    out.name = codec->long_name ? codec->long_name : codec->name;
    for (const KnownName& known : KnownNames)
        if (known.encoder == codec->name)
            out.name = known.name;
    out.encoder = codec->name;
    out.codec = avcodec_get_name(codec->id);
    std::vector<int> rates;
    if (out.encoder == "g722") {
        rates = {16000}; // G.722 is a 16 kHz codec; its decoder gives 16 kHz whatever the header
    } else if (codec->supported_samplerates) {
        for (const int* r = codec->supported_samplerates; *r; ++r)
            rates.push_back(*r);
    } else {
        rates.assign(std::begin(TriedRates), std::end(TriedRates));
    }
    std::sort(rates.begin(), rates.end());
    rates.erase(std::unique(rates.begin(), rates.end()), rates.end());
    for (int rate : rates) {
        for (int channels : {1, 2}) {
            std::vector<int> bitRates = offeredBitrates(codec->name, rate, channels);
            if (bitRates.empty())
                bitRates.push_back(0);
            for (int bitRate : bitRates) {
                const Tried tried = tryFormat(codec, rate, channels, bitRate);
                if (!tried.accepted)
                    continue;
                out.formats.push_back({formatName(rate, channels, tried.bitRate), rate, channels,
                                       bitRate, tried.bitRate, tried.frameSize});
            }
        }
    }
    return out;
}

std::vector<AcmCodec> enumerate() {
    const AVOutputFormat* wav = av_guess_format("wav", nullptr, nullptr);
    std::vector<const AVCodec*> found;
    void* it = nullptr;
    while (const AVCodec* codec = av_codec_iterate(&it)) {
        if (!av_codec_is_encoder(codec) || codec->type != AVMEDIA_TYPE_AUDIO)
            continue;
        if (codec->capabilities & AV_CODEC_CAP_EXPERIMENTAL)
            continue;
        if (isLinearPcm(codec))
            continue;
        if (std::find(std::begin(LeftOut), std::end(LeftOut), std::string_view(codec->name)) !=
            std::end(LeftOut))
            continue;
        if (!wav || avformat_query_codec(wav, codec->id, FF_COMPLIANCE_NORMAL) != 1)
            continue;
        // One encoder per codec: FFmpeg's own choice for it (mp2 before libtwolame).
        if (avcodec_find_encoder(codec->id) != codec)
            continue;
        // A file the chooser writes must play again here.
        if (!avcodec_find_decoder(codec->id))
            continue;
        found.push_back(codec);
    }
    auto rank = [](const AVCodec* c) {
        const auto p =
            std::find(std::begin(Preferred), std::end(Preferred), std::string_view(c->name));
        return int(p - std::begin(Preferred));
    };
    std::sort(found.begin(), found.end(), [&](const AVCodec* a, const AVCodec* b) {
        const int ra = rank(a), rb = rank(b);
        if (ra != rb)
            return ra < rb;
        return std::strcmp(a->name, b->name) < 0;
    });
    std::vector<AcmCodec> codecs;
    for (const AVCodec* codec : found) {
        AcmCodec c = enumerateCodec(codec);
        if (!c.formats.empty())
            codecs.push_back(std::move(c));
    }
    return codecs;
}

} // namespace

int acmBlockSize(std::string_view encoder, int sampleRate, int channels) {
    if (encoder != "adpcm_ima_wav" && encoder != "adpcm_ms")
        return 0;
    // 256 bytes a channel for every 11,025 Hz, as a power of two: 16,000 Hz keeps 256,
    // 32,000 Hz 512, 48,000 Hz 1,024.
    int perChannel = 256;
    while (perChannel < 1024 && int64_t(sampleRate) >= int64_t(11025) * (perChannel / 128))
        perChannel *= 2;
    return perChannel * std::max(channels, 1);
}

AcmFormatChoice chooseAcmFormat(int codec, int sampleRate, int channels, int bitRate) {
    const std::vector<AcmCodec>& codecs = acmCodecs();
    AcmFormatChoice choice;
    if (codec < 0 || codec >= int(codecs.size())) {
        choice.message = "there is no compressed-WAV codec at position " + std::to_string(codec);
        return choice;
    }
    const AcmCodec& c = codecs[size_t(codec)];
    int64_t bestDistance = -1;
    for (size_t i = 0; i < c.formats.size(); ++i) {
        const AcmFormat& f = c.formats[i];
        if ((sampleRate > 0 && f.sampleRate != sampleRate) ||
            (channels > 0 && f.channels != channels))
            continue;
        const int64_t distance = bitRate > 0 ? std::abs(int64_t(f.shownBitRate) - bitRate) : 0;
        if (bestDistance < 0 || distance < bestDistance) {
            bestDistance = distance;
            choice.format = int(i);
        }
    }
    if (choice.format >= 0)
        return choice;
    // What the codec holds, its rates with the channels each has: "8,000 Hz Mono, 16,000 Hz
    // Mono and Stereo".
    std::vector<std::pair<int, int>> held; // rate, channel bits (1 mono, 2 stereo)
    for (const AcmFormat& f : c.formats) {
        if (held.empty() || held.back().first != f.sampleRate)
            held.push_back({f.sampleRate, 0});
        held.back().second |= f.channels == 1 ? 1 : 2;
    }
    std::string text;
    for (size_t i = 0; i < held.size(); ++i) {
        if (i > 0)
            text += ", ";
        text += thousands(held[i].first) + " Hz " +
                (held[i].second == 3   ? "Mono and Stereo"
                 : held[i].second == 1 ? "Mono"
                                       : "Stereo");
    }
    choice.message =
        c.name + " has no format of " +
        (sampleRate > 0 ? thousands(sampleRate) + " Hz" : std::string("any rate")) +
        (channels > 0 ? (channels == 1   ? " Mono"
                         : channels == 2 ? " Stereo"
                                         : " with " + std::to_string(channels) + " channels")
                      : std::string()) +
        "; it holds " + text + (held.size() == 1 ? " only" : "");
    return choice;
}

const std::vector<AcmCodec>& acmCodecs() {
    // Opening every encoder with every format takes a moment; once per process is enough,
    // and the encoders on the system do not change while it runs.
    static const std::vector<AcmCodec> codecs = enumerate();
    return codecs;
}

} // namespace wavelot
