#pragma once

// How the stretch decoder cuts a file of a given container and codec into stretches, and when
// a stretch decoded apart joins the one before.

#include "FfmpegSupport.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace wavelot {

/// How a file is cut into stretches.
enum class CutMode {
    /// Frames that need nothing decoded before them and exact timestamps (FLAC, PCM): a
    /// stretch is decoded from the frame at or before its start.
    Exact,
    /// Lossy frames in a stream of self-framed packets (MP3, AAC in ADTS) whose seeks land on
    /// guessed timestamps: the packets are indexed by their byte positions in one read of the
    /// file, and a stretch is decoded from a packet well before it, found in that index.
    Indexed,
    /// Lossy frames in a container whose seeks land on exact timestamps (Vorbis in Ogg, AAC in
    /// MP4): a
    /// stretch is decoded from a packet well before it.
    Timed,
};

struct CutPlan {
    CutMode mode = CutMode::Exact;
    /// Frames decoded before a stretch and dropped, for the decoder's state (bit reservoir,
    /// overlap) to become what a sequential pass has there.
    int64_t prerollFrames = 0;
    /// The last frames of that, kept and compared with the end of the stretch before: a
    /// stretch whose decoder has not settled into the sequential pass's output is not joined.
    int64_t leadFrames = 0;
    /// Most frames one packet decodes to.
    int64_t packetFrames = 0;
    /// The decoder fills some bands with noise drawn from a random state that runs on through
    /// the whole file (AAC's noise substitution), so a stretch decoded apart equals the
    /// sequential pass everywhere but in the noise drawn there: a lead joins when it differs
    /// from the end of the stretch before by no more than noise (see leadJoins). The stretches
    /// then lie in the same places whatever the number of threads, so that a file decodes to
    /// the same samples on every machine.
    bool drawsNoise = false;
};

/// How a file of this container and codec is cut; nullopt when it is decoded in one pass.
std::optional<CutPlan> cutPlanFor(const AVFormatContext& fmt, const AVCodecParameters& par);

/// Where the sound of one decoded frame came from and where a decode placed it: its packet by
/// the byte position the demuxer gives it (in Ogg that of its page, shared by the packets on
/// it) and its order among the packets there, and the first frame of its sound counted from the
/// start of the sound. Two decodes that placed the same packet's sound differently disagree by
/// at least one place.
struct PacketPlace {
    int64_t pos = -1;
    int ordinal = -1; ///< < 0: not known (the decode did not see the packets before it there)
    int64_t at = 0;
    bool operator==(const PacketPlace&) const = default;
};

/// The frames a stretch decode gave on one side of a join (the lead decoded just before a
/// stretch, or the end of the stretch before), interleaved, and the places of the packets
/// they came from, in order.
struct StretchEdge {
    std::vector<float> samples;
    std::vector<PacketPlace> places;
};

/// Whether a lossy stretch whose decoder gave `lead` just before it joins the stretch before,
/// which ended with `tail`.
///
/// First the places: the two decodes must have put the sound of the same packets at the same
/// frames, every packet known. The sound alone cannot show a stretch placed a whole frame off:
/// digital silence is the same wherever it lies, and a steady tone or hiss a frame later keeps
/// its level, which is all the noise rule below asks of it.
///
/// Then the sound: the decoder has settled into the sequential pass's output when the two are
/// the same frames, sample for sample. Where the decoder draws noise (`drawsNoise`), the noise
/// drawn again differs but keeps its level: the two may differ by at most a tenth of the tail's
/// energy (10 dB below it), or, where the lead is mostly noise (a quiet hiss between tracks
/// coded as noise), they must carry the same energy in every block of 1024 samples to within
/// 1.5 dB and differ by at most 2.5 times the tail's energy. A decoder still settling or damage
/// differs by about as much as the sound itself and changes its level from block to block; then
/// the file is decoded in one pass from there.
bool leadJoins(const StretchEdge& lead, const StretchEdge& tail, bool drawsNoise);

} // namespace wavelot
