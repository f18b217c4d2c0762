// The choice of the gaps between a known number of tracks, over hand-made level tracks (one
// level per millisecond) with known gaps.

#include "TrackGaps.h"

#include "SignalFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

namespace wavelot {

void PrintTo(const SilencePortion& p, std::ostream* os);

namespace {

/// A level track put together stretch by stretch, with the gaps it holds remembered.
struct Side {
    std::vector<uint16_t> peaks;
    test::Noise noise{11};

    int32_t now() const { return static_cast<int32_t>(peaks.size()); }
    /// Music: levels wandering between about 2500 and 16000, with the dips of real music
    /// (every 200 ms or so a millisecond at a third of the level).
    Side& music(int ms, double scale = 1.0) {
        for (int i = 0; i < ms; ++i) {
            const double t = peaks.size() / 1000.0;
            double level = 9000.0 + 6500.0 * std::sin(t * 1.3) * std::sin(t * 0.37 + 1.0);
            level *= 0.8 + 0.2 * noise.next();
            if (i % 211 == 0) {
                level /= 3.0;
            }
            peaks.push_back(static_cast<uint16_t>(std::clamp(level * scale, 1.0, 32767.0)));
        }
        return *this;
    }
    /// Quiet at `level` (with +-30 % of noise, so hiss is not flat).
    Side& quiet(int ms, double level) {
        for (int i = 0; i < ms; ++i) {
            peaks.push_back(
                static_cast<uint16_t>(std::max(0.0, level * (1.0 + 0.3 * noise.next()))));
        }
        return *this;
    }
    /// A gap whose extent is the truth a chosen gap must hit.
    Side& gap(int ms, double level) {
        gaps.push_back({now(), now() + ms});
        return quiet(ms, level);
    }
    Side& click(int ms, uint16_t level = 20000) {
        peaks.insert(peaks.end(), static_cast<size_t>(ms), level);
        return *this;
    }
    std::vector<SilencePortion> gaps;
};

struct Case {
    std::string name;
    Side side;
    int tracks;
    /// Indexes into side.gaps of the gaps that must be chosen, in order.
    std::vector<size_t> chosen;
    bool complete;
};

void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

std::vector<Case> cases() {
    std::vector<Case> list;
    {
        Side s;
        s.music(20000).gap(2000, 0).music(15000).gap(1500, 0).music(25000).gap(2500, 0).music(9000);
        list.push_back({"CleanSide", s, 4, {0, 1, 2}, true});
    }
    {
        // Tape hiss: music 20 dB or so above a hiss floor that never reaches zero.
        Side s;
        s.quiet(1500, 420).music(30000).gap(1800, 420).music(20000).gap(2200, 420);
        s.music(26000).quiet(2000, 420);
        list.push_back({"HissySide", s, 3, {0, 1}, true});
    }
    {
        Side s;
        s.music(20000).gap(2000, 30).music(20000).gap(2000, 30).music(20000);
        list.push_back({"MoreTracksThanGaps", s, 6, {0, 1}, false});
    }
    {
        // A pause inside the second track, far deeper than the gaps, but shorter.
        Side s;
        s.music(20000).gap(2500, 350).music(12000).quiet(700, 0).music(12000);
        s.gap(2000, 350).music(20000);
        list.push_back({"DeepShortPauseInsideATrackLoses", s, 3, {0, 1}, true});
    }
    {
        // Long silent lead-in and lead-out: never a boundary, even when tracks are missing.
        Side s;
        s.quiet(6000, 0).music(20000).gap(2000, 0).music(20000).quiet(8000, 0);
        list.push_back({"LeadInAndLeadOutAreNoGaps", s, 2, {0}, true});
        list.push_back({"LeadInAndLeadOutNeverFillMissingTracks", s, 4, {0}, false});
    }
    {
        // Tight live gaps, under a second, and a click in one of them.
        Side s;
        s.music(15000).gap(700, 200).music(14000).quiet(400, 200).click(12).quiet(350, 200);
        s.music(16000);
        s.gaps.push_back({29700, 30462});
        list.push_back({"TightGapsAndAClick", s, 3, {0, 1}, true});
    }
    {
        // Two quiet stretches 1.5 s apart (a gap and a breath 0.5 s after it) hold one
        // boundary between them, not two.
        Side s;
        s.music(20000).gap(2000, 0).music(500).quiet(600, 0).music(20000);
        list.push_back({"NoTwoBoundariesCloserThanATrack", s, 4, {0}, false});
    }
    {
        Side s;
        s.music(1500).gap(500, 0).music(1500);
        list.push_back({"ShorterThanTrackCountSeconds", s, 5, {}, false});
    }
    return list;
}

class TrackGapsTable : public ::testing::TestWithParam<Case> {};

TEST_P(TrackGapsTable, ChoosesTheGapsOfTheSide) {
    const Case& c = GetParam();
    const TrackGapChoice choice =
        chooseTrackGaps(c.side.peaks, static_cast<int32_t>(c.side.peaks.size()), c.tracks);
    EXPECT_EQ(choice.complete, c.complete);
    ASSERT_EQ(choice.gaps.size(), c.chosen.size());
    for (size_t i = 0; i < c.chosen.size(); ++i) {
        const SilencePortion& truth = c.side.gaps[c.chosen[i]];
        const SilencePortion& got = choice.gaps[i];
        // Inside the true gap, and most of it.
        EXPECT_GE(got.startMs, truth.startMs) << i;
        EXPECT_LE(got.endMs, truth.endMs) << i;
        EXPECT_GE(got.endMs - got.startMs, (truth.endMs - truth.startMs) / 2) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Sides, TrackGapsTable, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return param.param.name;
                         });

// The level the choice works from is the recording's own: the same side 20 dB softer, on a
// floor 20 dB lower, gives the same gaps.
TEST(TrackGaps, QuietIsRelativeToTheRecording) {
    Side loud;
    loud.music(20000).gap(1500, 800).music(20000).gap(1500, 800).music(20000);
    Side soft;
    soft.music(20000, 0.1).gap(1500, 80).music(20000, 0.1).gap(1500, 80).music(20000, 0.1);
    const TrackGapChoice a = chooseTrackGaps(loud.peaks, loud.now(), 3);
    const TrackGapChoice b = chooseTrackGaps(soft.peaks, soft.now(), 3);
    ASSERT_TRUE(a.complete);
    ASSERT_TRUE(b.complete);
    ASSERT_EQ(a.gaps.size(), 2u);
    ASSERT_EQ(b.gaps.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_NEAR(a.gaps[i].startMs, b.gaps[i].startMs, 20);
        EXPECT_NEAR(a.gaps[i].endMs, b.gaps[i].endMs, 20);
    }
    // One track needs no gap; an empty recording holds none.
    EXPECT_TRUE(chooseTrackGaps(loud.peaks, loud.now(), 1).gaps.empty());
    EXPECT_TRUE(chooseTrackGaps(loud.peaks, loud.now(), 1).complete);
    EXPECT_FALSE(chooseTrackGaps({}, 0, 2).complete);
}

} // namespace
} // namespace wavelot
