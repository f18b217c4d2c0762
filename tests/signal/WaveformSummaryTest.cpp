#include "WaveformSummary.h"
#include "SignalFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace wavelot {
namespace {

using test::feed;
using test::Noise;

constexpr int kRate = 44100;

/// Sound on the 16-bit grid, so the summary's integer storage holds it exactly: noise whose
/// level changes every few thousand frames, different per channel, with spikes at known frames.
std::vector<float> makeSound(int64_t frames, int channels) {
    Noise noise(42);
    std::vector<float> s(static_cast<size_t>(frames * channels));
    for (int64_t f = 0; f < frames; ++f) {
        const float env = 0.05f + 0.1f * static_cast<float>((f / 3001) % 8);
        for (int c = 0; c < channels; ++c) {
            s[static_cast<size_t>(f * channels + c)] =
                noise.next16(env / static_cast<float>(c + 1));
        }
    }
    return s;
}

/// min/max over frames [f0, f1) of a channel, or of every channel for -1.
MinMax bruteForce(const std::vector<float>& s, int channels, int channel, int64_t f0, int64_t f1) {
    MinMax r{std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    for (int64_t f = f0; f < f1; ++f) {
        for (int c = 0; c < channels; ++c) {
            if (channel >= 0 && c != channel) {
                continue;
            }
            const float v = s[static_cast<size_t>(f * channels + c)];
            r.min = std::min(r.min, v);
            r.max = std::max(r.max, v);
        }
    }
    return r;
}

WaveformSummary summarise(const std::vector<float>& s, int channels, int64_t piece = 0) {
    WaveformSummary summary(kRate, channels);
    feed(summary, s, channels, piece);
    return summary;
}

// Columns whose edges lie on block edges answer exactly the min/max of their frames, at every
// zoom from the finest level to the whole sound, per channel and mixed.
TEST(WaveformSummary, AlignedColumnsAreExact) {
    const int channels = 2;
    const int64_t frames = 300000; // not a multiple of any block size
    std::vector<float> s = makeSound(frames, channels);
    s[static_cast<size_t>(123457 * channels + 1)] = 32440.0f / 32768.0f; // a spike in channel 1
    s[static_cast<size_t>(200003 * channels)] = -32441.0f / 32768.0f;    // and one in channel 0
    const WaveformSummary summary = summarise(s, channels);
    ASSERT_EQ(summary.frameCount(), frames);

    for (double fpc : {256.0, 1024.0, 2048.0, 4096.0, 16384.0, 65536.0, 262144.0}) {
        const int columns = static_cast<int>(std::ceil(frames / fpc)) + 3; // a few past the end
        for (int channel : {0, 1, -1}) {
            std::vector<MinMax> out(static_cast<size_t>(columns));
            summary.query(channel, 0.0, fpc, columns, out.data());
            for (int col = 0; col < columns; ++col) {
                const int64_t f0 = static_cast<int64_t>(col * fpc);
                const int64_t f1 = std::min(frames, static_cast<int64_t>((col + 1) * fpc));
                const MinMax want =
                    f0 < frames ? bruteForce(s, channels, channel, f0, f1) : MinMax{0, 0};
                ASSERT_EQ(out[static_cast<size_t>(col)].min, want.min)
                    << "fpc " << fpc << " channel " << channel << " column " << col;
                ASSERT_EQ(out[static_cast<size_t>(col)].max, want.max)
                    << "fpc " << fpc << " channel " << channel << " column " << col;
            }
        }
    }
}

// Any zoom and offset: each column holds the exact min/max of the blocks it touches at the
// coarsest level no wider than the column, hence always contains its own frames' range and
// never reaches beyond one block on either side.
TEST(WaveformSummary, AnyZoomCombinesTheBlocksAColumnTouches) {
    const int channels = 2;
    const int64_t frames = 250001;
    const std::vector<float> s = makeSound(frames, channels);
    const WaveformSummary summary = summarise(s, channels);
    struct Zoom {
        double start;
        double fpc;
    };
    const Zoom zooms[] = {{0.0, 300.5},   {12345.6, 1000.0},  {-700.25, 777.3},
                          {99.9, 100.0},  {5000.0, 0.5},      {0.0, frames / 1920.0},
                          {1.5, 70000.0}, {249000.0, 4000.0}, {0.0, 5.0e6}};
    for (const Zoom& z : zooms) {
        int64_t block = WaveformSummary::kFinestBlock;
        while (block * 4 <= z.fpc && block * 4 < frames * 4) {
            block *= 4;
        }
        const int columns = 400;
        for (int channel : {0, 1, -1}) {
            std::vector<MinMax> out(columns);
            summary.query(channel, z.start, z.fpc, columns, out.data());
            for (int col = 0; col < columns; ++col) {
                const double a = z.start + col * z.fpc;
                const double b = z.start + (col + 1) * z.fpc;
                const MinMax got = out[static_cast<size_t>(col)];
                if (b <= 0.0 || a >= static_cast<double>(frames)) {
                    ASSERT_EQ(got.min, 0.0f);
                    ASSERT_EQ(got.max, 0.0f);
                    continue;
                }
                const int64_t f0 = static_cast<int64_t>(std::floor(std::max(a, 0.0)));
                const int64_t f1 =
                    std::max(f0 + 1, std::min(frames, static_cast<int64_t>(std::floor(b))));
                const MinMax own = bruteForce(s, channels, channel, f0, f1);
                const MinMax touched =
                    bruteForce(s, channels, channel, f0 / block * block,
                               std::min(frames, (f1 + block - 1) / block * block));
                SCOPED_TRACE(testing::Message() << "start " << z.start << " fpc " << z.fpc
                                                << " channel " << channel << " column " << col);
                ASSERT_LE(got.min, own.min);
                ASSERT_GE(got.max, own.max);
                ASSERT_EQ(got.min, touched.min);
                ASSERT_EQ(got.max, touched.max);
            }
        }
    }
}

// Feeding the decoder's blocks in any size builds the same summary.
TEST(WaveformSummary, PieceSizeDoesNotMatter) {
    const int channels = 2;
    const int64_t frames = 70001;
    const std::vector<float> s = makeSound(frames, channels);
    const WaveformSummary whole = summarise(s, channels);
    for (int64_t piece : {int64_t{1}, int64_t{37}, int64_t{4096}}) {
        const WaveformSummary pieces = summarise(s, channels, piece);
        ASSERT_EQ(pieces.levelCount(), whole.levelCount());
        for (double fpc : {256.0, 1000.0, 4096.0, 70001.0}) {
            std::vector<MinMax> a(300);
            std::vector<MinMax> b(300);
            whole.query(-1, 17.0, fpc, 300, a.data());
            pieces.query(-1, 17.0, fpc, 300, b.data());
            for (size_t i = 0; i < a.size(); ++i) {
                ASSERT_EQ(a[i].min, b[i].min)
                    << "piece " << piece << " fpc " << fpc << " col " << i;
                ASSERT_EQ(a[i].max, b[i].max)
                    << "piece " << piece << " fpc " << fpc << " col " << i;
            }
        }
    }
}

// Values off the 16-bit grid are widened to it (the envelope never shrinks), values beyond
// full scale are clipped, NaN is left out, and a block with nothing but NaN reads as {0, 0}.
TEST(WaveformSummary, StoredValuesEncloseTheSamples) {
    const std::vector<float> s = {0.30001f, -0.70001f, 1.5f, -2.0f, std::nanf(""), 0.1f};
    for (size_t i = 0; i < s.size(); ++i) {
        std::vector<float> one(300, 0.0f);
        one[10] = s[i];
        const WaveformSummary summary = summarise(one, 1);
        MinMax out{};
        summary.query(0, 0.0, 300.0, 1, &out);
        const float v = s[i];
        if (std::isnan(v)) {
            EXPECT_EQ(out.min, 0.0f);
            EXPECT_EQ(out.max, 0.0f);
        } else {
            EXPECT_LE(out.min, std::max(-1.0f, std::min(v, 0.0f)));
            EXPECT_GE(out.max, std::min(32767.0f / 32768.0f, std::max(v, 0.0f)));
            EXPECT_LE(out.max - std::max(v, 0.0f), 1.0f / 32768.0f);
            EXPECT_GE(out.min - std::min(v, 0.0f), -1.0f / 32768.0f);
        }
    }
    std::vector<float> nans(256, std::nanf(""));
    const WaveformSummary summary = summarise(nans, 1);
    MinMax out{1, 1};
    summary.query(0, 0.0, 256.0, 1, &out);
    EXPECT_EQ(out.min, 0.0f);
    EXPECT_EQ(out.max, 0.0f);
}

TEST(WaveformSummary, EmptySoundAndBadArguments) {
    WaveformSummary empty(kRate, 2);
    empty.finish();
    EXPECT_EQ(empty.frameCount(), 0);
    EXPECT_EQ(empty.levelCount(), 0);
    std::vector<MinMax> out(4, MinMax{1, 1});
    empty.query(-1, 0.0, 100.0, 4, out.data());
    for (const MinMax& m : out) {
        EXPECT_EQ(m.min, 0.0f);
        EXPECT_EQ(m.max, 0.0f);
    }

    const std::vector<float> s(2 * 1000, 0.5f);
    const WaveformSummary summary = summarise(s, 2);
    for (int channel : {2, -2}) {
        std::fill(out.begin(), out.end(), MinMax{1, 1});
        summary.query(channel, 0.0, 100.0, 4, out.data());
        EXPECT_EQ(out[0].max, 0.0f) << "channel " << channel;
    }
    for (double fpc : {0.0, -5.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
        std::fill(out.begin(), out.end(), MinMax{1, 1});
        summary.query(0, 0.0, fpc, 4, out.data());
        EXPECT_EQ(out[0].max, 0.0f) << "fpc " << fpc;
    }
    summary.query(0, 0.0, 100.0, 0, nullptr); // nothing asked, nothing written
}

// The levels run from 256-frame blocks up to one block for the whole sound, and the storage
// stays a few bytes per block: a 3-hour 44.1 kHz stereo sound extrapolates to tens of MB.
TEST(WaveformSummary, LevelsAndSize) {
    const int channels = 2;
    const int64_t frames = kRate * 60; // one minute
    const std::vector<float> s(static_cast<size_t>(frames * channels), 0.25f);
    const WaveformSummary summary = summarise(s, channels, 4608);
    ASSERT_GE(summary.levelCount(), 2);
    EXPECT_EQ(summary.blockFrames(0), 256);
    const int64_t top = summary.blockFrames(summary.levelCount() - 1);
    EXPECT_GE(top, frames);
    EXPECT_LT(top / 4, frames);
    const double bytesFor3h = static_cast<double>(summary.memoryBytes()) * 180.0;
    EXPECT_LT(bytesFor3h, 40.0e6);
}

} // namespace
} // namespace wavelot
