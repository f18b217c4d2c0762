// Click removal scored on a record side made in the test against the same side without its
// clicks: clicks found (onset within 2 ms), the error inside the clicks, the music outside them.

#include "Declick.h"
#include "CleanedStore.h"
#include "Cleanup.h"
#include "RestoreScore.h"
#include "RestoreSides.h"
#include "StoreHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>
#include <random>

using namespace wavelot;
using namespace wavelot::testsides;

namespace {

/// 30 s, 40 clicks: built once for all the tests here.
const Side& vinyl() {
    static const Side side = makeVinylSide(30.0, 40, 5);
    return side;
}

/// The clicks listed at normal.
template <class Store> std::vector<ClickMark> normalMarks(const Store& store) {
    std::atomic<bool> cancel{false};
    return findClicks(store, CleanupStrength::Normal, {}, cancel);
}

/// The click of `side` that starts at `onset`, or its end.
std::vector<TrueClick>::const_iterator clickAt(const Side& side, int64_t onset) {
    return std::find_if(side.clicks.begin(), side.clicks.end(),
                        [&](const TrueClick& t) { return t.onset == onset; });
}

std::vector<int64_t> onsetsOf(const std::vector<ClickMark>& marks) {
    std::vector<int64_t> out;
    for (const ClickMark& m : marks)
        out.push_back(m.frame);
    return out;
}

/// The side cleaned of its clicks at `strength`, scored with the onsets `marks` lists.
ClickScore cleanedScore(const Side& side, const std::shared_ptr<const SampleStore>& source,
                        CleanupStrength strength, const std::vector<ClickMark>& marks) {
    CleanupSettings settings;
    settings.declick = true;
    settings.strength = strength;
    return scoreClicks(side, readAll(*makeCleanedStore(source, settings)), onsetsOf(marks));
}

struct StrengthCase {
    CleanupStrength strength;
    double minFound;     // share of the clicks
    double minMedianDb;  // error inside the clicks, before over after
    double maxOutsideDb; // error outside the clicks against the music
    double minWorstDb;   // the click made least better (0: none made worse)
};

class ClickFigures : public ::testing::TestWithParam<StrengthCase> {};

TEST_P(ClickFigures, FoundTakenAwayAndTheMusicLeftAlone) {
    const StrengthCase c = GetParam();
    const Side& side = vinyl();
    auto source = storeOf(side.noisy, side.rate, side.channels);
    std::atomic<bool> cancel{false};
    const auto marks = findClicks(*source, c.strength, {}, cancel);
    const ClickScore s = cleanedScore(side, source, c.strength, marks);
    EXPECT_GE(s.found, static_cast<int>(c.minFound * side.clicks.size())) << s.found;
    EXPECT_GE(s.medianGainDb, c.minMedianDb);
    EXPECT_GE(s.worstGainDb, c.minWorstDb) << "a click was made worse";
    EXPECT_LE(s.outsideDb, c.maxOutsideDb);
    // Nothing listed that is not one of the clicks (the side's music has none of its own).
    EXPECT_LE(marks.size(), side.clicks.size() + (c.strength == CleanupStrength::Strong ? 3 : 0));
}

// The short side's figures are noisier than the long side's (bench/restore_vs_adeclick.sh):
// the limits sit a little under what it measures. The median fall is what the music model
// under each click leaves: about 15.5 dB on this side, 11 dB where the repair kept the short
// model that tells the clicks from the music.
INSTANTIATE_TEST_SUITE_P(
    Strengths, ClickFigures,
    ::testing::Values(StrengthCase{CleanupStrength::Light, 0.75, 13.0, -70.0, 0.0},
                      StrengthCase{CleanupStrength::Normal, 0.85, 13.0, -59.0, 0.0},
                      // Strong takes faint clicks whose first sample hides in the
                      // music; one may come out a little worse.
                      StrengthCase{CleanupStrength::Strong, 0.85, 13.0, -40.0, -6.0}));

TEST(Declick, OnlyTheListedClicksAreTouched) {
    const Side& side = vinyl();
    auto source = storeOf(side.noisy, side.rate, side.channels);
    CleanupSettings settings;
    settings.declick = true;
    const std::vector<float> cleaned = readAll(*makeCleanedStore(source, settings));
    std::atomic<bool> cancel{false};
    const auto marks = findClicks(*source, settings.strength, {}, cancel);
    ASSERT_FALSE(marks.empty());
    std::vector<char> listed(static_cast<std::size_t>(side.frames), 0);
    for (std::size_t k = 0; k < marks.size(); ++k) {
        if (k > 0) {
            EXPECT_LT(marks[k - 1].frame, marks[k].frame) << "the list is in order";
        }
        EXPECT_GT(marks[k].lengthFrames, 0);
        EXPECT_LE(marks[k].lengthFrames, side.rate * 4 / 1000) << "no burst over 4 ms";
        EXPECT_LT(marks[k].peakDb, 0.0f);
        EXPECT_GT(marks[k].peakDb, -70.0f);
        for (int64_t i = marks[k].frame; i < marks[k].frame + marks[k].lengthFrames; ++i)
            listed[static_cast<std::size_t>(i)] = 1;
    }
    int64_t changedOutside = 0, changedInside = 0;
    for (int64_t i = 0; i < side.frames; ++i)
        for (int ch = 0; ch < side.channels; ++ch) {
            const std::size_t k = static_cast<std::size_t>(i * side.channels + ch);
            if (cleaned[k] != side.noisy[k])
                (listed[static_cast<std::size_t>(i)] ? changedInside : changedOutside) += 1;
        }
    EXPECT_EQ(changedOutside, 0) << "samples changed outside every listed click";
    EXPECT_GT(changedInside, 0);
}

TEST(Declick, ListedPeaksFollowTheClicksSizes) {
    const Side& side = vinyl();
    auto source = storeOf(side.noisy, side.rate, side.channels);
    std::atomic<bool> cancel{false};
    const auto marks = findClicks(*source, CleanupStrength::Normal, {}, cancel);
    int compared = 0;
    for (const TrueClick& c : side.clicks)
        for (const ClickMark& m : marks)
            if (m.frame == c.onset) {
                // The louder channel carries the click at its full size; a click under
                // -40 dBFS is sized against the music it sits in, less closely.
                EXPECT_NEAR(m.peakDb, c.peakDb, c.peakDb < -40.0 ? 6.0 : 3.0)
                    << "click at " << c.onset;
                ++compared;
            }
    EXPECT_GE(compared, static_cast<int>(side.clicks.size() * 3 / 4));
}

TEST(Declick, NothingFoundLeavesTheSoundBitIdentical) {
    // Music and surface noise, no clicks.
    const Side side = makeVinylSide(12.0, 0, 9);
    auto source = storeOf(side.noisy, side.rate, side.channels);
    for (CleanupStrength strength : {CleanupStrength::Light, CleanupStrength::Normal}) {
        std::atomic<bool> cancel{false};
        EXPECT_TRUE(findClicks(*source, strength, {}, cancel).empty())
            << cleanupStrengthName(strength);
        CleanupSettings settings;
        settings.declick = true;
        settings.strength = strength;
        EXPECT_TRUE(readAll(*makeCleanedStore(source, settings)) == side.noisy)
            << cleanupStrengthName(strength);
    }
}

TEST(Declick, SearchIsTheSameOnAnyNumberOfThreadsAndCanBeStopped) {
    const Side& side = vinyl();
    auto source = storeOf(side.noisy, side.rate, side.channels);
    std::atomic<bool> cancel{false};
    std::vector<int> percents;
    const auto one = findClicks(*source, CleanupStrength::Normal, {}, cancel, 1);
    const auto many = findClicks(
        *source, CleanupStrength::Normal, [&](int p) { percents.push_back(p); }, cancel, 6);
    ASSERT_EQ(one.size(), many.size());
    for (std::size_t k = 0; k < one.size(); ++k) {
        EXPECT_EQ(one[k].frame, many[k].frame);
        EXPECT_EQ(one[k].lengthFrames, many[k].lengthFrames);
        EXPECT_EQ(one[k].peakDb, many[k].peakDb);
    }
    ASSERT_FALSE(percents.empty());
    EXPECT_EQ(percents.back(), 100);
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));

    std::atomic<bool> stopped{true};
    EXPECT_TRUE(findClicks(*source, CleanupStrength::Normal, {}, stopped, 2).empty());
}

} // namespace

namespace {

struct FormatCase {
    int rate;
    int channels;
};

class ClickFormats : public ::testing::TestWithParam<FormatCase> {};

// Clicks on a held chord at other rates and channel counts: each found at its first sample
// and taken down.
TEST_P(ClickFormats, FoundAtTheirFirstSampleAndTakenDown) {
    const FormatCase f = GetParam();
    const int64_t frames = static_cast<int64_t>(f.rate) * 4;
    std::vector<float> clean(static_cast<std::size_t>(frames * f.channels));
    std::mt19937 rng(17);
    std::normal_distribution<double> noise(0.0, 1e-4);
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / f.rate;
        const double v = 0.1 * std::sin(2 * std::numbers::pi * 220 * t) +
                         0.05 * std::sin(2 * std::numbers::pi * 555 * t) +
                         0.02 * std::sin(2 * std::numbers::pi * 1320 * t);
        for (int c = 0; c < f.channels; ++c)
            clean[static_cast<std::size_t>(i * f.channels + c)] =
                static_cast<float>(v * (1.0 - 0.3 * c) + noise(rng));
    }
    std::vector<float> noisy = clean;
    std::vector<int64_t> onsets;
    for (int k = 0; k < 6; ++k) {
        const int64_t at = frames / 8 * (k + 1) + 37 * k;
        onsets.push_back(at);
        const int length = f.rate * 2 / 1000;
        for (int i = 0; i < length; ++i) {
            const double v = (k % 2 ? -0.1 : 0.1) *
                             (i == 0 ? 1.0 : 0.5 * std::exp(-i * 4.0 / length) * std::cos(1.3 * i));
            for (int c = 0; c < f.channels; ++c)
                noisy[static_cast<std::size_t>((at + i) * f.channels + c)] +=
                    static_cast<float>(v * (c ? 0.7 : 1.0));
        }
    }
    auto source = storeOf(noisy, f.rate, f.channels);
    std::atomic<bool> cancel{false};
    const auto marks = findClicks(*source, CleanupStrength::Normal, {}, cancel);
    ASSERT_EQ(marks.size(), onsets.size());
    for (std::size_t k = 0; k < marks.size(); ++k)
        EXPECT_EQ(marks[k].frame, onsets[k]) << f.rate << " Hz, click " << k;

    CleanupSettings settings;
    settings.declick = true;
    const std::vector<float> out = readAll(*makeCleanedStore(source, settings));
    for (int64_t at : onsets) {
        double before = 0.0, after = 0.0;
        for (int64_t i = at; i < at + f.rate * 2 / 1000; ++i)
            for (int c = 0; c < f.channels; ++c) {
                const std::size_t q = static_cast<std::size_t>(i * f.channels + c);
                before += std::pow(double(noisy[q]) - clean[q], 2);
                after += std::pow(double(out[q]) - clean[q], 2);
            }
        EXPECT_GT(10.0 * std::log10(before / after), 20.0) << f.rate << " Hz, click at " << at;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ClickFormats,
                         ::testing::Values(FormatCase{22050, 1}, FormatCase{48000, 2},
                                           FormatCase{96000, 2}, FormatCase{44100, 1}));

} // namespace

namespace {

// The store works block by block; the clicks it takes away must be those of the whole
// timeline taken at once, to the sample, also for a click that starts just before a block
// and reaches into the next.
TEST(Declick, BlocksGiveWhatTheWholeTimelineGives) {
    Side side = makeVinylSide(13.0, 20, 23);
    // One more click 5 frames before the second block of the store's grid: shorter than any
    // click taken out, so its repair reaches into that block.
    const int64_t edge = restore::kBlockFrames;
    const int64_t at = edge - 5;
    for (int i = 0; i < 100; ++i)
        for (int c = 0; c < 2; ++c)
            side.noisy[static_cast<std::size_t>((at + i) * 2 + c)] +=
                static_cast<float>((i == 0 ? 0.2 : 0.08 * std::exp(-i / 25.0)) * (c ? 0.6 : 1.0));
    auto source = storeOf(side.noisy, side.rate, side.channels);
    CleanupSettings settings;
    settings.declick = true;
    const std::vector<float> blocks = readAll(*makeCleanedStore(source, settings), 10000);

    restore::Planar whole;
    whole.frames = side.frames;
    whole.channel.assign(2, std::vector<double>(static_cast<std::size_t>(side.frames)));
    for (int64_t i = 0; i < side.frames; ++i)
        for (int c = 0; c < 2; ++c)
            whole.channel[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)] =
                side.noisy[static_cast<std::size_t>(i * 2 + c)];
    const auto found =
        restore::removeClicks(whole, 0, side.frames, side.rate, CleanupStrength::Normal, true);
    ASSERT_TRUE(std::any_of(found.begin(), found.end(), [&](const restore::FoundClick& f) {
        return f.frame == at && f.frame + f.length > edge;
    }));
    int64_t differ = 0;
    for (int64_t i = 0; i < side.frames; ++i)
        for (int c = 0; c < 2; ++c)
            differ += blocks[static_cast<std::size_t>(i * 2 + c)] !=
                      static_cast<float>(
                          whole.channel[static_cast<std::size_t>(c)][static_cast<std::size_t>(i)]);
    EXPECT_EQ(differ, 0);
}

} // namespace

namespace {

struct StruckNote {
    double seconds, hz, size, phase;
};
constexpr StruckNote kStruckNotes[] = {{0.5, 220.0, 0.3, 0.5},   {1.5, 330.0, 0.4, 1.2},
                                       {2.5, 110.0, 0.35, 1.57}, {3.5, 523.0, 0.25, 1.0},
                                       {4.5, 196.0, 0.45, 1.4},  {5.5, 880.0, 0.2, 1.57},
                                       {6.5, 147.0, 0.4, 0.8}};

} // namespace

namespace {

constexpr int kNoteRate = 44100;

/// Struck notes over a quiet surface, 8 s of stereo at kNoteRate: each starts at a loud sample
/// (or, with `attackMs`, rises over that long) and rings on louder than what came before.
std::vector<float> struckNotes(double attackMs = 0.0) {
    const int rate = kNoteRate;
    const int channels = 2;
    const int64_t frames = static_cast<int64_t>(rate) * 8;
    std::vector<float> sound(static_cast<std::size_t>(frames * channels));
    std::mt19937 rng(11);
    std::normal_distribution<double> hiss(0.0, 0.0005);
    for (float& v : sound)
        v = static_cast<float>(hiss(rng));
    for (const StruckNote& n : kStruckNotes) {
        const int64_t at = static_cast<int64_t>(n.seconds * rate);
        for (int64_t i = at; i < frames; ++i) {
            const double t = static_cast<double>(i - at) / rate;
            double v = 0.0;
            for (int h = 1; h <= 4; ++h)
                v += std::sin(2.0 * std::numbers::pi * n.hz * h * t + n.phase * h) / h;
            v *= n.size * std::exp(-3.0 * t);
            if (attackMs > 0.0 && t * 1000.0 < attackMs)
                v *= 0.5 - 0.5 * std::cos(std::numbers::pi * t * 1000.0 / attackMs);
            for (int c = 0; c < channels; ++c)
                sound[static_cast<std::size_t>(i * channels + c)] +=
                    static_cast<float>(v * (c == 0 ? 1.0 : 0.8));
        }
    }
    return sound;
}

/// A 2 ms stereo click of `size` at frame `at`: its first sample is its largest, its tail
/// `tail` times that at most.
void addClick(std::vector<float>& sound, int64_t at, double size, double tail = 0.6) {
    for (int i = 0; i < kNoteRate * 2 / 1000; ++i) {
        const double v = i == 0 ? 1.0 : tail * std::exp(-i / 20.0) * std::sin(2.1 * i);
        sound[static_cast<std::size_t>((at + i) * 2)] += static_cast<float>(size * v);
        sound[static_cast<std::size_t>((at + i) * 2 + 1)] += static_cast<float>(0.7 * size * v);
    }
}

} // namespace

TEST(Declick, NoteAttacksAreLeftAlone) {
    // None of the notes is a click, at any strength the rules hold for.
    const int rate = kNoteRate;
    const int channels = 2;
    const std::vector<float> sound = struckNotes();
    auto source = storeOf(sound, rate, channels);
    for (CleanupStrength strength : {CleanupStrength::Light, CleanupStrength::Normal}) {
        std::atomic<bool> cancel{false};
        const auto marks = findClicks(*source, strength, {}, cancel);
        EXPECT_TRUE(marks.empty())
            << cleanupStrengthName(strength) << ": " << marks.size() << " listed, the first at "
            << (marks.empty() ? -1 : marks.front().frame);
    }
}

// A click in a gap a few milliseconds before a track starts: the level after it rises a
// hundredfold, as after a note's attack, but the note begins only after the click has ended.
// Each click is listed at its first sample; the notes, rising over 3 ms, are not.
TEST(Declick, AClickJustBeforeANoteIsStillAClick) {
    const int rate = kNoteRate;
    const int channels = 2;
    std::vector<float> sound = struckNotes(3.0);
    std::vector<int64_t> clicks;
    for (const StruckNote& n : kStruckNotes) {
        const int64_t at = static_cast<int64_t>(n.seconds * rate) - rate * 7 / 1000;
        clicks.push_back(at);
        addClick(sound, at, 0.01);
    }
    auto source = storeOf(sound, rate, channels);
    std::atomic<bool> cancel{false};
    EXPECT_EQ(onsetsOf(findClicks(*source, CleanupStrength::Normal, {}, cancel)), clicks);
}

// A loud click between two faint ones, 2 and 3.6 ms away, each a fifth of its size: they once
// left too little clean sound around it to tell it from the music. The loud one is listed at
// its first sample (the faint one just before it, its burst running into the loud one, may not
// be).
TEST(Declick, ALoudClickBetweenFaintOnesIsFound) {
    const int rate = kNoteRate;
    std::vector<float> sound = struckNotes();
    std::vector<int64_t> loud;
    for (const StruckNote& n : kStruckNotes) {
        const int64_t at = static_cast<int64_t>((n.seconds + 0.4) * rate);
        loud.push_back(at);
        addClick(sound, at - 90, 0.012);
        addClick(sound, at, 0.06);
        addClick(sound, at + 160, 0.012);
    }
    auto source = storeOf(sound, rate, 2);
    std::atomic<bool> cancel{false};
    const std::vector<int64_t> listed =
        onsetsOf(findClicks(*source, CleanupStrength::Normal, {}, cancel));
    for (const int64_t at : loud)
        EXPECT_TRUE(std::find(listed.begin(), listed.end(), at) != listed.end())
            << "the loud click at " << at << " not listed";
}

// Faint clicks over ringing notes and a quiet surface (-50 to -49 dBFS), many of them standing
// under the candidate threshold at their first sample: where the click model explains one by
// far more than the music would, it is a click all the same. Nine in ten are listed at their
// first samples (without a second look at the faint bursts, 17 of the 21), and nothing else is.
TEST(Declick, FaintClicksUnderTheThresholdAreFoundWhereTheyAreClearlyClicks) {
    const int rate = kNoteRate;
    std::vector<float> sound = struckNotes();
    std::vector<int64_t> clicks;
    for (const StruckNote& n : kStruckNotes) {
        for (int k = 0; k < 3; ++k) {
            const int64_t at = static_cast<int64_t>((n.seconds + 0.2 + 0.25 * k) * rate);
            clicks.push_back(at);
            addClick(sound, at, 0.0032 + 0.0002 * k, 0.8);
        }
    }
    auto source = storeOf(sound, rate, 2);
    std::atomic<bool> cancel{false};
    const std::vector<int64_t> listed =
        onsetsOf(findClicks(*source, CleanupStrength::Normal, {}, cancel));
    std::size_t found = 0;
    for (const int64_t at : listed) {
        const bool click = std::find(clicks.begin(), clicks.end(), at) != clicks.end();
        EXPECT_TRUE(click) << "listed at " << at << ", where there is no click";
        found += click ? 1 : 0;
    }
    EXPECT_GE(10 * found, 9 * clicks.size()) << found << " of " << clicks.size() << " found";
}

namespace {

// One more free sample at the front always explains a burst a little better; an earlier onset
// that does only that is no reason to leave a loud click in. On this side a click at -26 dBFS
// is such a case.
TEST(Declick, LoudClicksAreTakenEvenWhereAnEarlierOnsetFitsAHairBetter) {
    const Side side = makeVinylSide(20.0, 30, 13);
    auto source = storeOf(side.noisy, side.rate, side.channels);
    std::atomic<bool> cancel{false};
    const auto marks = findClicks(*source, CleanupStrength::Normal, {}, cancel);
    CleanupSettings settings;
    settings.declick = true;
    const std::vector<float> cleaned = readAll(*makeCleanedStore(source, settings));
    int loud = 0;
    for (const TrueClick& c : side.clicks) {
        if (c.peakDb < -30.0)
            continue;
        ++loud;
        EXPECT_TRUE(std::any_of(marks.begin(), marks.end(),
                                [&](const ClickMark& m) { return m.frame == c.onset; }))
            << "click at " << c.onset << ", " << c.peakDb << " dBFS, not listed at its onset";
        double before = 0.0, after = 0.0;
        for (int64_t i = c.onset; i < c.onset + c.length; ++i)
            for (int ch = 0; ch < side.channels; ++ch) {
                const std::size_t k = static_cast<std::size_t>(i * side.channels + ch);
                before += std::pow(double(side.noisy[k]) - side.reference[k], 2);
                after += std::pow(double(cleaned[k]) - side.reference[k], 2);
            }
        EXPECT_GT(10.0 * std::log10(before / after), 0.0)
            << "click at " << c.onset << " made worse";
    }
    EXPECT_GE(loud, 15);
}

// The burst taken out is as long as the click: a 1 ms click over a held chord is listed and
// repaired over little more than its millisecond, and the music after it stays as it came; a
// 3 ms click keeps its whole length.
TEST(Declick, TheBurstTakenIsAsLongAsTheClick) {
    const int rate = 44100;
    const int64_t frames = rate * 3;
    std::vector<float> clean(static_cast<std::size_t>(frames * 2));
    std::mt19937 rng(5);
    std::normal_distribution<double> noise(0.0, 3e-4);
    for (int64_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double v = 0.1 * std::sin(2 * std::numbers::pi * 196 * t) +
                         0.06 * std::sin(2 * std::numbers::pi * 587 * t) +
                         0.03 * std::sin(2 * std::numbers::pi * 1480 * t);
        clean[static_cast<std::size_t>(2 * i)] = static_cast<float>(v + noise(rng));
        clean[static_cast<std::size_t>(2 * i + 1)] = static_cast<float>(0.7 * v + noise(rng));
    }
    std::vector<float> noisy = clean;
    struct Click {
        int64_t at;
        int length;
    };
    const Click clicks[] = {{rate / 2, rate / 1000}, {rate * 3 / 2, rate * 3 / 1000}};
    std::normal_distribution<double> tail(0.0, 1.0);
    for (const Click& c : clicks)
        for (int i = 0; i < c.length; ++i) {
            // A first sample at -20 dBFS, a tail that dies away by the click's end.
            const double v = 0.1 * (i == 0 ? 1.0 : 0.4 * std::exp(-5.0 * i / c.length) * tail(rng));
            noisy[static_cast<std::size_t>(2 * (c.at + i))] += static_cast<float>(v);
            noisy[static_cast<std::size_t>(2 * (c.at + i) + 1)] += static_cast<float>(-0.6 * v);
        }
    auto source = storeOf(noisy, rate, 2);
    std::atomic<bool> cancel{false};
    const auto marks = findClicks(*source, CleanupStrength::Normal, {}, cancel);
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0].frame, clicks[0].at);
    EXPECT_EQ(marks[1].frame, clicks[1].at);
    EXPECT_LE(marks[0].lengthFrames, rate * 2 / 1000) << "the 1 ms click";
    EXPECT_GE(marks[1].lengthFrames, rate * 5 / 2000) << "the 3 ms click";

    CleanupSettings settings;
    settings.declick = true;
    const std::vector<float> out = readAll(*makeCleanedStore(source, settings));
    // The 2.5 ms after the short click are the music's own and stay untouched.
    for (int64_t i = clicks[0].at + rate * 2 / 1000; i < clicks[0].at + rate * 7 / 2000; ++i)
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(out[static_cast<std::size_t>(2 * i + c)],
                      noisy[static_cast<std::size_t>(2 * i + c)])
                << "frame " << i;
}

// A loud click in loud music whose own burst dies within 1.3 ms: a longer burst fitted under
// it would explain a little more of the music after it as well, and take that music out with
// the click. It is listed about as long as it is, and the side keeps its music at light.
TEST(Declick, ALoudClickInLoudMusicIsTakenOutNoLongerThanItIs) {
    const Side side = makeVinylSide(20.0, 30, 44);
    const auto click = clickAt(side, 215571);
    ASSERT_NE(click, side.clicks.end());
    ASSERT_GT(click->peakDb, -22.0);
    auto source = storeOf(side.noisy, side.rate, side.channels);
    std::atomic<bool> cancel{false};
    const auto marks = findClicks(*source, CleanupStrength::Light, {}, cancel);
    const auto mark = std::find_if(marks.begin(), marks.end(),
                                   [&](const ClickMark& m) { return m.frame == click->onset; });
    ASSERT_NE(mark, marks.end());
    EXPECT_LE(mark->lengthFrames, click->length + side.rate / 2000)
        << "true length " << click->length;
    EXPECT_LE(cleanedScore(side, source, CleanupStrength::Light, marks).outsideDb, -80.0);
}

// A faint click in the music whose first sample the threshold misses (the one at 119772): an
// onset one sample late fits it almost as well, with a longer decay than the click's own, and
// would leave its first sample in and cut into the music after it. Each onset is weighed with
// every decay and tail, and the click is taken out from its own first sample or left as it
// came: no click on the side is made worse.
TEST(Declick, AFaintClickIsTakenOutFromItsOwnFirstSampleOrLeftAsItCame) {
    const Side side = makeVinylSide(20.0, 30, 403);
    const auto click = clickAt(side, 119772);
    ASSERT_NE(click, side.clicks.end());
    ASSERT_LT(click->peakDb, -40.0);
    auto source = storeOf(side.noisy, side.rate, side.channels);
    EXPECT_GE(cleanedScore(side, source, CleanupStrength::Normal, normalMarks(*source)).worstGainDb,
              0.0);
}

} // namespace

// A sound that starts with a sharp sample and goes on past the longest click is the music's
// own: on this side (music and surface noise, no clicks) one such start fits a burst of the
// longest length, and a longer burst explains it better still.
TEST(Declick, ABurstThatGoesOnPastTheLongestClickIsTheMusics) {
    const Side side = makeVinylSide(12.0, 0, 3);
    auto source = storeOf(side.noisy, side.rate, side.channels);
    std::atomic<bool> cancel{false};
    const auto marks = findClicks(*source, CleanupStrength::Normal, {}, cancel);
    EXPECT_TRUE(marks.empty()) << marks.size() << " listed, the first at "
                               << (marks.empty() ? -1 : marks.front().frame);
    CleanupSettings settings;
    settings.declick = true;
    EXPECT_TRUE(readAll(*makeCleanedStore(source, settings)) == side.noisy);
}

// Loud clicks whose surroundings once made them look like the music's own, each on a side of
// its own: a -25 dBFS click just before a louder passage; the faint end of a -15 dBFS click's
// tail standing over quiet music after its burst has ended; clicks of -13 to -15 dBFS in loud
// bright music, whose residual there is loud too; a -19 dBFS click whose tail breaks off into
// a second burst. All are clicks, listed at their first sample and taken down.
TEST(Declick, LoudClicksAreTakenWhereverTheyFall) {
    struct Case {
        uint32_t seed;
        int64_t onset;
    };
    for (const Case c : {Case{33, 207868}, Case{38, 780659}, Case{104, 297344}, Case{151, 266255},
                         Case{154, 154504}}) {
        const Side side = makeVinylSide(20.0, 30, c.seed);
        const auto click = clickAt(side, c.onset);
        ASSERT_NE(click, side.clicks.end());
        ASSERT_GT(click->peakDb, -26.0);
        auto source = storeOf(side.noisy, side.rate, side.channels);
        const auto marks = normalMarks(*source);
        EXPECT_TRUE(std::any_of(marks.begin(), marks.end(),
                                [&](const ClickMark& m) { return m.frame == c.onset; }))
            << "side " << c.seed << ": the click at " << c.onset << " not listed at its onset";
        CleanupSettings settings;
        settings.declick = true;
        const std::vector<float> cleaned = readAll(*makeCleanedStore(source, settings));
        double before = 0.0, after = 0.0;
        for (int64_t i = click->onset; i < click->onset + click->length; ++i)
            for (int ch = 0; ch < side.channels; ++ch) {
                const std::size_t k = static_cast<std::size_t>(i * side.channels + ch);
                before += std::pow(double(side.noisy[k]) - side.reference[k], 2);
                after += std::pow(double(cleaned[k]) - side.reference[k], 2);
            }
        EXPECT_GT(10.0 * std::log10(before / after), 3.0) << "side " << c.seed;
    }
}

// Faint clicks in steady music, each on a side of its own: the residual just before each
// stands a little over its usual level by chance, which once raised the threshold over them.
TEST(Declick, FaintClicksInSteadyMusicAreFound) {
    struct Case {
        uint32_t seed;
        int64_t onset;
    };
    for (const Case c : {Case{19, 437344}, Case{54, 296927}, Case{14, 132770}}) {
        const Side side = makeVinylSide(20.0, 30, c.seed);
        const auto click = clickAt(side, c.onset);
        ASSERT_NE(click, side.clicks.end());
        auto source = storeOf(side.noisy, side.rate, side.channels);
        const auto marks = normalMarks(*source);
        EXPECT_TRUE(std::any_of(marks.begin(), marks.end(),
                                [&](const ClickMark& m) { return m.frame == c.onset; }))
            << "side " << c.seed << ": the " << std::lround(click->peakDb) << " dBFS click at "
            << c.onset << " not listed at its onset";
    }
}

// A busy sound dying away into a quieter bar leaves one last stir in the residual, as faint as
// a faint click's; after it the residual falls to a fraction of what it was. On each of these
// sides such a stir was once taken for a click of -26 to -30 dBFS and cut into the music.
TEST(Declick, ABusySoundDyingAwayIsNoClick) {
    struct Case {
        uint32_t seed;
        int64_t frame;
    };
    for (const Case c : {Case{37, 45091}, Case{187, 432128}, Case{106, 702465}}) {
        const Side side = makeVinylSide(20.0, 30, c.seed);
        for (const TrueClick& t : side.clicks)
            ASSERT_GT(std::abs(t.onset - c.frame), 2 * side.rate / 1000) << "side " << c.seed;
        auto source = storeOf(side.noisy, side.rate, side.channels);
        const auto marks = normalMarks(*source);
        EXPECT_FALSE(std::any_of(marks.begin(), marks.end(),
                                 [&](const ClickMark& m) {
                                     return std::abs(m.frame - c.frame) <= 2 * side.rate / 1000;
                                 }))
            << "side " << c.seed << ": listed near " << c.frame;
        CleanupSettings settings;
        settings.declick = true;
        const std::vector<float> cleaned = readAll(*makeCleanedStore(source, settings));
        int differ = 0;
        for (int64_t i = c.frame - 200; i < c.frame + 400; ++i)
            for (int ch = 0; ch < side.channels; ++ch) {
                const std::size_t k = static_cast<std::size_t>(i * side.channels + ch);
                differ += cleaned[k] != side.noisy[k] ? 1 : 0;
            }
        EXPECT_EQ(differ, 0) << "side " << c.seed << ": the music around " << c.frame << " changed";
    }
}
