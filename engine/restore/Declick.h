#pragma once

#include "Cleanup.h"
#include "Planar.h"

#include <cstdint>
#include <vector>

namespace wavelot::restore {

/// One click as the remover found it: onset frame on the whole timeline, length in frames and
/// the size of the click at its first sample (linear, the larger channel).
struct FoundClick {
    int64_t frame = 0;
    int length = 0;
    double peak = 0.0;
    double margin = 0.0; // how much better the click model explains the burst (log-likelihood)
    double score = 0.0;  // the detection score at the onset
};

/// The frames of sound a stretch needs on each side for its clicks to come out as they do on
/// the whole timeline (a multiple of the analysis hop).
int64_t declickContext(int sampleRate);
/// The analysis hop: stretches given to removeClicks start on a multiple of it (or at the start
/// of the sound), so that every stretch analyses the same windows.
int64_t declickHop();

/// Finds the clicks of `sound` whose onsets fall in [from, to) (frames of the whole timeline;
/// from - origin and origin + frames - to at least declickContext() unless the stretch meets
/// the sound's edge) and, when `repair` is set, takes them out of `sound`.
///
/// Detection: per channel a short linear-prediction model fitted on overlapping windows of a
/// fixed grid, its residual filtered with the real preceding samples and scaled by its running
/// median; the channels' squared scores averaged; each burst's onset is its first sample over
/// the candidate threshold. A burst whose residual lasts longer than about 3 ms is music or a
/// scratch and is left alone, and so is one that a longer burst explains better still.
/// Removal: the music around the burst is modelled by a longer linear-prediction model fitted
/// on the clean sound either side; the click as a burst added to it whose samples have a
/// decaying spread from its first sample (one decay for all channels, a size per channel). The
/// click's most likely shape under both models is subtracted, so the samples of the music under
/// the click stay; a candidate is taken only when the click model explains it better than the
/// music alone by the strength's likelihood margin. The burst's length is the one of a few
/// up to the longest that the sound supports best. The click taken out is then solved again
/// under a music model as long as the clean sound around it bears (up to order 256), which
/// carries a chord under the click far better. Everything depends only on the samples around
/// each click, never on where the stretch starts.
std::vector<FoundClick> removeClicks(Planar& sound, int64_t from, int64_t to, int sampleRate,
                                     CleanupStrength strength, bool repair);

} // namespace wavelot::restore
