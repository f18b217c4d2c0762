#include "LevelTrack.h"
#include "SignalFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

namespace wavelot {
namespace {

using test::feed;
using test::Noise;

// Straight from the definition: block b covers frames [b*rate/1000, (b+1)*rate/1000) and its
// level is the rounded largest |x| * 32768 over those frames and all channels.
std::vector<uint16_t> bruteForcePeaks(const std::vector<float>& s, int rate, int channels) {
    const int64_t frames = static_cast<int64_t>(s.size()) / channels;
    std::vector<uint16_t> peaks;
    for (int64_t b = 0;; ++b) {
        const int64_t f0 = b * rate / 1000;
        const int64_t f1 = std::min(frames, (b + 1) * rate / 1000);
        if (f0 >= frames) {
            break;
        }
        double peak = 0.0;
        for (int64_t i = f0 * channels; i < f1 * channels; ++i) {
            peak = std::max(peak, std::fabs(static_cast<double>(s[static_cast<size_t>(i)])));
        }
        peaks.push_back(static_cast<uint16_t>(std::min(65535.0, std::floor(peak * 32768.0 + 0.5))));
    }
    return peaks;
}

struct Format {
    int rate;
    int channels;
    int64_t frames;
};

void PrintTo(const Format& f, std::ostream* os) {
    *os << f.rate << " Hz, " << f.channels << " ch, " << f.frames << " frames";
}

class LevelTrackFormats : public ::testing::TestWithParam<Format> {};

// Rates whose millisecond is not a whole number of frames, mono to 3 channels, lengths that end
// inside a millisecond; the sound is fed in pieces of 1, 37, 4096 frames and all at once.
TEST_P(LevelTrackFormats, MatchesDefinitionForEveryPieceSize) {
    const Format fmt = GetParam();
    Noise noise(static_cast<uint64_t>(fmt.rate + fmt.channels));
    std::vector<float> s(static_cast<size_t>(fmt.frames * fmt.channels));
    for (size_t i = 0; i < s.size(); ++i) {
        // A swelling level so that blocks differ, with an odd spike now and then.
        const float env = 0.02f + 0.5f * static_cast<float>((i / 997) % 7) / 7.0f;
        s[i] = (i % 1231 == 5) ? -0.97f : noise.next16(env);
    }
    const std::vector<uint16_t> expected = bruteForcePeaks(s, fmt.rate, fmt.channels);
    for (int64_t piece : {int64_t{1}, int64_t{37}, int64_t{4096}, int64_t{0}}) {
        LevelTrack levels(fmt.rate, fmt.channels);
        feed(levels, s, fmt.channels, piece);
        SCOPED_TRACE(piece);
        EXPECT_EQ(levels.frameCount(), fmt.frames);
        EXPECT_EQ(levels.durationMs(), static_cast<int>(fmt.frames * 1000 / fmt.rate));
        ASSERT_EQ(levels.peaks().size(), expected.size());
        EXPECT_EQ(levels.peaks(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, LevelTrackFormats,
                         ::testing::Values(Format{44100, 2, 44100 * 3 + 77},
                                           Format{44100, 1, 20000},
                                           Format{22050, 2, 22050 * 2 + 11},
                                           Format{11025, 1, 11025 * 2 + 3}, Format{48000, 2, 48000},
                                           Format{8000, 3, 8000 + 5}, Format{96000, 1, 9601}));

// One spike at every position of a millisecond block (covers the vector lanes and the tail of
// the inner loop) must show in that block and only there.
TEST(LevelTrack, SpikeAtEveryPositionOfABlock) {
    const int rate = 44100;
    const int channels = 2;
    const int64_t frames = 441; // 10 ms
    for (int64_t at = 0; at < frames * channels; ++at) {
        std::vector<float> s(static_cast<size_t>(frames * channels), 100.0f / 32768.0f);
        s[static_cast<size_t>(at)] = -12345.0f / 32768.0f;
        LevelTrack levels(rate, channels);
        feed(levels, s, channels, 0);
        const int64_t frame = at / channels;
        int64_t block = 0;
        while ((block + 1) * rate / 1000 <= frame) {
            ++block;
        }
        ASSERT_EQ(levels.peaks().size(), 10u);
        for (int64_t b = 0; b < 10; ++b) {
            ASSERT_EQ(levels.peaks()[static_cast<size_t>(b)], b == block ? 12345 : 100)
                << "spike at sample " << at << ", block " << b;
        }
    }
}

// 16-bit values map to their magnitudes exactly; out-of-range values saturate; NaN is ignored.
TEST(LevelTrack, LevelScale) {
    struct Case {
        float value;
        uint16_t level;
    };
    const Case cases[] = {
        {0.0f, 0},
        {1.0f / 32768.0f, 1},
        {-1.0f / 32768.0f, 1},
        {32767.0f / 32768.0f, 32767},
        {-1.0f, 32768},
        {0.4999f / 32768.0f, 0},
        {0.5001f / 32768.0f, 1},
        {1.9f, 62259},
        {-3.0f, 65535},
        {std::numeric_limits<float>::infinity(), 65535},
        {std::numeric_limits<float>::quiet_NaN(), 0},
    };
    for (const Case& c : cases) {
        // One millisecond at 8 kHz: the value among zeros.
        std::vector<float> s(8, 0.0f);
        s[3] = c.value;
        LevelTrack levels(8000, 1);
        feed(levels, s, 1, 0);
        ASSERT_EQ(levels.peaks().size(), 1u);
        EXPECT_EQ(levels.peaks()[0], c.level) << "value " << c.value;
    }
}

TEST(LevelTrack, EmptyAndPartialSounds) {
    LevelTrack empty(44100, 2);
    empty.finish();
    EXPECT_TRUE(empty.peaks().empty());
    EXPECT_EQ(empty.durationMs(), 0);

    // 50 frames at 44.1 kHz: 1.13 ms, two blocks, one whole millisecond.
    std::vector<float> s(50, 0.25f);
    LevelTrack partial(44100, 1);
    feed(partial, s, 1, 0);
    EXPECT_EQ(partial.durationMs(), 1);
    ASSERT_EQ(partial.peaks().size(), 2u);
    EXPECT_EQ(partial.peaks()[1], 8192);
}

} // namespace
} // namespace wavelot
