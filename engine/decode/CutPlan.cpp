#include "CutPlan.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace wavelot {
namespace {

/// AAC in ADTS or MP4 whose decoder settles within a preroll: low complexity, with or without
/// band replication and parametric stereo. Main profile's prediction and long-term prediction
/// draw on everything decoded before, so those streams are decoded in one pass.
bool aacCanBeCut(const std::string& container, int profile) {
    const bool framed = container == "aac" || container.starts_with("mov,");
    return framed && (profile == FF_PROFILE_AAC_LOW || profile == FF_PROFILE_AAC_HE ||
                      profile == FF_PROFILE_AAC_HE_V2);
}

bool exactlyTimedFormat(const AVFormatContext& fmt, const AVCodecParameters& par) {
    const std::string container = fmt.iformat->name;
    if (par.codec_id == AV_CODEC_ID_FLAC)
        return container == "flac";
    const bool pcm = par.codec_id >= AV_CODEC_ID_PCM_S16LE && par.codec_id <= AV_CODEC_ID_PCM_F64LE;
    return pcm && (container == "wav" || container == "w64" || container == "aiff" ||
                   container == "au" || container == "caf");
}

} // namespace

std::optional<CutPlan> cutPlanFor(const AVFormatContext& fmt, const AVCodecParameters& par) {
    const std::string container = fmt.iformat->name;
    CutPlan plan;
    if (exactlyTimedFormat(fmt, par))
        return plan;
    if (par.codec_id == AV_CODEC_ID_MP3 && container == "mp3") {
        // MP3's bit reservoir reaches back at most 511 bytes, ten frames at the lowest rates,
        // and each frame overlaps the one before: sixteen frames settle the decoder.
        plan.mode = CutMode::Indexed;
        plan.packetFrames = par.frame_size > 0 ? par.frame_size : 1152;
        plan.prerollFrames = 16 * plan.packetFrames;
    } else if (par.codec_id == AV_CODEC_ID_VORBIS && container == "ogg") {
        // A Vorbis packet overlaps the one before by half a block of at most 8192 frames.
        plan.mode = CutMode::Timed;
        plan.packetFrames = 8192;
        plan.prerollFrames = 4 * 8192;
    } else if (par.codec_id == AV_CODEC_ID_AAC && aacCanBeCut(container, par.profile)) {
        // An AAC frame overlaps the one before by half its block; spectral band replication
        // (HE-AAC) keeps a few frames of envelope and filter state. Sixteen frames of 1024
        // (eight of 2048 with band replication) settle both. ADTS streams have no index and
        // are indexed like MP3; MP4 seeks land on exact timestamps.
        plan.mode = container == "aac" ? CutMode::Indexed : CutMode::Timed;
        plan.packetFrames = 2048;
        plan.prerollFrames = 8 * plan.packetFrames;
        plan.drawsNoise = true;
    } else {
        return std::nullopt;
    }
    plan.leadFrames = std::min<int64_t>(plan.packetFrames, 2048);
    return plan;
}

namespace {

/// Whether `a` and `b` carry the same energy, to within `dB`, in every block of `block`
/// samples where either is not silent.
bool sameEnvelope(const std::vector<float>& a, const std::vector<float>& b, size_t block,
                  double dB) {
    const double most = std::pow(10.0, dB / 10.0);
    for (size_t at = 0; at < a.size(); at += block) {
        double ea = 0, eb = 0;
        for (size_t i = at; i < std::min(a.size(), at + block); ++i) {
            ea += double(a[i]) * double(a[i]);
            eb += double(b[i]) * double(b[i]);
        }
        if (ea + eb == 0)
            continue;
        if (ea > eb * most || eb > ea * most)
            return false;
    }
    return true;
}

} // namespace

bool leadJoins(const StretchEdge& leadEdge, const StretchEdge& tailEdge, bool drawsNoise) {
    if (leadEdge.places.empty() || leadEdge.places != tailEdge.places)
        return false;
    for (const PacketPlace& p : leadEdge.places) {
        if (p.pos < 0 || p.ordinal < 0)
            return false;
    }
    const std::vector<float>& lead = leadEdge.samples;
    const std::vector<float>& tail = tailEdge.samples;
    if (lead.size() != tail.size())
        return false;
    if (lead == tail)
        return true;
    if (!drawsNoise)
        return false;
    double difference = 0, energy = 0;
    for (size_t i = 0; i < lead.size(); ++i) {
        const double d = double(lead[i]) - double(tail[i]);
        difference += d * d;
        energy += double(tail[i]) * double(tail[i]);
    }
    if (difference <= 0.1 * energy)
        return true;
    // Mostly noise: two draws of it differ by about as much as they carry (twice the energy of
    // either), but keep its level from block to block.
    return difference <= 2.5 * energy && sameEnvelope(lead, tail, 1024, 1.5);
}

} // namespace wavelot
