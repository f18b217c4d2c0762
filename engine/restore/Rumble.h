#pragma once

#include "Planar.h"

#include <cstdint>

namespace wavelot::restore {

/// The corner the settings' rumble frequency stands for: 10, 20 or 30 Hz.
int rumbleCorner(int hz);

/// The frames a stretch needs on each side for the high-pass to come out as on the whole
/// timeline (to far below a 24-bit step): the filter's memory at `hz`.
int64_t rumbleContext(int sampleRate, int hz);

/// The rumble filter over frames [first, first + count) of `sound` (indices into its arrays),
/// in place: a 4th-order Butterworth high-pass at `hz` (two biquads, double precision) run
/// forward, then backward, so the result has no phase shift and no delay. It starts from rest
/// at both ends of the stretch.
void removeRumble(Planar& sound, int64_t first, int64_t count, int sampleRate, int hz);

} // namespace wavelot::restore
