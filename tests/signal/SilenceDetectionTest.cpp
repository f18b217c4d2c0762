// Silence detection over synthesised sounds: the level track built from samples, then the
// finder, checked against the gaps the test put in.

#include "LevelTrack.h"
#include "SignalFixtures.h"
#include "SilenceFinder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <ostream>
#include <vector>

namespace wavelot {
namespace {

using test::SoundBuilder;

constexpr int kThreshold = 800;
constexpr float kNoiseFloor = 150.0f; // peak of the hiss in the gaps, 16-bit scale

struct Layout {
    int rate;
    int channels;
};

void PrintTo(const Layout& l, std::ostream* os) {
    *os << l.rate << " Hz, " << l.channels << " ch";
}

class GapLayouts : public ::testing::TestWithParam<Layout> {};

std::vector<SilencePortion> detect(const SoundBuilder& sound, int64_t piece, int minimumLengthMs) {
    LevelTrack levels(sound.rate, sound.channels);
    test::feed(levels, sound.samples, sound.channels, piece);
    return findSilence(levels, kThreshold, minimumLengthMs);
}

void expectNear(const std::vector<SilencePortion>& found, const std::vector<SilencePortion>& gaps,
                int toleranceMs) {
    ASSERT_EQ(found.size(), gaps.size());
    for (size_t i = 0; i < gaps.size(); ++i) {
        EXPECT_LE(std::abs(found[i].startMs - gaps[i].startMs), toleranceMs) << "portion " << i;
        EXPECT_LE(std::abs(found[i].endMs - gaps[i].endMs), toleranceMs) << "portion " << i;
    }
}

// Silence at the start, gaps between music (one holding clicks of 1, 2 and 3 ms off the
// millisecond grid), a gap too short to count, and silence up to the very end.
TEST_P(GapLayouts, FindsEveryGapWithinTwoMilliseconds) {
    const Layout layout = GetParam();
    SoundBuilder s{layout.rate, layout.channels, {}};
    s.gap(2000, kNoiseFloor); //     0 -  2000
    s.music(5000);            //  2000 -  7000
    s.gap(2000, kNoiseFloor); //  7000 -  9000
    s.music(4000);            //  9000 - 13000
    s.gap(3000, kNoiseFloor); // 13000 - 16000, with clicks
    s.music(3000);            // 16000 - 19000
    s.gap(1000, kNoiseFloor); // 19000 - 20000, shorter than the minimum
    s.music(1500);            // 20000 - 21500
    s.gap(2500, kNoiseFloor); // 21500 - 24000, the end
    s.click(13500.37, 1);
    s.click(14200.81, 2);
    s.click(15100.5, 3);
    const std::vector<SilencePortion> gaps{{0, 2000}, {7000, 9000}, {13000, 16000}, {21500, 24000}};

    for (int64_t piece : {int64_t{1}, int64_t{37}, int64_t{0}}) {
        SCOPED_TRACE(piece);
        expectNear(detect(s, piece, 1500), gaps, 2);
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, GapLayouts,
                         ::testing::Values(Layout{44100, 2}, Layout{44100, 1}, Layout{22050, 2},
                                           Layout{11025, 1}, Layout{48000, 2}, Layout{8000, 1}));

struct QuietMusic {
    double hz;
    double peakOverThreshold; // the sine's peak as a multiple of the threshold
    bool silent;              // expected: the passage counts as silence
};

void PrintTo(const QuietMusic& m, std::ostream* os) {
    *os << m.hz << " Hz at " << m.peakOverThreshold << " x threshold";
}

class QuietMusicPassages : public ::testing::TestWithParam<QuietMusic> {};

// A quiet low tone whose peaks just cross the threshold is music, even though most of every
// half-cycle lies below it; the same tone just below the threshold is silence.
TEST_P(QuietMusicPassages, LowQuietToneStaysLoud) {
    const QuietMusic m = GetParam();
    for (int rate : {44100, 11025}) {
        SCOPED_TRACE(rate);
        SoundBuilder s{rate, 2, {}};
        s.music(2000);                                                                //    0 - 2000
        s.sine(6000, m.hz, static_cast<float>(kThreshold * m.peakOverThreshold), 60); // 2000 - 8000
        s.music(1000);                                                                // 8000 - 9000
        s.gap(2000, kNoiseFloor); // 9000 - 11000
        s.music(1000);            // 11000 - 12000
        std::vector<SilencePortion> expected{{9000, 11000}};
        if (m.silent) {
            expected.insert(expected.begin(), SilencePortion{2000, 8000});
        }
        for (int minimumLengthMs : {500, 1500}) {
            expectNear(detect(s, 4096, minimumLengthMs), expected, 2);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Tones, QuietMusicPassages,
    ::testing::Values(QuietMusic{40.0, 1.02, false}, QuietMusic{40.0, 1.3, false},
                      QuietMusic{25.0, 1.02, false}, QuietMusic{20.0, 1.05, false},
                      QuietMusic{60.0, 1.01, false}, QuietMusic{100.0, 1.5, false},
                      QuietMusic{40.0, 0.9, true}));

// A 60 ms burst is a sound, not a click, however loud: it splits a long gap into two portions.
// A click smeared to 20 ms (as a lossy codec leaves it) does not.
TEST(SilenceDetection, BurstLongerThanASmearedClickSplitsTheGap) {
    SoundBuilder s{44100, 2, {}};
    s.music(1000);
    s.gap(4000, kNoiseFloor); // 1000 - 5000
    s.music(1000);
    s.click(3000.3, 60);
    expectNear(detect(s, 0, 1500), {{1000, 3000}, {3061, 5000}}, 2);

    SoundBuilder smeared{44100, 2, {}};
    smeared.music(1000);
    smeared.gap(4000, kNoiseFloor);
    smeared.music(1000);
    smeared.click(3000.3, 20);
    expectNear(detect(smeared, 0, 1500), {{1000, 5000}}, 2);
}

// A lone short note between two quiet stretches is sound: the stretches stay two, each too
// short for the minimum length, however short the note (down to a 60 ms pluck).
TEST(SilenceDetection, LoneShortNoteBetweenQuietStretchesStaysLoud) {
    for (double noteMs : {60.0, 120.0, 250.0}) {
        SCOPED_TRACE(noteMs);
        SoundBuilder s{44100, 2, {}};
        s.music(1000);
        s.gap(1000, kNoiseFloor); // 1000 - 2000
        s.add(noteMs, [&](int64_t f, int) {
            const double t = static_cast<double>(f) / s.rate;
            return static_cast<float>(0.3 * std::sin(2.0 * std::numbers::pi * 440.0 * t) *
                                      std::exp(-t / (noteMs / 3000.0)));
        });
        s.gap(1000, kNoiseFloor);
        s.music(1000);
        const std::vector<SilencePortion> found = detect(s, 4096, 1500);
        EXPECT_TRUE(found.empty()) << found.size();
        EXPECT_EQ(detect(s, 4096, 900).size(), 2u);
    }
}

// A sound that never falls below the threshold, and a threshold of 0, give no portion.
TEST(SilenceDetection, NoPortions) {
    SoundBuilder s{44100, 2, {}};
    s.music(3000);
    EXPECT_TRUE(detect(s, 0, 0).empty());

    SoundBuilder quiet{44100, 1, {}};
    quiet.gap(3000, 0.0f);
    LevelTrack levels(quiet.rate, quiet.channels);
    test::feed(levels, quiet.samples, quiet.channels, 0);
    EXPECT_TRUE(findSilence(levels, 0, 0).empty());
    EXPECT_EQ(findSilence(levels, 1, 1500), (std::vector<SilencePortion>{{0, 3000}}));
}

} // namespace
} // namespace wavelot
