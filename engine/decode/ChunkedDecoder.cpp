#include "ChunkedDecoder.h"

#include "ErrorCodes.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <sched.h>
#include <system_error>
#include <thread>
#include <vector>

namespace wavelot {
namespace {

using namespace ffmpeg;

std::string describeFailure(std::exception_ptr thrown) {
    try {
        std::rethrow_exception(thrown);
    } catch (const std::bad_alloc&) {
        return "Not enough memory to decode the sound.";
    } catch (const std::exception& e) {
        return std::string("Decoding the sound failed: ") + e.what();
    } catch (...) {
        return "Decoding the sound failed.";
    }
}

using RangeSink = std::function<bool(const float* interleaved, int64_t frames)>;

struct RangeResult {
    int64_t frames = 0;
    int skipped = 0;
    bool whole = false;      ///< the stretch came out complete and gapless
    bool sinkFailed = false; ///< the consumer asked to stop
    bool cancelled = false;
    bool outOfMemory = false; ///< FFmpeg ran out of memory: the decode cannot go on
};

/// How a file is cut into stretches.
enum class CutMode {
    /// Frames that need nothing decoded before them and exact timestamps (FLAC, PCM): a
    /// stretch is decoded from the frame at or before its start.
    Exact,
    /// Lossy frames in a stream of self-framed packets (MP3) whose seeks land on
    /// guessed timestamps: the packets are indexed by their byte positions in one read of the
    /// file, and a stretch is decoded from a packet well before it, found in that index.
    Indexed,
    /// Lossy frames in a container whose seeks land on exact timestamps (Vorbis in Ogg): a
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
    RangeReader(const std::string& path, const AudioFormat& format, const CodecCalls& calls,
                const CutPlan& plan = {}, const PacketIndex* index = nullptr)
        : m_format(format), m_calls(calls), m_plan(plan), m_index(index) {
        m_ok = openStream(path, false, m_in) == 0 && m_in.codec->sample_rate == format.sampleRate &&
               m_in.codec->ch_layout.nb_channels == format.channels;
        if (m_ok) {
            m_converter =
                std::make_unique<FrameConverter>(m_in.codec->ch_layout, format.sampleRate);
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
    /// preroll before `first`. The last lead frames before `first` go to `lead`.
    RangeResult lossy(int64_t first, int64_t end, std::vector<float>& lead, const RangeSink& sink,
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
        return openCodec(m_in, false) == 0;
    }
    int64_t originPts() const {
        const AVStream* st = m_in.format->streams[m_in.stream];
        return st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    }

    AudioFormat m_format;
    const CodecCalls& m_calls;
    CutPlan m_plan;
    const PacketIndex* m_index;
    bool m_used = false; ///< something was read since the file was opened
    OpenedStream m_in;
    std::unique_ptr<FrameConverter> m_converter;
    PacketPtr m_packet;
    FramePtr m_frame;
    bool m_ok = false;
};

template <class Drain, class Admit, class Refused>
bool RangeReader::pumpPackets(RangeResult& result, bool& done, bool& broken, int readErrorsAllowed,
                              Drain&& drain, Admit&& admit, Refused&& refused,
                              const std::atomic<bool>& cancel) {
    AVFormatContext* fmt = m_in.format.get();
    AVCodecContext* codec = m_in.codec.get();
    const auto drained = [&] {
        drain();
        return !done && !broken;
    };
    int readErrors = 0;
    while (!done && !broken) {
        if (cancel.load(std::memory_order_relaxed)) {
            result.cancelled = true;
            return false;
        }
        const int r = av_read_frame(fmt, m_packet.get());
        if (r == AVERROR_EOF || (r < 0 && fmt->pb && avio_feof(fmt->pb)))
            break;
        if (r == AVERROR(ENOMEM)) {
            result.outOfMemory = broken = true;
            break;
        }
        if (r < 0) {
            broken = ++readErrors > readErrorsAllowed;
            continue;
        }
        readErrors = 0;
        if (m_packet->stream_index == m_in.stream) {
            if (!admit(*m_packet))
                broken = true;
            bool stopped = false;
            const int s = broken ? 0 : sendPacket(m_calls, codec, m_packet.get(), drained, stopped);
            if (s == AVERROR(ENOMEM))
                result.outOfMemory = broken = true;
            else if (!stopped && s < 0)
                refused();
        }
        av_packet_unref(m_packet.get());
        drain();
    }
    if (!done && !broken) {
        bool stopped = false;
        sendPacket(m_calls, codec, nullptr, drained, stopped); // flush the decoder's delay
        drain();
    }
    return true;
}

RangeResult RangeReader::decode(int64_t first, int64_t end, bool tolerant, const RangeSink& sink,
                                const std::atomic<bool>& cancel) {
    RangeResult result;
    if (!m_ok)
        return result;
    AVFormatContext* fmt = m_in.format.get();
    AVCodecContext* codec = m_in.codec.get();
    const AVStream* st = fmt->streams[m_in.stream];
    const AVRational sampleBase{1, m_format.sampleRate};
    const int64_t origin = st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
    // Land on a frame at or before `first`; frames of these formats need nothing decoded
    // before them, so the stretch is simply trimmed to `first`.
    const int64_t target = origin + av_rescale_q(first, sampleBase, st->time_base);
    m_used = true;
    if (av_seek_frame(fmt, m_in.stream, target, AVSEEK_FLAG_BACKWARD) < 0)
        return result;
    avcodec_flush_buffers(codec);

    const int ch = m_format.channels;
    int64_t pos = -1; // where the next decoded frame must start for the stretch to be exact
    bool started = false, done = false, broken = false;
    auto drain = [&]() {
        while (!done && !broken) {
            const int r = m_calls.receiveFrame(codec, m_frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            if (r == AVERROR(ENOMEM)) {
                result.outOfMemory = broken = true;
                return;
            }
            if (r < 0) {
                ++result.skipped;
                broken = !tolerant;
                continue;
            }
            const bool timed = m_frame->pts != AV_NOPTS_VALUE;
            const int64_t at =
                timed ? av_rescale_q(m_frame->pts - origin, st->time_base, sampleBase) : pos;
            const int n = m_converter->convert(*m_frame);
            const bool fits = timed && (pos < 0 || at == pos) && n == m_frame->nb_samples &&
                              (pos >= 0 || at <= first);
            av_frame_unref(m_frame.get());
            if (!fits && !tolerant) {
                broken = true; // a gap, an overlap or a seek past the start: not exact
                return;
            }
            if (n <= 0) {
                ++result.skipped;
                continue;
            }
            // Until a frame reaches `first`, frames are trimmed by their timestamps; after it,
            // every frame follows on, as in a sequential pass.
            int64_t skip = 0;
            int64_t begin = pos;
            if (!started) {
                const int64_t frameAt = timed ? at : first;
                pos = frameAt + n;
                if (pos <= first)
                    continue;
                skip = std::clamp<int64_t>(first - frameAt, 0, n);
                begin = frameAt + skip;
                started = true;
            } else {
                pos += n;
            }
            const int64_t take = end < 0 ? n - skip : std::min<int64_t>(n - skip, end - begin);
            if (take > 0) {
                result.frames += take;
                if (!sink(m_converter->data() + skip * ch, take)) {
                    result.sinkFailed = true;
                    broken = true;
                    return;
                }
            }
            if (end >= 0 && pos >= end)
                done = true;
        }
    };
    const bool read = pumpPackets(
        result, done, broken, tolerant ? 64 : 0, drain, [](const AVPacket&) { return true; },
        [&] {
            ++result.skipped;
            broken = !tolerant;
        },
        cancel);
    if (!read)
        return result;
    result.whole = !broken && (done || end < 0);
    return result;
}

/// The skip side data of `packet` (ten bytes: frames to drop at the start, at the end, and
/// two reasons), or null.
uint8_t* skipData(const AVPacket& packet) {
    size_t size = 0;
    uint8_t* data = av_packet_get_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, &size);
    return data && size >= 10 ? data : nullptr;
}

int64_t floorDiv(int64_t a, int64_t b) {
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

bool RangeReader::buildIndex(int64_t stretchFrames, PacketIndex& index,
                             const std::atomic<bool>& cancel) {
    index = PacketIndex{};
    if (!m_ok)
        return true;
    m_used = true;
    AVFormatContext* fmt = m_in.format.get();
    const AVStream* st = fmt->streams[m_in.stream];
    const AVRational sampleBase{1, m_format.sampleRate};
    const int64_t origin = originPts();
    // Kept: the packets from a preroll (and a few packets more) before each stretch start to
    // a few packets after it.
    const int64_t before = m_plan.prerollFrames + 4 * m_plan.packetFrames;
    const int64_t after = 4 * m_plan.packetFrames;
    int64_t lastPos = -1, nextPts = AV_NOPTS_VALUE;
    bool usable = true;
    for (int64_t n = 0;; ++n) {
        if ((n & 255) == 0 && cancel.load(std::memory_order_relaxed))
            return false;
        const int r = av_read_frame(fmt, m_packet.get());
        if (r == AVERROR_EOF || (r < 0 && fmt->pb && avio_feof(fmt->pb)))
            break;
        if (r < 0) {
            usable = false; // the demuxer stumbled: a stretch could land on it differently
            break;
        }
        const AVPacket& p = *m_packet;
        if (p.stream_index == m_in.stream) {
            if (p.pos < 0 || p.pos <= lastPos || p.pts == AV_NOPTS_VALUE || p.duration <= 0 ||
                (nextPts != AV_NOPTS_VALUE && p.pts != nextPts)) {
                usable = false;
                av_packet_unref(m_packet.get());
                break;
            }
            IndexEntry e;
            e.pos = p.pos;
            e.pts = p.pts;
            e.start = av_rescale_q(p.pts - origin, st->time_base, sampleBase);
            if (const uint8_t* skip = skipData(p)) {
                e.hasSkip = true;
                std::copy(skip, skip + 10, e.skip.begin());
            }
            const int64_t k = floorDiv(e.start + before, stretchFrames);
            const bool nearStart = k >= 1 && e.start <= k * stretchFrames + after;
            if (index.entries.empty() || e.hasSkip || nearStart)
                index.entries.push_back(e);
            lastPos = p.pos;
            nextPts = p.pts + p.duration;
            index.totalFrames = av_rescale_q(nextPts - origin, st->time_base, sampleBase);
        }
        av_packet_unref(m_packet.get());
    }
    index.usable = usable && !index.entries.empty();
    return true;
}

bool RangeReader::followIndex(AVPacket& packet, size_t& cursor, int64_t& pts,
                              bool firstPacket) const {
    const std::vector<IndexEntry>& entries = m_index->entries;
    if (packet.pos < 0 || packet.duration <= 0)
        return false;
    if (firstPacket && (cursor >= entries.size() || packet.pos != entries[cursor].pos))
        return false;
    const IndexEntry* known = nullptr;
    if (cursor < entries.size()) {
        if (entries[cursor].pos < packet.pos)
            return false; // a packet of the sequential read did not come
        if (entries[cursor].pos == packet.pos) {
            if (entries[cursor].pts != pts)
                return false;
            known = &entries[cursor++];
        }
    }
    packet.pts = packet.dts = pts;
    pts += packet.duration;
    uint8_t* skip = skipData(packet);
    if (known && known->hasSkip) {
        if (!skip)
            skip = av_packet_new_side_data(&packet, AV_PKT_DATA_SKIP_SAMPLES, 10);
        if (!skip)
            return false;
        std::copy(known->skip.begin(), known->skip.end(), skip);
    } else if (skip) {
        std::fill(skip, skip + 10, uint8_t(0)); // the demuxer guessed from a guessed timestamp
    }
    return true;
}

RangeResult RangeReader::lossy(int64_t first, int64_t end, std::vector<float>& lead,
                               const RangeSink& sink, const std::atomic<bool>& cancel) {
    RangeResult result;
    lead.clear();
    if (!m_ok)
        return result;
    AVFormatContext* fmt = m_in.format.get();
    const AVStream* st = fmt->streams[m_in.stream];
    const AVRational sampleBase{1, m_format.sampleRate};
    const int64_t origin = originPts();
    const int64_t leadFrom = std::max<int64_t>(0, first - m_plan.leadFrames);
    const int64_t landAt = std::max<int64_t>(0, first - m_plan.prerollFrames);
    const bool indexed = m_plan.mode == CutMode::Indexed;
    size_t cursor = 0;
    int64_t packetPts = 0;
    if (indexed) {
        const std::vector<IndexEntry>& entries = m_index->entries;
        if (first > 0) {
            auto at = std::upper_bound(
                entries.begin(), entries.end(), landAt,
                [](int64_t frame, const IndexEntry& e) { return frame < e.start; });
            if (at == entries.begin())
                return result;
            cursor = size_t(at - entries.begin()) - 1;
        }
        if (first > 0 || m_used) {
            if (av_seek_frame(fmt, m_in.stream, entries[cursor].pos, AVSEEK_FLAG_BYTE) < 0 ||
                !restartDecoder())
                return result;
        }
        packetPts = entries[cursor].pts;
    } else if (first > 0) {
        const int64_t target = origin + av_rescale_q(landAt, sampleBase, st->time_base);
        if (av_seek_frame(fmt, m_in.stream, target, AVSEEK_FLAG_BACKWARD) < 0 || !restartDecoder())
            return result;
    } else if (m_used) {
        return result; // the start is decoded only as the file opened, encoder delay and all
    }
    m_used = true;
    AVCodecContext* codec = m_in.codec.get();

    const int ch = m_format.channels;
    // Frames are placed by counting, as a sequential pass places them, from an anchor: a
    // frame whose timestamp the next frame's confirms. An Ogg demuxer may give the first
    // packets of a page a timestamp off by a block (when it reckons a packet's length from
    // the wrong neighbour); one such timestamp is passed over, two in a row end the stretch.
    int64_t pos = -1;    // where the next frame lies, once anchored
    int64_t ownEnd = -1; // before that: where the last frame ends by its own timestamp
    int offTimes = 0;    // frames in a row whose timestamp is not where they lie
    bool started = false, done = false, broken = false;
    auto drain = [&]() {
        while (!done && !broken) {
            const int r = m_calls.receiveFrame(codec, m_frame.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return;
            if (r == AVERROR(ENOMEM)) {
                result.outOfMemory = broken = true;
                return;
            }
            if (r < 0) {
                // Before the lead, a frame the decoder cannot make without what lies before
                // the landing point is expected; within the stretch it is damage.
                if (started) {
                    ++result.skipped;
                    broken = true;
                }
                pos = ownEnd = -1; // the count is lost
                continue;
            }
            const bool timed = m_frame->pts != AV_NOPTS_VALUE;
            const int64_t stamp =
                timed ? av_rescale_q(m_frame->pts - origin, st->time_base, sampleBase) : -1;
            const int n = m_converter->convert(*m_frame);
            const bool whole = n > 0 && n == m_frame->nb_samples;
            av_frame_unref(m_frame.get());
            if (!whole) {
                if (started) {
                    broken = true;
                    return;
                }
                pos = ownEnd = -1;
                continue;
            }
            if (pos < 0) {
                // The start of the file: its first frame lies at 0 by definition of the
                // origin, and must say so.
                const bool anchored = first == 0 ? true : timed && ownEnd >= 0 && stamp == ownEnd;
                if (!anchored) {
                    ownEnd = timed ? stamp + n : -1;
                    continue;
                }
                if (first == 0 && stamp != 0) {
                    broken = true;
                    return;
                }
                pos = stamp;
            }
            const int64_t at = pos;
            pos += n;
            offTimes = timed && stamp == at ? 0 : offTimes + 1;
            if (offTimes >= 2) {
                broken = true; // a gap or an overlap: not what a sequential pass gives
                return;
            }
            if (!started) {
                if (at + n <= leadFrom)
                    continue; // preroll: it only sets the decoder's state
                if (at > leadFrom) {
                    broken = true; // landed too late for the lead
                    return;
                }
                started = true;
            }
            const float* data = m_converter->data();
            if (at < first) {
                const int64_t from = std::max(at, leadFrom) - at;
                const int64_t to = std::min<int64_t>(n, first - at);
                if (to > from)
                    lead.insert(lead.end(), data + from * ch, data + to * ch);
            }
            const int64_t from = std::max<int64_t>(0, first - at);
            const int64_t to = end < 0 ? n : std::clamp<int64_t>(end - at, 0, n);
            if (to > from) {
                result.frames += to - from;
                if (!sink(data + from * ch, to - from)) {
                    result.sinkFailed = broken = true;
                    return;
                }
            }
            if (end >= 0 && pos >= end)
                done = true;
        }
    };
    bool firstPacket = true;
    const bool read = pumpPackets(
        result, done, broken, 0, drain,
        [&](AVPacket& packet) {
            const bool follows = !indexed || followIndex(packet, cursor, packetPts, firstPacket);
            firstPacket = false;
            return follows;
        },
        [&] {
            // Before the lead a refused packet is expected, as a frame that cannot be made is.
            if (started) {
                ++result.skipped;
                broken = true;
            }
        },
        cancel);
    if (!read)
        return result;
    result.whole = !broken && started && (done || end < 0);
    return result;
}

/// Whether a lossy stretch whose decoder gave `lead` just before it joins the stretch before,
/// which ended with `tail`: the decoder has settled into the sequential pass's output when the
/// two are the same frames, sample for sample. Where the decoder draws noise (`drawsNoise`),
/// the noise drawn again differs but keeps its level, so the two may differ by at most a
/// tenth of the tail's energy (10 dB below it): a decoder still settling, a frame out of
/// place or damage differs by about as much as the sound itself. A lead that is noise alone
/// differs by more and does not join, and the file is decoded in one pass from there.
bool leadJoins(const std::vector<float>& lead, const std::vector<float>& tail, bool drawsNoise) {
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
    return difference <= 0.1 * energy;
}

/// The most threads a decode chooses by itself.
constexpr int MostDecodeThreads = 4;

struct Chunk {
    int64_t first = 0;
    int64_t end = 0; ///< < 0: to the end of the file
    std::vector<float> samples;
    RangeResult result;
    bool finished = false;
    std::vector<float> lead; ///< lossy stretches: the frames just before `first`
};

class ChunkedDecoder final : public AudioDecoder {
public:
    ChunkedDecoder(std::string path, AudioFormat format, int threads, int64_t chunkFrames,
                   const CodecCalls& calls, const CutPlan& plan)
        : m_path(std::move(path)), m_format(std::move(format)), m_threads(threads),
          m_chunkFrames(chunkFrames), m_calls(calls), m_plan(plan) {}

    /// Stretches decoded ahead of the one handed on.
    static int64_t windowFor(int threads) { return 2 * int64_t(threads); }

    const AudioFormat& format() const override { return m_format; }
    DecodeResult decodeAll(const DecodedBlockSink& sink, const DecodeProgress& progress,
                           const std::atomic<bool>& cancel) override;

private:
    /// A lossy file's decode from its start in one sequential pass, handing on only what
    /// follows the first `result.frames` frames (those already handed on).
    void decodeOnePassAfter(DecodeResult& result, int64_t total, const DecodedBlockSink& sink,
                            const DecodeProgress& progress, const std::atomic<bool>& cancel);

    std::string m_path;
    AudioFormat m_format;
    int m_threads;
    int64_t m_chunkFrames;
    const CodecCalls& m_calls;
    CutPlan m_plan;
};

void ChunkedDecoder::decodeOnePassAfter(DecodeResult& result, int64_t total,
                                        const DecodedBlockSink& sink,
                                        const DecodeProgress& progress,
                                        const std::atomic<bool>& cancel) {
    OpenedStream opened;
    if (const int r = openStream(m_path, true, opened, &cancel); r != 0) {
        result.error = r == ErrCancelled ? ErrCancelled : ErrDecodeFailed;
        result.cancelled = r == ErrCancelled;
        return;
    }
    const std::unique_ptr<AudioDecoder> pass =
        makeSequentialDecoder(std::move(opened), m_format, m_calls);
    const int ch = m_format.channels;
    int64_t toSkip = result.frames;
    int64_t lastReport = result.frames;
    bool sinkFailed = false;
    const DecodeResult r = pass->decodeAll(
        [&](const float* x, int64_t n) {
            const int64_t skip = std::min(toSkip, n);
            toSkip -= skip;
            if (skip == n)
                return true;
            result.frames += n - skip;
            if (progress && result.frames - lastReport > total / 100) {
                lastReport = result.frames;
                progress(int(std::min<int64_t>(99, result.frames * 100 / total)));
            }
            if (!sink(x + skip * ch, n - skip)) {
                sinkFailed = true;
                return false;
            }
            return true;
        },
        nullptr, cancel);
    result.skippedPackets = r.skippedPackets;
    result.failure = r.failure;
    if (r.cancelled) {
        result.cancelled = true;
        result.error = ErrCancelled;
    } else if (sinkFailed || r.error == ErrStorage) {
        result.error = ErrStorage;
    } else if (result.frames == 0) {
        result.error = ErrDecodeFailed;
    } else if (progress) {
        progress(100);
    }
}

DecodeResult ChunkedDecoder::decodeAll(const DecodedBlockSink& sink, const DecodeProgress& progress,
                                       const std::atomic<bool>& cancel) {
    DecodeResult result;
    const int ch = m_format.channels;
    const bool lossy = m_plan.mode != CutMode::Exact;
    PacketIndex index;
    int64_t estimated = m_format.estimatedFrames;
    if (m_plan.mode == CutMode::Indexed) {
        RangeReader indexer(m_path, m_format, m_calls, m_plan);
        if (!indexer.buildIndex(m_chunkFrames, index, cancel)) {
            result.cancelled = true;
            result.error = ErrCancelled;
            return result;
        }
        estimated = index.usable ? index.totalFrames : 0;
    }
    const int64_t total = std::max<int64_t>(estimated, 1);
    // FLAC and PCM: stretches [k * size, (k + 1) * size) for k below `bounded` go to the
    // threads; the rest of the file, from the last one (or from a stretch that did not come
    // out whole), is decoded here in one pass. Lossy files: every stretch goes to the
    // threads, the last one to the end of the file; when one does not come out whole or does
    // not join, the file is decoded from its start in one pass and handed on from there.
    const int64_t bounded = !lossy ? (total - 1) / m_chunkFrames
                            : estimated > m_chunkFrames
                                ? (total + m_chunkFrames - 1) / m_chunkFrames
                                : 0;
    auto stretchEnd = [&](int64_t k) {
        return lossy && k == bounded - 1 ? int64_t(-1) : (k + 1) * m_chunkFrames;
    };
    const int64_t window = windowFor(m_threads);

    std::mutex mutex;
    std::condition_variable changed;
    std::deque<Chunk> chunks; // chunks[i] is stretch `delivered + i`; references stay valid
    // Sample buffers of handed-on stretches, reused so that memory stays put.
    std::vector<std::vector<float>> spare;
    int64_t delivered = 0;
    int64_t nextToStart = 0;
    bool stop = false;
    bool threadFailed = false; // a thread stopped on an exception: the decode fails with it
    std::string failure;       // what it was, when it could be told
    std::atomic<bool> stopFlag{false};
    for (int64_t k = 0; k < std::min(bounded, window); ++k)
        chunks.push_back(Chunk{k * m_chunkFrames, stretchEnd(k), {}, {}, false, {}});

    auto work = [&]() {
        std::unique_lock lock(mutex, std::defer_lock);
        // Nothing may leave this thread: running out of memory (or anything else thrown)
        // stops every thread and fails the decode.
        try {
            RangeReader reader(m_path, m_format, m_calls, m_plan, &index);
            lock.lock();
            for (;;) {
                changed.wait(lock, [&] {
                    return stop || (nextToStart < bounded && nextToStart < delivered + window);
                });
                if (stop)
                    return;
                Chunk& chunk = chunks[size_t(nextToStart - delivered)];
                ++nextToStart;
                lock.unlock();
                chunk.samples.reserve(size_t(m_chunkFrames) * size_t(ch));
                const RangeSink into = [&chunk, ch](const float* x, int64_t n) {
                    chunk.samples.insert(chunk.samples.end(), x, x + n * ch);
                    return true;
                };
                chunk.result =
                    lossy ? reader.lossy(chunk.first, chunk.end, chunk.lead, into, stopFlag)
                          : reader.exact(chunk.first, chunk.end, into, stopFlag);
                lock.lock();
                chunk.finished = true;
                changed.notify_all();
            }
        } catch (...) {
            std::string why;
            try {
                why = describeFailure(std::current_exception());
            } catch (...) {
                // too little memory even to tell it: the failure goes without words
            }
            if (!lock.owns_lock())
                lock.lock();
            if (!threadFailed)
                failure = std::move(why);
            threadFailed = true;
            stop = true;
            stopFlag = true;
            changed.notify_all();
        }
    };
    std::vector<std::thread> threads;
    auto stopThreads = [&]() {
        {
            std::lock_guard lock(mutex);
            stop = true;
        }
        stopFlag = true;
        changed.notify_all();
        for (std::thread& t : threads)
            t.join();
        threads.clear();
    };
    // However this function is left, no thread outlives it.
    struct Joiner {
        const std::function<void()> join;
        ~Joiner() { join(); }
    } joiner{stopThreads};
    for (int i = 0; i < m_threads && bounded > 0; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break; // the system has no more threads to give: go on with those there are
        }
    }

    // Without a single thread, the whole file is decoded in one pass below.
    int64_t restFrom = threads.empty() ? 0 : bounded * m_chunkFrames;
    std::vector<float> tail;        // lossy: the last lead's worth of frames handed on
    bool onePass = threads.empty(); // lossy: the file is decoded again in one pass
    while (!threads.empty() && delivered < bounded) {
        Chunk chunk;
        {
            std::unique_lock lock(mutex);
            while (!chunks.front().finished && !cancel.load() && !threadFailed)
                changed.wait_for(lock, std::chrono::milliseconds(20));
            if (threadFailed) {
                result.error = ErrStorage;
                result.failure = failure;
                lock.unlock();
                return result;
            }
            if (cancel.load())
                break;
            chunk = std::move(chunks.front());
            chunks.pop_front();
            ++delivered;
            const int64_t k = delivered + int64_t(chunks.size());
            if (k < bounded) {
                std::vector<float> buffer;
                if (!spare.empty()) {
                    buffer = std::move(spare.back());
                    spare.pop_back();
                }
                chunks.push_back(
                    Chunk{k * m_chunkFrames, stretchEnd(k), std::move(buffer), {}, false, {}});
            }
        }
        changed.notify_all();
        if (chunk.result.outOfMemory) {
            result.error = ErrStorage;
            result.failure = "Not enough memory to decode the sound.";
            return result;
        }
        // A lossy stretch joins when its lead (decoded before it) is what the stretch before
        // ended with: then its decoder had settled into the sequential pass's output.
        const bool joins =
            !lossy || chunk.first == 0 || leadJoins(chunk.lead, tail, m_plan.drawsNoise);
        if (!chunk.result.whole || !joins) {
            restFrom = chunk.first; // decoded again below, the way one pass would
            onePass = true;
            break;
        }
        if (lossy) {
            const size_t keep = std::min(chunk.samples.size(), size_t(m_plan.leadFrames) * ch);
            tail.assign(chunk.samples.end() - std::ptrdiff_t(keep), chunk.samples.end());
        }
        result.frames += chunk.result.frames;
        ++result.parallelStretches;
        if (!sink(chunk.samples.data(), chunk.result.frames)) {
            stopThreads();
            result.error = ErrStorage;
            return result;
        }
        if (progress)
            progress(int(std::min<int64_t>(99, result.frames * 100 / total)));
        chunk.samples.clear();
        std::lock_guard lock(mutex);
        spare.push_back(std::move(chunk.samples));
    }
    stopThreads();
    if (cancel.load()) {
        result.cancelled = true;
        result.error = ErrCancelled;
        return result;
    }
    if (lossy) {
        if (onePass)
            decodeOnePassAfter(result, total, sink, progress, cancel);
        else if (progress)
            progress(100);
        return result;
    }

    RangeReader reader(m_path, m_format, m_calls);
    int64_t lastReport = result.frames;
    const RangeResult rest = reader.rest(
        restFrom,
        [&](const float* x, int64_t n) {
            result.frames += n;
            if (progress && result.frames - lastReport > total / 100) {
                lastReport = result.frames;
                progress(int(std::min<int64_t>(99, result.frames * 100 / total)));
            }
            return sink(x, n);
        },
        cancel);
    result.skippedPackets = rest.skipped;
    if (rest.cancelled) {
        result.cancelled = true;
        result.error = ErrCancelled;
    } else if (rest.sinkFailed) {
        result.error = ErrStorage;
    } else if (rest.outOfMemory) {
        result.error = ErrStorage;
        result.failure = "Not enough memory to decode the sound.";
    } else if (result.frames == 0) {
        result.error = ErrDecodeFailed;
    } else if (progress) {
        progress(100);
    }
    return result;
}

bool exactlyTimedFormat(const AVFormatContext& fmt, const AVCodecParameters& par);

/// AAC in ADTS or MP4 whose decoder settles within a preroll: low complexity, with or without
/// band replication and parametric stereo. Main profile's prediction and long-term prediction
/// draw on everything decoded before, so those streams are decoded in one pass.
bool aacCanBeCut(const std::string& container, int profile) {
    const bool framed = container == "aac" || container.starts_with("mov,");
    return framed && (profile == FF_PROFILE_AAC_LOW || profile == FF_PROFILE_AAC_HE ||
                      profile == FF_PROFILE_AAC_HE_V2);
}

/// How a file of this container and codec is cut; nullopt when it is decoded in one pass.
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

/// The processors this process may run on (taskset, a container's share), or the machine's
/// when that cannot be told.
int usableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return CPU_COUNT(&set);
    return int(std::thread::hardware_concurrency());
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

std::unique_ptr<AudioDecoder> makeChunkedDecoder(const std::string& path, const OpenedStream& probe,
                                                 const AudioFormat& format,
                                                 const DecodeOptions& options) {
    const AVFormatContext& fmt = *probe.format;
    const bool seekable = fmt.pb && (fmt.pb->seekable & AVIO_SEEKABLE_NORMAL);
    const std::optional<CutPlan> plan = cutPlanFor(fmt, *fmt.streams[probe.stream]->codecpar);
    int threads = options.parallelism;
    // One processor is left to the thread that takes the decoded sound (levels, store).
    if (threads <= 0)
        threads = std::clamp(usableProcessors() - 1, 1, MostDecodeThreads);
    // A decoder that draws noise decodes in the same stretches with any number of threads, one
    // included; they are laid out for the most threads chosen.
    const bool fixedLayout = plan && plan->drawsNoise;
    if (fixedLayout)
        threads = std::min(threads, MostDecodeThreads);
    // Stretches of about ten seconds, fewer frames where the buffers of every stretch
    // decoded ahead (and the one being handed on) would not fit the budget.
    const int64_t buffers =
        ChunkedDecoder::windowFor(fixedLayout ? MostDecodeThreads : threads) + 1;
    const int64_t budgetFrames =
        DecodeBufferBudgetBytes / (buffers * int64_t(format.channels) * int64_t(sizeof(float)));
    const int64_t chunkFrames = std::min<int64_t>(
        options.chunkFrames > 0 ? options.chunkFrames : int64_t(format.sampleRate) * 10,
        std::max<int64_t>(budgetFrames, 4096));
    const int64_t minimum = options.minimumParallelFrames > 0 ? options.minimumParallelFrames
                                                              : int64_t(format.sampleRate) * 60;
    if ((threads <= 1 && !fixedLayout) || !seekable || format.estimatedFrames < minimum ||
        format.estimatedFrames <= chunkFrames || !plan ||
        (plan->mode != CutMode::Exact && chunkFrames < 4 * plan->prerollFrames))
        return nullptr;
    return std::make_unique<ChunkedDecoder>(
        path, format, threads, chunkFrames,
        options.codecCalls ? *options.codecCalls : directCodecCalls(), *plan);
}

} // namespace wavelot
