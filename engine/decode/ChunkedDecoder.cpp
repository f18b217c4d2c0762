#include "ChunkedDecoder.h"

#include "ErrorCodes.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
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

/// One opened copy of the file, used by one thread.
class RangeReader {
public:
    RangeReader(const std::string& path, const AudioFormat& format, const CodecCalls& calls)
        : m_format(format), m_calls(calls) {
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

private:
    RangeResult decode(int64_t first, int64_t end, bool tolerant, const RangeSink& sink,
                       const std::atomic<bool>& cancel);

    AudioFormat m_format;
    const CodecCalls& m_calls;
    OpenedStream m_in;
    std::unique_ptr<FrameConverter> m_converter;
    PacketPtr m_packet;
    FramePtr m_frame;
    bool m_ok = false;
};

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
    int readErrors = 0;
    while (!done && !broken) {
        if (cancel.load(std::memory_order_relaxed)) {
            result.cancelled = true;
            return result;
        }
        const int r = av_read_frame(fmt, m_packet.get());
        if (r == AVERROR_EOF || (r < 0 && fmt->pb && avio_feof(fmt->pb)))
            break;
        if (r == AVERROR(ENOMEM)) {
            result.outOfMemory = broken = true;
            break;
        }
        if (r < 0) {
            broken = !tolerant || ++readErrors > 64;
            continue;
        }
        readErrors = 0;
        if (m_packet->stream_index == m_in.stream) {
            bool stopped = false;
            const int s = sendPacket(
                m_calls, codec, m_packet.get(),
                [&] {
                    drain();
                    return !done && !broken;
                },
                stopped);
            if (s == AVERROR(ENOMEM)) {
                result.outOfMemory = broken = true;
            } else if (!stopped && s < 0) {
                ++result.skipped;
                broken = !tolerant;
            }
        }
        av_packet_unref(m_packet.get());
        drain();
    }
    if (!done && !broken) {
        bool stopped = false;
        sendPacket(
            m_calls, codec, nullptr,
            [&] {
                drain();
                return !done && !broken;
            },
            stopped);
        drain();
    }
    result.whole = !broken && (done || end < 0);
    return result;
}

struct Chunk {
    int64_t first = 0;
    int64_t end = 0;
    std::vector<float> samples;
    RangeResult result;
    bool finished = false;
};

class ChunkedDecoder final : public AudioDecoder {
public:
    ChunkedDecoder(std::string path, AudioFormat format, int threads, int64_t chunkFrames,
                   const CodecCalls& calls)
        : m_path(std::move(path)), m_format(std::move(format)), m_threads(threads),
          m_chunkFrames(chunkFrames), m_calls(calls) {}

    /// Stretches decoded ahead of the one handed on.
    static int64_t windowFor(int threads) { return 2 * int64_t(threads); }

    const AudioFormat& format() const override { return m_format; }
    DecodeResult decodeAll(const DecodedBlockSink& sink, const DecodeProgress& progress,
                           const std::atomic<bool>& cancel) override;

private:
    std::string m_path;
    AudioFormat m_format;
    int m_threads;
    int64_t m_chunkFrames;
    const CodecCalls& m_calls;
};

DecodeResult ChunkedDecoder::decodeAll(const DecodedBlockSink& sink, const DecodeProgress& progress,
                                       const std::atomic<bool>& cancel) {
    DecodeResult result;
    const int ch = m_format.channels;
    const int64_t total = std::max<int64_t>(m_format.estimatedFrames, 1);
    // Stretches [k * size, (k + 1) * size) for k below `bounded` go to the threads; the rest
    // of the file, from the last one (or from a stretch that did not come out whole), is
    // decoded here in one pass.
    const int64_t bounded = (total - 1) / m_chunkFrames;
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
        chunks.push_back(Chunk{k * m_chunkFrames, (k + 1) * m_chunkFrames, {}, {}, false});

    auto work = [&]() {
        std::unique_lock lock(mutex, std::defer_lock);
        // Nothing may leave this thread: running out of memory (or anything else thrown)
        // stops every thread and fails the decode.
        try {
            RangeReader reader(m_path, m_format, m_calls);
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
                chunk.samples.reserve(size_t(chunk.end - chunk.first) * size_t(ch));
                chunk.result = reader.exact(
                    chunk.first, chunk.end,
                    [&chunk, ch](const float* x, int64_t n) {
                        chunk.samples.insert(chunk.samples.end(), x, x + n * ch);
                        return true;
                    },
                    stopFlag);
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
                chunks.push_back(Chunk{
                    k * m_chunkFrames, (k + 1) * m_chunkFrames, std::move(buffer), {}, false});
            }
        }
        changed.notify_all();
        if (chunk.result.outOfMemory) {
            result.error = ErrStorage;
            result.failure = "Not enough memory to decode the sound.";
            return result;
        }
        if (!chunk.result.whole) {
            restFrom = chunk.first; // decoded again below, the way one pass would
            break;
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
    int threads = options.parallelism;
    if (threads <= 0)
        threads = std::clamp(int(std::thread::hardware_concurrency()) - 2, 1, 4);
    // Stretches of about ten seconds, fewer frames where the buffers of every stretch
    // decoded ahead (and the one being handed on) would not fit the budget.
    const int64_t buffers = ChunkedDecoder::windowFor(threads) + 1;
    const int64_t budgetFrames =
        DecodeBufferBudgetBytes / (buffers * int64_t(format.channels) * int64_t(sizeof(float)));
    const int64_t chunkFrames = std::min<int64_t>(
        options.chunkFrames > 0 ? options.chunkFrames : int64_t(format.sampleRate) * 10,
        std::max<int64_t>(budgetFrames, 4096));
    const int64_t minimum = options.minimumParallelFrames > 0 ? options.minimumParallelFrames
                                                              : int64_t(format.sampleRate) * 60;
    const AVFormatContext& fmt = *probe.format;
    const bool seekable = fmt.pb && (fmt.pb->seekable & AVIO_SEEKABLE_NORMAL);
    if (threads <= 1 || !seekable || format.estimatedFrames < minimum ||
        format.estimatedFrames <= chunkFrames ||
        !exactlyTimedFormat(fmt, *fmt.streams[probe.stream]->codecpar))
        return nullptr;
    return std::make_unique<ChunkedDecoder>(path, format, threads, chunkFrames,
                                            options.codecCalls ? *options.codecCalls
                                                               : directCodecCalls());
}

} // namespace wavelot
