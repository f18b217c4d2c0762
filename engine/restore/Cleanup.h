#pragma once

// The clean-up stage: click and pop removal, rumble and hiss reduction on the whole recording's
// timeline, between the sample store and its readers (the exporter and the player).
//
// The cleaned sound is itself a SampleStore: the same rate, channels and length as the source,
// sample-aligned with it (no delay). It is computed lazily on a fixed grid of blocks, each from
// the source samples of the block and a stretch of context on either side, and cached; so a
// read answers the same samples whatever range, order or thread asks, and tracks read from it
// and joined are exactly the cleaned recording. With nothing asked for, the source itself is
// handed back (bit-identical); with only clicks asked for, every sample outside the clicks found
// is the source's own sample.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace wavelot {

class SampleStore;
class LevelTrack;
struct LoadedSound;

/// How eagerly clicks are taken: light touches the fewest music samples (only clear clicks),
/// strong finds the faintest ones at the price of touching more music.
enum class CleanupStrength { Light = 0, Normal = 1, Strong = 2 };

/// "light", "normal", "strong".
const char* cleanupStrengthName(CleanupStrength strength);

struct CleanupSettings {
    using Strength = CleanupStrength;

    /// Click and pop removal.
    bool declick = false;
    Strength strength = Strength::Normal;
    /// Rumble removal: a zero-phase high-pass at rumbleHz (10, 20 or 30; other values are
    /// taken to the nearest of them): a 4th-order Butterworth run forward and backward, so its
    /// corner is where the level has fallen by 6 dB. 20 Hz (the default) takes 48 dB away at
    /// 10 Hz and leaves everything from 40 Hz up within 0.04 dB; 10 Hz takes only warp rumble
    /// (6 dB at 10 Hz); 30 Hz takes more rumble but 0.8 dB at 40 Hz.
    bool rumble = false;
    int rumbleHz = 20;
    /// Hiss reduction: at most hissDb dB (0 to 60 are taken); where there is no music the
    /// hiss falls by about that much, where music stands above it the sound is left.
    bool dehiss = false;
    double hissDb = 12.0;
    /// The stretch the hiss is learned from, as chosen in the editor: frames
    /// [noiseStartFrame, noiseStartFrame + noiseFrames). With noiseStartFrame < 0 (or too short
    /// a stretch, under 0.1 s) the quietest stretch of the recording is used.
    int64_t noiseStartFrame = -1;
    int64_t noiseFrames = 0;

    /// Whether any of the three is on.
    bool any() const { return declick || rumble || dehiss; }
    bool operator==(const CleanupSettings&) const = default;
};

/// One click found: its first sample (the onset, a frame of the whole recording), the frames
/// the repair spans from there (the longest click, 3.5 ms; the click's tail fades within it)
/// and its peak: the size of the click itself at its first sample (what was taken away there,
/// the larger of the channels) in dBFS. Outside [frame, frame + lengthFrames) of the clicks
/// listed, clicks alone change no sample.
struct ClickMark {
    int64_t frame = 0;
    int lengthFrames = 0;
    float peakDb = 0.0f;
};

/// A store that reads the cleaned sound of `source`. Reads from any thread. `levels` (may be
/// null) is the recording's level track; with it the quietest stretch for the hiss is found
/// without a pass over the samples. `threads` (0: the machine's cores, at most 8) is how many
/// threads compute blocks: the reading thread and helpers of the store's own that compute the
/// blocks ahead of a read (1: the reading thread alone, nothing ahead); the samples do not
/// depend on it. Blocks are about 6 s long; a block not yet computed takes its reader some
/// tens of milliseconds, so a player reads ahead of what it plays.
/// Answers `source` itself when settings.any() is false.
std::shared_ptr<const SampleStore>
makeCleanedStore(std::shared_ptr<const SampleStore> source, const CleanupSettings& settings,
                 std::shared_ptr<const LevelTrack> levels = nullptr, int threads = 0);

/// The sound with its store cleaned; path, summary and levels are kept (the summary and the
/// levels still show the sound as loaded). Answers a copy of `sound` as it is when
/// settings.any() is false.
std::shared_ptr<const LoadedSound> cleanedSound(const LoadedSound& sound,
                                                const CleanupSettings& settings);

/// The clicks of the whole recording at `strength`, in order: the very clicks a cleaned store
/// with declick at that strength takes away. Runs in parallel on `threads` (0: the machine's
/// cores); the list does not depend on it. `percent` (may be empty) gets 0..100 from the
/// calling thread; a set `cancel` stops the search and answers what was found so far.
std::vector<ClickMark> findClicks(const SampleStore& source, CleanupStrength strength,
                                  const std::function<void(int)>& percent,
                                  const std::atomic<bool>& cancel, int threads = 0);

} // namespace wavelot
