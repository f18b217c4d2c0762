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
/// Every member is called on the engine's thread and returns at once: opening and probing the
/// file is part of the load job, and a clear only tells the running job to stop, without
/// waiting for it. The worker reports through queued calls that arrive on the engine's
/// thread; each carries the generation of the job that sent it, and a clear, a new load or
/// destruction starts a new generation, so nothing of an abandoned job arrives after them.
///
/// Events of a load, in order: LoadingStarted (before the file is opened), LoadingPercent(p)
/// for each new p (up to 100), then - with the sound already in place, DurationMs and the
/// waveform summary set - WaveAnalysisStarted, WaveAnalysisPercent(100), WaveAnalysisDone, and
/// last LoadingDone(1). The summary is built while decoding, so the analysis events only mark
/// its completion; putting LoadingDone last means that both the reload after LoadingDone and
/// the first display after WaveAnalysisDone find the whole sound. A load that produced nothing
/// (the file refused when probed, or nothing decoded) sends LoadingStarted, any
/// LoadingPercent, then LoadingDone(0) with LastErrorCode set, and no analysis events; the
/// detections asked for that load are dropped with it (no SilenceDetectionDone), since there
/// is no sound to list. A detection of a loaded sound sends SilenceDetectionDone.
class SoundJobs {
public:
    explicit SoundJobs(ActiveSoundEditor& engine);
    ~SoundJobs();
    SoundJobs(const SoundJobs&) = delete;
    SoundJobs& operator=(const SoundJobs&) = delete;

    /// Stops any running job, clears the old sound and queues the load of `path`: 0, or
    /// ErrFileNotFound for an empty path. Whether the file can be read is told by LoadingDone.
    int load(const QString& path);
    /// Tells the running job to stop, drops queued ones and frees the sound; returns at once.
    void clear();
    /// True from an accepted load or detection until its last event has arrived.
    bool busy() const { return m_loadPending || m_detectionsPending > 0; }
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
    /// The sound of one load as the worker sees it: written by the load job, read by the
    /// detections queued after it, both on the worker; the engine's thread only passes it on.
    struct LoadSlot {
        std::shared_ptr<const LoadedSound> sound;
    };
    using Cancel = std::shared_ptr<std::atomic<bool>>;
    struct Job {
        Cancel cancel;
        std::function<void(const std::atomic<bool>& cancel)> run;
    };

    void workerLoop();
    void enqueue(std::function<void(const std::atomic<bool>&)> run);
    void cancelAll();
    /// Runs `call` on the engine's thread unless generation `generation` was abandoned.
    void post(uint64_t generation, std::function<void()> call);
    void runLoad(uint64_t generation, const std::shared_ptr<LoadSlot>& slot, int mode,
                 const QString& path, const std::atomic<bool>& cancel);
    void runDetection(uint64_t generation, const std::shared_ptr<LoadSlot>& slot, int threshold,
                      int minimumLengthMs);
    void reportLoadFailed(uint64_t generation, int code, const std::string& detail = {});
    /// Puts a decoded (or joined) sound in place on the engine's thread, sends the analysis
    /// events and then `done`, unless the generation was abandoned meanwhile.
    void postSoundReady(uint64_t generation, std::shared_ptr<const LoadedSound> sound,
                        std::function<void()> done);
    void runMerge(uint64_t generation, const std::shared_ptr<LoadSlot>& slot, StorageMode mode,
                  const std::vector<MergeSource>& sources, const std::atomic<bool>& cancel);

    ActiveSoundEditor& m_engine;
    int m_storageMode = 1;

    // Engine thread only.
    std::shared_ptr<const LoadedSound> m_sound;
    std::shared_ptr<LoadSlot> m_slot; // of the load asked for last, until a clear
    std::vector<Portion> m_portions;
    uint64_t m_generation = 0;
    bool m_loadPending = false;
    int m_detectionsPending = 0;

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_queue;
    Cancel m_running; // the cancel flag of the job the worker runs, if any
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace wavelot
