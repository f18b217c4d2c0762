#pragma once

#include "LoadedSound.h"
#include "MergeJob.h"

#include <QString>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace wavelot {

class ActiveSoundEditor;
class AudioDecoder;

/// The engine's loaded sound and its job worker: one background thread that runs the long
/// jobs (load, detection) in the order they were asked for, so a detection asked for while a
/// load runs works on the new sound.
///
/// Every member is called on the engine's thread. The worker reports through queued calls
/// that arrive on that thread; each carries the generation of the job that sent it, and a
/// clear, a new load or destruction starts a new generation, so nothing of an abandoned job
/// arrives after them.
///
/// Events of a load, in order: LoadingStarted, LoadingPercent(p) for each new p (up to 100),
/// then - with the sound already in place, DurationMs and the waveform summary set -
/// WaveAnalysisStarted, WaveAnalysisPercent(100), WaveAnalysisDone, and last LoadingDone(1).
/// The summary is built while decoding, so the analysis events only mark its completion;
/// putting LoadingDone last means that both the reload after LoadingDone and the first display
/// after WaveAnalysisDone find the whole sound. A load that produced nothing sends
/// LoadingStarted, any LoadingPercent, then LoadingDone(0) with LastErrorCode set, and no
/// analysis events. A detection then sends SilenceDetectionDone.
class SoundJobs {
public:
    explicit SoundJobs(ActiveSoundEditor& engine);
    ~SoundJobs();
    SoundJobs(const SoundJobs&) = delete;
    SoundJobs& operator=(const SoundJobs&) = delete;

    /// Cancels any running job, clears the old sound, probes `path` at once: an error code, or
    /// 0 with the decode queued.
    int load(const QString& path);
    /// Cancels and waits for the running job, drops queued ones and frees the sound.
    void clear();
    /// 0 while empty and while a load runs; the decoded length once LoadingDone(1) arrived.
    int durationMs() const { return m_sound ? m_sound->durationMs : 0; }
    int storageMode() const { return m_storageMode; }
    /// Takes effect with the next load.
    void setStorageMode(int mode) { m_storageMode = mode; }
    /// Queues a detection over the sound being loaded or loaded; ErrNoSound without either.
    int detectSilence(int threshold, int minimumLengthMs);
    int silencePortionCount() const { return int(m_portions.size()); }
    bool silencePortion(int index, int& startMs, int& endMs) const;
    /// Cancels any running job, clears the old sound and queues the join of `sources` as the
    /// new one: LoadingStarted, LoadingPercent(p), then - with the joined sound in place - the
    /// analysis events and MergeDone; a file that fails sends MergeDone alone, with
    /// LastErrorCode set and nothing loaded.
    int merge(std::vector<MergeSource> sources);
    /// The loaded sound (null while empty or loading): its store, summary and levels.
    std::shared_ptr<const LoadedSound> sound() const { return m_sound; }

private:
    struct Portion {
        int startMs;
        int endMs;
    };
    using Job = std::function<void()>;

    void workerLoop();
    void enqueue(Job job);
    void cancelAndWait();
    /// Runs `call` on the engine's thread unless generation `generation` was abandoned.
    void post(uint64_t generation, std::function<void()> call);
    void runLoad(uint64_t generation, const std::shared_ptr<AudioDecoder>& decoder, int mode,
                 const QString& path);
    void runDetection(uint64_t generation, int threshold, int minimumLengthMs);
    void reportLoadFailed(uint64_t generation, int code, const std::string& detail = {});
    void runMerge(uint64_t generation, StorageMode mode, const std::vector<MergeSource>& sources);

    ActiveSoundEditor& m_engine;
    int m_storageMode = 1;

    // Engine thread only.
    std::shared_ptr<const LoadedSound> m_sound;
    std::vector<Portion> m_portions;
    uint64_t m_generation = 0;
    bool m_loadPending = false;

    // The sound as the worker sees it: set by a load job, read by the detections after it;
    // touched by the engine thread only while the worker is idle (after cancelAndWait).
    std::shared_ptr<const LoadedSound> m_workerSound;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    std::deque<Job> m_queue;
    bool m_jobRunning = false;
    bool m_stop = false;
    std::atomic<bool> m_cancel{false};
    std::thread m_thread;
};

} // namespace wavelot
