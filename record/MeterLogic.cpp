#include "MeterLogic.h"

#include <algorithm>
#include <cmath>

namespace wavelot {

double meterFraction(double db) {
    if (std::isnan(db))
        return 0.0;
    return std::clamp((db - MeterFloorDb) / -MeterFloorDb, 0.0, 1.0);
}

double meterLevelDb(double fraction) {
    return MeterFloorDb + std::clamp(fraction, 0.0, 1.0) * -MeterFloorDb;
}

void PeakBallistics::update(double peakDb, int elapsedMs) {
    if (std::isnan(peakDb))
        peakDb = MeterFloorDb;
    peakDb = std::clamp(peakDb, MeterFloorDb, 0.0);
    elapsedMs = std::max(elapsedMs, 0);
    const double fall = FallDbPerSecond * elapsedMs / 1000.0;
    m_bar = std::max(peakDb, m_bar - fall);
    if (peakDb >= m_hold) {
        m_hold = peakDb;
        m_heldMs = 0;
        return;
    }
    // The hold's time runs out first; what is left of this interval goes into its fall.
    const int holding = std::min(elapsedMs, std::max(HoldMs - m_heldMs, 0));
    m_heldMs += elapsedMs;
    const double holdFall = FallDbPerSecond * (elapsedMs - holding) / 1000.0;
    m_hold = std::max({m_hold - holdFall, m_bar, MeterFloorDb});
}

void PeakBallistics::reset() {
    *this = PeakBallistics();
}

void ClipLatch::update(int64_t engineCount) {
    engineCount = std::max<int64_t>(engineCount, 0);
    // A count below the last one is a new take's, counted from 0: all of it is new. The lamp
    // stays lit across takes until it is clicked.
    m_count += engineCount >= m_last ? engineCount - m_last : engineCount;
    m_last = engineCount;
}

void ClipLatch::clear() {
    m_count = 0;
}

} // namespace wavelot
