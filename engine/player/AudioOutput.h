#pragma once

#include <cstdint>
#include <memory>

namespace wavelot {

/// Where the player's frames go: a sound device, or a silent clock when there is none. Frames
/// are interleaved 32-bit floats at the rate and channel count given to start(); the output
/// converts them to whatever its device takes. Used on one thread (the player's).
class AudioOutput {
public:
    virtual ~AudioOutput() = default;
    /// Starts taking frames; false when the output cannot play them.
    virtual bool start(int sampleRate, int channels) = 0;
    /// How many frames write() takes now without waiting.
    virtual int64_t framesFree() = 0;
    /// Queues frames behind those written before; answers how many it took.
    virtual int64_t write(const float* frames, int64_t count) = 0;
    /// How many of the written frames the listener has heard so far.
    virtual int64_t framesPlayed() = 0;
    /// Ends at once; frames not yet played are dropped.
    virtual void stop() = 0;
    /// The output stopped by itself (its device or sound server went away).
    virtual bool failed() { return false; }
};

/// An output without a device: it takes frames at the pace of the real-time clock, as a sound
/// card would, and plays them to no one, so that positions and events still work.
std::unique_ptr<AudioOutput> makeSilentOutput();

} // namespace wavelot
