#pragma once

#include <algorithm>
#include <cmath>

namespace wavelot {

/// A level on the 16-bit scale of the silence threshold (0 to 32767) in dB against full
/// scale; levels below half a step count as half a step.
inline double toDb(double level) {
    return 20.0 * std::log10(std::max(level, 0.5) / 32768.0);
}

/// The threshold level of `db` dB against full scale.
inline int fromDb(double db) {
    return static_cast<int>(std::lround(32768.0 * std::pow(10.0, db / 20.0)));
}

} // namespace wavelot
