#include "SilenceFinder.h"

#include "LevelTrack.h"

#include <algorithm>
#include <array>
#include <functional>

namespace wavelot {

namespace {

/// The burst scan over one span of levels at one threshold.
class BurstScan {
public:
    BurstScan(std::span<const uint16_t> peaks, int threshold, const SilenceRules& rules)
        : m_peaks(peaks), m_n(static_cast<int64_t>(peaks.size())), m_threshold(threshold),
          m_rules(rules), m_maxBurst(std::max(0, rules.maxBurstMs)),
          m_guard(std::max(1, rules.clickGuardMs)) {}

    int64_t size() const { return m_n; }
    int64_t guard() const { return m_guard; }
    bool quiet(int64_t i) const {
        return static_cast<int>(m_peaks[static_cast<size_t>(i)]) < m_threshold;
    }

    /// The end (one past the last loud millisecond) of the burst that starts with the loud
    /// millisecond j, when it is bridged: no longer than a burst may be, the guard's quiet
    /// after it (or, when `endIsQuiet`, quiet up to the end of the span), and a click's shape.
    /// -1 otherwise.
    int64_t bridgedBurstEnd(int64_t j, bool endIsQuiet) const {
        int64_t k = j;
        for (;;) {
            while (k < m_n && !quiet(k) && k - j < m_maxBurst) {
                ++k;
            }
            if (k == m_n || !quiet(k)) {
                return -1; // runs into the end, or longer than a burst
            }
            int64_t m = k;
            while (m < m_n && quiet(m) && m - k < m_guard) {
                ++m;
            }
            if (m - k >= m_guard || (m == m_n && endIsQuiet)) {
                break; // the burst [j, k) has its guard after it
            }
            if (m == m_n) {
                return -1;
            }
            k = m; // a short dip: the burst goes on
        }
        const int64_t look = std::clamp<int64_t>(m_rules.clickStopLookMs, 0, m_n - k);
        const bool click = isClickShaped(
            m_peaks.subspan(static_cast<size_t>(j), static_cast<size_t>(k - j)), m_threshold,
            m_peaks.subspan(static_cast<size_t>(k), static_cast<size_t>(look)), m_rules);
        return click ? k : -1;
    }

private:
    std::span<const uint16_t> m_peaks;
    int64_t m_n;
    int m_threshold;
    const SilenceRules& m_rules;
    int64_t m_maxBurst;
    int64_t m_guard;
};

} // namespace

bool isClickShaped(std::span<const uint16_t> burst, int threshold, std::span<const uint16_t> after,
                   const SilenceRules& rules) {
    // The energy of the loud milliseconds, loudest first.
    std::array<double, 64> energy{};
    size_t loud = 0;
    double total = 0.0;
    for (const uint16_t level : burst) {
        if (static_cast<int>(level) >= threshold && loud < energy.size()) {
            energy[loud] = static_cast<double>(level) * level;
            total += energy[loud];
            ++loud;
        }
    }
    const size_t core = static_cast<size_t>(std::max(rules.clickCoreMs, 1));
    // A few loud milliseconds, or loud ones scattered over the burst, as a click or the hiss
    // around it leaves them.
    if (loud <= core || 3 * loud < burst.size()) {
        return true;
    }
    // Its energy sits in a few milliseconds: one sharp peak with smear around it.
    std::nth_element(energy.begin(), energy.begin() + static_cast<std::ptrdiff_t>(core - 1),
                     energy.begin() + static_cast<std::ptrdiff_t>(loud), std::greater<double>());
    double coreEnergy = 0.0;
    for (size_t i = 0; i < core; ++i) {
        coreEnergy += energy[i];
    }
    if (coreEnergy >= rules.clickCoreShare * total) {
        return true;
    }
    // Or it stops instead of decaying into the floor.
    uint16_t afterPeak = 0;
    for (const uint16_t level : after) {
        afterPeak = std::max(afterPeak, level);
    }
    return static_cast<double>(burst.back()) >= rules.clickStopRatio * afterPeak;
}

std::vector<SilencePortion> findSilence(std::span<const uint16_t> peaks, int threshold,
                                        int minimumLengthMs, const SilenceRules& rules) {
    std::vector<SilencePortion> portions;
    if (threshold <= 0) {
        return portions;
    }
    const BurstScan scan(peaks, threshold, rules);
    const int64_t n = scan.size();
    const int64_t minLength = std::max<int64_t>(1, minimumLengthMs);

    int64_t i = 0;
    while (i < n) {
        while (i < n && !scan.quiet(i)) {
            ++i;
        }
        if (i == n) {
            break;
        }
        const int64_t start = i;
        int64_t end = n;
        for (;;) {
            // The raw quiet run [i, j).
            int64_t j = i;
            while (j < n && scan.quiet(j)) {
                ++j;
            }
            end = j;
            if (j == n || j - i < scan.guard()) {
                break;
            }
            const int64_t k = scan.bridgedBurstEnd(j, false);
            if (k < 0) {
                break;
            }
            i = k; // bridged: the gap goes on after the click
        }
        if (end - start >= minLength) {
            portions.push_back(
                SilencePortion{static_cast<int32_t>(start), static_cast<int32_t>(end)});
        }
        i = end;
    }
    return portions;
}

bool holdsSound(std::span<const uint16_t> peaks, int threshold, const SilenceRules& rules) {
    if (threshold <= 0) {
        return !peaks.empty();
    }
    const BurstScan scan(peaks, threshold, rules);
    const int64_t n = scan.size();
    int64_t i = 0;
    while (i < n) {
        const int64_t quietFrom = i;
        while (i < n && scan.quiet(i)) {
            ++i;
        }
        if (i == n) {
            return false;
        }
        // The stretch's start stands in for the quiet before a burst.
        if (quietFrom > 0 && i - quietFrom < scan.guard()) {
            return true;
        }
        const int64_t k = scan.bridgedBurstEnd(i, true);
        if (k < 0) {
            return true;
        }
        i = k;
    }
    return false;
}

std::vector<SilencePortion> findSilence(const LevelTrack& levels, int threshold,
                                        int minimumLengthMs, const SilenceRules& rules) {
    std::vector<SilencePortion> portions =
        findSilence(std::span<const uint16_t>(levels.peaks()), threshold, minimumLengthMs, rules);
    const int32_t duration = levels.durationMs();
    for (SilencePortion& p : portions) {
        p.endMs = std::min(p.endMs, duration);
    }
    std::erase_if(portions, [](const SilencePortion& p) { return p.endMs <= p.startMs; });
    return portions;
}

} // namespace wavelot
