#include "ChunkedDecoder.h"

#include "CutPlan.h"
#include "ErrorCodes.h"
#include "RangeReader.h"

#include <QThread>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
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

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point t) {
    return std::chrono::duration<double>(Clock::now() - t).count();
}

/// How a stretch decode went, told on standard error when WAVELOT_DECODE_STATS is set (the
/// load benchmark asks for it): how many stretches were joined, where and why the file fell
/// back to one pass, and how long the threads waited.
struct StretchStats {
    int64_t stretches = 0;
    int64_t joined = 0;
    int64_t fallbackFrom = -1; ///< frame the one pass handed on from; < 0: none
    const char* why = "";
    double indexSeconds = 0; ///< reading the packet index
    double waitSeconds = 0;  ///< the hand-off waiting for the next stretch
    double sinkSeconds = 0;  ///< the hand-off handing on
    double idleSeconds = 0;  ///< the decode threads together, waiting for room in the window
    double onePassSeconds = 0;
    int threads = 0;

    static bool wanted() {
        const char* v = std::getenv("WAVELOT_DECODE_STATS");
        return v && *v && std::string(v) != "0";
    }
    void print(int64_t chunkFrames) const {
        std::string fallback = "no fallback";
        if (fallbackFrom >= 0) {
            fallback = "one pass from frame ";
            fallback.append(std::to_string(fallbackFrom)).append(" (").append(why).append(")");
        }
        std::fprintf(stderr,
                     "decode stretches: %lld of %lld frames on %d threads, %lld joined, %s; "
                     "index %.3f s, waiting %.3f s, handing on %.3f s, threads idle %.3f s, "
                     "one pass %.3f s\n",
                     static_cast<long long>(stretches), static_cast<long long>(chunkFrames),
                     threads, static_cast<long long>(joined), fallback.c_str(), indexSeconds,
                     waitSeconds, sinkSeconds, idleSeconds, onePassSeconds);
    }
};

/// The most threads a decode chooses by itself.
constexpr int MostDecodeThreads = 4;

struct Chunk {
    int64_t first = 0;
    int64_t end = 0; ///< < 0: to the end of the file
    std::vector<float> samples;
    RangeResult result;
    bool finished = false;
    StretchEdge lead;                    ///< lossy stretches: the frames just before `first`
    std::vector<PacketPlace> tailPlaces; ///< and the places of the packets of their last frames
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
    StretchStats stats;
    stats.threads = m_threads;
    struct StatsLine {
        const StretchStats& stats;
        int64_t chunkFrames;
        ~StatsLine() {
            if (StretchStats::wanted())
                stats.print(chunkFrames);
        }
    } statsLine{stats, m_chunkFrames};
    PacketIndex index;
    int64_t estimated = m_format.estimatedFrames;
    if (m_plan.mode == CutMode::Indexed) {
        const Clock::time_point indexing = Clock::now();
        RangeReader indexer(m_path, m_format, m_calls, m_plan);
        if (!indexer.buildIndex(m_chunkFrames, index, cancel)) {
            result.cancelled = true;
            result.error = ErrCancelled;
            return result;
        }
        estimated = index.usable ? index.totalFrames : 0;
        stats.indexSeconds = secondsSince(indexing);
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
    stats.stretches = bounded;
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
        chunks.push_back(Chunk{k * m_chunkFrames, stretchEnd(k), {}, {}, false, {}, {}});

    auto work = [&]() {
        std::unique_lock lock(mutex, std::defer_lock);
        // Nothing may leave this thread: running out of memory (or anything else thrown)
        // stops every thread and fails the decode.
        try {
            RangeReader reader(m_path, m_format, m_calls, m_plan, &index);
            lock.lock();
            for (;;) {
                const Clock::time_point idle = Clock::now();
                changed.wait(lock, [&] {
                    return stop || (nextToStart < bounded && nextToStart < delivered + window);
                });
                stats.idleSeconds += secondsSince(idle);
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
                chunk.result = lossy ? reader.lossy(chunk.first, chunk.end, chunk.lead,
                                                    chunk.tailPlaces, into, stopFlag)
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
    StretchEdge tail;               // lossy: the last lead's worth of frames handed on
    bool onePass = threads.empty(); // lossy: the file is decoded again in one pass
    while (!threads.empty() && delivered < bounded) {
        Chunk chunk;
        {
            std::unique_lock lock(mutex);
            const Clock::time_point waiting = Clock::now();
            while (!chunks.front().finished && !cancel.load() && !threadFailed)
                changed.wait_for(lock, std::chrono::milliseconds(20));
            stats.waitSeconds += secondsSince(waiting);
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
                    Chunk{k * m_chunkFrames, stretchEnd(k), std::move(buffer), {}, false, {}, {}});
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
            stats.fallbackFrom = restFrom;
            stats.why =
                !chunk.result.whole ? "a stretch did not come out whole" : "a lead did not join";
            break;
        }
        if (lossy) {
            const size_t keep = std::min(chunk.samples.size(), size_t(m_plan.leadFrames) * ch);
            tail.samples.assign(chunk.samples.end() - std::ptrdiff_t(keep), chunk.samples.end());
            tail.places = std::move(chunk.tailPlaces);
        }
        result.frames += chunk.result.frames;
        ++result.parallelStretches;
        stats.joined = result.parallelStretches;
        const Clock::time_point handing = Clock::now();
        const bool taken = sink(chunk.samples.data(), chunk.result.frames);
        stats.sinkSeconds += secondsSince(handing);
        if (!taken) {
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
        if (onePass) {
            if (stats.fallbackFrom < 0) {
                stats.fallbackFrom = 0;
                stats.why = "no decode thread";
            }
            const Clock::time_point again = Clock::now();
            decodeOnePassAfter(result, total, sink, progress, cancel);
            stats.onePassSeconds = secondsSince(again);
        } else if (progress)
            progress(100);
        return result;
    }

    const Clock::time_point again = Clock::now();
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
    stats.onePassSeconds = secondsSince(again);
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

} // namespace

std::unique_ptr<AudioDecoder> makeChunkedDecoder(const std::string& path, const OpenedStream& probe,
                                                 const AudioFormat& format,
                                                 const DecodeOptions& options) {
    const AVFormatContext& fmt = *probe.format;
    const bool seekable = fmt.pb && (fmt.pb->seekable & AVIO_SEEKABLE_NORMAL);
    const std::optional<CutPlan> plan = cutPlanFor(fmt, *fmt.streams[probe.stream]->codecpar);
    int threads = options.parallelism;
    // Counted from the processors the process may run on (taskset, a container's share); one
    // is left to the thread that takes the decoded sound (levels, store).
    if (threads <= 0)
        threads = std::clamp(QThread::idealThreadCount() - 1, 1, MostDecodeThreads);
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
