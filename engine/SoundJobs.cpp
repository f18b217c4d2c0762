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

SoundJobs::SoundJobs(ActiveSoundEditor& engine) : m_engine(engine) {
    m_thread = std::thread([this] { workerLoop(); });
}

SoundJobs::~SoundJobs() {
    cancelAndWait();
    {
        std::lock_guard lock(m_mutex);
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
            if (m_stop)
                return;
            job = std::move(m_queue.front());
            m_queue.pop_front();
            m_jobRunning = true;
        }
        // Nothing may leave this thread; a job reports its own failures, and what one could
        // not report is dropped here rather than end the program.
        try {
            job();
        } catch (...) {
        }
        job = nullptr; // release what the job holds (the decoder, the file) before going idle
        {
            std::lock_guard lock(m_mutex);
            m_jobRunning = false;
        }
        m_idle.notify_all();
    }
}

void SoundJobs::enqueue(Job job) {
    {
        std::lock_guard lock(m_mutex);
        m_queue.push_back(std::move(job));
    }
    m_wake.notify_one();
}

void SoundJobs::cancelAndWait() {
    std::deque<Job> dropped;
    {
        std::unique_lock lock(m_mutex);
        dropped.swap(m_queue);
        m_cancel.store(true);
        m_idle.wait(lock, [this] { return !m_jobRunning; });
        m_cancel.store(false);
    }
    // Whatever the abandoned jobs already posted is ignored from here on.
    ++m_generation;
    m_loadPending = false;
}

void SoundJobs::post(uint64_t generation, std::function<void()> call) {
    QMetaObject::invokeMethod(
        &m_engine,
        [this, generation, call = std::move(call)] {
            if (generation == m_generation)
                call();
        },
        Qt::QueuedConnection);
}

void SoundJobs::clear() {
    cancelAndWait();
    m_workerSound.reset();
    m_portions.clear();
    if (m_sound) {
        m_sound.reset();
        m_engine.waveformView().setSound(0, nullptr);
    }
}

int SoundJobs::load(const QString& path) {
    clear();
    OpenedAudio opened = openAudioFile(nativePath(path).toStdString());
    if (opened.error != 0)
        return opened.error;
    std::shared_ptr<AudioDecoder> decoder = std::move(opened.decoder);
    const uint64_t generation = m_generation;
    const int mode = m_storageMode;
    m_loadPending = true;
    enqueue([this, generation, decoder, mode, path] { runLoad(generation, decoder, mode, path); });
    return 0;
}

void SoundJobs::reportLoadFailed(uint64_t generation, int code, const std::string& detail) {
    post(generation, [this, code, detail = QString::fromStdString(detail)] {
        m_loadPending = false;
        m_engine.fail(code, detail);
        emit m_engine.LoadingDone(0);
    });
}

void SoundJobs::runLoad(uint64_t generation, const std::shared_ptr<AudioDecoder>& decoder, int mode,
                        const QString& path) {
    m_workerSound.reset();
    post(generation, [this] { emit m_engine.LoadingStarted(); });
    const AudioFormat format = decoder->format();
    try {
        std::string whyNot;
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
        DecodeResult result = decoder->decodeAll(
            [&](const float* block, int64_t frames) { return pipeline.push(block, frames); },
            [&](int percent) {
                if (percent == lastPercent)
                    return;
                lastPercent = percent;
                post(generation, [this, percent] { emit m_engine.LoadingPercent(percent); });
            },
            m_cancel);
        const bool consumed = pipeline.finish();
        if (result.cancelled)
            return;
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
        sound->frames = store->frameCount();
        sound->durationMs = int(std::min<int64_t>(store->durationMs(), INT32_MAX));
        sound->store = std::move(store);
        sound->summary = std::move(summary);
        sound->levels = std::move(levels);
        m_workerSound = sound;

        post(generation, [this, generation, sound] {
            m_loadPending = false;
            m_sound = sound;
            m_portions.clear();
            m_engine.succeed();
            m_engine.waveformView().setSound(sound->durationMs, sound->summary, sound->store);
            // A handler may clear the sound or load another; stop as soon as one did.
            emit m_engine.WaveAnalysisStarted();
            if (generation != m_generation)
                return;
            emit m_engine.WaveAnalysisPercent(100);
            if (generation != m_generation)
                return;
            emit m_engine.WaveAnalysisDone();
            if (generation != m_generation)
                return;
            emit m_engine.LoadingDone(1);
        });
    } catch (...) {
        // Out of memory is the likely one; whatever it was, it is this load's failure.
        m_workerSound.reset();
        std::string detail = "Loading the sound failed.";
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

int SoundJobs::detectSilence(int threshold, int minimumLengthMs) {
    if (!m_sound && !m_loadPending)
        return ErrNoSound;
    const uint64_t generation = m_generation;
    enqueue([this, generation, threshold, minimumLengthMs] {
        runDetection(generation, threshold, minimumLengthMs);
    });
    return 0;
}

void SoundJobs::runDetection(uint64_t generation, int threshold, int minimumLengthMs) {
    std::vector<Portion> portions;
    const std::shared_ptr<const LoadedSound> sound = m_workerSound;
    if (sound && sound->levels) {
        for (const SilencePortion& p : findSilence(*sound->levels, threshold, minimumLengthMs))
            portions.push_back({p.startMs, p.endMs});
    }
    post(generation, [this, portions = std::move(portions), found = bool(sound)]() mutable {
        m_portions = std::move(portions);
        if (!found)
            m_engine.fail(ErrNoSound);
        emit m_engine.SilenceDetectionDone();
    });
}

bool SoundJobs::silencePortion(int index, int& startMs, int& endMs) const {
    if (index < 0 || index >= int(m_portions.size()))
        return false;
    startMs = m_portions[size_t(index)].startMs;
    endMs = m_portions[size_t(index)].endMs;
    return true;
}

} // namespace wavelot
