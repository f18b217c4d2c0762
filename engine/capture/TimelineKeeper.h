#pragma once

#include <cstdint>

namespace wavelot {

/// Keeps a take on the device's timeline when the device or the sound server loses blocks.
///
/// The device's clock counts every frame it has captured; the recorder counts the frames it
/// was handed. The difference (the lag) is the sound still on its way: it moves up and down a
/// little with the server's buffering, but settles back to the same low level each time the
/// recorder has taken everything there was. A lag that stays higher than that level by more
/// than the tolerance means frames were lost on the way: that many frames of silence go into
/// the take at that point, so everything after it stays where it was played.
///
/// settle() is called each time the recorder has taken all the sound there was (not in the
/// middle of a burst of blocks, when the lag is high only because the rest is still coming).
class TimelineKeeper {
public:
    /// `toleranceFrames`: the largest swing of the lag that is still buffering;
    /// `warmUpReadings`: readings of a running clock taken before any loss is looked for.
    explicit TimelineKeeper(int64_t toleranceFrames, int warmUpReadings = 5)
        : m_tolerance(toleranceFrames), m_warmUp(warmUpReadings) {}

    /// The recorder has been handed `receivedFrames` in all and the device's clock reads
    /// `deviceFrames`; answers the frames of silence to put in before the next block (0 mostly).
    int64_t settle(int64_t receivedFrames, int64_t deviceFrames);

    /// All the silence put in so far.
    int64_t insertedFrames() const { return m_inserted; }

private:
    int64_t m_tolerance;
    int m_warmUp;
    int m_readings = 0;
    int64_t m_lastClock = 0;
    int64_t m_baseline = 0;
    int64_t m_inserted = 0;
};

} // namespace wavelot
