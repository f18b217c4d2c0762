#pragma once

#include <atomic>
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

/// Four doubles side by side: one AVX register, for the loops built for processors that have
/// it. Loaded and stored with memcpy in the loops themselves (a function taking or giving one
/// would change its calling convention with the processor it is built for).
using Quad = double __attribute__((vector_size(32)));

/// Whether this processor runs the loops built for AVX2 (x86-64 only). The loops are written
/// once over a vector type and built twice, with Pair and with Quad: lane by lane they run
/// the same operations, and the library is built with -ffp-contract=off so that no multiply is
/// fused with an add on one path and not the other: both give the same result to the bit.
/// Building with -DWAVELOT_NO_WIDE leaves the plain loops alone.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(WAVELOT_NO_WIDE)
#define WAVELOT_HAVE_WIDE 1
#define WAVELOT_WIDE_TARGET __attribute__((target("avx2")))
inline std::atomic<bool>& wideLoopsSwitch() {
    static std::atomic<bool> wide{__builtin_cpu_supports("avx2") != 0};
    return wide;
}
inline bool wideLoops() {
    return wideLoopsSwitch().load(std::memory_order_relaxed);
}
/// Whether this processor has the loops built for AVX2 at all.
inline bool wideLoopsAvailable() {
    return __builtin_cpu_supports("avx2") != 0;
}
/// The plain loops even where the processor has AVX2 (false), or the AVX2 ones again where it
/// has them (true): for the check that both give the same samples.
inline void allowWideLoops(bool allow) {
    wideLoopsSwitch().store(allow && wideLoopsAvailable(), std::memory_order_relaxed);
}
#else
#define WAVELOT_HAVE_WIDE 0
inline bool wideLoops() {
    return false;
}
inline bool wideLoopsAvailable() {
    return false;
}
inline void allowWideLoops(bool) {}
#endif

} // namespace wavelot::restore
