#pragma once

#include <cstdint>
#include <deque>

namespace wavelot {

/// Keeps a take on the device's timeline when the device or the sound server loses blocks.
///
/// The device's clock counts every frame it has captured; the recorder counts the frames it
/// was handed. The difference (the lag) is the sound still on its way: it moves up and down a
/// little with the server's buffering and the clock's interpolation (about 30 ms on a null
/// sink's monitor) and may creep slowly, but settles back near its low level each time the
/// recorder has taken everything there was. A lag higher than its lowest of the last
/// `windowFrames` by more than the tolerance means frames were lost on the way: that many frames
/// of silence go into the take at that point, so everything after it stays where it was played.
/// Measuring against the recent lowest, not the lowest ever, lets a clock that runs a little
/// fast against the sound (a slow creep of the lag) never count as a loss.
///
/// settle() is called each time the recorder has taken all the sound there was (not in the
/// middle of a burst of blocks, when the lag is high only because the rest is still coming).
class TimelineKeeper {
public:
    /// `toleranceFrames`: the largest swing of the lag that is still buffering;
    /// `warmUpReadings`: readings of a running clock taken before any loss is looked for.
    TimelineKeeper(int64_t toleranceFrames, int64_t windowFrames, int warmUpReadings = 5)
        : m_tolerance(toleranceFrames), m_window(windowFrames), m_warmUp(warmUpReadings) {}

    /// The recorder has been handed `receivedFrames` in all and the device's clock reads
    /// `deviceFrames`; answers the frames of silence to put in before the next block (0 mostly).
    int64_t settle(int64_t receivedFrames, int64_t deviceFrames);

    /// All the silence put in so far.
    int64_t insertedFrames() const { return m_inserted; }

private:
    struct Reading {
        int64_t at; // frames received when it was taken
        int64_t lag;
    };
    int64_t m_tolerance;
    int64_t m_window;
    int m_warmUp;
    int m_readings = 0;
    int64_t m_lastClock = 0;
    int64_t m_inserted = 0;
    /// The readings of the window that may still be its lowest, in order: each lag higher than
    /// the one before (the window's lowest first).
    std::deque<Reading> m_lows;
};

} // namespace wavelot
