// The cue sheet written for a recording: its exact text, its times in frames of 1/75 s rounded
// down, and what other programs read from it (cuetools' cuebreakpoints and cueprint, shntool's
// shnsplit cutting a WAV recording by it).
#include "CueListing.h"
#include "CueSheet.h"
#include "CueTestSupport.h"
#include "Fixtures.h"
#include "TrackTable.h"

#include <QDir>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

TEST(CueTime, MillisecondsAreWholeFramesRoundedDown) {
    const struct {
        long long ms;
        const char* text;
    } cases[] =
        {
            {0, "00:00:00"},        {13, "00:00:00"},      {14, "00:00:01"},
            {1013, "00:01:00"},     {59999, "00:59:74"},   {60000, "01:00:00"},
            {3600000, "60:00:00"},  {3659999, "60:59:74"}, {5999999, "99:59:74"},
            {6000000, "100:00:00"}, // past 99 minutes the minutes take a third digit
            {-40, "00:00:00"},
        };
    for (const auto& c : cases)
        EXPECT_EQ(cueTimeText(c.ms), QString::fromLatin1(c.text)) << c.ms;
}

// Read back in whole ms, a frame must give the same frame when it is written again, and stay
// within one frame of what was written: rounding down on reading would turn frame 1 (13.3 ms)
// into 13 ms and then into frame 0.
TEST(CueTime, FramesReadBackGiveTheSameFramesWithinOneFrame) {
    for (long long f = 0; f < 400000; f += (f < 3000 ? 1 : 997)) {
        const long long ms = msFromCueFrames(f);
        ASSERT_EQ(cueFramesFromMs(ms), f) << f;
        ASSERT_GE(ms * 75, f * 1000) << f;
        ASSERT_LT(ms * 75 - f * 1000, 1000) << f;
    }
    for (long long ms = 0; ms < 20000; ++ms) {
        const long long back = msFromCueFrames(cueFramesFromMs(ms));
        ASSERT_LE(back, ms);
        ASSERT_LT((ms - back) * 75, 1000) << ms; // less than one frame early
    }
}

TEST(CueWriter, TextOfTheRows) {
    const std::vector<CueEntry> entries = {
        {QStringLiteral("Intro"), 300, {}},
        {QStringLiteral("Café “Noir”"), 61013, {}},
        // A quote or a line break in a title cannot end its field or start a command.
        {QStringLiteral("Say \"Hi\"\nFILE \"x.wav\" WAVE"), 3659999, {}},
        {QString(), 3660000, {}},
    };
    const QString expected = QStringLiteral("PERFORMER \"The Band\"\r\n"
                                            "TITLE \"Live, Side A\"\r\n"
                                            "FILE \"side a.flac\" WAVE\r\n"
                                            "  TRACK 01 AUDIO\r\n"
                                            "    TITLE \"Intro\"\r\n"
                                            "    PERFORMER \"The Band\"\r\n"
                                            "    INDEX 01 00:00:22\r\n"
                                            "  TRACK 02 AUDIO\r\n"
                                            "    TITLE \"Café “Noir”\"\r\n"
                                            "    PERFORMER \"The Band\"\r\n"
                                            "    INDEX 01 01:01:00\r\n"
                                            "  TRACK 03 AUDIO\r\n"
                                            "    TITLE \"Say 'Hi' FILE 'x.wav' WAVE\"\r\n"
                                            "    PERFORMER \"The Band\"\r\n"
                                            "    INDEX 01 60:59:74\r\n"
                                            "  TRACK 04 AUDIO\r\n"
                                            "    PERFORMER \"The Band\"\r\n"
                                            "    INDEX 01 61:00:00\r\n"
                                            "REM WAVELOT_END 61:40:00\r\n");
    EXPECT_EQ(cueSheetText(QStringLiteral("side a.flac"), QStringLiteral("Live, Side A"),
                           QStringLiteral("The Band"), entries, 3700000),
              expected);

    // Without album or artist: no TITLE, no PERFORMER; a last track that runs to the end of
    // the recording needs no end; an MP3 recording is an MP3 file.
    EXPECT_EQ(cueSheetText(QStringLiteral("/music/tape.mp3"), {}, {},
                           {{QStringLiteral("One"), 0, {}}}, -1),
              QStringLiteral("FILE \"/music/tape.mp3\" MP3\r\n"
                             "  TRACK 01 AUDIO\r\n"
                             "    TITLE \"One\"\r\n"
                             "    INDEX 01 00:00:00\r\n"));
}

TEST(CueWriter, RowsOfTheTableAndTheNameOfTheRecording) {
    TrackTable table;
    table.addRow(QStringLiteral("Lead-in"), 0, 1200);
    table.addRow(QStringLiteral("First"), 1200, 5013);
    table.addRow(QStringLiteral("Second"), 5013, 9000);
    table.addRow(QStringLiteral("Run-out"), 9000, 9700);
    table.setChecked(1, false);
    table.setChecked(4, false);
    const CueRows rows = cueRowsFromTable(table, 10000);
    ASSERT_EQ(rows.entries.size(), 2u);
    EXPECT_EQ(rows.entries[0].title, QStringLiteral("First"));
    EXPECT_EQ(rows.entries[1].startMs, 5013);
    EXPECT_EQ(rows.endMs, 9000); // the unticked run-out is no part of the last track
    table.setChecked(4, true);
    EXPECT_EQ(cueRowsFromTable(table, 9700).endMs, -1); // up to the end: nothing to say
    EXPECT_TRUE(cueRowsFromTable(table, 9700).problem.isEmpty());

    // Two ticked rows in one frame of 1/75 s cannot both be tracks of a sheet.
    TrackTable close;
    close.addRow(QStringLiteral("A"), 0, 1000);
    close.addRow(QStringLiteral("Short"), 1000, 1010);
    close.addRow(QStringLiteral("B"), 1010, 5000);
    EXPECT_EQ(cueRowsFromTable(close, 5000).problem,
              QStringLiteral("The ticked tracks 2 and 3 start within one frame (1/75 s) of each "
                             "other, at 00:01:00: a cue sheet cannot tell them apart. Untick one "
                             "of them or move its line."));
    close.setChecked(2, false);
    EXPECT_TRUE(cueRowsFromTable(close, 5000).problem.isEmpty());

    EXPECT_EQ(cueFileNameFor(QStringLiteral("/rec/Side A.flac"), QStringLiteral("/rec/a.cue")),
              QStringLiteral("Side A.flac"));
    EXPECT_EQ(
        cueFileNameFor(QStringLiteral("/rec/Side A.flac"), QStringLiteral("/elsewhere/a.cue")),
        QStringLiteral("/rec/Side A.flac"));
    EXPECT_EQ(
        cueFileNameFor(QStringLiteral("/rec/./x/../Side A.flac"), QStringLiteral("/rec//a.cue")),
        QStringLiteral("Side A.flac"));
    EXPECT_EQ(defaultCuePathFor(QStringLiteral("/rec/Side A.live.flac")),
              QStringLiteral("/rec/Side A.live.cue"));
    EXPECT_EQ(defaultCuePathFor(QStringLiteral("/rec/tape")), QStringLiteral("/rec/tape.cue"));
}

/// The frames of cuebreakpoints' "m:ss.ff".
long long framesOf(const QString& breakpoint) {
    static const QRegularExpression form(QStringLiteral("^(\\d+):(\\d\\d)\\.(\\d\\d)$"));
    const QRegularExpressionMatch m = form.match(breakpoint);
    if (!m.hasMatch())
        return -1;
    return (m.captured(1).toLongLong() * 60 + m.captured(2).toLongLong()) * 75 +
           m.captured(3).toLongLong();
}

TEST(CueWriter, CuetoolsReadTheStartsAndTitles) {
    if (!hasProgram(QStringLiteral("cuebreakpoints")) || !hasProgram(QStringLiteral("cueprint")))
        GTEST_SKIP() << "cuetools (cuebreakpoints, cueprint) are not installed";
    QTemporaryDir dir;
    const std::vector<long long> starts = {300, 1013, 59999, 125678, 3600000, 3659999};
    std::vector<CueEntry> entries;
    for (std::size_t i = 0; i < starts.size(); ++i)
        entries.push_back({QStringLiteral("Track %1 é").arg(i + 1), starts[i], {}});
    const QString sheet = dir.filePath(QStringLiteral("side.cue"));
    QString cause;
    ASSERT_TRUE(writeTextFileWhole(sheet,
                                   cueSheetText(QStringLiteral("side.wav"), QStringLiteral("Album"),
                                                QStringLiteral("Band"), entries, 3700000),
                                   cause))
        << cause.toStdString();

    const ProgramRun breaks = runProgram(QStringLiteral("cuebreakpoints"), {sheet});
    ASSERT_EQ(breaks.exitCode, 0) << breaks.err.toStdString();
    EXPECT_TRUE(breaks.err.isEmpty()) << breaks.err.toStdString();
    const QStringList printed = breaks.out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The points between tracks: every start but the first's, each ms * 75 / 1000 rounded down.
    ASSERT_EQ(printed.size(), int(starts.size()) - 1) << breaks.out.toStdString();
    for (std::size_t i = 1; i < starts.size(); ++i)
        EXPECT_EQ(framesOf(printed[int(i) - 1]), starts[i] * 75 / 1000)
            << printed[int(i) - 1].toStdString();

    const ProgramRun titles = runProgram(
        QStringLiteral("cueprint"), {QStringLiteral("-d"), QStringLiteral("%T|%P\\n"),
                                     QStringLiteral("-t"), QStringLiteral("%n|%t|%p\\n"), sheet});
    ASSERT_EQ(titles.exitCode, 0) << titles.err.toStdString();
    QString expected = QStringLiteral("Album|Band\n");
    for (std::size_t i = 0; i < starts.size(); ++i)
        expected += QStringLiteral("%1|Track %1 é|Band\n").arg(i + 1);
    EXPECT_EQ(titles.out, expected);
}

// shnsplit cuts a CD-rate WAV recording at the sheet's frames: each piece must start within one
// frame (588 samples at 44100 Hz) of the row's start in ms, and the pieces together are the
// whole recording.
TEST(CueWriter, ShnsplitCutsWithinOneFrameOfTheRows) {
    if (!hasProgram(QStringLiteral("shnsplit")) || !hasProgram(QStringLiteral("ffprobe")))
        GTEST_SKIP() << "shntool (shnsplit) or ffprobe is not installed";
    QTemporaryDir dir;
    const QString wav = dir.filePath(QStringLiteral("side one.wav"));
    ASSERT_TRUE(writeWav(wav,
                         synthesize({{Segment::Music, 4000, 0.5, 330},
                                     {Segment::Silence, 1000},
                                     {Segment::Music, 4500, 0.4, 220},
                                     {Segment::Silence, 700},
                                     {Segment::Music, 2800, 0.5, 440}},
                                    44100, 2),
                         44100, 2));
    const long long total = probedSamples(wav);
    ASSERT_GT(total, 0);
    TrackTable table;
    const std::vector<int32_t> lines = {300, 4513, 9877, 12699};
    for (std::size_t i = 0; i + 1 < lines.size(); ++i)
        table.addRow(QStringLiteral("T%1").arg(i + 1), lines[i], lines[i + 1]);
    const QString sheet = dir.filePath(QStringLiteral("side one.cue"));
    QString cause;
    ASSERT_TRUE(
        writeTextFileWhole(sheet, cueSheetForTable(wav, sheet, {}, {}, table, 13000), cause));
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("pieces")));
    const ProgramRun split = runProgram(
        QStringLiteral("shnsplit"),
        {QStringLiteral("-q"), QStringLiteral("-O"), QStringLiteral("always"), QStringLiteral("-f"),
         sheet, QStringLiteral("-d"), dir.filePath(QStringLiteral("pieces")), wav});
    ASSERT_EQ(split.exitCode, 0) << split.err.toStdString();
    QStringList pieces =
        QDir(dir.filePath(QStringLiteral("pieces"))).entryList({QStringLiteral("*.wav")});
    pieces.sort();
    // The lead-in before the first track, then one piece per track (the last to the end).
    ASSERT_EQ(pieces.size(), 4) << pieces.join(QLatin1Char(' ')).toStdString();
    // Where each piece ends is where the next row starts.
    long long boundary = 0;
    for (int i = 0; i < pieces.size(); ++i) {
        const long long n = probedSamples(dir.filePath(QStringLiteral("pieces/") + pieces[i]));
        ASSERT_GT(n, 0);
        boundary += n;
        if (i + 1 < pieces.size()) {
            const long long rowStart = lines[std::size_t(i)] * 44100LL / 1000;
            EXPECT_LE(boundary, rowStart) << i;
            EXPECT_LT(rowStart - boundary, 588) << i;
        }
    }
    EXPECT_EQ(boundary, total);
}

} // namespace
