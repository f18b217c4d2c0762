#pragma once

#include "Cleanup.h"
#include "Planar.h"
#include "SampleStore.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

namespace wavelot::restore {

/// Reads frames [first, first + count) of `store` as one array of doubles per channel; false
/// when the store answers fewer frames than it holds there.
bool readPlanar(const SampleStore& store, int64_t first, int64_t count, Planar& out);

/// The source's sound with its clicks taken out, read a stretch at a time by the filters that
/// run after the clicks (rumble, hiss). Each of them reads a block of the cleaned store's grid
/// and `reach` frames of its neighbours on either side; the stretch where one block's read
/// meets the next one's (the seam) is kept for the next block's read, so that on the way
/// through the recording the clicks of every frame are looked for once. A frame comes out the
/// same from any stretch that holds it: the clicks found depend only on the sound around them.
class DeclickedSound {
public:
    /// `blockFrames`: the grid of the reads; `capacity`: how many seams are kept at most (one
    /// whose next block was read before it is dropped when newer ones come).
    DeclickedSound(std::shared_ptr<const SampleStore> source, CleanupStrength strength,
                   int64_t blockFrames, int64_t reach, std::size_t capacity);

    /// Frames [first, first + count) of the sound with its clicks out, in a stretch of this
    /// thread's that holds them and maybe more either side (the filters may work on it in
    /// place until the thread's next read); null on a failed read of the source.
    Planar* read(int64_t first, int64_t count) const;

private:
    /// A seam: the end [first, end) of stretch `index` of the seams' grid.
    struct Seam {
        int64_t index = 0;
        int64_t first = 0;
        int64_t end = 0;
    };
    struct Kept {
        Planar frames;
        uint64_t at = 0; // when it was kept
    };
    /// Seams no longer needed whose arrays are used again for the next ones.
    static constexpr std::size_t kSpares = 4;

    /// The seam of the stretch of the seams' grid that holds `frame`.
    Seam stretchOf(int64_t frame) const;
    /// The kept frames of `seam` into `into`, false when it is not kept; a read starts in it.
    bool takeSeam(const Seam& seam, Planar& into) const;
    /// A seam's arrays, read, for the next one kept.
    void giveBack(Planar&& frames) const;
    /// Keeps the frames of `seam` from `sound`, unless a read has started in it already.
    void keepSeam(const Seam& seam, const Planar& sound) const;
    /// Frames [first, end) with their clicks out, from the source, in `sound` (which holds
    /// more frames either side).
    bool declick(int64_t first, int64_t end, Planar& sound) const;

    std::shared_ptr<const SampleStore> m_source;
    CleanupStrength m_strength;
    int64_t m_blockFrames;
    // The seams' grid: the blocks' grid moved on by `reach` in whole detector hops, so that a
    // block's read and its neighbour's after it share only the seam at the end of the first.
    int64_t m_offset = 0;
    int64_t m_seam = 0; // the seam's frames, up to a seam's end
    std::size_t m_capacity;

    mutable std::mutex m_lock;
    mutable std::map<int64_t, Kept> m_seams; // by the index of the stretch each ends
    mutable std::vector<Planar> m_spare;
    // Per stretch of the seams' grid (from -1 on), whether a read has started in its seam.
    mutable std::vector<char> m_begun;
    mutable uint64_t m_clock = 0;
};

} // namespace wavelot::restore
