#pragma once

#include <cstdint>
#include <memory>
#include <string>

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

    /// Adds frames at the end; false when the storage failed (nothing more can be added, and
    /// failure() says why).
    virtual bool append(const float* interleaved, int64_t frames) = 0;
    /// Makes every appended frame readable (the file store writes its last buffer). Called once
    /// when decoding ends; false when the storage failed.
    virtual bool finish() = 0;
    /// Copies frames [firstFrame, firstFrame + frames) into `out` (room for frames * channels
    /// floats); answers how many frames were copied, fewer at the end of the sound, 0 past it
    /// or on a read failure.
    virtual int64_t read(int64_t firstFrame, int64_t frames, float* out) const = 0;
    /// Whether read() of these frames answers without first computing them (a store made as it
    /// is read may have to); a store that holds its samples always does.
    virtual bool readsAtOnce(int64_t /*firstFrame*/, int64_t /*frames*/) const { return true; }
    /// Asks for these frames to be made ready beside the caller, without waiting for them.
    virtual void prepare(int64_t /*firstFrame*/, int64_t /*frames*/) const {}

    int64_t frameCount() const { return m_frames; }
    int sampleRate() const { return m_rate; }
    int channels() const { return m_channels; }
    /// Length in whole milliseconds.
    int64_t durationMs() const { return m_rate > 0 ? m_frames * 1000 / m_rate : 0; }
    /// The longest sound a store takes: as many frames as the track table's 32-bit millisecond
    /// times reach (a little over 24 days).
    int64_t maximumFrames() const;
    /// Why the last append or finish failed, in plain words (the folder and the space needed
    /// when a disk filled up); empty while nothing failed.
    const std::string& failure() const { return m_failure; }

protected:
    /// True (with failure() set) when `more` frames would make the sound longer than
    /// maximumFrames().
    bool wouldBeTooLong(int64_t more);

    int64_t m_frames = 0;
    std::string m_failure;

private:
    int m_rate;
    int m_channels;
};

enum class StorageMode { Memory = 0, TemporaryFile = 1 };

/// Storage mode 0: frames in memory, in fixed-size chunks so that growing never copies what is
/// already there. Running out of memory is a failed append, not an exception.
std::unique_ptr<SampleStore> makeMemoryStore(int sampleRate, int channels);

/// The folder of storage mode 1's file: $TMPDIR when it is set, otherwise the user's cache
/// folder ($XDG_CACHE_HOME, by default ~/.cache) + "/Brindle/Wavelot", never a /tmp that may
/// live in memory. Made (with its parents) when missing; empty and `whyNot` set when it
/// cannot be.
std::string temporaryStoreFolder(std::string* whyNot = nullptr);

/// Storage mode 1: frames in a temporary file in temporaryStoreFolder() that has no name from
/// the moment it is made, so nothing is left behind even after a crash; appends and reads go
/// through small buffers. `expectedFrames` (0: unknown) is the stream's idea of its length:
/// when the folder's disk has not that much room, no store is made. For a source of 16 bits
/// or fewer (`sixteenBitSource`) the file holds 16-bit integers, half the size, as long as
/// every sample is exact in them; the first one that is not turns the file to 32-bit float.
/// Reads answer the same floats either way. Null, with `whyNot` set, when no such file can
/// be made.
std::unique_ptr<SampleStore> makeTemporaryFileStore(int sampleRate, int channels,
                                                    int64_t expectedFrames = 0,
                                                    std::string* whyNot = nullptr,
                                                    bool sixteenBitSource = false);

std::unique_ptr<SampleStore> makeSampleStore(StorageMode mode, int sampleRate, int channels,
                                             int64_t expectedFrames = 0,
                                             std::string* whyNot = nullptr,
                                             bool sixteenBitSource = false);

/// A byte count for messages: "512 KB", "3.4 MB", "1.27 GB".
std::string sizeText(int64_t bytes);

} // namespace wavelot
