#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace wavelot {

/// The lowest and highest sample value of a stretch of sound, nominally -1..1.
struct MinMax {
    float min;
    float max;
};

/// Min/max of every channel at several resolutions, built once while a sound is decoded, so that
/// drawing any zoom of any length reads a few thousand values instead of the samples.
///
/// Level 0 holds one min/max pair per channel for every block of 256 frames; each further level
/// combines four blocks of the level below, up to a level with a single block for the whole
/// sound. Values are stored as 16-bit integers on the 1/32768 scale, the minimum rounded down
/// and the maximum rounded up, so the stored envelope always contains every sample (exactly so
/// for 16-bit sources) and a 3-hour 44.1 kHz stereo sound costs about 20 MB.
///
/// Building (append, finish) happens on one thread; after finish() the object is immutable and
/// query() may be called from any thread.
class WaveformSummary {
public:
    static constexpr int64_t kFinestBlock = 256; ///< frames per block of level 0
    static constexpr int kLevelFactor = 4;       ///< blocks of a level per block of the next

    WaveformSummary(int sampleRate, int channels);

    /// Adds interleaved frames (channels() floats each). Blocks may have any size.
    void append(const float* interleaved, int64_t frames);
    /// Completes the partial blocks at the end of the sound; call once, after the last append.
    void finish();

    int sampleRate() const { return m_sampleRate; }
    int channels() const { return m_channels; }
    int64_t frameCount() const { return m_frames; }
    bool finished() const { return m_finished; }

    /// Fills out[0..columns) with the min/max of each column. Column c spans frames
    /// [startFrame + c * framesPerColumn, startFrame + (c + 1) * framesPerColumn), at least one
    /// frame. It is answered from the coarsest level whose block is no wider than the column
    /// (level 0 when the column is narrower than 256 frames), combining every block of that level
    /// which overlaps the span, so nothing inside a column is ever missed; a column is exact when
    /// its edges lie on block edges. Columns wholly outside the sound get {0, 0}. Channel -1
    /// mixes all channels (min of the minima, max of the maxima); any other channel outside
    /// 0..channels()-1 gives {0, 0} everywhere. Before finish() the last partial blocks are
    /// missing.
    void query(int channel, double startFrame, double framesPerColumn, int columns,
               MinMax* out) const;

    /// Number of levels (0 for an empty sound) and the frames per block of a level.
    int levelCount() const { return static_cast<int>(m_levels.size()); }
    int64_t blockFrames(int level) const;
    /// Bytes held by the levels, for memory reports.
    int64_t memoryBytes() const;

private:
    struct Level {
        int64_t blockFrames = 0;
        std::vector<int16_t> values; ///< per block, per channel: min then max
        int64_t blockCount(int channels) const {
            return static_cast<int64_t>(values.size()) / (2 * channels);
        }
    };

    void closeFinestBlock();
    void combineInto(std::size_t level, int64_t firstBlock, int64_t blocks);
    MinMax blockRange(const Level& level, int64_t first, int64_t last, int channel) const;

    int m_sampleRate;
    int m_channels;
    int64_t m_frames = 0;
    bool m_finished = false;
    std::vector<Level> m_levels;
    // The level-0 block being filled.
    std::vector<float> m_blockMin;
    std::vector<float> m_blockMax;
    int64_t m_blockFill = 0;
};

} // namespace wavelot
