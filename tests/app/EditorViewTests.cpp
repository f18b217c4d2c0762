// The editor's rules for what it shows: where "Play Tracks" starts after a stop, the view that
// shows a placed line, and the pages that follow playback.
#include "EditorRules.h"

#include <gtest/gtest.h>

using namespace wavelot;

TEST(TrackRangeAt, IsTheTrackUnderTheCursorToTheEndOfTheLast) {
    const QStringList list = {"1000", "15000", "30000", "44500"};
    const struct {
        int cursor;
        TrackRange expected;
    } cases[] = {
        {0, {1000, 44500}},                               // before the first track: the first
        {1000, {1000, 44500}},                            // at a start: that track
        {14999, {1000, 44500}},                           // at the end of the first
        {15000, {15000, 44500}},                          // the second begins
        {29000, {15000, 44500}}, {43000, {30000, 44500}}, // inside the last
        {44500, {1000, 44500}},                           // at or past the end: the first again
        {90000, {1000, 44500}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(trackRangeAt(list, c.cursor), c.expected) << c.cursor;
    EXPECT_EQ(trackRangeAt({}, 5000), TrackRange{});
    EXPECT_EQ(trackRangeAt({"300"}, 5000), (TrackRange{300, 300}));
}

TEST(RangeShowing, CentresAnOffScreenPositionKeepingTheSpanInsideTheSound) {
    // In view: nothing changes.
    EXPECT_FALSE(rangeShowing(10000, 14000, 60000, 12000));
    EXPECT_FALSE(rangeShowing(10000, 14000, 60000, 10000));
    // Off screen: the same span around it.
    EXPECT_EQ(rangeShowing(10000, 14000, 60000, 30000), (VisibleRange{28000, 32000}));
    EXPECT_EQ(rangeShowing(10000, 14000, 60000, 14000), (VisibleRange{12000, 16000}));
    // Near an end: as close as the sound allows.
    EXPECT_EQ(rangeShowing(30000, 34000, 60000, 500), (VisibleRange{0, 4000}));
    EXPECT_EQ(rangeShowing(10000, 14000, 60000, 59900), (VisibleRange{56000, 60000}));
}

TEST(FollowingPage, TurnsToThePageThatBeginsAtTheCursor) {
    EXPECT_FALSE(followingPage(0, 5000, 60000, 4999));   // still on the page
    EXPECT_FALSE(followingPage(0, 5000, 60000, -1));     // nothing plays
    EXPECT_FALSE(followingPage(0, 60000, 60000, 70000)); // the whole sound is in view
    EXPECT_EQ(followingPage(0, 5000, 60000, 5000), (VisibleRange{5000, 10000}));
    EXPECT_EQ(followingPage(0, 5000, 60000, 5020), (VisibleRange{5020, 10020}));
    // Playback started behind the page: the page goes back to it.
    EXPECT_EQ(followingPage(20000, 25000, 60000, 3000), (VisibleRange{3000, 8000}));
    // The last page ends with the sound.
    EXPECT_EQ(followingPage(50000, 55000, 60000, 57000), (VisibleRange{55000, 60000}));
}
