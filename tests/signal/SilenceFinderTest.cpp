// The silence finder's rules over hand-made level tracks (one level per millisecond).

#include "SilenceFinder.h"
#include "LevelTrack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace wavelot {

void PrintTo(const SilencePortion& p, std::ostream* os) {
    *os << "[" << p.startMs << ", " << p.endMs << ")";
}

namespace {

constexpr uint16_t kLoud = 5000;
constexpr uint16_t kQuiet = 100;
constexpr int kThreshold = 800;

/// A level track written as runs: {level, milliseconds}, ...
std::vector<uint16_t> runs(std::initializer_list<std::pair<uint16_t, int>> parts) {
    std::vector<uint16_t> peaks;
    for (const auto& [level, ms] : parts) {
        peaks.insert(peaks.end(), static_cast<size_t>(ms), level);
    }
    return peaks;
}

/// Levels written out one by one.
std::vector<uint16_t> levels(std::initializer_list<uint16_t> values) {
    return values;
}

/// Tape hiss just below a threshold of 3000: its millisecond peaks wander between 2000 and
/// 2800.
std::vector<uint16_t> hiss(int ms, uint32_t seed = 1) {
    std::vector<uint16_t> peaks;
    for (int i = 0; i < ms; ++i) {
        seed = seed * 1103515245u + 12345u;
        peaks.push_back(static_cast<uint16_t>(2000 + (seed >> 16) % 800));
    }
    return peaks;
}

/// A pluck over that hiss: from `peak` it decays by `decay` each millisecond into the hiss
/// (never below 2400), every `crest`-th millisecond at its envelope and the others, between
/// the crests of a low note, at 60 % of it.
std::vector<uint16_t> pluck(double peak, double decay, int ms, int crest = 1) {
    std::vector<uint16_t> peaks;
    for (int i = 0; i < ms; ++i) {
        const double envelope = peak * std::pow(decay, i);
        const double level = i % crest == 0 ? envelope : 0.6 * envelope;
        peaks.push_back(static_cast<uint16_t>(std::max(2400.0, level)));
    }
    return peaks;
}

std::vector<uint16_t> join(std::initializer_list<std::vector<uint16_t>> parts) {
    std::vector<uint16_t> out;
    for (const std::vector<uint16_t>& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

struct Case {
    std::string name;
    std::vector<uint16_t> peaks;
    int threshold;
    int minimumLengthMs;
    std::vector<SilencePortion> expected;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

class SilenceRulesTable : public ::testing::TestWithParam<Case> {};

TEST_P(SilenceRulesTable, FindsExpectedPortions) {
    const Case& c = GetParam();
    EXPECT_EQ(findSilence(c.peaks, c.threshold, c.minimumLengthMs), c.expected);
}

std::vector<Case> cases() {
    return {
        {"ThresholdIsExclusive",
         runs({{799, 10}, {800, 10}, {799, 10}}),
         800,
         5,
         {{0, 10}, {20, 30}}},
        {"ThresholdZeroMeansNothingIsQuiet", runs({{0, 3000}}), 0, 0, {}},
        {"NegativeThresholdMeansNothingIsQuiet", runs({{0, 3000}}), -5, 0, {}},
        {"FullScaleThreshold", runs({{32767, 5}, {32768, 5}}), 32767, 1, {}},
        {"MinimumLengthIsInclusive",
         runs({{kLoud, 100}, {kQuiet, 1500}, {kLoud, 100}, {kQuiet, 1499}, {kLoud, 100}}),
         kThreshold,
         1500,
         {{100, 1600}}},
        {"MinimumLengthZeroTakesSingleMilliseconds",
         runs({{kLoud, 2}, {kQuiet, 1}, {kLoud, 2}}),
         kThreshold,
         0,
         {{2, 3}}},
        {"NegativeMinimumLengthActsAsZero",
         runs({{kLoud, 2}, {kQuiet, 1}, {kLoud, 2}}),
         kThreshold,
         -100,
         {{2, 3}}},
        {"SilenceAtStartAndEnd",
         runs({{kQuiet, 600}, {kLoud, 100}, {kQuiet, 700}}),
         kThreshold,
         500,
         {{0, 600}, {700, 1400}}},
        {"AllSilent", runs({{0, 2000}}), kThreshold, 1500, {{0, 2000}}},
        {"AllLoud", runs({{kLoud, 2000}}), kThreshold, 0, {}},
        {"EmptyTrack", {}, kThreshold, 0, {}},
        // Clicks and the bursts a lossy codec makes of them: up to 40 ms from the first loud
        // block to the last, quiet dips shorter than the guard included, with 50 ms of quiet
        // on both sides, are bridged.
        {"ClickOf1Bridged",
         runs({{kQuiet, 300}, {kLoud, 1}, {kQuiet, 300}}),
         kThreshold,
         500,
         {{0, 601}}},
        {"ClickOf4BlocksBridged",
         runs({{kQuiet, 300}, {kLoud, 4}, {kQuiet, 300}}),
         kThreshold,
         500,
         {{0, 604}}},
        {"BurstOf5BlocksBridged",
         runs({{kQuiet, 300}, {kLoud, 5}, {kQuiet, 300}}),
         kThreshold,
         0,
         {{0, 605}}},
        {"BurstOf40Bridged",
         runs({{kQuiet, 300}, {kLoud, 40}, {kQuiet, 300}}),
         kThreshold,
         0,
         {{0, 640}}},
        {"BurstOf41Breaks",
         runs({{kQuiet, 300}, {kLoud, 41}, {kQuiet, 300}}),
         kThreshold,
         0,
         {{0, 300}, {341, 641}}},
        {"SmearedClickWithDipsBridged",
         runs({{kQuiet, 300},
               {kLoud, 4},
               {kQuiet, 3},
               {kLoud, 9},
               {kQuiet, 12},
               {kLoud, 2},
               {kQuiet, 300}}),
         kThreshold,
         500,
         {{0, 630}}},
        {"DipsMakeTheBurstTooLong",
         runs({{kQuiet, 300},
               {kLoud, 4},
               {kQuiet, 30},
               {kLoud, 4},
               {kQuiet, 3},
               {kLoud, 1},
               {kQuiet, 300}}),
         kThreshold,
         100,
         {{0, 300}, {342, 642}}},
        // A short note in a quiet passage outlasts any burst.
        {"ShortNoteBreaks",
         runs({{kQuiet, 700}, {kLoud, 80}, {kQuiet, 700}}),
         kThreshold,
         500,
         {{0, 700}, {780, 1480}}},
        {"GuardOf50Bridged",
         runs({{kLoud, 10}, {kQuiet, 50}, {kLoud, 2}, {kQuiet, 50}, {kLoud, 10}}),
         kThreshold,
         100,
         {{10, 112}}},
        {"GuardOf49BeforeBreaks",
         runs({{kLoud, 10}, {kQuiet, 49}, {kLoud, 2}, {kQuiet, 500}, {kLoud, 10}}),
         kThreshold,
         0,
         {{10, 59}, {61, 561}}},
        {"GuardOf49AfterBreaks",
         runs({{kLoud, 10}, {kQuiet, 500}, {kLoud, 2}, {kQuiet, 49}, {kLoud, 10}}),
         kThreshold,
         0,
         {{10, 510}, {512, 561}}},
        {"ClickAtVeryStartIsNotPartOfTheGap",
         runs({{kLoud, 2}, {kQuiet, 600}}),
         kThreshold,
         500,
         {{2, 602}}},
        {"ClickAtVeryEndIsNotPartOfTheGap",
         runs({{kQuiet, 600}, {kLoud, 2}}),
         kThreshold,
         500,
         {{0, 600}}},
        {"ClickTooCloseToTheEnd",
         runs({{kQuiet, 600}, {kLoud, 2}, {kQuiet, 20}}),
         kThreshold,
         500,
         {{0, 600}}},
        {"SeveralSparseClicks",
         runs({{kLoud, 100},
               {kQuiet, 200},
               {kLoud, 1},
               {kQuiet, 60},
               {kLoud, 3},
               {kQuiet, 55},
               {kLoud, 2},
               {kQuiet, 900},
               {kLoud, 100}}),
         kThreshold,
         1000,
         {{100, 1321}}},
        // A click as a lossy codec leaves it: one sharp peak, a codec frame of smear decaying
        // after it.
        {"LossyClickWithSmearBridged",
         join({runs({{250, 300}}), levels({900, 9000, 9100, 1168, 816, 826, 760, 2100, 820, 300}),
               runs({{250, 300}})}),
         kThreshold,
         500,
         {{0, 610}}},
        // Hiss crossing the threshold here and there: scattered loud milliseconds.
        {"HissCrossingsBridged",
         join({hiss(300), levels({3100}), hiss(31, 2), levels({3116, 3020}), hiss(300, 3)}),
         3000,
         500,
         {{0, 634}}},
        // The single plucks of a quiet intro over tape hiss: 20 to 40 ms above the threshold
        // and decaying into the hiss. Notes, not clicks: each ends the gap.
        {"PluckOverHissBreaks",
         join({hiss(300), pluck(5200, 0.98, 60), hiss(300, 2)}),
         3000,
         100,
         {{0, 300}, {328, 660}}},
        {"LowPluckOverHissBreaks",
         join({hiss(300), pluck(6000, 0.975, 60, 3), hiss(300, 2)}),
         3000,
         100,
         {{0, 300}, {328, 660}}},
        {"FaintShortNoteOverHissBreaks",
         join({hiss(300), runs({{3400, 12}, {3200, 10}, {3050, 3}}), hiss(300, 2)}),
         3000,
         100,
         {{0, 300}, {325, 625}}},
        // Crackle denser than the guard is sound, not silence.
        {"DenseClicksStayLoud",
         [] {
             std::vector<uint16_t> p;
             for (int i = 0; i < 100; ++i) {
                 p.insert(p.end(), 30, kQuiet);
                 p.insert(p.end(), 2, kLoud);
             }
             return p;
         }(),
         kThreshold,
         100,
         {}},
    };
}

INSTANTIATE_TEST_SUITE_P(Rules, SilenceRulesTable, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return param.param.name;
                         });

TEST(SilenceFinder, ClickBridgingCanBeSwitchedOff) {
    const std::vector<uint16_t> peaks = runs({{kQuiet, 300}, {kLoud, 1}, {kQuiet, 300}});
    EXPECT_EQ(findSilence(peaks, kThreshold, 0, SilenceRules{0, 50}),
              (std::vector<SilencePortion>{{0, 300}, {301, 601}}));
}

// A stretch of quiet and clicks holds no sound; one with a note, or loud at its very end or
// start without the quiet around it, does.
TEST(SilenceFinder, HoldsSoundUnlessQuietAndClicksAlone) {
    struct Stretch {
        const char* name;
        std::vector<uint16_t> peaks;
        int threshold;
        bool sound;
    };
    const Stretch stretches[] = {
        {"quiet", runs({{kQuiet, 1200}}), kThreshold, false},
        {"quiet with clicks",
         runs({{kQuiet, 300}, {kLoud, 2}, {kQuiet, 400}, {kLoud, 3}, {kQuiet, 200}}), kThreshold,
         false},
        {"a click at its very start", runs({{kLoud, 2}, {kQuiet, 600}}), kThreshold, false},
        {"a click close to its end", runs({{kQuiet, 600}, {kLoud, 2}, {kQuiet, 10}}), kThreshold,
         false},
        {"a note", runs({{kQuiet, 300}, {kLoud, 120}, {kQuiet, 300}}), kThreshold, true},
        {"a pluck over hiss", join({hiss(300), pluck(5200, 0.98, 60), hiss(300, 2)}), 3000, true},
        {"music running to its end", runs({{kQuiet, 300}, {kLoud, 500}}), kThreshold, true},
        {"nothing quiet at threshold 0", runs({{kQuiet, 300}}), 0, true},
        {"empty", {}, kThreshold, false},
    };
    for (const Stretch& s : stretches) {
        EXPECT_EQ(holdsSound(s.peaks, s.threshold), s.sound) << s.name;
    }
}

// A gap running into the sound's last, partial millisecond ends at the sound's whole-ms length.
TEST(SilenceFinder, TrailingGapEndsAtDuration) {
    const int rate = 44100;
    std::vector<float> s(static_cast<size_t>(rate), 0.5f);    // 1 s loud
    s.resize(static_cast<size_t>(rate * 25 / 10 + 20), 0.0f); // then 1.5 s + 20 frames quiet
    LevelTrack levels(rate, 1);
    levels.append(s.data(), static_cast<int64_t>(s.size()));
    levels.finish();
    ASSERT_EQ(levels.durationMs(), 2500);
    ASSERT_EQ(levels.peaks().size(), 2501u);
    EXPECT_EQ(findSilence(levels, kThreshold, 1000), (std::vector<SilencePortion>{{1000, 2500}}));
}

} // namespace
} // namespace wavelot
