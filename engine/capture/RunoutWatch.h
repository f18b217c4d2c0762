#pragma once

#include <cstdint>
#include <span>

namespace wavelot {

/// Watches a take for the end of its side: sound has been heard, and then the take has stayed
/// silent for the time asked. Silence is what the silence listing calls silence: milliseconds
/// whose peak level stays below the threshold, a click in the run-out groove counting as
/// silent (the listing's own click rules).
class RunoutWatch {
public:
    /// `stopAfterMs` of silence ends the side (0: never); sound is heard once `heardMs`
    /// milliseconds of it have played, so that a needle drop or a click does not count as the
    /// side.
    explicit RunoutWatch(int64_t stopAfterMs, int64_t heardMs = 1000)
        : m_stopAfterMs(stopAfterMs), m_heardMs(heardMs) {}

    /// Looks at the take's millisecond levels (all of them so far, peaks.size() ms) with the
    /// threshold in use; true once the side has ended. Call as often as wished (every 100 ms of
    /// the take is plenty): each call looks back only as far as it needs.
    bool update(std::span<const uint16_t> peaks, int threshold);

    bool soundHeard() const { return m_loudMs >= m_heardMs; }
    /// Where the silence at the end of the take began (its last sound ended), in ms; -1 while
    /// the take does not end in silence.
    int64_t silenceStartMs() const { return m_quietFrom; }
    /// How long the take has been silent since its last sound.
    int64_t silentMs(int64_t takeMs) const { return m_quietFrom < 0 ? 0 : takeMs - m_quietFrom; }

private:
    int64_t m_stopAfterMs;
    int64_t m_heardMs;
    int64_t m_loudMs = 0;
    int64_t m_counted = 0; // milliseconds looked at for m_loudMs
    int64_t m_quietFrom = -1;
    int64_t m_stretchStart = -1; // the last quiet stretch found reaching the end
    int m_lastThreshold = -1;
};

} // namespace wavelot
