#include "SampleDetail.h"

#include "SampleStore.h"
#include "WaveformSummary.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace wavelot {

FrameSpan detailFramesFor(const ViewGeometry& geometry, int columns, int sampleRate,
                          int64_t frameCount) {
    if (!geometry.isValid() || columns <= 0 || sampleRate <= 0 || frameCount <= 0)
        return {};
    const double framesPerColumn = geometry.framesPerColumn(sampleRate);
    if (!(framesPerColumn > 0.0) || framesPerColumn >= detail::SamplesBelowFramesPerColumn)
        return {};
    const double start = geometry.frameForColumn(0, sampleRate);
    const double end = start + columns * framesPerColumn;
    if (!std::isfinite(start) || !std::isfinite(end))
        return {};
    // The last column ends before floor(end); one frame more on each side for the curve.
    FrameSpan span;
    span.first = std::max<int64_t>(0, static_cast<int64_t>(std::floor(start)) - 1);
    span.end = std::min(frameCount, static_cast<int64_t>(std::floor(end)) + 2);
    if (span.empty() || span.frames() > detail::MaxFrames)
        return {};
    return span;
}

void sampleColumns(const SampleBlock& block, int channel, double startFrame, double framesPerColumn,
                   int columns, MinMax* out) {
    if (out == nullptr || columns <= 0)
        return;
    std::fill(out, out + columns, MinMax{0.0f, 0.0f});
    const int channels = block.channels;
    if (channels <= 0 || channel < -1 || channel >= channels || !(framesPerColumn > 0.0))
        return;
    const int c0 = channel < 0 ? 0 : channel;
    const int c1 = channel < 0 ? channels : channel + 1;
    for (int col = 0; col < columns; ++col) {
        const double s = startFrame + col * framesPerColumn;
        const double e = s + framesPerColumn;
        int64_t f0 = static_cast<int64_t>(std::floor(s));
        int64_t f1 = std::max(f0 + 1, static_cast<int64_t>(std::floor(e)));
        // The frame before the column joins the run to the previous column's, as the curve
        // from that frame to this column's first one passes through this column.
        f0 = std::max(f0 - 1, block.span.first);
        f1 = std::min(f1, block.span.end);
        if (f1 <= f0)
            continue;
        float low = std::numeric_limits<float>::infinity();
        float high = -std::numeric_limits<float>::infinity();
        for (int64_t f = f0; f < f1; ++f) {
            const float* frame = block.frame(f);
            for (int c = c0; c < c1; ++c) {
                // NaN compares false both ways and stays out, as in the summary.
                const float v = frame[c];
                low = v < low ? v : low;
                high = v > high ? v : high;
            }
        }
        if (low <= high)
            out[col] = MinMax{low, high};
    }
}

const SampleBlock* SampleReader::cover(const std::shared_ptr<const SampleStore>& store,
                                       FrameSpan wanted) {
    if (!store || wanted.empty() || store->channels() <= 0)
        return nullptr;
    if (store == m_store && m_block.covers(wanted))
        return &m_block;

    // Half the wanted span again on each side, so small scrolls need no new read; no more than
    // the frame limit in all.
    const int64_t margin = std::max<int64_t>(
        0, std::min(wanted.frames() / 2, (detail::MaxFrames - wanted.frames()) / 2));
    FrameSpan read;
    read.first = std::max<int64_t>(0, wanted.first - margin);
    read.end = std::min(store->frameCount(), wanted.end + margin);
    if (read.first > wanted.first || read.end < wanted.end) {
        clear();
        return nullptr;
    }
    const int channels = store->channels();
    m_store = store;
    m_block.channels = channels;
    m_block.data.resize(static_cast<size_t>(read.frames()) * static_cast<size_t>(channels));
    const int64_t got = store->read(read.first, read.frames(), m_block.data.data());
    ++m_reads;
    m_block.span = FrameSpan{read.first, read.first + std::max<int64_t>(0, got)};
    if (!m_block.covers(wanted)) {
        // A failed read is not kept: the next picture tries again.
        clear();
        return nullptr;
    }
    return &m_block;
}

void SampleReader::clear() {
    m_store.reset();
    m_block.channels = 0;
    m_block.span = {};
    std::vector<float>().swap(m_block.data);
}

} // namespace wavelot
