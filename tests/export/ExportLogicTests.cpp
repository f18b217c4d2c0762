// The export run's decisions without windows: file names, encoder settings per format, the
// loop's rows, merge mode, cancel and the written-files list, and the Artist/Album folders.
#include "EncoderChoice.h"
#include "EncoderSettings.h"
#include "ErrorCodes.h"
#include "ExportRun.h"
#include "QtPrinters.h"
#include "ScriptedShell.h"
#include "SharedState.h"
#include "TrackFileNamer.h"
#include "TrackTable.h"
#include "TrackTagging.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

// True only when the file opened and took all the bytes. WriteOnly empties a file that is already
// there, and the QFile closes as it leaves scope, so a read that follows sees the whole content.
bool writeFile(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}
// A file that cannot be opened reads as empty, the same as a file without content. The tests
// therefore compare with contents that are not empty, so a missing file fails them.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// One namer serves all the cases, so their order matters: each name depends on those handed out
// before it. No track is written here, which means the numbers come from the namer's memory of the
// run and not from files in the folder.
TEST(TrackFileNamer, NamesStayInTheFolderAndNeverRepeatInOneRun) {
    QTemporaryDir dir;
    const QString folder = dir.path() + QLatin1Char('/');
    TrackFileNamer namer(folder, QStringLiteral(".mp3"), {});
    const struct {
        const char* title;
        const char* file; // empty: refused
    } cases[] = {
        {"Song", "Song.mp3"},
        {"Song", "Song (2).mp3"},
        {"Song", "Song (3).mp3"},
        {"Song (2)", "Song (2) (2).mp3"},
        {"", ""},
        {".", ""},
        {"..", ""},
        {"a/b", ""},
        {"/", ""},
        {"../Side", ""},
        {"...", "....mp3"},
        {"  spaced  ", "  spaced  .mp3"},
        {"Café Noir", "Café Noir.mp3"},
        {"song", "song.mp3"}, // another name on this file system
    };
    // The second "Song" becomes "Song (2)", so the later title "Song (2)" finds its name used and
    // gets a number of its own: "Song (2) (2)". The title "..." passes, although "." and ".." are
    // refused, and gives "....mp3". The last case needs a file system that tells "song" from
    // "Song".
    for (const auto& c : cases) {
        const auto name = namer.nameFor(QString::fromUtf8(c.title));
        // A refusal has to show in both fields: the error code and an empty path, so that no
        // caller can take a leftover path for a usable one.
        if (*c.file == 0) {
            EXPECT_EQ(name.error, ErrCannotCreate) << c.title;
            EXPECT_TRUE(name.path.isEmpty()) << c.title;
        } else {
            EXPECT_EQ(name.error, 0) << c.title;
            EXPECT_EQ(name.path, folder + QString::fromUtf8(c.file)) << c.title;
        }
    }
}

TEST(TrackFileNamer, TheLoadedRecordingIsNeverATrackFile) {
    QTemporaryDir dir;
    const QString recording = dir.path() + QStringLiteral("/Side A.wav");
    ASSERT_TRUE(writeFile(recording, "RIFF"));
    // The same folder reached through a link is the same file.
    const QString link = dir.path() + QStringLiteral("/via");
    ASSERT_TRUE(QFile::link(dir.path(), link));
    // The recording is passed by its direct path in both rounds. In the second round the track's
    // path runs through the link, so the two texts differ and a plain comparison of strings would
    // miss that they are one file.
    for (const QString& folder : {dir.path() + QLatin1Char('/'), link + QLatin1Char('/')}) {
        TrackFileNamer namer(folder, QStringLiteral(".wav"), {recording});
        EXPECT_EQ(namer.nameFor(QStringLiteral("Side A")).error, ErrCannotCreate)
            << folder.toStdString();
        // The refusal concerns the one name and not the folder: a different title beside the
        // recording is accepted.
        EXPECT_EQ(namer.nameFor(QStringLiteral("Side B")).error, 0) << folder.toStdString();
        // Another extension is another file.
        TrackFileNamer mp3(folder, QStringLiteral(".mp3"), {recording});
        EXPECT_EQ(mp3.nameFor(QStringLiteral("Side A")).error, 0) << folder.toStdString();
    }
}

TEST(EncoderChoice, ExtensionsAndListFollowTheFormat) {
    const std::pair<int, const char*> cases[] = {
        {FormatWav, ".wav"},       {FormatMp3, ".mp3"}, {FormatWma, ".wma"},
        {FormatOggVorbis, ".ogg"}, {FormatAac, ".m4a"}, {FormatAcm, ".wav"},
        {FormatAiff, ".aiff"},     {FormatAu, ".au"},   {FormatFlac, ".flac"},
        {FormatOpus, ".opus"},
    };
    // WAV and ACM share ".wav", so the extension alone does not tell which format was chosen.
    for (const auto& [code, ext] : cases)
        EXPECT_EQ(extensionForFormat(code), QString::fromUtf8(ext)) << code;
    // A place in the list and a format code are different numbers. Place 5 holds "ACM codec", yet
    // 5 taken as a code belongs to no entry, which is why formatPosition(5) gives -1 below.
    EXPECT_EQ(outputFormatTexts().size(), 10);
    EXPECT_EQ(outputFormatTexts().at(5), QStringLiteral("ACM codec"));
    EXPECT_EQ(outputFormatTexts().at(8), QStringLiteral("FLAC"));
    EXPECT_EQ(outputFormatTexts().at(9), QStringLiteral("Opus"));
    EXPECT_EQ(formatCodeAt(4), FormatAac);
    EXPECT_EQ(formatCodeAt(7), FormatAu);
    EXPECT_EQ(formatCodeAt(8), FormatFlac);
    EXPECT_EQ(formatCodeAt(9), FormatOpus);
    // Ten entries fill places 0 to 9, so 10 is one past the end. It falls back to WAV instead of
    // failing.
    EXPECT_EQ(formatCodeAt(10), FormatWav);
    EXPECT_EQ(formatPosition(FormatOpus), 9);
    EXPECT_EQ(formatPosition(FormatAiff), 6);
    EXPECT_EQ(formatPosition(5), -1);
}

TEST(EncoderChoice, EachFormatGetsTheRunsSettings) {
    struct Case {
        EncoderChoice choice;
        int format;
        // Place 0 is filler, so that the index equals the property's number; the loop below starts
        // at 1 and does not read it.
        int property[4]; // 1..3 of that format
        ExportShape shape;
    };
    // The codec, MP3 and Opus values are the same in each case, so they must appear only where the
    // format uses them: 2 and 3 for ACM, 96000 for Opus, and 192000 for MP3 only when mp3Run is
    // set.
    auto choice = [](int code, int frequency, int channels, int bits, bool mp3Run = false) {
        EncoderChoice c;
        c.formatCode = code;
        c.frequency = frequency;
        c.channels = channels;
        c.bits = bits;
        c.mp3Run = mp3Run;
        c.acmCodec = 2;
        c.acmCodecFormat = 3;
        c.mp3BitrateBps = 192000;
        c.bitrateBps = 96000;
        return c;
    };
    // The code for a bit depth belongs to its format: 16 bits is 1 for WAV but 2 for AIFF, and 32
    // bits is 3 for WAV and AU but 4 for AIFF. The WMA bitrate follows the sample rate, 128000 at
    // 44100 and 48000 but 32000 at 22050. ACM returns a shape of 0 and 0, whatever rate and
    // channels were chosen.
    const Case cases[] = {
        {choice(FormatWav, 44100, 2, 8), FormatWav, {0, 0, 0, 0}, {44100, 2}},
        {choice(FormatWav, 22050, 1, 16), FormatWav, {0, 1, 0, 0}, {22050, 1}},
        {choice(FormatWav, 48000, 2, 32), FormatWav, {0, 3, 0, 0}, {48000, 2}},
        {choice(FormatAiff, 44100, 2, 8), FormatAiff, {0, 0, 0, 0}, {44100, 2}},
        {choice(FormatAiff, 44100, 2, 16), FormatAiff, {0, 2, 0, 0}, {44100, 2}},
        {choice(FormatAiff, 44100, 2, 32), FormatAiff, {0, 4, 0, 0}, {44100, 2}},
        {choice(FormatAu, 11025, 1, 32), FormatAu, {0, 3, 0, 0}, {11025, 1}},
        {choice(FormatMp3, 44100, 2, 16), FormatMp3, {0, 0, 1, 0}, {44100, 2}},
        {choice(FormatMp3, 44100, 2, 16, true), FormatMp3, {0, 1, 0, 192000}, {44100, 2}},
        {choice(FormatWma, 44100, 2, 16), FormatWma, {0, 1, 128000, 0}, {44100, 2}},
        {choice(FormatWma, 48000, 2, 16), FormatWma, {0, 1, 128000, 0}, {48000, 2}},
        {choice(FormatWma, 22050, 2, 16), FormatWma, {0, 1, 32000, 0}, {22050, 2}},
        {choice(FormatOggVorbis, 44100, 2, 16), FormatOggVorbis, {0, 0, 5, 0}, {44100, 2}},
        {choice(FormatAac, 44100, 1, 16), FormatAac, {0, 0, 100, 0}, {44100, 1}},
        {choice(FormatAcm, 44100, 2, 16), FormatAcm, {0, 2, 3, 0}, {0, 0}},
        // FLAC: 16 bits (code 1) unless more are chosen (24 bits, code 2), level 5; the rate
        // as chosen, 0 for the recording's own. Opus: the chosen bitrate.
        {choice(FormatFlac, 44100, 2, 16), FormatFlac, {0, 1, 5, 0}, {44100, 2}},
        {choice(FormatFlac, 0, 2, 8), FormatFlac, {0, 1, 5, 0}, {0, 2}},
        {choice(FormatFlac, 96000, 1, 32), FormatFlac, {0, 2, 5, 0}, {96000, 1}},
        {choice(FormatOpus, 44100, 2, 16), FormatOpus, {0, 96000, 0, 0}, {44100, 2}},
    };
    for (const Case& c : cases) {
        // New settings for each case, so that a property left by the case before cannot make this
        // one pass.
        EncoderSettings settings;
        const ExportShape shape = applyEncoderSettings(settings, c.choice);
        EXPECT_EQ(settings.OutputFormat(), c.format);
        for (int n = 1; n <= 3; ++n)
            EXPECT_EQ(settings.config().property(c.format, n), c.property[n])
                << "format " << c.format << " property " << n << " bits " << c.choice.bits;
        EXPECT_EQ(shape.frequency, c.shape.frequency) << c.format;
        EXPECT_EQ(shape.channels, c.shape.channels) << c.format;
    }
    // Text that is no number, or none at all, gives 128000; a number is taken as bits per second.
    EXPECT_EQ(mp3BitrateFromText(QStringLiteral("160000")), 160000);
    EXPECT_EQ(mp3BitrateFromText(QString()), 128000);
    EXPECT_EQ(mp3BitrateFromText(QStringLiteral("fast")), 128000);
}

namespace {

/// A table and state as the listing leaves them, and a writer that records every file asked
/// for and writes it (or fails the rows it is told to).
class ExportLoop : public ::testing::Test {
protected:
    // What the run handed to the writer for one track. It is recorded before the outcome is
    // decided, so a failed track is in the list too.
    struct Call {
        int frequency, channels, startMs, endMs;
        QString path;
    };

    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // The slash at the end is needed: names are appended to the folder directly, here and in
        // file().
        state.TargetFolder = dir.path() + QLatin1Char('/');
        hooks.exportTrack = [this](const PlannedTrack& t, int f, int c) -> RowOutcome {
            calls.push_back({f, c, t.startMs, t.endMs, t.path});
            // The size is read after the push, so it is the number of the current call, counted
            // from 1. failRows therefore counts tracks that reach the writer and not table rows:
            // with a kept and a refused row before it, row 4 can be call 2.
            if (failRows.contains(int(calls.size())))
                return {ErrDiskFull, QStringLiteral("the disk is full")};
            // The start time becomes the file's content, so a written file can be told from one
            // that was there before.
            if (!writeFile(t.path, QByteArray::number(t.startMs)))
                return {ErrCannotCreate, QStringLiteral("permission denied")};
            return {};
        };
        // Stands in for the event loop between rows. The counter goes up first, so the first call
        // is number 1; then a cancel may be set, then the test's own action runs. A result of
        // false tells the run that the program is ending.
        hooks.yieldToEvents = [this] {
            ++yields;
            if (yields == cancelAtYield)
                state.CancelRequested = FlagSet;
            if (whileYielding)
                whileYielding(yields);
            return yields != endAtYield;
        };
    }
    /// The rows refused before they reached the writer: (row, error).
    static std::vector<std::pair<int, int>> refused(const ExportRunResult& r) {
        // The error code alone decides here, so a row for which the writer itself returned
        // ErrCannotCreate would be listed as well.
        std::vector<std::pair<int, int>> out;
        for (const ExportRowResult& row : r.rows)
            if (row.error == ErrCannotCreate)
                out.push_back({row.row, row.error});
        return out;
    }
    void list(const std::vector<std::tuple<const char*, int, int, bool>>& rows) {
        table.clear();
        for (const auto& [title, s, e, checked] : rows) {
            table.addRow(QString::fromUtf8(title), s, e);
            // Rows are counted from 1, so straight after addRow the count is the number of the new
            // row.
            table.setChecked(table.count(), checked);
        }
        // The state keeps its own count, two more than the rows: five rows give 7. A test that
        // adds rows later has to set it again, or table and state disagree.
        state.SplitLineCount = int16_t(table.count() + 2);
    }
    QStringList paths() const {
        QStringList out;
        for (const Call& c : calls)
            out << c.path;
        return out;
    }
    QString file(const char* name) const { return state.TargetFolder + QString::fromUtf8(name); }

    QTemporaryDir dir;
    SharedState state;
    TrackTable table;
    // Left at its defaults, the run names its files ".wav" and is not an MP3 run; tests that need
    // something else set it first.
    ExportRunInputs in;
    ExportRunHooks hooks;
    std::vector<Call> calls;
    std::function<void(int yields)> whileYielding;
    QList<int> failRows;
    int yields = 0;
    // The hook counts from 1, so -1 here and in endAtYield means that it does not happen.
    int cancelAtYield = -1;
    int endAtYield = -1;
};

} // namespace

// Of five rows four are ticked and three reach the writer: row 2 is not ticked and row 4 is
// refused for its slash. So calls[1] is row 3 and calls[2] is row 5.
TEST_F(ExportLoop, WritesCheckedRowsInOrderWithTheirRangesAndNames) {
    list({{"One", 300, 5000, true},
          {"Two", 5000, 9000, false},
          {"One", 9000, 12000, true},
          {"a/b", 12000, 15000, true},
          {"Four", 15000, 20000, true}});
    in.extension = QStringLiteral(".ogg");
    in.frequency = 22050;
    in.channels = 1;
    const ExportRunResult r = ExportCheckedTracks(state, table, in, hooks);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_EQ(paths(), (QStringList{file("One.ogg"), file("One (2).ogg"), file("Four.ogg")}));
    EXPECT_EQ(calls[1].startMs, 9000);
    EXPECT_EQ(calls[1].endMs, 12000);
    EXPECT_EQ(calls[2].frequency, 22050);
    EXPECT_EQ(calls[2].channels, 1);
    EXPECT_EQ(refused(r), (std::vector<std::pair<int, int>>{{4, ErrCannotCreate}}));
    // The results hold ticked rows only, so index 2 is the third ticked row, which is row 4 of the
    // table.
    EXPECT_EQ(r.rows[2].cause,
              QStringLiteral("the title holds \"/\", which a file name cannot hold"));
    EXPECT_EQ(r.writtenFiles, paths());
    EXPECT_TRUE(r.anyFailed());
    EXPECT_FALSE(r.cancelled);
    EXPECT_EQ(yields, 5); // the WAV run lets events run after every row, checked or not
    // The state keeps the range of the last row that was written, here row 5.
    EXPECT_EQ(state.ExportStartMs, 15000);
    EXPECT_EQ(state.ExportEndMs, 20000);
    // The plan for writers of several tracks at once names the same files.
    const auto plan = planCheckedTracks(state, table, in);
    // The plan leaves out the row that is not ticked but keeps the refused one with its error,
    // which makes four entries. One.ogg and One (2).ogg are on the disk by now and the names are
    // still the same, so files already in the folder do not change the numbering.
    ASSERT_EQ(plan.size(), 4u);
    EXPECT_EQ(plan[0].path, file("One.ogg"));
    EXPECT_EQ(plan[1].path, file("One (2).ogg"));
    EXPECT_EQ(plan[2].error, ErrCannotCreate);
    EXPECT_EQ(plan[3].row, 5);
    EXPECT_EQ(plan[3].startMs, 15000);
}

TEST_F(ExportLoop, FailedRowsStayOffTheWrittenFilesList) {
    list({{"A", 0, 1000, true}, {"B", 1000, 2000, true}, {"C", 2000, 3000, true}});
    // B fails while an older B.mp3 of the user's is in the folder: it must not be listed.
    ASSERT_TRUE(writeFile(file("B.mp3"), "old"));
    failRows = {2};
    in.extension = QStringLiteral(".mp3");
    in.mp3Run = true;
    const ExportRunResult r = ExportCheckedTracks(state, table, in, hooks);
    EXPECT_EQ(r.writtenFiles, (QStringList{file("A.mp3"), file("C.mp3")}));
    ASSERT_EQ(r.rows.size(), 3u);
    EXPECT_EQ(r.rows[1].error, ErrDiskFull);
    // The writer gave up before it opened the file, so the older content has to be there
    // unchanged.
    EXPECT_EQ(readFile(file("B.mp3")), QByteArray("old"));
}

TEST_F(ExportLoop, CancelStopsAfterTheRowBeingWritten) {
    list({{"1", 0, 1000, true},
          {"2", 1000, 2000, true},
          {"3", 2000, 3000, true},
          {"4", 3000, 4000, true}});
    // A request left over from before the run is cleared at the first row.
    state.CancelRequested = FlagSet;
    cancelAtYield = 2; // Escape pressed while row 2 is written
    // The flag goes up at the second yield, when row 2 has been handed to the writer. That row
    // still counts as written, and the run stops before row 3.
    const ExportRunResult r = ExportCheckedTracks(state, table, in, hooks);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(paths(), (QStringList{file("1.wav"), file("2.wav")}));
    EXPECT_FALSE(QFile::exists(file("3.wav")));
}

TEST_F(ExportLoop, UncheckedRowsWriteNothing) {
    list({{"1", 0, 1000, false}, {"2", 1000, 2000, false}, {"3", 2000, 3000, false}});
    ExportRunResult r = ExportCheckedTracks(state, table, in, hooks);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(r.writtenFiles.isEmpty());
    EXPECT_EQ(yields, 3);
    // The MP3 run skips unchecked rows without letting events run, so a cancel cannot come.
    in.mp3Run = true;
    yields = 0;
    // Would cancel at the first yield. As the MP3 run does not yield for rows that are not ticked,
    // the count stays 0 and the request is not made.
    cancelAtYield = 1;
    r = ExportCheckedTracks(state, table, in, hooks);
    EXPECT_EQ(yields, 0);
    EXPECT_FALSE(r.cancelled);
    EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files).isEmpty());
}

// Row 1 gives only its title and its tick. Its own range of 150 to 800 is replaced by 0 to
// durationMs, and row 2 is not written although it is ticked.
TEST_F(ExportLoop, MergeModeWritesTheWholeSoundAsRowOne) {
    list({{"Merged Track1", 150, 800, true}, {"Second", 800, 900, true}});
    state.MergeMode = FlagSet;
    in.durationMs = 61234;
    in.mp3Run = true;
    state.CancelRequested = FlagSet;
    // The request is set before the run and again at its only yield, so neither an old nor a new
    // request may mark the merged run as cancelled.
    cancelAtYield = 1;
    ExportRunResult r = ExportCheckedTracks(state, table, in, hooks);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].startMs, 0);
    EXPECT_EQ(calls[0].endMs, 61234);
    EXPECT_EQ(calls[0].path, file("Merged Track1.wav"));
    EXPECT_EQ(r.writtenFiles, QStringList{file("Merged Track1.wav")});
    EXPECT_FALSE(r.cancelled); // merge mode never tests the request
    EXPECT_EQ(yields, 1);
    // Unchecked, row 1 writes nothing; the MP3 run has cleared the request first.
    state.CancelRequested = FlagSet;
    table.setChecked(1, false);
    calls.clear();
    r = ExportCheckedTracks(state, table, in, hooks);
    EXPECT_TRUE(calls.empty());
    EXPECT_EQ(state.CancelRequested, FlagClear);
    EXPECT_EQ(state.ExportEndMs, 61234);
    const auto plan = planCheckedTracks(state, table, in);
    EXPECT_TRUE(plan.empty());
}

TEST_F(ExportLoop, AnEndingProgramStopsTheLoopAtOnce) {
    list({{"1", 0, 1000, true}, {"2", 1000, 2000, true}, {"3", 2000, 3000, true}});
    // The hook returns false after the first row. The run reports this as ended, a result of its
    // own beside cancelled, and does not go on to row 2.
    endAtYield = 1;
    const ExportRunResult r = ExportCheckedTracks(state, table, in, hooks);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(calls.size(), 1u);
}

TEST_F(ExportLoop, ARunWritesTheRowsItStartedWith) {
    list({{"1", 0, 1000, true}, {"2", 1000, 2000, true}, {"3", 2000, 3000, true}});
    // While track 1 is written the user retitles, unticks and adds rows.
    whileYielding = [this](int n) {
        // The edits are made once, while rows 2 and 3 are still to come; repeating them at each
        // yield would add more rows.
        if (n != 1)
            return;
        table.setTitle(2, QStringLiteral("Renamed"));
        table.setChecked(3, false);
        table.addRow(QStringLiteral("4"), 3000, 4000);
        state.SplitLineCount = int16_t(table.count() + 2);
    };
    const ExportRunResult r = ExportCheckedTracks(state, table, in, hooks);
    // The run has to work from a copy taken at the start: the old title of row 2, the old tick of
    // row 3, and no row 4.
    EXPECT_EQ(paths(), (QStringList{file("1.wav"), file("2.wav"), file("3.wav")}));
    EXPECT_EQ(calls[2].startMs, 2000);
    EXPECT_EQ(r.checkedRows, 3);
}

TEST_F(ExportLoop, KeptNamesAreSkippedAndEveryOutcomeIsInTheSummary) {
    list({{"A", 0, 1000, true},
          {"B", 1000, 2000, true},
          {"a/b", 2000, 3000, true},
          {"C", 3000, 4000, true}});
    ASSERT_TRUE(writeFile(file("B.wav"), "mine"));
    // The order matters: make the plan, ask which of its names exist, mark those to keep, then run
    // it. Asked after the run, takenNames would meet the run's own files too.
    std::vector<PlannedTrack> plan = planExport(state, table, in);
    EXPECT_EQ(takenNames(plan), QStringList{file("B.wav")});
    for (PlannedTrack& t : plan)
        t.keepExisting = takenNames(plan).contains(t.path);
    failRows = {2}; // C, the second file written
    const ExportRunResult r = runExportPlan(state, plan, in, hooks);
    EXPECT_EQ(paths(), (QStringList{file("A.wav"), file("C.wav")}));
    EXPECT_EQ(readFile(file("B.wav")), QByteArray("mine"));
    // One of four counts the ticked rows, and only A was saved. A refused row is listed by its
    // title alone, as it has no path, while a failed or kept row names its file.
    EXPECT_EQ(exportSummaryText(r, state.TargetFolder),
              QStringLiteral("1 of 4 tracks were saved in %1.\n\nNot saved:\n"
                             "Track 3 \"a/b\": the title holds \"/\", which a file name cannot "
                             "hold (error 16)\n"
                             "Track 4 \"C\": %2: the disk is full (error 17)\n\n"
                             "Skipped, the file that was there kept:\n"
                             "Track 2 \"B\": %3: kept the file that was there")
                  .arg(state.TargetFolder, file("C.wav"), file("B.wav")));
    EXPECT_TRUE(takenNamesQuestion({file("B.wav")}, state.TargetFolder)
                    .contains(QStringLiteral("\n\nB.wav\n\n")));
    // The window tests answer this question with KeepTaken and ReplaceTaken.
    EXPECT_EQ(takenNamesAnswers(), (QStringList{QStringLiteral("Replace"), QStringLiteral("Keep"),
                                                QStringLiteral("Cancel")}));
}

TEST_F(ExportLoop, ACancelAbandonsTheTrackBeingWrittenAndSaysSo) {
    list({{"1", 0, 1000, true}, {"2", 1000, 2000, true}, {"3", 2000, 3000, true}});
    // Escape during track 2: the writer gives the track up at once.
    hooks.exportTrack = [this](const PlannedTrack& t, int, int) -> RowOutcome {
        calls.push_back({0, 0, t.startMs, t.endMs, t.path});
        if (calls.size() == 2) {
            state.CancelRequested = FlagSet;
            return {ErrCancelled, QStringLiteral("cancelled")};
        }
        writeFile(t.path, "x");
        return {};
    };
    const ExportRunResult r = ExportCheckedTracks(state, table, in, hooks);
    EXPECT_TRUE(r.cancelled);
    EXPECT_EQ(calls.size(), 2u);
    // The abandoned track is not listed as written, and the summary mentions it only in its
    // closing sentence, not under a "Not saved" heading.
    EXPECT_EQ(r.writtenFiles, QStringList{file("1.wav")});
    EXPECT_EQ(exportSummaryText(r, state.TargetFolder),
              QStringLiteral("1 of 3 tracks were saved in %1.\n\nThe export was cancelled: the "
                             "track being written was abandoned and no later track was written.")
                  .arg(state.TargetFolder));
    // A run in which everything was saved ends without a message.
    calls.clear();
    // Reports success without writing a file: the summary is built from the outcomes and does not
    // look at the disk. The flag is still set from the run above, so this run also depends on the
    // request being cleared at its start.
    hooks.exportTrack = [](const PlannedTrack&, int, int) { return RowOutcome{}; };
    EXPECT_TRUE(
        exportSummaryText(ExportCheckedTracks(state, table, in, hooks), QString()).isEmpty());
}

namespace {

// Two files stand for what the run wrote and a third, Other.mp3, for one that was in the folder
// anyway. Only the names in `written` are given to the step, so the third must stay where it is.
class FolderStep : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        target = dir.path() + QLatin1Char('/');
        for (const char* name : {"One.mp3", "Two.mp3"}) {
            written << target + QString::fromUtf8(name);
            // Each file holds its own name, so after a move the content shows which file arrived.
            ASSERT_TRUE(writeFile(written.back(), name));
        }
        ASSERT_TRUE(writeFile(target + QStringLiteral("Other.mp3"), "other"));
    }
    QString album(const char* artist, const char* albumName) const {
        return target + QString::fromUtf8(artist) + QLatin1Char('/') +
               QString::fromUtf8(albumName) + QLatin1Char('/');
    }
    QTemporaryDir dir;
    QString target;
    QStringList written;
    ScriptedShell shell;
};

} // namespace

TEST_F(FolderStep, YesMovesThisRunsFilesIntoArtistAlbum) {
    // The scripted shell takes its answers from a queue, so the answer must be there before the
    // step asks.
    shell.yesNoAnswers.enqueue(true);
    const FolderStepResult r = organizeArtistAlbumFolders(
        written, target, QStringLiteral("The Band"), QStringLiteral("Live"), shell);
    ASSERT_EQ(shell.questions.size(), 1);
    EXPECT_EQ(shell.questions[0].title, QStringLiteral("An Option..."));
    EXPECT_EQ(shell.questions[0].text,
              QStringLiteral("Would you like to optimize your saved tracks folders for an MP3 "
                             "Player or iTunes?\n\nThis will create a folder named after the "
                             "'Artist' then a sub-folder named after the 'Album'.\n\nYour tracks "
                             "will automatically be moved to this sub-folder.  "));
    EXPECT_EQ(r.outcome, FolderStepResult::Done);
    EXPECT_EQ(r.albumFolder, album("The Band", "Live"));
    EXPECT_EQ(r.moved, (QStringList{album("The Band", "Live") + QStringLiteral("One.mp3"),
                                    album("The Band", "Live") + QStringLiteral("Two.mp3")}));
    EXPECT_FALSE(QFile::exists(written[0]));
    EXPECT_EQ(readFile(r.moved[1]), QByteArray("Two.mp3"));
    EXPECT_TRUE(QFile::exists(target + QStringLiteral("Other.mp3"))); // not this run's
    EXPECT_TRUE(shell.messages.isEmpty());
}

TEST_F(FolderStep, AFileOfTheSameNameInTheAlbumFolderIsKept) {
    ASSERT_TRUE(QDir().mkpath(album("Band", "Album")));
    ASSERT_TRUE(writeFile(album("Band", "Album") + QStringLiteral("One.mp3"), "theirs"));
    shell.yesNoAnswers.enqueue(true);
    const FolderStepResult r = organizeArtistAlbumFolders(written, target, QStringLiteral("Band"),
                                                          QStringLiteral("Album"), shell);
    // A name already used in the album folder holds back only that one file. The other is still
    // moved, and neither copy of One.mp3 is overwritten.
    EXPECT_EQ(r.left, QStringList{written[0]});
    EXPECT_EQ(readFile(album("Band", "Album") + QStringLiteral("One.mp3")), QByteArray("theirs"));
    EXPECT_EQ(readFile(written[0]), QByteArray("One.mp3"));
    EXPECT_EQ(r.moved.size(), 1);
}

TEST_F(FolderStep, NoAnswerMissingNamesAndNamesNoFolderCanHave) {
    const struct {
        bool yes;
        const char* artist;
        const char* album;
        FolderStepResult::Outcome outcome;
        const char* message; // empty: none
    } cases[] = {
        {false, "Band", "Album", FolderStepResult::Declined, ""},
        {true, "", "Album", FolderStepResult::MissingArtist,
         "ERROR: this function requires the the 'Artist' name was added to the ID Tags!"},
        {true, "Band", "", FolderStepResult::MissingAlbum,
         "ERROR: this function requires the the 'Album' name was added to the ID Tags!"},
        {true, "AC/DC", "Album", FolderStepResult::Done, ""},
        {true, "..", "Album", FolderStepResult::Done, ""},
        {true, "Band", ".", FolderStepResult::Done, ""},
    };
    // The last three cases end as Done although nothing moved, so the outcome alone does not say
    // that the files were sorted; moved and albumFolderReady do. A slash would split "AC/DC" into
    // two folders, and ".." would lead out of the target.
    for (const auto& c : cases) {
        shell.messages.clear();
        shell.yesNoAnswers.enqueue(c.yes);
        const FolderStepResult r = organizeArtistAlbumFolders(
            written, target, QString::fromUtf8(c.artist), QString::fromUtf8(c.album), shell);
        EXPECT_EQ(r.outcome, c.outcome) << c.artist << "/" << c.album;
        EXPECT_TRUE(r.moved.isEmpty()) << c.artist << "/" << c.album;
        EXPECT_FALSE(r.albumFolderReady) << c.artist << "/" << c.album;
        if (*c.message) {
            ASSERT_EQ(shell.messages.size(), 1);
            EXPECT_EQ(shell.messages[0].text, QString::fromUtf8(c.message));
        } else {
            EXPECT_TRUE(shell.messages.isEmpty());
        }
        for (const QString& f : written)
            EXPECT_TRUE(QFile::exists(f)) << f.toStdString();
    }
    // Nothing was created anywhere, inside the folder or above it.
    EXPECT_EQ(QDir(target).entryList(QDir::AllEntries | QDir::NoDotAndDotDot).size(), 3);
    EXPECT_FALSE(QFileInfo::exists(target + QStringLiteral("AC")));
}

// Only the last extension goes, so dots inside a title stay, and so does the number the namer
// added to a repeated title. "....mp3" gives back "...", the title it was made from.
TEST(TagTitle, IsTheFileNameWithoutItsExtension) {
    EXPECT_EQ(tagTitleForFile(QStringLiteral("/m/Side A_1.mp3")), QStringLiteral("Side A_1"));
    EXPECT_EQ(tagTitleForFile(QStringLiteral("/m/a.b.c.mp3")), QStringLiteral("a.b.c"));
    EXPECT_EQ(tagTitleForFile(QStringLiteral("/m/Song (2).m4a")), QStringLiteral("Song (2)"));
    EXPECT_EQ(tagTitleForFile(QStringLiteral("/m/....mp3")), QStringLiteral("..."));
}

TEST(TrackNumbers, EveryRowWithAFileOfItsOwnCountsKeptOnesTooRefusedNamesDoNot) {
    // checked, refused name, kept file, unchecked
    const struct {
        bool checked;
        int error;
        bool kept;
        int number; // with the first track 5
    } rows[] = {
        {true, 0, false, 5}, {true, ErrCannotCreate, false, 0},
        {true, 0, true, 6},  {false, 0, false, 0},
        {true, 0, false, 7},
    };
    std::vector<PlannedTrack> plan;
    for (const auto& r : rows) {
        PlannedTrack t;
        t.checked = r.checked;
        t.error = r.error;
        t.keepExisting = r.kept;
        plan.push_back(t);
    }
    // Rows 1, 3 and 5 have a file of their own and become 5, 6 and 7. The total is the last number
    // and not the count of tracks: 5 + 3 - 1 = 7. Rows without a file keep 0 for both.
    numberPlannedTracks(plan, 5);
    for (std::size_t i = 0; i < plan.size(); ++i) {
        EXPECT_EQ(plan[i].trackNumber, rows[i].number) << i;
        EXPECT_EQ(plan[i].trackTotal, rows[i].number ? 7 : 0) << i;
    }
    // Numbering the same plan again replaces the old numbers: the three files become 1, 2 and 3 of
    // 3.
    numberPlannedTracks(plan, 1);
    EXPECT_EQ(plan.back().trackNumber, 3);
    EXPECT_EQ(plan.back().trackTotal, 3);
}
