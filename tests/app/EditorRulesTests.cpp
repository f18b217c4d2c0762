// The editor's decisions as plain functions: the next-track rule of "Play Tracks", the
// playback percentage, the remove-line dialog's number, and the line history.
#include "EditorRules.h"
#include "LineHistory.h"

#include <gtest/gtest.h>

#include <climits>

using namespace wavelot;

TEST(NextTrackRange, StartsAtTheNextTrackAndWrapsFromTheLast) {
    // Five tracks: their starts, then the end of the last one.
    const QStringList list = {QStringLiteral("300"),   QStringLiteral("10000"),
                              QStringLiteral("20000"), QStringLiteral("30000"),
                              QStringLiteral("40000"), QStringLiteral("49700")};
    const struct {
        int position;
        TrackRange expected;
    } cases[] = {
        {0, {300, 49700}},       // stopped at the start: the first track
        {299, {300, 49700}},     //
        {300, {10000, 49700}},   // strictly greater: at a track's start, the next one
        {15000, {20000, 49700}}, // inside track 2 of 5: track 3
        {39999, {40000, 49700}}, // end of track 4: track 5
        {45000, {300, 49700}},   // inside the last track: back to the first
        {49700, {0, 0}},         // nothing greater
        {60000, {0, 0}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(nextTrackRange(list, c.position), c.expected) << c.position;
    EXPECT_EQ(nextTrackRange({}, 0), (TrackRange{0, 0}));
    // The last row's end as the table holds it, read as a number.
    EXPECT_EQ(nextTrackRange({QStringLiteral("300"), QStringLiteral("5000.4")}, 0),
              (TrackRange{300, 5000}));
}

TEST(PlaybackPercentage, IsPositionOverFullMarkRoundedAndCapped) {
    const struct {
        int32_t position, full;
        std::optional<int> expected;
    } cases[] = {
        {65000, 70000, 93}, // 65 s of a selection ending at 70 s
        {35000, 70000, 50},
        {0, 70000, 0},
        {1, 200, 0}, // 0.5: halves to even
        {3, 200, 2}, // 1.5
        {5, 200, 2}, // 2.5
        {80000, 70000, 100},
        {1000, 0, std::nullopt},
        {INT_MAX, INT_MAX, 100},
        {2000000000, 2100000000, 95}, // a 32-bit product would overflow
    };
    for (const auto& c : cases)
        EXPECT_EQ(playbackPercentage(c.position, c.full), c.expected)
            << c.position << " of " << c.full;
}

TEST(LineNumberFromText, IsTheLeadingNumberRoundedWithinSixteenBits) {
    const std::pair<const char*, std::optional<int16_t>> cases[] = {
        {"3", 3},
        {"  4", 4},
        {"2.5", 2},
        {"3.5", 4},
        {"5 lines", 5},
        {"abc", 0},
        {"", 0},
        {"32767", 32767},
        {"32768", std::nullopt},
        {"-32769", std::nullopt},
        {"1e9", std::nullopt},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(lineNumberFromText(QString::fromUtf8(text)), expected) << text;
}

TEST(LineHistory, UndoesAndRedoesSkippingUnchangedRecords) {
    auto snapshot = [](int position, int16_t count) {
        LineSnapshot s;
        s.lines[1] = SplitLine{position, 255, 2, 4};
        s.splitLineCount = count;
        return s;
    };
    LineHistory history;
    EXPECT_FALSE(history.undo(snapshot(1, 2)));
    history.record(snapshot(100, 2)); // before a drag to 200
    history.record(snapshot(200, 2)); // a press that did not move the line
    history.record(snapshot(200, 2));
    const LineSnapshot now = snapshot(300, 3);
    auto back = history.undo(now);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, snapshot(200, 2));
    back = history.undo(*back); // the unchanged press is skipped
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, snapshot(100, 2));
    EXPECT_FALSE(history.undo(*back));
    auto forward = history.redo(*back);
    ASSERT_TRUE(forward);
    EXPECT_EQ(*forward, snapshot(200, 2));
    forward = history.redo(*forward);
    ASSERT_TRUE(forward);
    EXPECT_EQ(*forward, now);
    // A new change forgets what could be redone.
    history.undo(*forward);
    history.record(snapshot(50, 2));
    EXPECT_FALSE(history.canRedo());
    history.clear();
    EXPECT_FALSE(history.canUndo());
}
