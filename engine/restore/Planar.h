#pragma once

#include <cstdint>
#include <vector>

namespace wavelot::restore {

/// A stretch of the recording as one array of doubles per channel: frames
/// [origin, origin + frames) of the whole timeline.
struct Planar {
    int64_t origin = 0;
    int64_t frames = 0;
    std::vector<std::vector<double>> channel;

    int channels() const { return static_cast<int>(channel.size()); }
};

} // namespace wavelot::restore
