#pragma once

// One opened copy of a file that decodes a range of its frames for the stretch decoder, and
// the packet index that MP3 and ADTS stretches start from.

#include "AudioDecoder.h"
#include "CutPlan.h"
#include "FfmpegSupport.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace wavelot {

/// Takes a range's decoded frames; false asks the decode to stop.
using RangeSink = std::function<bool(const float* interleaved, int64_t frames)>;

/// How the decode of a range went.
struct RangeResult {
    int64_t frames = 0;
    int skipped = 0;
    bool whole = false;      ///< the stretch came out complete and gapless
    bool sinkFailed = false; ///< the consumer asked to stop
    bool cancelled = false;
    bool outOfMemory = false; ///< FFmpeg ran out of memory: the decode cannot go on
};

/// One packet of the file as a sequential read gives it: where it lies, its timestamp (in
/// the stream's time base) and its first frame counted from the start of the decoded sound,
/// and the samples the demuxer marks for the decoder to drop (encoder delay, end padding).
struct IndexEntry {
    int64_t pos = 0;
    int64_t pts = 0;
    int64_t start = 0;
    bool hasSkip = false;
    std::array<uint8_t, 10> skip{};
};

/// The packets a stretch decode starts from or checks against: those near each stretch
/// start, the first one and every one with samples to drop. Sorted by position (and start).
struct PacketIndex {
    std::vector<IndexEntry> entries;
    int64_t totalFrames = 0; ///< frames of the whole sound, by the packets' timestamps
    bool usable = false;     ///< positions and timestamps rise without a gap
};

/// One opened copy of the file, used by one thread.
class RangeReader {
public:
    RangeReader(const std::string& path, const AudioFormat& format, const ffmpeg::CodecCalls& calls,
                const CutPlan& plan = {}, const PacketIndex* index = nullptr)
        : m_format(format), m_calls(calls), m_plan(plan), m_index(index) {
        m_ok = ffmpeg::openStream(path, false, m_in) == 0 &&
               m_in.codec->sample_rate == format.sampleRate &&
               m_in.codec->ch_layout.nb_channels == format.channels;
        if (m_ok) {
            m_converter =
                std::make_unique<ffmpeg::FrameConverter>(m_in.codec->ch_layout, format.sampleRate);
            m_packet.reset(av_packet_alloc());
            m_frame.reset(av_frame_alloc());
            m_ok = m_packet && m_frame;
        }
    }

    /// Decodes frames [first, end) into `sink`, exactly or not at all: the result says whether
    /// the stretch came out whole.
    RangeResult exact(int64_t first, int64_t end, const RangeSink& sink,
                      const std::atomic<bool>& cancel) {
        return decode(first, end, false, sink, cancel);
    }
    /// Decodes from frame `first` to the end of the file as one sequential pass would: damaged
    /// frames are left out and the rest goes on.
    RangeResult rest(int64_t first, const RangeSink& sink, const std::atomic<bool>& cancel) {
        return decode(first, -1, true, sink, cancel);
    }
    /// Decodes frames [first, end) (end < 0: to the end of the file) of a lossy file, exactly
    /// as a sequential pass decodes them or not at all, starting the decoder the plan's
    /// preroll before `first`. The last lead frames before `first` go to `lead`, with the
    /// places of their packets; the places of the packets of the stretch's own last lead
    /// frames (before `end`) go to `tailPlaces`.
    RangeResult lossy(int64_t first, int64_t end, StretchEdge& lead,
                      std::vector<PacketPlace>& tailPlaces, const RangeSink& sink,
                      const std::atomic<bool>& cancel);
    /// Reads every packet of the file once (without decoding) into `index`, keeping those a
    /// stretch decode with stretches of `stretchFrames` needs. False when cancelled.
    bool buildIndex(int64_t stretchFrames, PacketIndex& index, const std::atomic<bool>& cancel);

private:
    RangeResult decode(int64_t first, int64_t end, bool tolerant, const RangeSink& sink,
                       const std::atomic<bool>& cancel);
    /// Feeds the chosen stream's packets to the decoder, then the end of the stream, until
    /// `done` or `broken` is set or the file ends; `drain` takes the frames the decoder holds
    /// after each packet. More than `readErrorsAllowed` read errors in a row break the
    /// stretch. `admit` sees each packet of the stream before it goes in (false: the stretch is
    /// broken and the packet is not sent); `refused` hears of a packet the decoder refused.
    /// False when `cancel` stopped it.
    template <class Drain, class Admit, class Refused>
    bool pumpPackets(RangeResult& result, bool& done, bool& broken, int readErrorsAllowed,
                     Drain&& drain, Admit&& admit, Refused&& refused,
                     const std::atomic<bool>& cancel);
    /// lossy() with the decode landing at or before frame `landAt`; `landedOnLead` tells that
    /// the lead lay on the page it landed on.
    RangeResult lossyFrom(int64_t first, int64_t end, int64_t landAt, StretchEdge& lead,
                          std::vector<PacketPlace>& tailPlaces, const RangeSink& sink,
                          const std::atomic<bool>& cancel, bool& landedOnLead);
    /// Gives a packet read during a stretch decode the timestamp and the samples to drop that
    /// the sequential read gave it; false when it is not the packet the index has there.
    bool followIndex(AVPacket& packet, size_t& cursor, int64_t& pts, bool firstPacket) const;
    /// Readies the decoder for packets from a new place. A decoder that draws noise is opened
    /// afresh, so that its random state starts where a stretch's decode always starts it
    /// (a flush keeps the state where the last stretch left it); false when it cannot be.
    bool restartDecoder() {
        if (!m_plan.drawsNoise) {
            avcodec_flush_buffers(m_in.codec.get());
            return true;
        }
        return ffmpeg::openCodec(m_in, false) == 0;
    }
    int64_t originPts() const {
        const AVStream* st = m_in.format->streams[m_in.stream];
        return st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    }

    AudioFormat m_format;
    const ffmpeg::CodecCalls& m_calls;
    CutPlan m_plan;
    const PacketIndex* m_index;
    bool m_used = false; ///< something was read since the file was opened
    ffmpeg::OpenedStream m_in;
    std::unique_ptr<ffmpeg::FrameConverter> m_converter;
    ffmpeg::PacketPtr m_packet;
    ffmpeg::FramePtr m_frame;
    bool m_ok = false;
};

} // namespace wavelot
