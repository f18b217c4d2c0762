#pragma once

#include "Exporter.h"
#include "TrackTags.h"

#include <atomic>
#include <functional>
#include <vector>

namespace wavelot {

struct LoadedSound;

/// The ReplayGain 2.0 figures of the tracks of one run: each track's gain and peak by EBU R128
/// loudness against -18 LUFS, measured with libebur128 on the samples as they are written
/// (after the request's rate and channel conversion), and the album gain and peak over all of
/// them. Tracks are measured in parallel; the result does not depend on the number of
/// threads. `percent` (may be empty) gets 0..100; a set `cancel` stops it (false answered).
bool measureReplayGain(const LoadedSound& sound, const std::vector<ExportRequest>& tracks,
                       std::vector<ReplayGainValues>& gains,
                       const std::function<void(int)>& percent, const std::atomic<bool>& cancel);

} // namespace wavelot
