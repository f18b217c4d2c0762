#pragma once

#include <cstdint>
#include <deque>

namespace wavelot {

/// Keeps a take on the real timeline when the sound server or the device loses sound.
///
/// A clock counts the frames that should have arrived by now (the time since the take began,
/// in frames); the recorder counts the frames it was handed. The difference (the lag) is the
/// sound still on its way: it moves up and down with the server's buffering, rises while the
/// recorder is held up and falls again as the backlog arrives faster than real time, and may
/// creep slowly (the device's clock against the computer's). Measured against its lowest of
/// the last `windowFrames`, a lag that rises by more than the tolerance and then stays there,
/// steady, for `confirmFrames` of clock time while the sound comes in at its own pace, means
/// frames were lost on the way: that many frames of silence go into the take, so everything
/// after stays where it was played. A rise that falls back (a backlog coming in) is no loss.
///
/// settle() is called after each round of blocks.
class TimelineKeeper {
public:
    TimelineKeeper(int64_t toleranceFrames, int64_t windowFrames, int64_t confirmFrames,
                   int warmUpReadings = 5)
        : m_tolerance(toleranceFrames), m_window(windowFrames), m_confirm(confirmFrames),
          m_warmUp(warmUpReadings) {}

    /// The recorder has been handed `receivedFrames` in all and the clock reads `clockFrames`;
    /// answers the frames of silence to put in before the next block (0 mostly).
    int64_t settle(int64_t receivedFrames, int64_t clockFrames);

    /// All the silence put in so far.
    int64_t insertedFrames() const { return m_inserted; }

private:
    struct Reading {
        int64_t at; // the clock when it was taken
        int64_t lag;
    };
    void keep(int64_t at, int64_t lag);

    int64_t m_tolerance;
    int64_t m_window;
    int64_t m_confirm;
    int m_warmUp;
    int m_readings = 0;
    int64_t m_lastClock = 0;
    int64_t m_inserted = 0;
    /// The readings of the window that may still be its lowest, in order: each lag higher than
    /// the one before (the window's lowest first).
    std::deque<Reading> m_lows;
    /// A rise being watched: since when, the lowest lag before it, and its recent readings.
    bool m_rising = false;
    int64_t m_riseSince = 0;
    int64_t m_riseBase = 0;
    std::deque<Reading> m_riseReadings;
};

} // namespace wavelot
