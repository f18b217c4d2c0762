/*
 * Runs loads and silence detections one after another on a single worker thread and brings their
 * results back to the engine's thread. A job is queued with its own cancel flag and a copy of the
 * current generation; what it has to tell goes through post(), which drops it if the generation
 * has moved on. The sound reaches later detections through a LoadSlot that only jobs on the worker
 * read or write, while m_sound, m_portions and the pending counters are touched only in calls on
 * the engine's thread. The mutex guards just the queue, the running job's flag and the stop flag.
 */
#include "SoundJobs.h"

#include "ActiveSoundEditor.h"
#include "AudioDecoder.h"
#include "BlockPipeline.h"
#include "ErrorCodes.h"
#include "LevelTrack.h"
#include "NativePath.h"
#include "SampleStore.h"
#include "SilenceFinder.h"
#include "WaveformSummary.h"

#include <QFile>
#include <QMetaObject>

#include <exception>
#include <new>
#include <string>

namespace wavelot {

// The thread starts in the body, when the mutex, the condition and the queue already exist, since
// workerLoop() uses them at once.
SoundJobs::SoundJobs(ActiveSoundEditor& engine) : m_engine(engine) {
    m_thread = std::thread([this] { workerLoop(); });
}

SoundJobs::~SoundJobs() {
    // Raises the running job's flag first, so that the join below waits only until that job
    // returns and not for a whole load.
    cancelAll();
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex, or the worker could test its condition, miss the notification and
        // sleep on while join() waits for ever.
        m_stop = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void SoundJobs::workerLoop() {
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stop || !m_queue.empty(); });
            // Stopping wins over a filled queue: jobs still waiting are not run.
            if (m_stop)
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            // Done under the same lock as the pop, so cancelAll() finds a job either in the queue
            // or as the running one, never in between.
            m_running = job.cancel;
        }
        // Nothing may leave this thread; a job reports its own failures, and what one could
        // not report is dropped here rather than end the program.
        try {
            // Catches a cancel that came after the lock was released but before the job began.
            if (!job.cancel->load())
                job.run(*job.cancel);
        } catch (...) {
        }
        job = {}; // release what the job holds (the decoder, the file) before going idle
        std::lock_guard lock(m_mutex);
        m_running.reset();
    }
}

void SoundJobs::enqueue(std::function<void(const std::atomic<bool>&)> run) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back({std::make_shared<std::atomic<bool>>(false), std::move(run)});
    }
    // One notification is enough, as there is one worker.
    m_wake.notify_one();
}

void SoundJobs::cancelAll() {
    // Declared outside the locked block so that the dropped jobs, with all they captured, are
    // destroyed after the mutex is released.
    std::deque<Job> dropped;
    {
        std::lock_guard lock(m_mutex);
        dropped.swap(m_queue);
        if (m_running)
            m_running->store(true);
    }
    // The running job stops at its next check and goes on freeing what it holds on the worker;
    // whatever it or the dropped jobs posted is ignored from here on.
    ++m_generation;
    m_loadPending = false;
    m_detectionsPending = 0;
}

void SoundJobs::post(uint64_t generation, std::function<void()> call) {
    QMetaObject::invokeMethod(
        &m_engine,
        [this, generation, call = std::move(call)] {
            // Compared when the call arrives, not when it is sent, and on the engine's thread,
            // where m_generation is changed. A call sent under generation 5 and still waiting when
            // clear() makes it 6 does nothing.
            if (generation == m_generation)
                call();
        },
        Qt::QueuedConnection);
}

void SoundJobs::clear() {
    cancelAll();
    m_slot.reset();
    m_portions.clear();
    if (m_sound) {
        m_sound.reset();
        m_engine.waveformView().setSound(0, nullptr);
    }
}

int SoundJobs::load(const QString& path) {
    // Comes before the path check, so an empty path also removes the old sound, and before
    // m_generation is read, because clearing raises it.
    clear();
    if (path.isEmpty())
        return ErrFileNotFound;
    const uint64_t generation = m_generation;
    // Copied here, so a later setStorageMode() can't change a load already queued.
    const int mode = m_storageMode;
    auto slot = std::make_shared<LoadSlot>();
    m_slot = slot;
    m_loadPending = true;
    enqueue([this, generation, slot, mode, path](const std::atomic<bool>& cancel) {
        runLoad(generation, slot, mode, path, cancel);
    });
    return 0;
}

// The pending state is reset before the events go out, so a LoadingDone handler sees busy() as
// false and may start another load.
void SoundJobs::reportLoadFailed(uint64_t generation, int code, const std::string& detail) {
    post(generation, [this, code, detail = QString::fromStdString(detail)] {
        // The detections queued for this load find no sound and report nothing.
        m_loadPending = false;
        m_detectionsPending = 0;
        m_slot.reset();
        m_engine.fail(code, detail);
        emit m_engine.LoadingDone(0);
    });
}

void SoundJobs::runLoad(uint64_t generation, const std::shared_ptr<LoadSlot>& slot, int mode,
                        const QString& path, const std::atomic<bool>& cancel) {
    // Sent before the file is opened, so a refused file also gets its LoadingStarted.
    post(generation, [this] { emit m_engine.LoadingStarted(); });
    try {
        DecodeOptions options;
        options.cancel = &cancel;
        OpenedAudio opened = openAudioFile(nativePath(path).toStdString(), options);
        if (cancel.load())
            return;
        if (opened.error != 0) {
            reportLoadFailed(generation, opened.error);
            return;
        }
        AudioDecoder& decoder = *opened.decoder;
        const AudioFormat format = decoder.format();
        std::string whyNot;
        // Mode 0 keeps the samples in memory; any other value uses a temporary file.
        std::shared_ptr<SampleStore> store = makeSampleStore(
            mode == 0 ? StorageMode::Memory : StorageMode::TemporaryFile, format.sampleRate,
            format.channels, format.estimatedFrames, &whyNot, format.sixteenBitSource);
        if (!store) {
            reportLoadFailed(generation, ErrStorage, whyNot);
            return;
        }
        auto summary = std::make_shared<WaveformSummary>(format.sampleRate, format.channels);
        auto levels = std::make_shared<LevelTrack>(format.sampleRate, format.channels);
        int lastPercent = 0;
        // One pass: each decoded block goes to the store, the summary and the level track, on
        // a second thread while the decoder goes on.
        BlockPipeline pipeline(format.channels, [&](const float* block, int64_t frames) {
            summary->append(block, frames);
            levels->append(block, frames);
            return store->append(block, frames);
        });
        DecodeResult result = decoder.decodeAll(
            [&](const float* block, int64_t frames) { return pipeline.push(block, frames); },
            [&](int percent) {
                // Sends a percentage only when it changes. As lastPercent starts at 0, the reports
                // 0, 1, 1, 2 send just 1 and 2.
                if (percent == lastPercent)
                    return;
                lastPercent = percent;
                post(generation, [this, percent] { emit m_engine.LoadingPercent(percent); });
            },
            cancel);
        // The block sink fills the store, summary and levels on another thread, so the pipeline
        // has to be finished before they are finished or read here.
        const bool consumed = pipeline.finish();
        // Nothing is reported after a cancel: cancelAll() has also raised the generation, so a
        // report would be dropped.
        if (result.cancelled || cancel.load())
            return;
        // A refused block counts as a storage failure only if the decoder reported no error of its
        // own.
        if (!consumed && result.error == 0)
            result.error = ErrStorage;
        int error = result.error;
        if (error == 0 && !store->finish())
            error = ErrStorage;
        if (error != 0) {
            // The first thing that ran out says why: the store, the pipeline, the decoder.
            std::string detail = store->failure();
            if (detail.empty())
                detail = pipeline.failure();
            if (detail.empty())
                detail = result.failure;
            reportLoadFailed(generation, error, error == ErrStorage ? detail : std::string());
            return;
        }
        summary->finish();
        levels->finish();

        auto sound = std::make_shared<LoadedSound>();
        sound->path = path;
        sound->sampleRate = format.sampleRate;
        sound->channels = format.channels;
        sound->sourceBits = format.sourceBits;
        sound->frames = store->frameCount();
        // Clamped because the length is kept in an int, which holds a little under 25 days of
        // milliseconds.
        sound->durationMs = int(std::min<int64_t>(store->durationMs(), INT32_MAX));
        // The store is moved away here, so its frame count and duration have to be read above.
        sound->store = std::move(store);
        sound->summary = std::move(summary);
        sound->levels = std::move(levels);
        // Needs no lock: a detection queued behind this load runs on the same thread, after this
        // line.
        slot->sound = sound;

        postSoundReady(generation, sound, [this] { emit m_engine.LoadingDone(1); });
    } catch (...) {
        // Out of memory is the likely one; whatever it was, it is this load's failure.
        slot->sound.reset();
        std::string detail = "Loading the sound failed.";
        // Rethrows the exception to choose the message by type. bad_alloc must come before
        // std::exception, its base class, which would otherwise catch it.
        try {
            throw;
        } catch (const std::bad_alloc&) {
            detail = "Not enough memory to load the sound.";
        } catch (const std::exception& e) {
            detail = std::string("Loading the sound failed: ") + e.what();
        } catch (...) {
        }
        reportLoadFailed(generation, ErrStorage, detail);
    }
}

void SoundJobs::postSoundReady(uint64_t generation, std::shared_ptr<const LoadedSound> sound,
                               std::function<void()> done) {
    // The sound is put in place before the first event, so handlers already find it.
    post(generation, [this, generation, sound, done = std::move(done)] {
        m_loadPending = false;
        m_sound = sound;
        m_portions.clear();
        m_engine.succeed();
        m_engine.waveformView().setSound(sound->durationMs, sound->summary, sound->store);
        // The summary is complete, then the job is reported done. A handler may clear the
        // sound or load another; stop as soon as one did.
        emit m_engine.WaveAnalysisStarted();
        if (generation != m_generation)
            return;
        emit m_engine.WaveAnalysisPercent(100);
        if (generation != m_generation)
            return;
        emit m_engine.WaveAnalysisDone();
        if (generation != m_generation)
            return;
        done();
    });
}

// Accepted while a load is still pending: the job waits behind it in the queue and reads the slot
// that the load fills. Returning 0 therefore means queued, not that a sound exists.
int SoundJobs::detectSilence(int threshold, int minimumLengthMs) {
    if (!m_sound && !m_loadPending)
        return ErrNoSound;
    const uint64_t generation = m_generation;
    ++m_detectionsPending;
    // The cancel flag is not passed on: a detection that has begun runs to its end, and after a
    // clear its result is dropped by post().
    enqueue(
        [this, generation, slot = m_slot, threshold, minimumLengthMs](const std::atomic<bool>&) {
            runDetection(generation, slot, threshold, minimumLengthMs);
        });
    return 0;
}

void SoundJobs::runDetection(uint64_t generation, const std::shared_ptr<LoadSlot>& slot,
                             int threshold, int minimumLengthMs) {
    const std::shared_ptr<const LoadedSound> sound = slot ? slot->sound : nullptr;
    if (!sound || !sound->levels)
        return; // the load failed: its LoadingDone(0) is all there is to tell
    std::vector<Portion> portions;
    for (const SilencePortion& p : findSilence(*sound->levels, threshold, minimumLengthMs))
        portions.push_back({p.startMs, p.endMs});
    post(generation, [this, portions = std::move(portions)]() mutable {
        // Replaces the whole list, so the portions belong to the detection that reported last.
        m_portions = std::move(portions);
        if (m_detectionsPending > 0)
            --m_detectionsPending;
        emit m_engine.SilenceDetectionDone();
    });
}

// Indexes start at 0: with three portions, 0 to 2 are valid. On false, startMs and endMs are left
// as they were.
bool SoundJobs::silencePortion(int index, int& startMs, int& endMs) const {
    if (index < 0 || index >= int(m_portions.size()))
        return false;
    startMs = m_portions[size_t(index)].startMs;
    endMs = m_portions[size_t(index)].endMs;
    return true;
}

} // namespace wavelot
