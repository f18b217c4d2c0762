#pragma once

#include "Cleanup.h"
#include "Dehiss.h"
#include "SampleStore.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace wavelot::restore {

class DeclickedSound;

/// The grid the cleaned sound is computed on: blocks of this many frames from the start of the
/// recording.
constexpr int64_t kBlockFrames = int64_t{1} << 18;

/// The cleaned sound as a read-only store. Each block of the grid is computed from the source's
/// samples of the block and its context (with their clicks out first, where the neighbouring
/// blocks share what they found), by whichever thread first needs it or by the store's own
/// helpers reading ahead, and kept in a small cache of recent blocks.
class CleanedStore final : public SampleStore {
public:
    CleanedStore(std::shared_ptr<const SampleStore> source, const CleanupSettings& settings,
                 std::shared_ptr<const LevelTrack> levels, int threads);
    ~CleanedStore() override;

    bool append(const float*, int64_t) override { return false; }
    bool finish() override { return true; }
    int64_t read(int64_t firstFrame, int64_t frames, float* out) const override;
    /// True when every block of the frames is computed, or when the store has no helpers
    /// (then only the reader computes them).
    bool readsAtOnce(int64_t firstFrame, int64_t frames) const override;
    /// Queues the blocks of the frames for the helpers.
    void prepare(int64_t firstFrame, int64_t frames) const override;

    /// The cleaned samples of block `index` (null on a failed read of the source), computed
    /// outside any cache; what read() answers for that block.
    std::shared_ptr<const std::vector<float>> computeBlock(int64_t index) const;

private:
    struct Slot {
        enum class State { Queued, Computing, Ready } state = State::Queued;
        std::shared_ptr<const std::vector<float>> data;
        uint64_t lastUse = 0;
        bool read = false;     // handed to a reader at least once
        uint64_t storedAt = 0; // the store clock when it was computed
        bool waiting(uint64_t clock, std::size_t capacity) const;
    };

    std::shared_ptr<const std::vector<float>> obtain(int64_t index) const;
    void requestLocked(int64_t index) const;
    std::size_t aheadLocked() const;
    void storeLocked(int64_t index, std::shared_ptr<const std::vector<float>> data) const;
    /// The slot of block `index` handed to a reader, and when the block first was.
    void markRead(int64_t index, Slot& slot) const;
    /// The blocks k0 to k1 of the frames, false when the store has no helpers or the frames
    /// lie outside the sound.
    bool aheadBlocks(int64_t firstFrame, int64_t frames, int64_t& k0, int64_t& k1) const;
    void helperLoop() const;
    const NoiseProfile& noiseProfile() const;

    std::shared_ptr<const SampleStore> m_source;
    CleanupSettings m_settings;
    std::shared_ptr<const LevelTrack> m_levels;
    int64_t m_context = 0; // frames the rumble and hiss filters need either side of a block
    std::unique_ptr<DeclickedSound> m_declicked;

    mutable std::mutex m_lock;
    mutable std::condition_variable m_changed; // a block was stored or given up (readers)
    mutable std::condition_variable m_work;    // blocks were queued (helpers)
    mutable std::map<int64_t, Slot> m_slots;
    mutable std::deque<int64_t> m_queue;
    // Per block, the order in which it was first handed to a reader (0: never), kept when
    // the block leaves the cache.
    mutable std::vector<uint64_t> m_firstRead;
    mutable uint64_t m_readClock = 0;
    mutable uint64_t m_useClock = 0;
    mutable uint64_t m_storeClock = 0;
    std::size_t m_capacity = 8;
    int m_readAhead = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_helpers;

    mutable std::once_flag m_profileOnce;
    mutable NoiseProfile m_profile;
};

} // namespace wavelot::restore
