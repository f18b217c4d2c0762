#pragma once

#include <cstdint>
#include <vector>

namespace wavelot {

/// The peak level of every millisecond of a sound: the silence finder's input, built while the
/// sound is decoded so that detection with any threshold needs no second pass over the samples.
///
/// Block b covers frames [floor(b * rate / 1000), floor((b + 1) * rate / 1000)); its level is
/// the largest |x| * 32768 over all its frames and channels, rounded to the nearest integer and
/// clamped to 0..65535, so a 16-bit source's sample value maps exactly to its magnitude (a
/// full-scale -1.0 gives 32768). The last, partial block of a sound counts as a block. NaN
/// samples are ignored.
///
/// Building (append, finish) happens on one thread; after finish() the object is immutable.
class LevelTrack {
public:
    LevelTrack(int sampleRate, int channels);

    /// Adds interleaved frames (channels() floats each). Blocks may have any size; the result
    /// does not depend on how the sound is cut into blocks.
    void append(const float* interleaved, int64_t frames);
    /// Stores the last, partial millisecond; call once, after the last append.
    void finish();

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    int64_t frameCount() const { return m_frames; }
    /// Length in whole milliseconds: frames * 1000 / rate, truncated. peaks() may hold one block
    /// more than this when the sound ends inside a millisecond.
    int durationMs() const;
    /// One level per millisecond block, in order.
    const std::vector<uint16_t>& peaks() const { return m_peaks; }

private:
    int64_t blockStart(int64_t block) const { return block * m_sampleRate / 1000; }
    void closeBlock();

    int m_sampleRate;
    int m_channels;
    int64_t m_frames = 0;
    bool m_finished = false;
    std::vector<uint16_t> m_peaks;
    // The block being filled: its peak so far and the frames it still needs.
    float m_blockPeak = 0.0f;
    int64_t m_blockLeft = 0;
    bool m_blockOpen = false;
};

} // namespace wavelot
