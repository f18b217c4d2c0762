#pragma once

#include <cstdint>
#include <memory>

namespace wavelot {

/// The decoded sound: interleaved 32-bit float frames at the source's rate and channel count.
/// One thread appends while the sound is decoded; after that the store is handed over and
/// only read, and reads may then come from several threads at once.
class SampleStore {
public:
    SampleStore(int sampleRate, int channels) : m_rate(sampleRate), m_channels(channels) {}
    virtual ~SampleStore() = default;
    SampleStore(const SampleStore&) = delete;
    SampleStore& operator=(const SampleStore&) = delete;

    /// Adds frames at the end; false when the storage failed (nothing more can be added).
    virtual bool append(const float* interleaved, int64_t frames) = 0;
    /// Makes every appended frame readable (the file store writes its last buffer). Called once
    /// when decoding ends; false when the storage failed.
    virtual bool finish() = 0;
    /// Copies frames [firstFrame, firstFrame + frames) into `out` (room for frames * channels
    /// floats); answers how many frames were copied, fewer at the end of the sound, 0 past it
    /// or on a read failure.
    virtual int64_t read(int64_t firstFrame, int64_t frames, float* out) const = 0;

    int64_t frameCount() const { return m_frames; }
    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }
    /// Length in whole milliseconds.
    int64_t durationMs() const { return m_rate > 0 ? m_frames * 1000 / m_rate : 0; }

protected:
    int64_t m_frames = 0;

private:
    int m_rate;
    int m_channels;
};

enum class StorageMode { Memory = 0, TemporaryFile = 1 };

/// Storage mode 0: frames in memory, in fixed-size chunks so that growing never copies what is
/// already there.
std::unique_ptr<SampleStore> makeMemoryStore(int sampleRate, int channels);

/// Storage mode 1: frames in a temporary file under $TMPDIR (or /tmp) that has no name from the
/// moment it is made, so nothing is left behind even after a crash; appends and reads go
/// through small buffers. Null when no such file can be made.
std::unique_ptr<SampleStore> makeTemporaryFileStore(int sampleRate, int channels);

std::unique_ptr<SampleStore> makeSampleStore(StorageMode mode, int sampleRate, int channels);

} // namespace wavelot
