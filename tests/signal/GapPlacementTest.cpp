// Where a line goes in a silent portion (the middle of its quietest stretch), and the threshold
// a recording's own levels call for, over hand-made level tracks (one level per millisecond).

#include "GapPlacement.h"
#include "AutoThreshold.h"

#include "SignalFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace wavelot {
namespace {

/// A level track put together stretch by stretch.
struct Levels {
    std::vector<uint16_t> peaks;
    test::Noise noise{5};

    int32_t now() const { return static_cast<int32_t>(peaks.size()); }
    /// Music wandering between about 6000 and 14000.
    Levels& music(int ms) {
        for (int i = 0; i < ms; ++i) {
            peaks.push_back(static_cast<uint16_t>(10000.0 + 4000.0 * noise.next()));
        }
        return *this;
    }
    /// A floor at `level`, +-20 %.
    Levels& floor(int ms, double level) {
        for (int i = 0; i < ms; ++i) {
            peaks.push_back(static_cast<uint16_t>(level * (1.0 + 0.2 * noise.next())));
        }
        return *this;
    }
    /// A fade from `fromLevel` down by `db` over `ms`, never below `floorLevel`.
    Levels& fade(int ms, double fromLevel, double db, double floorLevel) {
        for (int i = 0; i < ms; ++i) {
            const double level = fromLevel * std::pow(10.0, -db / 20.0 * i / ms);
            peaks.push_back(
                static_cast<uint16_t>(std::max(level, floorLevel) * (1.0 + 0.1 * noise.next())));
        }
        return *this;
    }
    Levels& click(uint16_t level = 20000) {
        peaks.insert(peaks.end(), 2, level);
        return *this;
    }
};

// A fade that sinks below the threshold seconds before the gap: the portion starts in the fade,
// its plain middle lies in the track, the middle of its quietest stretch in the gap.
TEST(QuietestMiddle, IsTheGapWhenAFadeLeadsIntoIt) {
    Levels s;
    s.music(3000).fade(6000, 10000, 40, 200); // sinks below 800 at about 3.3 s into the fade
    const int32_t gapStart = s.now();
    s.floor(2000, 200).music(2000);
    const SilencePortion portion{3000 + 3300, gapStart + 2000};
    ASSERT_LT((portion.startMs + portion.endMs) / 2, gapStart); // the plain middle: in the fade
    const int32_t line = quietestMiddle(s.peaks, portion);
    EXPECT_GT(line, gapStart);
    EXPECT_LT(line, gapStart + 2000);
}

// Clicks in the gap do not make it any less quiet; a short portion has its plain middle.
TEST(QuietestMiddle, ClicksStayInTheGapAndShortPortionsKeepTheirMiddle) {
    Levels s;
    s.music(1000).floor(700, 300).click().floor(1300, 300).click().floor(500, 300).music(1000);
    EXPECT_NEAR(quietestMiddle(s.peaks, {1000, 3504}), 2252, 60);
    EXPECT_EQ(quietestMiddle(s.peaks, {1000, 1120}), 1060);
    // A portion past the end of the levels has its plain middle too.
    EXPECT_EQ(quietestMiddle(s.peaks, {90000, 95000}), 92500);
}

// A live band stops: the last tens of ms of its decay are quieter than the room noise of the
// gap, but far too short to be the gap.
TEST(QuietestMiddle, TheEndOfADecayQuieterThanTheRoomIsNotTheGap) {
    Levels s;
    s.music(2000).fade(300, 10000, 60, 10);
    const int32_t gapStart = s.now();
    s.floor(700, 130).music(2000);
    const int32_t line = quietestMiddle(s.peaks, {2000 + 100, gapStart + 700});
    EXPECT_GT(line, gapStart + 200);
    EXPECT_LT(line, gapStart + 600);
}

// The point a third or two thirds of the way through the quietest stretch.
TEST(QuietestPoint, LeadsTakeTheirThirds) {
    Levels s;
    s.floor(1500, 0).music(3000).floor(3000, 0);
    EXPECT_NEAR(quietestPoint(s.peaks, {0, 1500}, 1.0 / 3.0), 500, 10);
    EXPECT_NEAR(quietestPoint(s.peaks, {4500, 7500}, 2.0 / 3.0), 6500, 10);
}

struct AutoCase {
    const char* name;
    Levels side;
    std::vector<SilencePortion> gaps; // the true gaps between tracks
};

void PrintTo(const AutoCase& c, std::ostream* os) {
    *os << c.name;
}

std::vector<AutoCase> autoCases() {
    std::vector<AutoCase> list;
    {
        Levels s;
        s.floor(800, 0).music(20000).floor(2000, 0).music(15000).floor(2500, 0).music(18000);
        s.floor(1500, 0);
        list.push_back({"DigitalSilence", s, {{20800, 22800}, {37800, 40300}}});
    }
    {
        // Hiss everywhere, a few dB under the quietest music.
        Levels s;
        s.floor(1000, 1800).music(20000).floor(3000, 1800).music(20000).floor(3500, 1800);
        s.music(20000).floor(1000, 1800);
        list.push_back({"Hiss", s, {{21000, 24000}, {44000, 47500}}});
    }
    {
        // Tight gaps of a live set, 0.7 s of room noise.
        Levels s;
        s.music(15000).floor(700, 130).music(14000).floor(750, 130).music(16000);
        list.push_back({"TightLiveGaps", s, {{15000, 15700}, {29700, 30450}}});
    }
    {
        // Two hushes of 0.7 s inside the second track, around a lone note: pauses, not gaps.
        Levels s;
        s.music(15000).floor(2500, 0).music(6000).floor(700, 0).music(150).floor(700, 0);
        s.music(6000).floor(2500, 0).music(12000);
        list.push_back({"PausesInsideATrack", s, {{15000, 17500}, {31050, 33550}}});
    }
    {
        Levels s;
        s.music(30000);
        list.push_back({"NoGapIsOneTrack", s, {}});
    }
    return list;
}

class AutoThresholdTable : public ::testing::TestWithParam<AutoCase> {};

TEST_P(AutoThresholdTable, FindsTheGapsAndNothingElse) {
    const AutoCase& c = GetParam();
    const AutoThresholdChoice choice = chooseThreshold(c.side.peaks, c.side.now());
    EXPECT_EQ(choice.gaps, static_cast<int>(c.gaps.size()));
    EXPECT_EQ(choice.threshold > 0, !c.gaps.empty());
    std::vector<SilencePortion> between;
    for (const SilencePortion& p : choice.portions) {
        if (p.startMs > 0 && p.endMs < c.side.now()) {
            between.push_back(p);
        }
    }
    ASSERT_EQ(between.size(), c.gaps.size());
    for (size_t i = 0; i < between.size(); ++i) {
        // Inside the true gap (a few ms of the music's edge aside) and most of it.
        EXPECT_GE(between[i].startMs, c.gaps[i].startMs - 5) << i;
        EXPECT_LE(between[i].endMs, c.gaps[i].endMs + 5) << i;
        EXPECT_GE(between[i].endMs - between[i].startMs, (c.gaps[i].endMs - c.gaps[i].startMs) / 2)
            << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sides, AutoThresholdTable, ::testing::ValuesIn(autoCases()),
                         [](const ::testing::TestParamInfo<AutoCase>& param) {
                             return std::string(param.param.name);
                         });

// The threshold lies between the floor and the music, just above the floor: on the hissy side
// above the hiss, and the same side 20 dB softer gets a threshold 20 dB lower.
TEST(AutoThreshold, LiesJustAboveTheFloorOfTheRecording) {
    Levels loud;
    loud.music(20000).floor(3000, 1800).music(20000).floor(3000, 1800).music(20000);
    Levels soft;
    for (const uint16_t p : loud.peaks) {
        soft.peaks.push_back(static_cast<uint16_t>(p / 10));
    }
    const AutoThresholdChoice a = chooseThreshold(loud.peaks, loud.now());
    const AutoThresholdChoice b = chooseThreshold(soft.peaks, soft.now());
    EXPECT_GT(a.threshold, 1800 * 1.2);
    EXPECT_LT(a.threshold, 6000);
    EXPECT_NEAR(20.0 * std::log10(double(a.threshold) / b.threshold), 20.0, 1.5);
    EXPECT_EQ(a.gaps, 2);
    EXPECT_EQ(b.gaps, 2);
    EXPECT_EQ(chooseThreshold({}, 0).threshold, 0);
}

} // namespace
} // namespace wavelot
