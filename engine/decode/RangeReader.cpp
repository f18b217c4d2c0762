#include "RangeReader.h"

#include <algorithm>

namespace wavelot {

using namespace ffmpeg;

namespace {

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

} // namespace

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

RangeResult RangeReader::lossy(int64_t first, int64_t end, StretchEdge& lead,
                               std::vector<PacketPlace>& tailPlaces, const RangeSink& sink,
                               const std::atomic<bool>& cancel) {
    // A lead on the page the seek landed on cannot be told in place: the decode did not see
    // that page's packets from the first. An Ogg page may hold more than the preroll (a second
    // or more of quiet sound); then the decode lands again, twice as far before the stretch,
    // a few times at most. MP3 and AAC packets each have a place of their own.
    int64_t preroll = m_plan.prerollFrames;
    for (int tries = 0;; ++tries) {
        bool landedOnLead = false;
        const RangeResult r = lossyFrom(first, end, std::max<int64_t>(0, first - preroll), lead,
                                        tailPlaces, sink, cancel, landedOnLead);
        if (!landedOnLead || tries == 3 || m_plan.mode == CutMode::Indexed || first <= preroll)
            return r;
        preroll *= 2;
    }
}

RangeResult RangeReader::lossyFrom(int64_t first, int64_t end, int64_t landAt, StretchEdge& lead,
                                   std::vector<PacketPlace>& tailPlaces, const RangeSink& sink,
                                   const std::atomic<bool>& cancel, bool& landedOnLead) {
    RangeResult result;
    lead.samples.clear();
    lead.places.clear();
    tailPlaces.clear();
    if (!m_ok)
        return result;
    AVFormatContext* fmt = m_in.format.get();
    const AVStream* st = fmt->streams[m_in.stream];
    const AVRational sampleBase{1, m_format.sampleRate};
    const int64_t origin = originPts();
    const int64_t leadFrom = std::max<int64_t>(0, first - m_plan.leadFrames);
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
    // Which packet a frame came from: its position, and its order among the packets there,
    // known when the decode has seen the packets there from the first: the frame before came
    // from an earlier position and no frame was lost in between.
    int64_t packetPos = -1;
    int ordinal = -1;
    const int64_t tailFrom = end < 0 ? -1 : std::max(first, end - m_plan.leadFrames);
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
                pos = ownEnd = -1; // the count is lost, and which packet the next frame is of
                packetPos = -1;
                ordinal = -1;
                continue;
            }
            const int64_t framePos = m_frame->pkt_pos;
            if (framePos != packetPos) {
                ordinal = packetPos >= 0 ? 0 : -1;
                packetPos = framePos;
            } else if (ordinal >= 0) {
                ++ordinal;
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
                packetPos = -1;
                ordinal = -1;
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
                if (first > 0 && ordinal < 0) {
                    landedOnLead = broken = true;
                    return;
                }
                started = true;
            }
            const float* data = m_converter->data();
            const PacketPlace place{framePos, ordinal, at};
            if (at < first) {
                const int64_t from = std::max(at, leadFrom) - at;
                const int64_t to = std::min<int64_t>(n, first - at);
                if (to > from) {
                    lead.samples.insert(lead.samples.end(), data + from * ch, data + to * ch);
                    lead.places.push_back(place);
                }
            }
            if (tailFrom >= 0 && at < end && at + n > tailFrom)
                tailPlaces.push_back(place);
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

} // namespace wavelot
