#pragma once

#include <cstdint>
#include <cstring>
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

/// Two doubles side by side, for the loops over samples: the compiler's vectors, one SSE2
/// register on x86-64 and a pair of plain doubles where there is none. Each lane is computed
/// exactly as the scalar code would compute it.
using Pair = double __attribute__((vector_size(16)));

inline Pair loadPair(const double* p) {
    Pair v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

inline void storePair(double* p, Pair v) {
    std::memcpy(p, &v, sizeof v);
}

} // namespace wavelot::restore
