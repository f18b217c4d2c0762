#pragma once

#include <cstdint>

namespace wavelot {

/// The meters' scale: decibels of full scale from MeterFloorDb (the bottom) to 0 (the top).
constexpr double MeterFloorDb = -60.0;

/// Where `db` sits on the meter, from 0 (MeterFloorDb or below, silence, not a number) to 1
/// (0 dBFS and above), linear in decibels.
double meterFraction(double db);

/// The level of a mark `fraction` up the meter: the inverse of meterFraction inside the scale.
double meterLevelDb(double fraction);

/// How a peak bar moves: it jumps up to a louder peak at once and falls back at FallDbPerSecond,
/// so a short peak between two snapshots stays visible; the hold mark stays at the loudest peak
/// for HoldMs, then falls at the same speed until the bar catches it.
class PeakBallistics {
public:
    static constexpr double FallDbPerSecond = 20.0;
    static constexpr int HoldMs = 1500;

    /// A new snapshot's peak (dBFS), `elapsedMs` after the last one.
    void update(double peakDb, int elapsedMs);
    /// Back to silence (a new take or the monitor started again).
    void reset();

    double barDb() const { return m_bar; }
    double holdDb() const { return m_hold; }

private:
    double m_bar = MeterFloorDb;
    double m_hold = MeterFloorDb;
    int m_heldMs = 0;
};

/// The clip lamp: lit from the first sample at or past full scale until it is clicked, and the
/// count of such samples since it was last put out. It follows the engine's count of clipped
/// samples, which only grows during one take and starts again at 0 for the next.
class ClipLatch {
public:
    /// The engine's count of clipped samples so far.
    void update(int64_t engineCount);
    /// The click: the lamp goes out and counts again from here.
    void clear();

    bool lit() const { return m_count > 0; }
    /// Clipped samples since the lamp was last put out.
    int64_t count() const { return m_count; }

private:
    int64_t m_last = 0;
    int64_t m_count = 0;
};

} // namespace wavelot
