// The merge job of the engine's worker: the queued files joined into the loaded sound.
#include "SoundJobs.h"

#include "ActiveSoundEditor.h"
#include "ErrorCodes.h"
#include "MergeJob.h"

namespace wavelot {

// clear() runs even when the empty list is then refused. A return of 0 only means that the join
// was queued; how it ends is told later through m_engine.
int SoundJobs::merge(std::vector<MergeSource> sources) {
    clear();
    if (sources.empty())
        return ErrInvalidArgument;
    // Read after clear() and captured by value, so that what the job posts carries the number
    // current at queuing, even if m_generation has moved on by then.
    const uint64_t generation = m_generation;
    const StorageMode mode = m_storageMode == 0 ? StorageMode::Memory : StorageMode::TemporaryFile;
    auto slot = std::make_shared<LoadSlot>();
    m_slot = slot;
    m_loadPending = true;
    enqueue([this, generation, slot, mode,
             sources = std::move(sources)](const std::atomic<bool>& cancel) {
        runMerge(generation, slot, mode, sources, cancel);
    });
    return 0;
}

void SoundJobs::runMerge(uint64_t generation, const std::shared_ptr<LoadSlot>& slot,
                         StorageMode mode, const std::vector<MergeSource>& sources,
                         const std::atomic<bool>& cancel) {
    post(generation, [this] { emit m_engine.LoadingStarted(); });
    MergeResult result = joinFiles(
        sources, mode,
        [&](int percent) {
            post(generation, [this, percent] { emit m_engine.LoadingPercent(percent); });
        },
        cancel);
    // The flag is read again for a cancel that came after the join had finished: its sound is
    // dropped too, and MergeDone is not emitted from here.
    if (result.cancelled || cancel.load())
        return;
    if (result.error != 0) {
        // Copied, because the posted function may run when the job and its list are gone.
        const QString path = sources[size_t(result.failedIndex)].path;
        post(generation, [this, code = result.error, detail = result.detail, path] {
            m_loadPending = false;
            m_detectionsPending = 0;
            m_slot.reset();
            m_engine.fail(code, detail);
            // Set before MergeDone, so that a directly connected slot already finds the path.
            m_engine.m_mergeFailedFile = path;
            emit m_engine.MergeDone();
        });
        return;
    }
    std::shared_ptr<const LoadedSound> sound = std::move(result.sound);
    slot->sound = sound;
    postSoundReady(generation, sound, [this] {
        m_engine.m_mergeFailedFile.clear();
        emit m_engine.MergeDone();
    });
}

} // namespace wavelot
