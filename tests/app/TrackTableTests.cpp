// The time text, the heap sort and the builders that turn positions and lines into rows.
#include "AppFixture.h"

#include "ActiveSoundEditor.h"
#include "TimeText.h"
#include "TrackListing.h"
#include "TrackTable.h"
#include "TrackTableBuilder.h"
#include "clsHeapSort.h"
#include "frmMain.h"
#include "frmOptions.h"
#include "frmTrackListing.h"

#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <random>

using namespace wavelot;
using namespace wavelot::testing;

// The text is minutes, seconds and hundredths, rounded from milliseconds with a half going up: 4
// ms gives 00 hundredths, 5 ms gives 01. A negative time is floored to its minute, so -500 ms
// reads as minute -1 plus 59.50 s.
TEST(TimeText, FormsMinutesSecondsHundredths) {
    // Rounding must carry through the fields: 59995 ms is 6000 hundredths, which has to show as
    // 01:00:00 and not as 60 seconds. Minutes are not folded into hours, so 6000000 ms shows 100
    // of them. INT32_MAX leaves no room for adding 5 before the division in 32 bits; it is 35791
    // minutes and 23647 ms, hence 23:65.
    const std::pair<int32_t, const char*> cases[] = {
        {0, "00:00:00"},
        {4, "00:00:00"},
        {5, "00:00:01"},
        {83456, "01:23:46"},
        {59995, "01:00:00"},
        {59994, "00:59:99"},
        {6000000, "100:00:00"},
        {-500, "-1:59:50"},
        {300, "00:00:30"},
        {184500, "03:04:50"},
        {INT32_MAX, "35791:23:65"},
    };
    for (const auto& [ms, text] : cases)
        EXPECT_EQ(ConvertMillisecondsToTime(ms), QString::fromLatin1(text)) << ms;
}

// One sorter object serves arrays of growing size, so anything it kept from an earlier call would
// show in a later one. Sizes 0 and 1 check that there is nothing to swap. The fixed seed makes a
// failure repeatable, since std::mt19937 gives the same sequence on each platform.
TEST(HeapSort, SortsAscendingKeepingDuplicates) {
    clsHeapSort sorter;
    std::mt19937 random(7);
    for (int n : {0, 1, 2, 3, 10, 101}) {
        std::vector<int32_t> v(static_cast<std::size_t>(n));
        // The values run from -25 to 24, so 101 of them must contain duplicates. The cast to a
        // signed type comes before the subtraction, because the remainder is unsigned and would
        // wrap below zero.
        for (auto& x : v)
            x = int32_t(random() % 50) - 25; // many duplicates, negatives
        std::vector<int32_t> expected = v;
        std::sort(expected.begin(), expected.end());
        sorter.heapSort(v);
        EXPECT_EQ(v, expected) << n;
    }
}

// Expects the comma-separated text back as sorted 32-bit positions, with unusable fields dropped
// instead of failing the whole text. A trailing comma leaves an empty field, which gives no
// position.
TEST(SplitPositionText, KeepsNumbersRoundedHalfToEven) {
    clsHeapSort sorter;
    EXPECT_EQ(sortSplitPositions(QStringLiteral("5000,1000,3000,"), sorter),
              (std::vector<int32_t>{1000, 3000, 5000}));
    // 2.5 goes to 2 and 3.5 to 4, the even neighbour each time, unlike the half-up rounding of the
    // time text. Spaces around 7 are ignored; "x", the empty field and 99999999999, which is
    // beyond 32 bits, are left out. The negative -4 stays and sorts first.
    EXPECT_EQ(sortSplitPositions(QStringLiteral("2.5,3.5, 7 ,x,,-4,99999999999"), sorter),
              (std::vector<int32_t>{-4, 2, 4, 7}));
    EXPECT_TRUE(sortSplitPositions(QString(), sorter).empty());
}

// Margins of 300 ms frame the recording: the first line stands at 300 and the closing one at the
// duration less 300. With IntoSilence a line goes 1500 ms into a portion at least that long,
// otherwise to its middle: 10000 to 11499 gives 10749, 20000 to 21500 gives 21500. Middle uses the
// halfway point whatever the length.
TEST(SilenceLayout, LinesStandInTheGapsAndRowsRunFromLineToLine) {
    using Row = TrackLayout::Row;
    constexpr SplitPlacement Into = SplitPlacement::IntoSilence;
    constexpr SplitPlacement Middle = SplitPlacement::Middle;
    struct Case {
        const char* what;
        std::vector<SilencePortion> portions;
        int32_t durationMs;
        SplitPlacement placement;
        std::vector<Row> rows;
        // One more than the number of lines, so two more than the number of rows: one gap gives 2
        // rows, 3 lines and a count of 4. An empty recording has 0 here, not 2.
        int splitLineCount;
    };
    // Near the end, a line that would not fall before the closing one is dropped, not moved back.
    // For 7300 to 9000 the line would be 8800, past the closing 8700, so one row is left; for 7100
    // it is 8600 and gives a last row of 100 ms. At the start, the middle 250 of 0 to 500 lies
    // before the first line at 300 and is dropped too. A 600 ms recording would have both margins
    // at 300, so it runs from 0 to 600.
    const Case cases[] = {
        {"no silence", {}, 7000, Into, {{300, 6700}}, 3},
        {"one gap", {{10000, 12000}}, 29500, Into, {{300, 11500}, {11500, 29200}}, 4},
        {"two gaps",
         {{10000, 13000}, {21000, 23000}},
         29500,
         Into,
         {{300, 11500}, {11500, 22500}, {22500, 29200}},
         5},
        {"starts silent",
         {{0, 2000}, {5000, 7000}},
         9000,
         Into,
         {{300, 1500}, {1500, 6500}, {6500, 8700}},
         5},
        // Portions shorter, as long as and longer than 1.5 s.
        {"gaps of 600 and 900 ms",
         {{10000, 10600}, {20000, 20900}},
         30000,
         Into,
         {{300, 10300}, {10300, 20450}, {20450, 29700}},
         5},
        {"gaps of 1499, 1500 and 1501 ms",
         {{10000, 11499}, {20000, 21500}, {30000, 31501}},
         40000,
         Into,
         {{300, 10749}, {10749, 21500}, {21500, 31500}, {31500, 39700}},
         6},
        {"middle of each gap",
         {{10000, 10600}, {20000, 21500}, {30000, 34001}},
         40000,
         Middle,
         {{300, 10300}, {10300, 20750}, {20750, 32000}, {32000, 39700}},
         6},
        // A recording ending in silence: the line stays inside it and before the closing line.
        {"ends in 1 s of silence", {{8000, 9000}}, 9000, Into, {{300, 8500}, {8500, 8700}}, 4},
        {"ends in 1.7 s of silence", {{7300, 9000}}, 9000, Into, {{300, 8700}}, 3},
        {"ends in 1.9 s of silence", {{7100, 9000}}, 9000, Into, {{300, 8600}, {8600, 8700}}, 4},
        // 500 to 600 ms of silence at the very end: its middle lies in the last 300 ms.
        {"ends in 500 ms of silence",
         {{4000, 5000}, {8500, 9000}},
         9000,
         Into,
         {{300, 4500}, {4500, 8700}},
         4},
        {"ends in 600 ms of silence", {{8400, 9000}}, 9000, Middle, {{300, 8700}}, 3},
        {"starts with 500 ms of silence", {{0, 500}}, 9000, Middle, {{300, 8700}}, 3},
        {"600 ms recording", {{0, 600}}, 600, Into, {{0, 300}, {300, 600}}, 4},
        {"1 ms recording", {}, 1, Into, {{0, 1}}, 3},
        {"empty recording", {}, 0, Into, {}, 0},
    };
    for (const Case& c : cases) {
        const std::optional<TrackLayout> layout =
            layoutForSilence(c.portions, c.durationMs, c.placement);
        // The layout is an optional that is dereferenced below, so a missing one has to end the
        // test here.
        ASSERT_TRUE(layout) << c.what;
        EXPECT_EQ(layout->rows, c.rows) << c.what;
        EXPECT_EQ(layout->splitLineCount, c.splitLineCount) << c.what;
        // N rows need N + 1 lines, the last one closing the final row, but no rows means no lines
        // at all. This is an ASSERT because the loop below indexes linePositions by row number.
        ASSERT_EQ(layout->linePositions.size(), c.rows.empty() ? 0 : c.rows.size() + 1) << c.what;
        for (std::size_t j = 0; j < c.rows.size(); ++j) {
            EXPECT_EQ(layout->linePositions[j], c.rows[j].startMs) << c.what;
            EXPECT_GT(c.rows[j].endMs, c.rows[j].startMs) << c.what;
        }
    }

    // As many gaps as the 16-bit line count allows, and one more.
    std::vector<SilencePortion> portions(MaxListedSilentPortions);
    // Portions of 1600 ms start 2000 ms apart, so they do not touch and are long enough for a line
    // at 1500 ms. The highest position is about 65.5 million ms, well inside int32_t.
    for (std::size_t i = 0; i < portions.size(); ++i)
        portions[i] = {int32_t(10000 + i * 2000), int32_t(10000 + i * 2000 + 1600)};
    // 5000 ms after the last start puts the closing line at start + 4700, behind the last
    // portion's own line at start + 1500. The final row is therefore not lost and the count
    // reaches its full value.
    const int32_t d = portions.back().startMs + 5000;
    const std::optional<TrackLayout> full = layoutForSilence(portions, d);
    ASSERT_TRUE(full);
    // P portions give P + 1 rows and a count of P + 3, so the limit has to be 32767 - 3 = 32764
    // portions. Changing how the count relates to the rows means changing MaxListedSilentPortions
    // with it.
    EXPECT_EQ(full->splitLineCount, INT16_MAX);
    ASSERT_EQ(full->rows.size(), portions.size() + 1);
    EXPECT_EQ(full->rows.back(), (Row{portions.back().startMs + 1500, d - 300}));
    // The extra portion begins at the last start + 4000, clear of the one before it, and the
    // duration grows by 1000 so that its line fits. The only reason left to refuse is the count,
    // and the refusal is an empty optional, not a shortened list.
    portions.push_back({d - 1000, d});
    EXPECT_FALSE(layoutForSilence(portions, d + 1000));
}

// Whatever the portions and the length, no row is empty or runs backwards, and every line
// but the first and the closing one stands inside its portion.
TEST(SilenceLayout, NoRowIsEmptyAndEveryLineStaysInItsSilence) {
    for (const SplitPlacement placement : {SplitPlacement::IntoSilence, SplitPlacement::Middle}) {
        // The durations cluster around one margin (300) and two margins (600), where the margins
        // stop fitting, and the gaps around 1500, where the placement rule changes.
        for (int32_t d : {0, 1, 299, 300, 301, 599, 600, 601, 1000, 1800, 2500, 5000}) {
            for (int32_t gap : {1, 2, 500, 599, 600, 1000, 1499, 1500, 1800, 3000}) {
                // A step of 97 does not divide 300 or 1500, so the portion's start falls at varied
                // offsets from those limits. The condition keeps the portion within the recording.
                for (int32_t at = 0; at + gap <= d; at += 97) {
                    const std::vector<SilencePortion> portions{{at, at + gap}};
                    const std::optional<TrackLayout> layout =
                        layoutForSilence(portions, d, placement);
                    ASSERT_TRUE(layout);
                    for (const TrackLayout::Row& r : layout->rows)
                        ASSERT_GT(r.endMs, r.startMs) << d << " " << gap << " " << at;
                    const std::vector<int32_t>& lines = layout->linePositions;
                    // Starts at 1 and stops before the last to skip the first and closing lines,
                    // which stand at the margins and need not be in silence. Writing k + 1 < size
                    // instead of k < size - 1 matters when there are no lines, because the
                    // unsigned size would wrap around.
                    for (std::size_t k = 1; k + 1 < lines.size(); ++k) {
                        ASSERT_GE(lines[k], at) << d << " " << gap << " " << at;
                        ASSERT_LE(lines[k], at + gap) << d << " " << gap << " " << at;
                    }
                    ASSERT_EQ(lines.empty(), d == 0);
                }
            }
        }
    }
}

// Track length is the duration divided by the number of tracks, rounded down: 10001 / 3 = 3333.
// The remainder is not handed out, so the last track ends at 3 * 3333 - 300 = 9699.
TEST(EqualSplitLayout, CutsWholeMillisecondsAndEndsTheLastTrack300msEarly) {
    using Row = TrackLayout::Row;
    struct Case {
        int tracks;
        int32_t durationMs;
        std::vector<Row> rows;
        int splitLineCount;
    };
    // A margin is kept only where it leaves something of the row. With 602 ms in 2 tracks each is
    // 301 long, so rows of 1 ms survive the margins; with 600 both would be empty, so they run
    // from 0 to 300 and 300 to 600. More tracks than milliseconds give fewer rows than asked for:
    // 3 tracks in 2 ms make two.
    const Case cases[] = {
        {3, 10001, {{300, 3333}, {3333, 6666}, {6666, 9699}}, 5},
        {2, 60000, {{300, 30000}, {30000, 59700}}, 4},
        {1, 5000, {{300, 5000}}, 3}, // one track keeps its end
        {0, 5000, {}, 0},
        // Tracks too short for the 300 ms margins lose them; no row is empty.
        {2, 602, {{300, 301}, {301, 302}}, 4},
        {2, 600, {{0, 300}, {300, 600}}, 4},
        {2, 1, {{0, 1}}, 3},
        {3, 2, {{0, 1}, {1, 2}}, 4},
        {2, 0, {}, 0},
        {1, 300, {{0, 300}}, 3},
    };
    for (const Case& c : cases) {
        const TrackLayout layout = layoutForEqualSplit(c.tracks, c.durationMs);
        EXPECT_EQ(layout.rows, c.rows) << c.tracks << " " << c.durationMs;
        EXPECT_EQ(layout.splitLineCount, c.splitLineCount) << c.tracks << " " << c.durationMs;
        ASSERT_EQ(layout.linePositions.size(), c.rows.empty() ? 0 : c.rows.size() + 1);
        for (std::size_t j = 0; j < c.rows.size(); ++j)
            EXPECT_EQ(layout.linePositions[j], c.rows[j].startMs) << c.tracks;
    }
    // 20 tracks of 500 ms: the last starts at 19 * 500 = 9500 and ends 300 ms before 10000.
    const TrackLayout twenty = layoutForEqualSplit(20, 10000);
    ASSERT_EQ(twenty.rows.size(), 20u);
    EXPECT_EQ(twenty.rows[19], (Row{9500, 9700}));
    EXPECT_EQ(twenty.splitLineCount, 22);
}

namespace {
/// An 8-bit mono WAV at 1000 Hz: `gaps` times `gapMs` of silence and 50 ms of full-scale
/// square wave (longer than a click, which a gap bridges).
bool writeManyGaps(const QString& path, int gaps, int gapMs) {
    // At 1000 Hz with one byte a sample, one byte is one millisecond, so gapMs is also the byte
    // count. 8-bit WAV samples are unsigned with silence at 128; the square wave swings 127 to
    // either side of it, to 1 and 255.
    QByteArray block(gapMs, char(128));
    for (int i = 0; i < 50; ++i)
        block.append(char(i % 2 ? 1 : 255));
    const QByteArray data = block.repeated(gaps);
    // The length 44 is given because the literal contains zero bytes; without it QByteArray would
    // stop at the first of them.
    QByteArray header("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0"
                      "\xe8\x03\0\0\xe8\x03\0\0\x01\0\x08\0data\0\0\0\0",
                      44);
    // The two sizes are filled in once the data is known, little-endian as WAV requires. The RIFF
    // size counts what follows its first 8 bytes, 36 bytes of header plus the samples; the data
    // size counts the samples alone.
    qToLittleEndian<quint32>(quint32(36 + data.size()), header.data() + 4);
    qToLittleEndian<quint32>(quint32(data.size()), header.data() + 40);
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(header) == 44 &&
           file.write(data) == data.size();
}
} // namespace

// 32800 portions exceed both the layout's limit and INT16_MAX, so a count squeezed into 16 bits
// would wrap. The window and the command line must refuse the same file with the same message.
TEST_F(AppTest, ADetectionWithMoreGapsThanALineCountHoldsListsNothingAndSaysHowMany) {
    start();
    // 32800 gaps of 505 ms, each long enough for the shortest choice of the options (500).
    const QString path = work.path() + QStringLiteral("/Many gaps.wav");
    ASSERT_TRUE(writeManyGaps(path, 32800, 505));
    frmTrackListing& main = app->windows().frmTrackListing();
    ActiveSoundEditor& engine = app->windows().frmMain().ActiveSoundEditor1();
    // Chosen before the file is opened, because opening it starts the detection.
    app->windows().frmOptions().selectLength(QStringLiteral("500"));
    sh.fileAnswers.enqueue(path);
    main.mnuOpen_Click();
    // The refusal is reported as a message, so the wait is for that and not for rows, which must
    // not come. Exactly one message is expected.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !sh.messages.isEmpty(); }, 60000));
    ASSERT_EQ(sh.messages.size(), 1);
    EXPECT_EQ(sh.messages[0].text, tooManyPortionsMessage(32800));
    EXPECT_TRUE(sh.messages[0].text.contains(QLatin1String("found 32800 silent portions")));
    // The engine still holds its full detection result; only the table, the lines and the line
    // count stay empty.
    EXPECT_EQ(engine.GetSilencePortionCount(), 32800);
    EXPECT_EQ(main.trackTable().count(), 0);
    EXPECT_TRUE(engine.waveformView().lines().empty());
    EXPECT_EQ(state().SplitLineCount, 0);

    // The command line: an error line and exit 3, no table.
    QProcess cli;
    // Runs on the file written above, with 500 passed explicitly as the window had it selected.
    // Standard output must be empty so that a script reading the table does not take an error for
    // rows.
    cli.start(QStringLiteral(WAVELOT_SPLIT_PATH),
              {QStringLiteral("--min-length"), QStringLiteral("500"), path});
    ASSERT_TRUE(cli.waitForFinished(60000));
    EXPECT_EQ(cli.exitCode(), 3);
    EXPECT_TRUE(cli.readAllStandardOutput().isEmpty());
    EXPECT_EQ(QString::fromUtf8(cli.readAllStandardError()), QStringLiteral("wavelot-split: ") +
                                                                 tooManyPortionsMessage(32800) +
                                                                 QLatin1Char('\n'));
}

/// The sort and rebuild on the main window, through its hidden controls.
class RebuildTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
    }
    frmTrackListing& main() { return app->windows().frmTrackListing(); }
    TrackTable& table() { return main().trackTable(); }
    WaveformView& view() { return app->windows().frmMain().ActiveSoundEditor1().waveformView(); }
    // Follows the route of the program itself: the text box holds the positions, and Command1
    // sorts them and rebuilds table, lines and Combo1. Each call replaces what the previous one
    // laid.
    void sort(const QString& text) {
        main().txtInput->setText(text);
        main().Command1_Click();
    }
    // Pairs of line number and position, in the order the view holds them, so a comparison checks
    // the numbering as well as the places.
    std::vector<std::pair<int, int>> lines() {
        std::vector<std::pair<int, int>> out;
        for (const auto& [number, line] : view().lines())
            out.emplace_back(number, line.positionMs);
        return out;
    }
    // Copies the seven texts of each row for comparing before and after. Ticks are not included,
    // so a test that cares about them must read them separately.
    std::vector<std::array<QString, 7>> rows() {
        std::vector<std::array<QString, 7>> out;
        for (int r = 1; r <= table().count(); ++r)
            out.push_back(table().row(r).text);
        return out;
    }
};

// N positions make N - 1 rows, each ending where the next begins. Row 1 lasts 184500 - 300 =
// 184200 ms, shown as 03:04:20. The base name is set first because default titles are built from
// it and the row number.
TEST_F(RebuildTest, TrailingCommaGivesRowsAndClosingLineAtLastPosition) {
    state().TrackBaseName = QStringLiteral("Side A_");
    sort(QStringLiteral("300,184500,366000,"));
    ASSERT_EQ(table().count(), 2);
    const TrackRow& r1 = table().row(1);
    EXPECT_EQ(r1.text[TrackRow::Title], QStringLiteral("Side A_1"));
    EXPECT_EQ(r1.text[TrackRow::StartTime], QStringLiteral("00:00:30"));
    EXPECT_EQ(r1.text[TrackRow::EndTime], QStringLiteral("03:04:50"));
    EXPECT_EQ(r1.text[TrackRow::DurationTime], QStringLiteral("03:04:20"));
    EXPECT_EQ(r1.text[TrackRow::DurationMs], QStringLiteral("184200"));
    EXPECT_EQ(table().row(2).text[TrackRow::StartMs], QStringLiteral("184500"));
    EXPECT_EQ(table().row(2).text[TrackRow::EndMs], QStringLiteral("366000"));
    EXPECT_TRUE(table().row(2).checked);
    EXPECT_EQ(lines(), (std::vector<std::pair<int, int>>{{1, 300}, {2, 184500}, {3, 366000}}));
    EXPECT_EQ(main().Combo1->count(), 3);
    EXPECT_EQ(main().Combo1->currentText(), QStringLiteral("300"));
}

// Positions are sorted before rows are made, and a repeated one is kept: 2000 twice gives a row of
// no length. A single position gives a line but no row, and text without a number clears what the
// call before had laid.
TEST_F(RebuildTest, EdgeCasesOfThePositionText) {
    sort(QStringLiteral("5000,1000,3000,"));
    ASSERT_EQ(table().count(), 2);
    EXPECT_EQ(table().row(1).number(TrackRow::StartMs), 1000);
    EXPECT_EQ(table().row(2).number(TrackRow::EndMs), 5000);

    sort(QStringLiteral("1000,2000,2000,3000,"));
    ASSERT_EQ(table().count(), 3);
    EXPECT_EQ(table().row(2).text[TrackRow::DurationTime], QStringLiteral("00:00:00"));

    sort(QStringLiteral("4000,"));
    EXPECT_EQ(table().count(), 0);
    EXPECT_EQ(lines(), (std::vector<std::pair<int, int>>{{1, 4000}}));

    for (const char* nothing : {"", ",,,", "abc,"}) {
        sort(QString::fromLatin1(nothing));
        EXPECT_EQ(table().count(), 0) << nothing;
        EXPECT_TRUE(lines().empty()) << nothing;
        EXPECT_EQ(main().Combo1->count(), 0);
    }
}

// The second text would give other rows and lines if it were used, so equal snapshots show that
// the rebuild did not run while MergeMode was set.
TEST_F(RebuildTest, MergeModeLeavesEverythingUntouched) {
    sort(QStringLiteral("300,5000,9000,"));
    const auto before = rows();
    const auto linesBefore = lines();
    state().MergeMode = FlagSet;
    sort(QStringLiteral("1,2,3,4,"));
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(lines(), linesBefore);
    EXPECT_EQ(main().Combo1->count(), 3);
}

// All three lines stand at the highlighted position, -20000, so position alone would colour each
// of them blue. The first and the closing line must stay red regardless.
TEST_F(RebuildTest, HighlightedLineIsBlueOnlyBetweenFirstAndLast) {
    // With no sound loaded the "Line - Add" position is 0 / 2 - 20000.
    state().NewLineHighlight = FlagSet;
    sort(QStringLiteral("-20000,-20000,-20000,"));
    ASSERT_EQ(view().lines().size(), 3u);
    EXPECT_EQ(view().lines().at(1).colour, LineRed);
    EXPECT_EQ(view().lines().at(2).colour, LineBlue);
    EXPECT_EQ(view().lines().at(3).colour, LineRed);
}

// Button9 rewrites the row times from the lines, so the snapshot is taken after it: the rows were
// added with 0, 50000, 120000 and 181000, while the lines stand elsewhere. SplitLineCount is 5 for
// 4 lines, as the layouts count it.
TEST_F(RebuildTest, CommitWithUnmovedLinesKeepsTheTable) {
    frmMain& editor = app->windows().frmMain();
    state().TrackBaseName = QStringLiteral("T_");
    // Lines laid as a listing lays them, then the update from lines.
    table().addRow(QStringLiteral("T_1"), 0, 50000);
    table().addRow(QStringLiteral("T_2"), 50000, 120000);
    table().addRow(QStringLiteral("T_3"), 120000, 181000);
    const int positions[] = {300, 51500, 121500, 180700};
    for (int i = 0; i < 4; ++i)
        view().AddLine(i + 1, positions[i], LineRed, 2, 4);
    state().SplitLineCount = 5;
    editor.Button9_Click();
    const auto listed = rows();
    ASSERT_EQ(table().row(3).number(TrackRow::EndMs), 180700);

    editor.Button7_Click(); // "Hide Me": two collect-and-rebuild passes
    EXPECT_EQ(rows(), listed);
    editor.Button7_Click();
    EXPECT_EQ(rows(), listed);
    EXPECT_EQ(state().SplitLineCount, 5);

    // A line dragged onto 100 ms is no split point; at 101 ms it is.
    view().moveLine(1, 100);
    editor.Button13_Click();
    EXPECT_EQ(main().txtInput->text(), QStringLiteral("51500,121500,180700,"));
    ASSERT_EQ(table().count(), 2);
    // The rebuild left three lines, so 4 is the next free number. The highest number at the lowest
    // position also shows that rows are ordered by position, not by line number.
    view().AddLine(4, 101, LineRed, 2, 4);
    editor.Button13_Click();
    EXPECT_EQ(table().row(1).number(TrackRow::StartMs), 101);
}

TEST_F(RebuildTest, UpdateFromLinesFollowsLineOrderAndSkipsMissingRows) {
    for (int i = 0; i < 3; ++i)
        table().addRow(QStringLiteral("x"), 0, 0);
    const int positions[] = {300, 9000, 5000, 12000}; // line 2 dragged past line 3
    for (int i = 0; i < 4; ++i)
        view().AddLine(i + 1, positions[i], LineRed, 2, 4);
    state().SplitLineCount = 7; // more lines asked for than exist
    app->windows().frmMain().Button9_Click();
    ASSERT_EQ(table().count(), 3);
    EXPECT_EQ(table().row(1).number(TrackRow::DurationMs), 8700);
    EXPECT_EQ(table().row(2).number(TrackRow::DurationMs), -4000);
    EXPECT_EQ(table().row(2).text[TrackRow::DurationTime], ConvertMillisecondsToTime(-4000));
    EXPECT_EQ(table().row(3).number(TrackRow::EndMs), 12000);
}

// 10001 positions 360 ms apart make 10000 rows. A signal for each line would make listeners do
// their work thousands of times, so the whole rebuild may send linesChanged once.
TEST_F(RebuildTest, TenThousandRowsAreLaidInOneBatchOfLines) {
    QString text;
    for (int i = 0; i <= 10000; ++i)
        text += QString::number(300 + i * 360) + QLatin1Char(',');
    QSignalSpy changed(&view(), &WaveformView::linesChanged);
    sort(text);
    ASSERT_EQ(table().count(), 10000);
    EXPECT_EQ(view().lines().size(), 10001u);
    EXPECT_EQ(table().row(10000).number(TrackRow::EndMs), 300 + 10000 * 360);
    EXPECT_EQ(changed.count(), 1);

    // The commit of "Hide Me" reads all 10001 lines back, as after a listing that laid them.
    const auto listed = rows();
    // Set by hand to one more than the 10001 lines, since sorting typed positions is not the
    // listing that would set it. The spy counts from its creation, so 2 below means one further
    // signal for this rebuild.
    state().SplitLineCount = 10002;
    app->windows().frmMain().Button13_Click();
    EXPECT_EQ(rows(), listed);
    EXPECT_EQ(view().lines().size(), 10001u);
    EXPECT_EQ(changed.count(), 2);
}

namespace {

/// Rows before a rebuild, from a compact form: {start, end, title ("" for the default one),
/// ticked}.
struct Before {
    int32_t start, end;
    const char* title;
    bool ticked;
};
// An empty title becomes nullopt, the form in which keepTitlesAndTicks takes a row that still has
// its default title. Passing an empty string through would present it as a title the user gave.
std::vector<RowBefore> rowsBefore(const std::vector<Before>& rows) {
    std::vector<RowBefore> out;
    for (const Before& b : rows)
        out.push_back({b.start, b.end,
                       *b.title ? std::optional<QString>(QString::fromUtf8(b.title)) : std::nullopt,
                       b.ticked});
    return out;
}

} // namespace

// Title and tick are decided separately. With the line at 2000 removed, the row 300 to 60000 takes
// the default title of the lead-in, its first part, but is ticked, because 58000 of its ms come
// from the ticked A and only 1700 from the lead-in. A stretch that was listed nowhere gets the
// default title and a tick.
TEST(KeepTitlesAndTicks, EachRebuiltRowKeepsWhatTheUserGaveItsStretch) {
    // A side of four rows: an unticked lead-in "", then A, B, C.
    const std::vector<Before> side = {{300, 2000, "", false},
                                      {2000, 60000, "A", true},
                                      {60000, 120000, "B", true},
                                      {120000, 180000, "C", true}};
    struct Kept {
        const char* title; // "" for the default one
        bool ticked;
    };
    const struct {
        const char* what;
        std::vector<int32_t> positions;
        std::vector<Kept> kept;
    } cases[] = {
        {"nothing changed",
         {300, 2000, 60000, 120000, 180000},
         {{"", false}, {"A", true}, {"B", true}, {"C", true}}},
        {"a line dragged later",
         {300, 2000, 75000, 120000, 180000},
         {{"", false}, {"A", true}, {"B", true}, {"C", true}}},
        {"a line dragged earlier, its row now mostly the next one's",
         {300, 2000, 21000, 120000, 180000},
         {{"", false}, {"A", true}, {"B", true}, {"C", true}}},
        {"a line dragged exactly halfway into the next row",
         {300, 2000, 90000, 120000, 180000},
         {{"", false}, {"A", true}, {"B", true}, {"C", true}}},
        // The first part keeps the title even when it is the smaller one; the second gets the
        // default title and the tick of the row it came from.
        {"a line added early in B",
         {300, 2000, 60000, 70000, 120000, 180000},
         {{"", false}, {"A", true}, {"B", true}, {"", true}, {"C", true}}},
        {"a line added in the unticked lead-in",
         {300, 1000, 2000, 60000, 120000, 180000},
         {{"", false}, {"", false}, {"A", true}, {"B", true}, {"C", true}}},
        {"two lines added in C",
         {300, 2000, 60000, 120000, 130000, 140000, 180000},
         {{"", false}, {"A", true}, {"B", true}, {"C", true}, {"", true}, {"", true}}},
        // Merged rows keep the first title, and the tick of the row they mostly are.
        {"the line between the lead-in and A removed",
         {300, 60000, 120000, 180000},
         {{"", true}, {"B", true}, {"C", true}}},
        {"the line between A and B removed",
         {300, 2000, 120000, 180000},
         {{"", false}, {"A", true}, {"C", true}}},
        {"the lines inside A, B and C removed", {300, 2000, 180000}, {{"", false}, {"A", true}}},
        // Line 60000 dragged past 120000: A swallows B, C is split in two.
        {"a line dragged past its neighbour",
         {300, 2000, 120000, 150000, 180000},
         {{"", false}, {"A", true}, {"C", true}, {"", true}}},
        {"the closing line dragged beyond the end of the side",
         {300, 2000, 60000, 120000, 200000},
         {{"", false}, {"A", true}, {"B", true}, {"C", true}}},
        {"a stretch that was listed nowhere",
         {100, 300, 2000, 60000, 120000, 180000},
         {{"", true}, {"", false}, {"A", true}, {"B", true}, {"C", true}}},
    };
    for (const auto& c : cases) {
        const std::vector<RowKept> kept = keepTitlesAndTicks(rowsBefore(side), c.positions);
        ASSERT_EQ(kept.size(), c.kept.size()) << c.what;
        for (std::size_t j = 0; j < kept.size(); ++j) {
            const QString expected = QString::fromUtf8(c.kept[j].title);
            EXPECT_EQ(kept[j].title.value_or(QString()), expected) << c.what << ", row " << j + 1;
            // Checked apart from the text because value_or makes a missing title and an empty one
            // look alike. A default title must come back as nullopt, so that the caller can number
            // it anew.
            EXPECT_EQ(kept[j].title.has_value(), !expected.isEmpty())
                << c.what << ", row " << j + 1;
            EXPECT_EQ(kept[j].checked, c.kept[j].ticked) << c.what << ", row " << j + 1;
        }
    }
}

// Overlap in time cannot place a row that covers nothing, so these cases need their own
// expectations.
TEST(KeepTitlesAndTicks, RowsOfNoLengthAndRowsThatRunBackwards) {
    // Two lines at one place give a row of no length; it keeps what it had as long as it stays.
    const std::vector<Before> twin = {
        {300, 5000, "A", true}, {5000, 5000, "Zero", false}, {5000, 9000, "B", true}};
    const std::vector<RowKept> same = keepTitlesAndTicks(rowsBefore(twin), {300, 5000, 5000, 9000});
    ASSERT_EQ(same.size(), 3u);
    EXPECT_EQ(same[1].title, QStringLiteral("Zero"));
    EXPECT_FALSE(same[1].checked);
    EXPECT_EQ(same[2].title, QStringLiteral("B"));

    // A row listed backwards (its line dragged past the next one before the listing) covers
    // nothing; B, which started at that line, goes mostly into the second row.
    const std::vector<Before> backwards = {
        {300, 9000, "A", true}, {9000, 5000, "Back", false}, {5000, 12000, "B", true}};
    // The new row 5000 to 9000 shares 4000 ms with A and 4000 with B. A already has the first row,
    // so this one becomes B, and the rest of B, 9000 to 12000, gets the default title. "Back" and
    // its missing tick must not turn up anywhere.
    const std::vector<RowKept> sorted =
        keepTitlesAndTicks(rowsBefore(backwards), {300, 5000, 9000, 12000});
    ASSERT_EQ(sorted.size(), 3u);
    EXPECT_EQ(sorted[0].title, QStringLiteral("A"));
    EXPECT_EQ(sorted[1].title, QStringLiteral("B"));
    EXPECT_EQ(sorted[2].title, std::nullopt);
    for (const RowKept& k : sorted)
        EXPECT_TRUE(k.checked);

    // Without earlier rows a new one starts ticked. A single position bounds no row, so the result
    // is empty even though there were rows before.
    EXPECT_TRUE(keepTitlesAndTicks({}, {300, 5000})[0].checked);
    EXPECT_TRUE(keepTitlesAndTicks(rowsBefore(twin), {300}).empty());
}

// Only a title that was set is carried along; a default one is made again from the new number. The
// row from 20000 was "Side A_3" and becomes "Side A_4" with its tick still off, while "Second"
// moves from row 2 to row 3 unchanged. The new row 2 takes its tick from the row that was split.
TEST_F(RebuildTest, DefaultTitlesFollowTheirRowsNumbersAndGivenTitlesStay) {
    state().TrackBaseName = QStringLiteral("Side A_");
    sort(QStringLiteral("300,10000,20000,30000,"));
    table().setTitle(2, QStringLiteral("Second"));
    table().setChecked(3, false);
    // A line in row 1: the rows after it move down one number.
    sort(QStringLiteral("300,5000,10000,20000,30000,"));
    QStringList titles;
    std::vector<bool> ticks;
    for (int k = 1; k <= table().count(); ++k) {
        titles << table().row(k).text[TrackRow::Title];
        ticks.push_back(table().row(k).checked);
    }
    EXPECT_EQ(titles, (QStringList{"Side A_1", "Side A_2", "Second", "Side A_4"}));
    EXPECT_EQ(ticks, (std::vector<bool>{true, true, true, false}));
}
