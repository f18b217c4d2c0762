#pragma once

#include "ViewGeometry.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace wavelot {

class SampleStore;
struct MinMax;

/// How a zoom is drawn. The summary's finest block is 256 frames; a view finer than that is
/// drawn from the decoded frames themselves: min/max per column while a column holds a few
/// frames, the curve through the samples once there are about as many pixels as frames, with a
/// dot on each sample when they stand far apart.
namespace detail {
/// Below this many frames per column the picture comes from the samples, not the summary.
inline constexpr double SamplesBelowFramesPerColumn = 256.0;
/// Below this the samples are joined into a curve. Min/max columns of one or two frames each
/// would break a steep curve into loose dots and two-pixel steps.
inline constexpr double CurveBelowFramesPerColumn = 2.0;
/// Below this (more than 6 px per sample) every sample also gets a dot.
inline constexpr double DotsBelowFramesPerColumn = 1.0 / 6.0;
/// A view that would need more frames than this (an extremely wide widget) keeps the summary.
inline constexpr int64_t MaxFrames = 1 << 20;
} // namespace detail

/// The frames [first, end) of a sound.
struct FrameSpan {
    int64_t first = 0;
    int64_t end = 0;
    int64_t frames() const { return end - first; }
    bool empty() const { return end <= first; }
};

/// The frames a picture of `geometry` draws from, one more on either side so that the curve
/// runs on past the view's edges; clamped to the sound. Empty when the view is drawn from the
/// summary (too coarse, or too many frames) or shows nothing of the sound.
FrameSpan detailFramesFor(const ViewGeometry& geometry, int columns, int sampleRate,
                          int64_t frameCount);

/// Decoded frames of a stretch of the sound, interleaved, as read from the sample store.
struct SampleBlock {
    int channels = 0;
    FrameSpan span;
    std::vector<float> data;

    bool covers(FrameSpan wanted) const {
        return channels > 0 && wanted.first >= span.first && wanted.end <= span.end;
    }
    const float* frame(int64_t f) const { return data.data() + (f - span.first) * channels; }
};

/// Min/max per column from the samples: column c holds the frames [floor(s), floor(e)) with
/// s = startFrame + c * framesPerColumn and e = s + framesPerColumn (at least the frame s lies
/// in), the same split as the summary's query, and its range also takes in the frame just
/// before, so that neighbouring runs always meet: without it a steep stretch breaks into loose
/// runs with dark gaps between them. Channel -1 mixes all channels. Columns outside the block
/// get {0, 0}.
void sampleColumns(const SampleBlock& block, int channel, double startFrame, double framesPerColumn,
                   int columns, MinMax* out);

/// Keeps the frames last read for drawing, so that redrawing the same stretch (a refresh, a new
/// look, a small scroll) reads nothing from the store; a temporary-file store would otherwise go
/// to the disk on every redraw. A read takes the wanted span and half of it again on each side.
class SampleReader {
public:
    /// The block holding `wanted` from `store`, read only when the kept block does not hold it.
    /// Null when the store cannot deliver those frames (the picture then uses the summary).
    const SampleBlock* cover(const std::shared_ptr<const SampleStore>& store, FrameSpan wanted);
    /// Forgets the kept frames and lets go of the store (the sound was changed or cleared).
    void clear();
    /// How many times the store was read.
    int readCount() const { return m_reads; }

private:
    std::shared_ptr<const SampleStore> m_store;
    SampleBlock m_block;
    int m_reads = 0;
};

} // namespace wavelot
