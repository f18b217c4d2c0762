/*
 * Turns encoder settings, the requested rate and channels and the sound's own format into one
 * EncodingPlan, or into a refusal with a message. The rate and channels are settled and checked
 * first, then up to three numeric properties are read, whose meaning depends on the format. The
 * switch checks them and fills in the muxer, the encoder and its parameters. Formats that take the
 * settled rate and channels leave the switch by break and get both at the end; MP3, Opus and
 * compressed WAV set their own and return early. No file is opened here, so a refusal leaves
 * nothing to undo.
 */
#include "EncodingPlan.h"

#include "AcmCodecs.h"
#include "ErrorCodes.h"
#include "LameWriter.h"
#include "Mp3Tables.h"

#include <algorithm>

namespace wavelot {

namespace {

int prop(const EncoderConfig& config, int n) {
    // Read directly: EncoderConfig::property lives in the engine library, above this one.
    const int code = config.format;
    // Both indexes are tested before use, because this runs before the switch has refused an
    // unknown format. Anything out of range reads as 0, the same as a property stored as 0.
    if (code < 0 || code >= int(config.properties.size()) || n < 1 ||
        n >= EncoderConfig::PropertyCount)
        return 0;
    return config.properties[size_t(code)][size_t(n)];
}

// Only the error and message are set; callers must test `error` before using the other fields,
// which keep their defaults.
EncodingPlan refuse(std::string why) {
    EncodingPlan p;
    p.error = ErrEncoderSettings;
    p.message = std::move(why);
    return p;
}

EncodingPlan pcm(const char* muxer, const char* encoder) {
    EncodingPlan p;
    p.muxer = muxer;
    p.encoder = encoder;
    p.pcm = true;
    return p;
}

} // namespace

EncodingPlan planEncoding(const EncoderConfig& config, int sampleRate, int channels, int sourceRate,
                          int sourceChannels) {
    // A request of 0 takes the sound's own value. Channels taken that way stop at 2, so a
    // six-channel sound becomes stereo unless more channels are asked for.
    const int rate = sampleRate > 0 ? sampleRate : sourceRate;
    const int chans = channels > 0 ? channels : std::min(sourceChannels, 2);
    if (config.format != FormatAcm) {
        // The raw request is tested for negatives as well, since the two lines above have already
        // replaced a negative value with the sound's own.
        if (sampleRate < 0 || channels < 0 || rate < 1000 || rate > 384000 || chans < 1 ||
            chans > 8)
            return refuse("sample rate " + std::to_string(rate) + " Hz with " +
                          std::to_string(chans) + " channels cannot be written");
    }
    const int p1 = prop(config, 1), p2 = prop(config, 2), p3 = prop(config, 3);
    EncodingPlan plan;
    switch (config.format) {
    case FormatWav: {
        static const char* const bits[] = {"pcm_u8", "pcm_s16le", "pcm_s24le", "pcm_s32le"};
        if (p1 < 0 || p1 > 3)
            return refuse("WAV bits code " + std::to_string(p1) + " is not 0 to 3");
        plan = pcm("wav", bits[p1]);
        break;
    }
    case FormatAiff: {
        // The null entry keeps the codes aligned with their positions: code 1 has no encoder and
        // is refused, and code 2 is 16 bits. The range test must come before the lookup.
        static const char* const bits[] = {"pcm_s8", nullptr, "pcm_s16be", "pcm_s24be",
                                           "pcm_s32be"};
        if (p1 < 0 || p1 > 4 || !bits[p1])
            return refuse("AIFF bits code " + std::to_string(p1) + " is not 0, 2, 3 or 4");
        plan = pcm("aiff", bits[p1]);
        break;
    }
    case FormatAu: {
        static const char* const bits[] = {"pcm_s8", "pcm_s16be", "pcm_s24be", "pcm_s32be"};
        if (p1 < 0 || p1 > 3)
            return refuse("AU bits code " + std::to_string(p1) + " is not 0 to 3");
        plan = pcm("au", bits[p1]);
        break;
    }
    case FormatMp3: {
        if (chans > 2)
            return refuse("MP3 holds one or two channels");
        plan.muxer = "mp3";
        plan.encoder = "lame";
        if (p1 == 1) {
            plan.bitRate = p3;
            // The rate may differ from the requested one, because the bitrate limits which rates
            // can be used; 0 means that none fits.
            plan.sampleRate = mp3RateFor(rate, p3);
            if (plan.sampleRate == 0)
                return refuse("no MP3 sample rate carries " + std::to_string(p3) + " bit/s");
        } else if (p1 == 0) {
            if (p2 < 0 || p2 > 9)
                return refuse("MP3 quality " + std::to_string(p2) + " is not 0 to 9");
            plan.vbrQuality = p2;
            plan.sampleRate = mp3RateFor(rate, 0);
        } else {
            return refuse("MP3 mode " + std::to_string(p1) + " is not 0 or 1");
        }
        plan.channels = chans;
        // LAME writes its own header wherever a frame of the bitrate holds it. At the lowest
        // bitrates it writes none: FFmpeg's MP3 muxer then writes one in a larger first frame,
        // which keeps the encoder delay and padding in the file all the same.
        if (!lameHeaderFits(plan.sampleRate, plan.channels, plan.bitRate))
            plan.encoder = "libmp3lame";
        // Returning here keeps the rate picked above; the shared end would overwrite it with the
        // requested one.
        return plan;
    }
    case FormatWma:
        if (p1 != 1)
            return refuse("WMA mode " + std::to_string(p1) + " is not 1");
        plan.muxer = "asf";
        plan.encoder = "wmav2";
        plan.bitRate = p2 > 0 ? p2 : 128000;
        break;
    case FormatOggVorbis:
        plan.muxer = "ogg";
        plan.encoder = "libvorbis";
        if (p1 == 0) {
            if (p2 < -1 || p2 > 10)
                return refuse("Vorbis quality " + std::to_string(p2) + " is not -1 to 10");
            plan.vbrQuality = p2;
        } else if (p1 == 1 && p3 > 0) {
            plan.bitRate = p3;
        } else {
            return refuse("Ogg Vorbis mode " + std::to_string(p1) + " with bitrate " +
                          std::to_string(p3) + " is not usable");
        }
        break;
    case FormatAac:
        plan.muxer = "ipod";
        plan.encoder = "aac";
        if (p1 == 0) {
            // Worked for stereo: 150 % gives 64000 * 2 * 150 / 100 = 192,000 bit/s, 10 % gives
            // 12,800 and is raised to 16,000, and 500 % gives 640,000 and is cut to 512,000. With
            // at most 8 channels, these bounds also keep the product within an int.
            if (p2 < 10 || p2 > 500)
                return refuse("AAC quality " + std::to_string(p2) + "% is not 10 to 500");
            // 100 % is 64 kbit/s per channel, the usual bitrate of a good AAC track.
            plan.bitRate = std::clamp(64000 * chans * p2 / 100, 8000 * chans, 256000 * chans);
        } else if (p1 == 1 && p3 > 0) {
            plan.bitRate = p3;
        } else {
            return refuse("AAC mode " + std::to_string(p1) + " with bitrate " + std::to_string(p3) +
                          " is not usable");
        }
        break;
    case FormatFlac:
        // Bits code 0 (never set) and 1 are 16 bits, as the dialogs' default; 2 is 24 bits.
        if (p1 < 0 || p1 > 2)
            return refuse("FLAC bits code " + std::to_string(p1) + " is not 0 to 2");
        if (p2 < 0 || p2 > 8)
            return refuse("FLAC compression level " + std::to_string(p2) + " is not 0 to 8");
        plan.muxer = "flac";
        plan.encoder = "flac";
        plan.bitsPerSample = p1 == 2 ? 24 : 16;
        plan.compressionLevel = p2;
        break;
    case FormatOpus:
        // Opus is always 48,000 Hz: the encoder takes lower rates too, but every decoder gives
        // 48,000 Hz back, so a track at another rate would be resampled twice.
        plan.muxer = "opus";
        plan.encoder = "libopus";
        plan.bitRate = p1 > 0 ? p1 : 128000;
        // The upper limit grows with the channels: 256,000 bit/s for mono, 512,000 for stereo.
        if (plan.bitRate < 6000 || plan.bitRate > 256000 * chans)
            return refuse("Opus bitrate " + std::to_string(plan.bitRate) +
                          " bit/s is not 6000 to " + std::to_string(256000 * chans));
        plan.sampleRate = 48000;
        plan.channels = chans;
        return plan;
    case FormatAcm: {
        const std::vector<AcmCodec>& codecs = acmCodecs();
        // The properties are positions in the codec list and in that codec's formats, so a stored
        // setting keeps its meaning only while the order of both lists stays the same.
        if (p1 < 0 || p1 >= int(codecs.size()))
            return refuse("no compressed-WAV codec at position " + std::to_string(p1));
        const AcmCodec& codec = codecs[size_t(p1)];
        if (p2 < 0 || p2 >= int(codec.formats.size()))
            return refuse("codec " + codec.name + " has no format at position " +
                          std::to_string(p2));
        const AcmFormat& f = codec.formats[size_t(p2)];
        plan.muxer = "wav";
        plan.encoder = codec.encoder;
        // The rate and channels come from the chosen format, not from the request, which is why
        // the check at the top leaves this format out.
        plan.sampleRate = f.sampleRate;
        plan.channels = f.channels;
        plan.bitRate = f.bitRate;
        plan.blockSize = acmBlockSize(codec.encoder, f.sampleRate, f.channels);
        return plan;
    }
    default:
        return refuse("output format " + std::to_string(config.format) + " is unknown");
    }
    // Reached only by the cases that end in break, whose rate and channels have passed the check
    // at the top.
    plan.sampleRate = rate;
    plan.channels = chans;
    return plan;
}

} // namespace wavelot
