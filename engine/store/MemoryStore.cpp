/*
 * Holds decoded sound in memory as a growing list of equally sized float blocks. Appending fills
 * the last block and adds another when it is full; reading finds a frame's block and its place
 * there by dividing the frame index by the block length. All blocks but the last are therefore
 * full. Once memory has run out, the failure text is set and blocks further appends, while frames
 * counted before that stay readable.
 */
#include "SampleStore.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace wavelot {
namespace {

/// Frames held in chunks of about 4 MB each.
class MemoryStore final : public SampleStore {
public:
    // A chunk holds 2^20 samples: 524288 frames in stereo, 174762 with six channels. Both max
    // calls keep the divisor and the chunk length at 1 or more.
    MemoryStore(int sampleRate, int channels)
        : SampleStore(sampleRate, channels),
          m_chunkFrames(std::max<int64_t>(1, (int64_t(1) << 20) / std::max(channels, 1))) {}

    bool append(const float* interleaved, int64_t frames) override {
        if (!m_failure.empty() || wouldBeTooLong(frames))
            return false;
        const int ch = channels();
        while (frames > 0) {
            const int64_t used = m_frames % m_chunkFrames;
            // A remainder of 0 means an empty store or a full last chunk. If grow() fails here,
            // the frames copied earlier in this call remain counted.
            if (used == 0 && int64_t(m_chunks.size()) * m_chunkFrames <= m_frames && !grow())
                return false;
            const int64_t n = std::min(frames, m_chunkFrames - used);
            std::memcpy(m_chunks.back().get() + used * ch, interleaved,
                        size_t(n) * size_t(ch) * sizeof(float));
            interleaved += n * ch;
            frames -= n;
            m_frames += n;
        }
        return true;
    }

    bool finish() override { return m_failure.empty(); }

    int64_t read(int64_t firstFrame, int64_t frames, float* out) const override {
        if (firstFrame < 0 || frames <= 0 || firstFrame >= m_frames)
            return 0;
        const int ch = channels();
        frames = std::min(frames, m_frames - firstFrame);
        int64_t done = 0;
        while (done < frames) {
            const int64_t at = firstFrame + done;
            const int64_t inChunk = at % m_chunkFrames;
            const int64_t n = std::min(frames - done, m_chunkFrames - inChunk);
            std::memcpy(out + done * ch, m_chunks[size_t(at / m_chunkFrames)].get() + inChunk * ch,
                        size_t(n) * size_t(ch) * sizeof(float));
            done += n;
        }
        return frames;
    }

private:
    /// Adds one chunk; false, with the failure told, when memory ran out.
    bool grow() {
        try {
            // With the room reserved, push_back only has to move the pointer in; if either
            // allocation throws, the chunks already held are untouched.
            m_chunks.reserve(m_chunks.size() + 1);
            m_chunks.push_back(std::make_unique_for_overwrite<float[]>(size_t(m_chunkFrames) *
                                                                       size_t(channels())));
            return true;
        } catch (const std::bad_alloc&) {
            const int64_t held = m_frames * channels() * int64_t(sizeof(float));
            m_failure = "Not enough memory for the decoded sound: memory ran out with " +
                        sizeText(held) + " held.";
            return false;
        }
    }

    int64_t m_chunkFrames;
    std::vector<std::unique_ptr<float[]>> m_chunks;
};

} // namespace

std::unique_ptr<SampleStore> makeMemoryStore(int sampleRate, int channels) {
    return std::make_unique<MemoryStore>(sampleRate, channels);
}

} // namespace wavelot
