/*
 * Folds a stream of float samples into a pyramid of 16-bit min/max pairs and reads columns for
 * drawing back out of it. Samples first widen a running float pair per channel; a full block of
 * 256 frames is packed into level 0, which may in turn complete blocks further up. Finishing packs
 * what is left over and caps the pyramid with a single block. Queries choose one level by column
 * width and merge the blocks a column touches. Both halves rely on the same layout: blocks in time
 * order, channels inside a block, min before max.
 */
#include "WaveformSummary.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace wavelot {

namespace {

constexpr float kScale = 32768.0f;

// The stored minimum is rounded down and the maximum up, so the envelope never shrinks.
int16_t quantiseDown(float v) {
    // A sample of 0.1 scales to 3276.8, so it is stored as 3276 here and as 3277 by quantiseUp.
    const float s = std::floor(v * kScale);
    if (s <= -32768.0f) {
        return -32768;
    }
    // The limits are tested before the cast because converting an out-of-range float to int16_t is
    // undefined; 1.0 scales to 32768, one past the range.
    if (s >= 32767.0f) {
        return 32767;
    }
    return static_cast<int16_t>(s);
}

int16_t quantiseUp(float v) {
    const float s = std::ceil(v * kScale);
    if (s <= -32768.0f) {
        return -32768;
    }
    if (s >= 32767.0f) {
        return 32767;
    }
    return static_cast<int16_t>(s);
}

} // namespace

// The running minimum starts at plus infinity and the maximum at minus infinity, so the first
// number replaces both. The block vectors are sized from m_channels, which must stay declared
// before them.
WaveformSummary::WaveformSummary(int sampleRate, int channels)
    : m_sampleRate(sampleRate), m_channels(std::max(1, channels)),
      m_blockMin(static_cast<size_t>(m_channels), std::numeric_limits<float>::infinity()),
      m_blockMax(static_cast<size_t>(m_channels), -std::numeric_limits<float>::infinity()) {}

void WaveformSummary::append(const float* interleaved, int64_t frames) {
    if (m_finished || interleaved == nullptr || frames <= 0) {
        return;
    }
    const int ch = m_channels;
    int64_t done = 0;
    while (done < frames) {
        // A run stops at the block edge: with 200 frames already in the block, 300 new ones are
        // taken as 56 and then 244.
        const int64_t run = std::min(frames - done, kFinestBlock - m_blockFill);
        const float* base = interleaved + done * ch;
        for (int c = 0; c < ch; ++c) {
            float mn = m_blockMin[static_cast<size_t>(c)];
            float mx = m_blockMax[static_cast<size_t>(c)];
            const float* p = base + c;
            // NaN compares false both ways and is left out of the envelope.
            for (int64_t i = 0; i < run; ++i) {
                const float v = p[i * ch];
                mn = v < mn ? v : mn;
                mx = v > mx ? v : mx;
            }
            m_blockMin[static_cast<size_t>(c)] = mn;
            m_blockMax[static_cast<size_t>(c)] = mx;
        }
        m_blockFill += run;
        m_frames += run;
        done += run;
        if (m_blockFill == kFinestBlock) {
            closeFinestBlock();
        }
    }
}

void WaveformSummary::closeFinestBlock() {
    if (m_levels.empty()) {
        m_levels.push_back(Level{kFinestBlock, {}});
    }
    std::vector<int16_t>& values = m_levels[0].values;
    for (size_t c = 0; c < m_blockMin.size(); ++c) {
        const float mn = m_blockMin[c];
        const float mx = m_blockMax[c];
        // The minimum is still above the maximum when only NaN arrived. A zero pair is stored even
        // then, because blockCount and the block offsets need two values per channel in each
        // block.
        if (mn <= mx) {
            values.push_back(quantiseDown(mn));
            values.push_back(quantiseUp(mx));
        } else { // no number in the whole block
            values.push_back(0);
            values.push_back(0);
        }
        m_blockMin[c] = std::numeric_limits<float>::infinity();
        m_blockMax[c] = -std::numeric_limits<float>::infinity();
    }
    m_blockFill = 0;

    // Every fourth block completes a block of the level above, and so on upwards.
    for (size_t k = 0; k < m_levels.size(); ++k) {
        const int64_t n = m_levels[k].blockCount(m_channels);
        if (n % kLevelFactor != 0) {
            break;
        }
        combineInto(k + 1, n - kLevelFactor, kLevelFactor);
    }
}

void WaveformSummary::combineInto(size_t level, int64_t firstBlock, int64_t blocks) {
    // A missing level is added before the references below are taken, as growing m_levels can move
    // its elements. Only the level directly above the current top can be created this way.
    if (m_levels.size() <= level) {
        m_levels.push_back(Level{m_levels[level - 1].blockFrames * kLevelFactor, {}});
    }
    const std::vector<int16_t>& below = m_levels[level - 1].values;
    std::vector<int16_t>& values = m_levels[level].values;
    const size_t stride = 2 * static_cast<size_t>(m_channels);
    for (size_t c = 0; c < static_cast<size_t>(m_channels); ++c) {
        int16_t mn = std::numeric_limits<int16_t>::max();
        int16_t mx = std::numeric_limits<int16_t>::min();
        for (int64_t b = firstBlock; b < firstBlock + blocks; ++b) {
            const size_t at = static_cast<size_t>(b) * stride + 2 * c;
            mn = std::min(mn, below[at]);
            mx = std::max(mx, below[at + 1]);
        }
        values.push_back(mn);
        values.push_back(mx);
    }
}

void WaveformSummary::finish() {
    if (m_finished) {
        return;
    }
    if (m_blockFill > 0) {
        closeFinestBlock();
    }
    // Close the partial blocks of every level until one block spans the whole sound.
    for (size_t k = 0; k < m_levels.size(); ++k) {
        const int64_t n = m_levels[k].blockCount(m_channels);
        if (n <= 1) {
            break;
        }
        // The level above already covers four blocks for each one it holds. With 6 blocks here and
        // 1 above, the remaining 2 go into one short block.
        const int64_t have = k + 1 < m_levels.size() ? m_levels[k + 1].blockCount(m_channels) : 0;
        const int64_t covered = have * kLevelFactor;
        if (covered < n) {
            combineInto(k + 1, covered, n - covered);
        }
    }
    // The sound is complete: give back the growth slack of the level vectors.
    for (Level& level : m_levels) {
        level.values.shrink_to_fit();
    }
    // The running pairs are no longer needed, since append returns at once when m_finished is set.
    m_blockMin.clear();
    m_blockMax.clear();
    m_finished = true;
}

int64_t WaveformSummary::blockFrames(int level) const {
    if (level < 0 || level >= levelCount()) {
        return 0;
    }
    return m_levels[static_cast<size_t>(level)].blockFrames;
}

int64_t WaveformSummary::memoryBytes() const {
    int64_t bytes = 0;
    for (const Level& level : m_levels) {
        // Counts capacity rather than size, so growth slack shows up until finish() trims it.
        bytes += static_cast<int64_t>(level.values.capacity() * sizeof(int16_t));
    }
    return bytes;
}

// Here last is included, and the caller ensures first <= last; an empty range would return the
// inverted starting limits.
MinMax WaveformSummary::blockRange(const Level& level, int64_t first, int64_t last,
                                   int channel) const {
    const size_t stride = 2 * static_cast<size_t>(m_channels);
    const size_t c0 = channel < 0 ? 0 : static_cast<size_t>(channel);
    const size_t c1 = channel < 0 ? static_cast<size_t>(m_channels) : c0 + 1;
    int mn = std::numeric_limits<int16_t>::max();
    int mx = std::numeric_limits<int16_t>::min();
    for (int64_t b = first; b <= last; ++b) {
        const int16_t* v = level.values.data() + static_cast<size_t>(b) * stride;
        for (size_t c = c0; c < c1; ++c) {
            mn = std::min(mn, static_cast<int>(v[2 * c]));
            mx = std::max(mx, static_cast<int>(v[2 * c + 1]));
        }
    }
    return MinMax{static_cast<float>(mn) / kScale, static_cast<float>(mx) / kScale};
}

void WaveformSummary::query(int channel, double startFrame, double framesPerColumn, int columns,
                            MinMax* out) const {
    if (out == nullptr || columns <= 0) {
        return;
    }
    // Zeroing first lets the early returns and skipped columns below leave {0, 0} behind.
    std::fill(out, out + columns, MinMax{0.0f, 0.0f});
    // Written as !(x > 0.0) so that NaN is rejected along with zero and negative widths.
    if (m_levels.empty() || channel < -1 || channel >= m_channels || !(framesPerColumn > 0.0) ||
        !std::isfinite(startFrame) || !std::isfinite(framesPerColumn)) {
        return;
    }
    size_t li = 0;
    // For 5000 frames per column the block sizes 256, 1024 and 4096 fit but 16384 does not, so
    // level 2 is used if it exists.
    while (li + 1 < m_levels.size() &&
           static_cast<double>(m_levels[li + 1].blockFrames) <= framesPerColumn) {
        ++li;
    }
    const Level& level = m_levels[li];
    const int64_t blocks = level.blockCount(m_channels);
    if (blocks == 0) {
        return;
    }
    const double total = static_cast<double>(m_frames);
    for (int col = 0; col < columns; ++col) {
        // Both edges come from the column index, so rounding does not build up and a column ends
        // exactly where the next begins.
        double s = startFrame + col * framesPerColumn;
        double e = startFrame + (col + 1) * framesPerColumn;
        if (!(e > 0.0) || !(s < total)) {
            continue;
        }
        s = std::max(s, 0.0);
        e = std::min(e, total);
        const int64_t f0 = static_cast<int64_t>(std::floor(s));
        int64_t f1 = static_cast<int64_t>(std::floor(e));
        if (f1 <= f0) {
            f1 = f0 + 1; // a column narrower than a frame shows the frame it lies in
        }
        const int64_t first = f0 / level.blockFrames;
        // Before finish(), m_frames can run ahead of the stored blocks. With 300 frames appended,
        // one block is stored, so a column starting at frame 256 gets first 1 and last 0 and is
        // skipped.
        const int64_t last = std::min((f1 - 1) / level.blockFrames, blocks - 1);
        if (first > last) {
            continue;
        }
        out[col] = blockRange(level, first, last, channel);
    }
}

} // namespace wavelot
