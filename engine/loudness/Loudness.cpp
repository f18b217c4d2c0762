/*
 * Measures loudness and sample peak for a set of tracks and turns them into track and album gains.
 * Worker threads claim tracks from a shared counter and run each through convertRange, whose sink
 * feeds that track's own meter. Meanwhile the calling thread polls a shared millisecond count and
 * reports progress. Only after the workers are joined, with no failure or cancel, are the meters
 * read, singly for the track figures and together for the album.
 */
#include "Loudness.h"

#include "ErrorCodes.h"
#include "LoadedSound.h"

#include <ebur128.h>

#include <QThread>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace wavelot {

namespace {

struct StateFreer {
    void operator()(ebur128_state* s) const { ebur128_destroy(&s); }
};
using StatePtr = std::unique_ptr<ebur128_state, StateFreer>;

/// ReplayGain 2.0's reference level.
constexpr double ReferenceLufs = -18.0;
/// The meter's absolute gate: silence measures as this, as ffmpeg's meter shows it, so that a
/// silent track gets a finite gain.
constexpr double SilenceLufs = -70.0;

double gainFor(double lufs) {
    // libebur128 gives minus infinity when nothing passes its gate, so that becomes -70 and yields
    // +52 dB. A track at -10 LUFS gets -8 dB.
    if (!std::isfinite(lufs) || lufs < SilenceLufs)
        lufs = SilenceLufs;
    return ReferenceLufs - lufs;
}

/// One track's meter, fed by the exporter's own conversion of the request.
struct TrackMeter {
    // Stays null until the first converted block arrives, since the channel count and rate come
    // with it.
    StatePtr state;
    int error = 0; ///< 0, or an exporter error code
    double peak = 0.0;
};

} // namespace

bool measureReplayGain(const LoadedSound& sound, const std::vector<ExportRequest>& tracks,
                       std::vector<ReplayGainValues>& gains,
                       const std::function<void(int)>& percent, const std::atomic<bool>& cancel) {
    gains.assign(tracks.size(), ReplayGainValues{});
    if (tracks.empty())
        return true;
    std::vector<TrackMeter> meters(tracks.size());
    int64_t totalMs = 0;
    for (const ExportRequest& r : tracks)
        totalMs += std::max(0, r.endMs - r.startMs);
    std::atomic<int64_t> doneMs{0};
    std::atomic<bool> failed{false};
    std::atomic<std::size_t> next{0};

    // Each track is measured by one thread from its start to its end, so its figures do not
    // depend on how the tracks were shared out.
    const auto work = [&] {
        // The atomic increment gives each index to one thread, so meters[i] needs no lock. A
        // failure elsewhere stops further tracks from being claimed.
        for (std::size_t i = next++; i < tracks.size() && !failed.load(); i = next++) {
            TrackMeter& m = meters[i];
            const ConvertedSink take = [&](const float* samples, int64_t frames, int channels,
                                           int rate) {
                if (cancel.load())
                    return false;
                if (!m.state) {
                    m.state.reset(ebur128_init(unsigned(channels), unsigned(rate),
                                               EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK));
                    if (!m.state)
                        return false;
                }
                if (ebur128_add_frames_float(m.state.get(), samples, size_t(frames)) !=
                    EBUR128_SUCCESS)
                    return false;
                // Whole milliseconds are added per block, so the sum can fall a little short: 4096
                // frames at 44100 Hz count as 92.
                doneMs += frames * 1000 / std::max(1, rate);
                return true;
            };
            const ExportOutcome o = convertRange(sound, tracks[i], take, cancel);
            // A conversion that succeeds without delivering a block leaves no meter, which counts
            // as a failure because the code below dereferences the state.
            m.error = o.error ? o.error : (m.state ? 0 : ErrStorage);
            if (m.error) {
                failed = true;
                continue;
            }
            for (unsigned c = 0; c < m.state->channels; ++c) {
                double p = 0.0;
                if (ebur128_sample_peak(m.state.get(), c, &p) == EBUR128_SUCCESS)
                    m.peak = std::max(m.peak, p);
            }
        }
    };
    const int threads = std::max(1, std::min(QThread::idealThreadCount(), int(tracks.size())));
    std::vector<std::thread> pool;
    std::mutex lock;
    std::condition_variable ended;
    // Set before any thread starts, so an early finisher cannot bring it to zero while others are
    // still to be launched.
    int running = threads;
    for (int t = 0; t < threads; ++t)
        pool.emplace_back([&] {
            work();
            const std::lock_guard<std::mutex> hold(lock);
            --running;
            ended.notify_all();
        });
    // The progress is reported on the caller's thread while the meters work.
    {
        std::unique_lock<std::mutex> hold(lock);
        int last = -1;
        for (;;) {
            // Held at 99 until the gains are filled in; 100 is reported at the very end.
            const int p = totalMs > 0 ? int(std::min<int64_t>(99, doneMs * 100 / totalMs)) : 0;
            if (percent && p != last) {
                last = p;
                // Released during the callback so that finishing workers need not wait for it. The
                // count is checked again under the lock, so a worker ending meanwhile is not
                // missed.
                hold.unlock();
                percent(p);
                hold.lock();
            }
            if (running == 0)
                break;
            // Workers notify only when they end, so the timeout is what refreshes the progress.
            ended.wait_for(hold, std::chrono::milliseconds(50));
        }
    }
    for (std::thread& t : pool)
        t.join();
    // Past this point every track was claimed and measured, so each meter has a state.
    if (failed.load() || cancel.load())
        return false;

    std::vector<ebur128_state*> states;
    double albumPeak = 0.0;
    for (TrackMeter& m : meters) {
        states.push_back(m.state.get());
        albumPeak = std::max(albumPeak, m.peak);
    }
    double albumLufs = -HUGE_VAL;
    // The album figure is gated over the blocks of all the tracks together; it is not an average
    // of the track loudnesses.
    if (ebur128_loudness_global_multiple(states.data(), states.size(), &albumLufs) !=
        EBUR128_SUCCESS)
        return false;
    for (std::size_t i = 0; i < meters.size(); ++i) {
        double lufs = -HUGE_VAL;
        if (ebur128_loudness_global(meters[i].state.get(), &lufs) != EBUR128_SUCCESS)
            return false;
        ReplayGainValues& g = gains[i];
        g.present = true;
        g.trackGainDb = gainFor(lufs);
        g.trackPeak = meters[i].peak;
        g.albumGainDb = gainFor(albumLufs);
        g.albumPeak = albumPeak;
    }
    if (percent)
        percent(100);
    return true;
}

} // namespace wavelot
