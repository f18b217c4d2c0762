// The recording window's decisions, without a window or a device.
#include "MeterLogic.h"
#include "QtPrinters.h"
#include "RecordChoices.h"
#include "SideNaming.h"
#include "StatusText.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace wavelot {
namespace {

// One row of the table below: `folder` holds bare file names with their extensions, as a directory
// listing gives them, and `what` is printed only when the row fails.
struct NamingCase {
    const char* what;
    QStringList folder;
    const char* proposed;
};

// Two rules meet here. The furthest side is sought among names spelled exactly like "Side A", but
// whether a name is taken is judged without regard to case or to FLAC against WAV. With "Side
// A.flac" and "side b.wav" the furthest side is A, the next would be B, that is taken by the
// lower-case file, so the answer is "Side C".
TEST(SideNamingTest, TheWindowProposesTheSideAfterTheLastOneInTheFolder) {
    const NamingCase cases[] = {
        {"empty folder", {}, "Side A"},
        {"other files only", {"notes.txt", "cover.jpg", "Side.flac"}, "Side A"},
        {"after Side A", {"Side A.flac"}, "Side B"},
        {"a WAV takes the name too", {"Side A.wav"}, "Side B"},
        {"split tracks are no side", {"Side A.flac", "Side A._1.wav", "Side A._2.wav"}, "Side B"},
        {"after the furthest, not a gap", {"Side A.flac", "Side C.flac"}, "Side D"},
        {"order of the listing does not matter", {"Side C.flac", "Side A.flac"}, "Side D"},
        {"after Side Z", {"Side Y.flac", "Side Z.flac"}, "Side AA"},
        {"after Side AZ", {"Side AZ.flac"}, "Side BA"},
        {"a name taken in other case is skipped", {"Side A.flac", "side b.wav"}, "Side C"},
        {"a lower-case side is no side of ours", {"side a.flac"}, "Side B"},
    };
    for (const NamingCase& c : cases)
        EXPECT_EQ(firstFreeSideName(c.folder), QString::fromUtf8(c.proposed)) << c.what;
}

// The count goes on from the recorded name here, and the folder only tells which results to skip.
// Letters carry as spreadsheet columns do (Z to AA, ZZ to AAA), a closing number goes up by one,
// and a name without a counter gets " 2". "Tape 01" keeps its two digits: "Tape 02" is taken, so
// "Tape 03" follows.
TEST(SideNamingTest, RecordAnotherSideCountsOnAndSkipsTakenNames) {
    struct Case {
        const char* recorded;
        QStringList folder;
        const char* next;
    };
    const Case cases[] = {
        {"Side A", {"Side A.flac"}, "Side B"},
        {"Side A", {"Side A.flac", "Side B.wav"}, "Side C"},
        {"Side A", {"Side A.flac", "Side B.wav", "Side C.flac"}, "Side D"},
        {"Side Z", {"Side Z.flac"}, "Side AA"},
        {"Side ZZ", {}, "Side AAA"},
        {"Blue Train Side A", {}, "Blue Train Side B"},
        {"Tape 9", {}, "Tape 10"},
        {"Tape 09", {}, "Tape 10"},
        {"Tape 01", {"Tape 02.flac"}, "Tape 03"},
        {"Concert", {}, "Concert 2"},
        {"Concert", {"Concert 2.flac"}, "Concert 3"},
        {"Live at the Roxy", {}, "Live at the Roxy 2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(nextSideName(QString::fromUtf8(c.recorded), c.folder), QString::fromUtf8(c.next))
            << c.recorded;
}

// One and two letters give 26 + 676 = 702 names, so 800 sides run on into three letters and both
// searches have to cross that border.
TEST(SideNamingTest, AFolderFullOfSidesStillGivesAFreeName) {
    QStringList folder;
    QString name = QStringLiteral("Side A");
    for (int i = 0; i < 800; ++i) {
        folder << name + QStringLiteral(".flac");
        // `name` stays one step ahead of the last file added, so after the loop it is the first
        // name the folder lacks.
        name = followingSideName(name);
    }
    const QString free = firstFreeSideName(folder);
    EXPECT_FALSE(sideNameTaken(free, folder)) << free.toStdString();
    EXPECT_EQ(free, name);
    // Starting from "Side A", the search has to pass the 799 other taken names before it finds a
    // free one.
    EXPECT_FALSE(sideNameTaken(nextSideName(QStringLiteral("Side A"), folder), folder));
}

// An empty result means the name is usable; otherwise the result is the text of the problem. Dots
// alone are no reason to refuse: "..Side A" has no separator and is an ordinary file name, while
// ".." is the parent folder.
TEST(SideNamingTest, ANameThatReachesOutOfTheFolderIsRefused) {
    for (const char* bad : {"", "   ", "../Side A", "Side/A", "/etc/passwd", ".", ".."})
        EXPECT_FALSE(sideNameProblem(QString::fromUtf8(bad)).isEmpty()) << bad;
    for (const char* good : {"Side A", "Blue Train, Side 1", "..Side A", "Side A (take 2)"})
        EXPECT_TRUE(sideNameProblem(QString::fromUtf8(good)).isEmpty()) << good;
}

// The scale spans 60 dB, so the fraction is 1 + dB / 60 held within 0 and 1: -6 dB gives 0.9.
// Not-a-number has to be caught as well, since it compares false with both ends, and it counts as
// an empty meter.
TEST(MeterScaleTest, DecibelsMapLinearlyOntoTheScaleAndStayInside) {
    struct Case {
        double db;
        double fraction;
    };
    const Case cases[] = {
        {0.0, 1.0},
        {-6.0, 0.9},
        {-30.0, 0.5},
        {-60.0, 0.0},
        {-90.0, 0.0},
        {3.5, 1.0},
        {-std::numeric_limits<double>::infinity(), 0.0},
        {std::numeric_limits<double>::quiet_NaN(), 0.0},
    };
    for (const Case& c : cases)
        EXPECT_NEAR(meterFraction(c.db), c.fraction, 1e-12) << c.db;
    // Inside the scale the two functions undo each other; 0.25, for example, stands for -45 dB.
    for (double f : {0.0, 0.25, 0.5, 0.9, 1.0})
        EXPECT_NEAR(meterFraction(meterLevelDb(f)), f, 1e-12);
}

// `update` takes the present level in dB and the milliseconds since the last call, so the fall
// depends on the time passed and not on the number of calls.
TEST(MeterScaleTest, ThePeakBarJumpsUpAndFallsAtItsSpeed) {
    PeakBallistics m;
    m.update(-6.0, 40);
    EXPECT_DOUBLE_EQ(m.barDb(), -6.0);
    EXPECT_DOUBLE_EQ(m.holdDb(), -6.0);
    // Quiet afterwards: 20 dB/s of fall, 0.8 dB per 40 ms snapshot.
    m.update(-50.0, 40);
    EXPECT_NEAR(m.barDb(), -6.8, 1e-9);
    for (int i = 0; i < 24; ++i)
        m.update(-50.0, 40);
    // With the one update before the loop this makes 25 steps of 0.8 dB, so the bar has come down
    // 20 dB to -26.
    EXPECT_NEAR(m.barDb(), -6.0 - 0.8 * 25, 1e-9);
    // It never falls below what plays now, nor below the scale.
    for (int i = 0; i < 100; ++i)
        m.update(-50.0, 40);
    // Another 100 steps would allow 80 dB more, but the bar stops at the level now playing.
    EXPECT_DOUBLE_EQ(m.barDb(), -50.0);
    m.update(-200.0, 10000);
    EXPECT_DOUBLE_EQ(m.barDb(), MeterFloorDb);
    EXPECT_DOUBLE_EQ(m.holdDb(), MeterFloorDb);
}

TEST(MeterScaleTest, TheHoldMarkStaysForItsTimeThenFalls) {
    PeakBallistics m;
    m.update(-3.0, 40);
    // Held while its time lasts, whatever the bar does meanwhile.
    int t = 0;
    // `t` ends as the largest multiple of 40 that fits into the hold time; the update after the
    // loop adds the remainder, so the sum is exactly the hold plus one second.
    while (t + 40 <= PeakBallistics::HoldMs) {
        m.update(-40.0, 40);
        t += 40;
        ASSERT_DOUBLE_EQ(m.holdDb(), -3.0) << t;
    }
    EXPECT_LT(m.barDb(), -3.0 - 20.0);
    // Then it falls at 20 dB/s: one second past the hold it is 20 dB lower.
    m.update(-40.0, PeakBallistics::HoldMs - t + 1000);
    // That single update crosses the end of the hold, and only the 1000 ms beyond it count as
    // falling: -3 - 20 = -23.
    EXPECT_NEAR(m.holdDb(), -23.0, 1e-9);
    // A louder peak restarts the hold at once; a quieter one does not.
    m.update(-10.0, 40);
    EXPECT_DOUBLE_EQ(m.holdDb(), -10.0);
    m.update(-12.0, 1000);
    EXPECT_DOUBLE_EQ(m.holdDb(), -10.0);
    // 1000 + 499 ms have now passed since the -10 peak, still within the hold; had the quieter -12
    // restarted it, the value would be the same but the hold would end later.
    m.update(-12.0, 499);
    EXPECT_DOUBLE_EQ(m.holdDb(), -10.0);
    // The bar's own fall, past the hold, catches it no lower than the bar.
    m.update(-12.0, 60000);
    EXPECT_DOUBLE_EQ(m.holdDb(), -12.0);
    m.reset();
    EXPECT_DOUBLE_EQ(m.holdDb(), MeterFloorDb);
}

// `update` receives a running total, not the clips since the last call, so repeating 3 adds
// nothing. `clear` keeps the total as its new base: after a click at 10, a total of 12 counts as
// 2.
TEST(ClipLampTest, LitFromTheFirstClipUntilClickedAndCountsSinceTheClick) {
    ClipLatch lamp;
    lamp.update(0);
    EXPECT_FALSE(lamp.lit());
    lamp.update(3);
    EXPECT_TRUE(lamp.lit());
    EXPECT_EQ(lamp.count(), 3);
    // No new clip: still lit, the same count.
    lamp.update(3);
    lamp.update(3);
    EXPECT_TRUE(lamp.lit());
    EXPECT_EQ(lamp.count(), 3);
    lamp.update(10);
    EXPECT_EQ(lamp.count(), 10);
    lamp.clear();
    EXPECT_FALSE(lamp.lit());
    EXPECT_EQ(lamp.count(), 0);
    lamp.update(10);
    EXPECT_FALSE(lamp.lit());
    lamp.update(12);
    EXPECT_TRUE(lamp.lit());
    EXPECT_EQ(lamp.count(), 2);
}

// A total lower than the last one means the source began counting again. What was counted so far
// is kept and the new total is added in full: 500, then 0 and 4, gives 504, and the drop from 4 to
// 2 adds 2 more.
TEST(ClipLampTest, ANewTakeStartingAtZeroNeitherPutsTheLampOutNorLosesClips) {
    ClipLatch lamp;
    lamp.update(500); // the monitor clipped
    lamp.update(0);   // the take starts, its count from 0
    EXPECT_TRUE(lamp.lit());
    EXPECT_EQ(lamp.count(), 500);
    lamp.update(4);
    EXPECT_EQ(lamp.count(), 504);
    lamp.update(2); // another take, already 2 clips in
    EXPECT_EQ(lamp.count(), 506);
}

// Times are milliseconds from the start. Minutes are not carried into hours, so 7503050 reads
// 125:03.050, and with seven dropouts the first five are listed and the other two only counted.
TEST(StatusTextTest, DropoutsAreCountedAndListedAtTheirTimes) {
    struct Case {
        std::vector<int64_t> at;
        const char* text;
    };
    const Case cases[] = {
        {{}, "No dropouts"},
        {{252300}, "1 dropout, at 04:12.300"},
        {{252300, 663050}, "2 dropouts, at 04:12.300 and 11:03.050"},
        {{1000, 2000, 3000}, "3 dropouts, at 00:01.000, 00:02.000 and 00:03.000"},
        {{7503050}, "1 dropout, at 125:03.050"},
        {{0}, "1 dropout, at 00:00.000"},
        {{1, 2, 3, 4, 5, 6, 7},
         "7 dropouts, at 00:00.001, 00:00.002, 00:00.003, 00:00.004, 00:00.005 and 2 more"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dropoutStatusText(c.at), QString::fromUtf8(c.text));
}

// Elapsed time is cut to whole seconds, not rounded (59999 ms is still 00:59), and a negative time
// shows as zero. Sizes use decimal units: 812345 bytes are 812 KB.
TEST(StatusTextTest, ElapsedTimeAndFileSize) {
    EXPECT_EQ(elapsedText(0), QStringLiteral("00:00"));
    EXPECT_EQ(elapsedText(59999), QStringLiteral("00:59"));
    EXPECT_EQ(elapsedText(252300), QStringLiteral("04:12"));
    EXPECT_EQ(elapsedText(7503050), QStringLiteral("125:03"));
    EXPECT_EQ(elapsedText(-5), QStringLiteral("00:00"));
    EXPECT_EQ(fileSizeText(0), QStringLiteral("0 bytes"));
    EXPECT_EQ(fileSizeText(999), QStringLiteral("999 bytes"));
    EXPECT_EQ(fileSizeText(812345), QStringLiteral("812 KB"));
    EXPECT_EQ(fileSizeText(12400000), QStringLiteral("12.4 MB"));
    EXPECT_EQ(fileSizeText(1270000000), QStringLiteral("1.27 GB"));
}

TEST(RecordChoicesTest, ChoicesComeBackAndDamagedValuesKeepTheirDefaults) {
    QTemporaryDir config;
    ASSERT_TRUE(config.isValid());
    // Set before the first load, so that the defaults are read from an empty directory and the
    // saves below do not touch the user's own settings.
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const RecordChoices defaults = loadRecordChoices();
    EXPECT_EQ(defaults.rate, 44100);
    EXPECT_EQ(defaults.bits, 16);
    EXPECT_EQ(defaults.channels, 2);
    EXPECT_FALSE(defaults.wav);
    EXPECT_TRUE(defaults.stopOnSilence);
    EXPECT_EQ(defaults.silenceSeconds, 15);
    EXPECT_FALSE(defaults.stopAtLimit);

    // Rate, bits, channels, silence time and the switches all differ from the defaults checked
    // above, so a field lost between saving and loading shows up.
    RecordChoices c;
    c.device = QStringLiteral("USB Audio CODEC Analog Stereo");
    c.rate = 96000;
    c.bits = 24;
    c.channels = 1;
    c.folder = config.path();
    c.wav = true;
    c.stopOnSilence = false;
    c.silenceSeconds = 30;
    c.stopAtLimit = true;
    c.limitMinutes = 25;
    saveRecordChoices(c);
    const RecordChoices back = loadRecordChoices();
    EXPECT_EQ(back.device, c.device);
    EXPECT_EQ(back.rate, 96000);
    EXPECT_EQ(back.bits, 24);
    EXPECT_EQ(back.channels, 1);
    EXPECT_EQ(back.folder, c.folder);
    EXPECT_TRUE(back.wav);
    EXPECT_FALSE(back.stopOnSilence);
    EXPECT_EQ(back.silenceSeconds, 30);
    EXPECT_TRUE(back.stopAtLimit);
    EXPECT_EQ(back.limitMinutes, 25);
    EXPECT_EQ(proposedFolder(back), c.folder);

    // A rate or size the window does not offer is not taken from the store.
    c.rate = 22050;
    c.bits = 8;
    c.channels = 6;
    c.silenceSeconds = -4;
    // This folder was never created, as if it had been deleted or unmounted since the last
    // recording.
    c.folder = config.path() + QStringLiteral("/gone since");
    saveRecordChoices(c);
    const RecordChoices damaged = loadRecordChoices();
    EXPECT_EQ(damaged.rate, 44100);
    EXPECT_EQ(damaged.bits, 16);
    EXPECT_EQ(damaged.channels, 2);
    EXPECT_EQ(damaged.silenceSeconds, 15);
    // Only the missing folder is ruled out; which one is proposed in its place is left open.
    EXPECT_NE(proposedFolder(damaged), c.folder);
    // The variable belongs to the whole process, while the directory it names is removed when
    // `config` goes out of scope.
    qunsetenv("XDG_CONFIG_HOME");
}

} // namespace
} // namespace wavelot
