// Whole exports through the windows, as a user runs them: "WAV Save" / "MP3 Save", the folder
// chooser, the dialog's OK, the real engine writing the files; proven with ffprobe and mutagen.
#include "AppFixture.h"

#include "ActiveSoundEditor.h"
#include "EncoderSettings.h"
#include "ExportCheck.h"
#include "ExportRun.h"
#include "FileListBox.h"
#include "Fixtures.h"
#include "TrackTable.h"
#include "frmMP3_Export.h"
#include "frmMain.h"
#include "frmStatus.h"
#include "frmTrackListing.h"
#include "frmWAV_Export.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMap>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <QTreeView>
#include <csignal>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

// Every test begins with a loaded recording and a table of three checked rows named Side_1 to
// Side_3. `sh` stands in for the user: answers are queued in it beforehand, and the messages,
// warnings, questions and choices of the program collect there to be counted. Since these lists
// grow over a whole test, a count covers its earlier runs too, unless the test clears the list.
class ExportRunTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // GTEST_SKIP() returns from SetUp and keeps the test body from running. It comes before
        // start(), so nothing is loaded for a test that cannot prove its files.
        if (!haveTool("ffprobe") || !haveTool("ffmpeg"))
            GTEST_SKIP() << "needs ffmpeg and ffprobe";
        start();
        out = work.path() + QStringLiteral("/out");
        // `out` has no slash at its end, while the program's own TargetFolder has one. The
        // comparisons below add it where they need it.
        ASSERT_TRUE(QDir().mkpath(out));
        // Three tracks of music between silences: 4 s, 3 s and 3 s.
        recording = work.path() + QStringLiteral("/Side.wav");
        // The recording lasts 15 s: 4 + 2.5 + 3 + 2.5 + 3. A fatal failure here, as in the other
        // assertions of SetUp, also keeps the test body from running.
        ASSERT_TRUE(writeWav(recording,
                             synthesize({{Segment::Music, 4000, 0.5, 330},
                                         {Segment::Silence, 2500},
                                         {Segment::Music, 3000, 0.4, 220},
                                         {Segment::Silence, 2500},
                                         {Segment::Music, 3000, 0.5, 440}},
                                        44100, 2),
                             44100, 2));
        // The answer has to be queued before the menu command, which takes it when it asks for a
        // file.
        sh.fileAnswers.enqueue(recording);
        main().mnuOpen_Click();
        // The rows can arrive after the command has returned, so the wait runs the event loop for
        // up to 60 s. It ends with the first rows seen; the exact number is checked after it.
        ASSERT_TRUE(QTest::qWaitFor([&] { return table().count() > 0; }, 60000));
        ASSERT_EQ(table().count(), 3);
        // Tests count messages from zero, so loading must not have left one behind.
        ASSERT_TRUE(sh.messages.isEmpty());
    }
    frmTrackListing& main() { return app->windows().frmTrackListing(); }
    TrackTable& table() { return main().trackTable(); }
    ActiveSoundEditor& engine() { return app->windows().frmMain().ActiveSoundEditor1(); }
    // Length of a row from its own edges, rows counted from 1: 6500 to 9500 ms gives 3.0 s. Files
    // are measured against this and not against the 4, 3 and 3 s of synthesized music, because the
    // export cuts at the edges in the table.
    double rowSeconds(int r) const {
        const TrackRow& row = app->windows().frmTrackListing().trackTable().row(r);
        return (row.number(TrackRow::EndMs) - row.number(TrackRow::StartMs)) / 1000.0;
    }
    QString file(const QString& name) const { return out + QLatin1Char('/') + name; }
    // Sorted by character code, which fixes the order of the expected lists: "Side_1 (2).wav"
    // comes before "Side_1.wav" because a space sorts before a dot, and "Ünïcødé.mp3" comes after
    // "Side_3.mp3". Hidden files are left out, so a search for temporary files has to add
    // QDir::Hidden itself.
    QStringList filesIn(const QString& folder) const {
        return QDir(folder).entryList(QDir::Files, QDir::Name);
    }
    /// "WAV Save" into `out`: the dialog is up afterwards.
    frmWAV_Export& openWav() {
        // The folder is queued first because the chooser is answered within the click. With
        // nothing queued, the chooser counts as cancelled.
        sh.folderAnswers.enqueue(out);
        main().Button4->click();
        return app->windows().frmWAV_Export();
    }
    // Works as openWav() does. The dialog object outlives its closing, so a test may keep the
    // first reference and go on using it after a second call.
    frmMP3_Export& openMp3() {
        sh.folderAnswers.enqueue(out);
        main().Button2->click();
        return app->windows().frmMP3_Export();
    }

    QString recording;
    QString out;
};

} // namespace

// Two runs into one folder. The first has a row unchecked and the smallest sound format; the
// second has all rows, CD format, two equal titles and a file name already taken.
TEST_F(ExportRunTest, WavSaveWritesEveryCheckedRowAsChosen) {
    frmWAV_Export& d = openWav();
    EXPECT_EQ(sh.chooserTitles.back(),
              QStringLiteral("Please select target folder for track files..."));
    EXPECT_EQ(state().TargetFolder, out + QLatin1Char('/'));
    EXPECT_TRUE(d.isVisible());
    EXPECT_EQ(state().RecordingLengthMs, engine().DurationMs());
    // Half of the whole recording: with 15000 ms loaded, the equal track length is 7500 ms.
    EXPECT_EQ(state().EqualTrackLengthMs, engine().DurationMs() / 2);
    d.Option22050->setChecked(true);
    d.OptionMono->setChecked(true);
    d.Option8bits->setChecked(true);
    table().setChecked(2, false);
    // The click returns only when the whole run is over. Results can therefore be checked on the
    // next line, but every answer the run needs must be queued before it.
    d.CommandOK->click();

    EXPECT_FALSE(d.isVisible());
    EXPECT_TRUE(sh.messages.isEmpty()) << sh.messages.value(0).text.toStdString();
    // The tracks and their play list, named after the recording.
    EXPECT_EQ(filesIn(out), (QStringList{QStringLiteral("Side.m3u8"), QStringLiteral("Side_1.wav"),
                                         QStringLiteral("Side_3.wav")}));
    // Leaving out row 2 does not renumber the others, so r names both the file and the row it is
    // measured against.
    for (int r : {1, 3}) {
        const Probe p = probe(file(QStringLiteral("Side_%1.wav").arg(r)));
        ASSERT_TRUE(p.ok) << r;
        EXPECT_EQ(p.container, QStringLiteral("wav"));
        EXPECT_EQ(p.codec, QStringLiteral("pcm_u8"));
        EXPECT_EQ(p.sampleRate, 22050);
        EXPECT_EQ(p.channels, 1);
        EXPECT_NEAR(p.durationS, rowSeconds(r), 0.01) << r;
    }
    EXPECT_EQ(state().LastExportFormat, QStringLiteral("WAV"));
    // The flag stands for 44100 Hz, stereo and 16 bits together; this run chose none of them. The
    // second run chooses all three and finds it set.
    EXPECT_EQ(state().WavExportCdFormat, FlagClear);
    EXPECT_EQ(main().File1->Path(), out);
    // Two tracks and the play list.
    EXPECT_EQ(main().File1->count(), 3);
    EXPECT_EQ(app->windows().frmMain().status().text, QStringLiteral("Status: Idle"));
    EXPECT_FALSE(app->windows().isLoaded<frmStatus>());

    // A second export offers the same choices again; the CD format sets the flag.
    frmWAV_Export& again = openWav();
    EXPECT_EQ(&again, &d);
    EXPECT_TRUE(d.Option22050->isChecked());
    d.Option44100->setChecked(true);
    d.OptionStereo->setChecked(true);
    d.Option16bits->setChecked(true);
    table().setChecked(2, true);
    // Equal titles within one run are settled by numbering, without asking: row 3 becomes "Side_1
    // (2).wav". Only a file that was on the disk before the run leads to a question.
    table().setTitle(3, QStringLiteral("Side_1")); // the same title as row 1
    // Side_1.wav is there from the first run: the user is asked, and lets it be replaced.
    sh.choiceAnswers.enqueue(ReplaceTaken);
    d.CommandOK->click();
    // The question names Side_1.wav alone. Side_3.wav is there too, but row 3 now has another
    // title and does not aim at it; the play list, also there from the first run, is not listed.
    ASSERT_EQ(sh.choices.size(), 1);
    EXPECT_EQ(sh.choices[0].text,
              takenNamesQuestion({file(QStringLiteral("Side_1.wav"))}, out + QLatin1Char('/')));
    EXPECT_EQ(state().WavExportCdFormat, FlagSet);
    // Side_3.wav of the first run is left as it was.
    EXPECT_EQ(filesIn(out),
              (QStringList{QStringLiteral("Side.m3u8"), QStringLiteral("Side_1 (2).wav"),
                           QStringLiteral("Side_1.wav"), QStringLiteral("Side_2.wav"),
                           QStringLiteral("Side_3.wav")}));
    // This file is row 3 under its new title, hence the comparison with the length of row 3.
    const Probe p = probe(file(QStringLiteral("Side_1 (2).wav")));
    EXPECT_EQ(p.codec, QStringLiteral("pcm_s16le"));
    EXPECT_EQ(p.sampleRate, 44100);
    EXPECT_EQ(p.channels, 2);
    EXPECT_NEAR(p.durationS, rowSeconds(3), 0.01);
    EXPECT_NEAR(decodedSeconds(file(QStringLiteral("Side_1.wav"))), rowSeconds(1), 0.01);
}

// Exports row 2 once for each listed position of the format box and has ffprobe confirm container,
// codec and length, so that a right extension on the wrong kind of file does not pass.
TEST_F(ExportRunTest, EveryOutputFormatOfTheListWritesItsOwnKindOfFile) {
    const struct {
        int position;
        const char* extension;
        const char* container; // what ffprobe's format name starts with
        const char* codec;
        double tolerance; // of the stated length, seconds
    } cases[] = {
        {2, ".wma", "asf", "wmav2", 0.1},    {3, ".ogg", "ogg", "vorbis", 0.01},
        {4, ".m4a", "mov", "aac", 0.015},    {6, ".aiff", "aiff", "pcm_s16be", 0.01},
        {7, ".au", "au", "pcm_s16be", 0.01}, {1, ".mp3", "mp3", "mp3", 0.05},
    };
    for (const auto& c : cases) {
        // OK closes the dialog, so each format opens it anew. The extensions differ from turn to
        // turn, so no track finds its name taken and no choice has to be queued.
        frmWAV_Export& d = openWav();
        d.ComboFormats->setCurrentIndex(c.position);
        table().setChecked(1, false);
        table().setChecked(3, false);
        d.CommandOK->click();
        const QString written = file(QStringLiteral("Side_2") + QString::fromUtf8(c.extension));
        EXPECT_TRUE(sh.messages.isEmpty())
            << c.extension << " " << sh.messages.value(0).text.toStdString();
        // Cleared so that a message from one format is not counted against the next.
        sh.messages.clear();
        const Probe p = probe(written);
        ASSERT_TRUE(p.ok) << c.extension;
        // ffprobe may give a list of names for one container, such as "mov,mp4,m4a,..." for .m4a,
        // so only the beginning is compared.
        EXPECT_TRUE(p.container.startsWith(QString::fromUtf8(c.container))) << c.extension;
        EXPECT_EQ(p.codec, QString::fromUtf8(c.codec)) << c.extension;
        EXPECT_EQ(p.sampleRate, 44100) << c.extension;
        EXPECT_EQ(p.channels, 2) << c.extension;
        // The PCM formats must match within 0.01 s. MP3 is written in whole frames of 1152
        // samples, about 26 ms at 44100 Hz, so its stated length gets 0.05 s.
        EXPECT_NEAR(p.durationS, rowSeconds(2), c.tolerance) << c.extension;
    }
    // Where mutagen is not installed the condition holds whatever the file contains, so the format
    // checks above still count on such a machine.
    EXPECT_FALSE(readId3(file(QStringLiteral("Side_2.mp3"))).present || !haveMutagen())
        << "the WAV run writes no tags";
}

// Follows tagged files from the dialog through writing, tagging and moving into artist and album
// folders, then runs again untagged to see which choices the dialog keeps.
TEST_F(ExportRunTest, Mp3SaveTagsTheWrittenFilesAndMovesThemIntoArtistAlbum) {
    if (!haveMutagen())
        GTEST_SKIP() << "needs /usr/bin/python3 with mutagen";
    const QString picture = work.path() + QStringLiteral("/cover.png");
    ASSERT_TRUE(makePicture(picture));
    // A file of the user's that this run does not write keeps its bytes.
    QFile mine(file(QStringLiteral("Mine.mp3")));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("not ours");
    mine.close();

    frmMP3_Export& d = openMp3();
    d.Option48000->click();
    // The text must match the list entry letter for letter. findText() gives -1 for any other
    // spelling, and setCurrentIndex(-1) would leave nothing chosen.
    d.Combo1->setCurrentIndex(d.Combo1->findText(QStringLiteral("192 Kpbs")));
    // setCurrentIndex() does not send the combo box's activated signal, which is kept for a user's
    // choice, so the handler is called directly.
    d.Combo1_Click();
    d.txtArtist->setText(QStringLiteral("The Band"));
    d.txtAlb->setText(QStringLiteral("Live at Home"));
    d.txtYear->setText(QStringLiteral("1977"));
    d.txtGenre->setText(QStringLiteral("Rock"));
    sh.fileAnswers.enqueue(picture);
    d.CommandPictureAdd->click();
    // A title beyond ASCII has to survive in three places checked below: the file name, the path
    // in Combo2 and the TIT2 frame.
    table().setTitle(2, QStringLiteral("Ünïcødé"));
    sh.yesNoAnswers.enqueue(true); // the folder question
    d.CommandOK->click();

    ASSERT_TRUE(sh.messages.isEmpty()) << sh.messages.value(0).text.toStdString();
    ASSERT_EQ(sh.questions.size(), 1);
    EXPECT_EQ(sh.questions[0].title, QStringLiteral("An Option..."));
    // The artist and album texts become two folders below `out`. The play list is named after the
    // album here, not after the recording as in the WAV run.
    const QString album = out + QStringLiteral("/The Band/Live at Home/");
    // The play list went with the files.
    EXPECT_EQ(filesIn(album),
              (QStringList{QStringLiteral("Live at Home.m3u8"), QStringLiteral("Side_1.mp3"),
                           QStringLiteral("Side_3.mp3"), QStringLiteral("Ünïcødé.mp3")}));
    // The tracks were moved, not copied: only the user's own file is left in the chosen folder.
    EXPECT_EQ(filesIn(out), QStringList{QStringLiteral("Mine.mp3")});
    QFile kept(file(QStringLiteral("Mine.mp3")));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("not ours"));
    EXPECT_EQ(main().File1->Path() + QLatin1Char('/'), album);
    EXPECT_EQ(main().File1->count(), 4);
    ASSERT_EQ(main().Combo2->count(), 3);
    // Combo2 holds the path the track was written under, in `out`, although the file now lies in
    // the album folder. Index 1 is row 2.
    EXPECT_EQ(main().Combo2->itemText(1), file(QStringLiteral("Ünïcødé.mp3")));
    EXPECT_EQ(state().LastExportFormat, QStringLiteral("MP3"));
    EXPECT_FALSE(d.isVisible());
    // The dialog has a sound engine of its own, apart from the main one, and it must hold no sound
    // once the run is over.
    EXPECT_EQ(d.ActiveSoundEditor1().DurationMs(), 0);

    QFile pic(picture);
    ASSERT_TRUE(pic.open(QIODevice::ReadOnly));
    const QByteArray pictureBytes = pic.readAll();
    for (int r = 1; r <= 3; ++r) {
        // The title in the table serves as both file name and expected tag text. That works
        // because these three titles are distinct and hold nothing a file name cannot.
        const QString title = table().row(r).text[TrackRow::Title];
        const QString path = album + title + QStringLiteral(".mp3");
        const Probe p = probe(path);
        EXPECT_EQ(p.codec, QStringLiteral("mp3")) << r;
        EXPECT_EQ(p.sampleRate, 48000) << r;
        EXPECT_EQ(p.channels, 2) << r;
        // Measures the decoded sound instead of the length the file states, which allows 0.01 s
        // here against the 0.05 s given to MP3 above.
        EXPECT_NEAR(decodedSeconds(path), rowSeconds(r), 0.01) << r;
        const Id3 tag = readId3(path);
        ASSERT_TRUE(tag.present) << r;
        // Version 2.3 of ID3 goes with the TYER frame for the year; version 2.4 replaced that
        // frame with TDRC.
        EXPECT_EQ(tag.majorVersion, 3);
        EXPECT_EQ(tag.frameOrder, (QStringList{QStringLiteral("TYER"), QStringLiteral("TPE1"),
                                               QStringLiteral("TIT2"), QStringLiteral("TALB"),
                                               QStringLiteral("TCON"), QStringLiteral("TRCK"),
                                               QStringLiteral("APIC")}));
        // Row number over the number of tracks: row 2 gives "2/3".
        EXPECT_EQ(tag.texts.value(QStringLiteral("TRCK")).toString(),
                  QStringLiteral("%1/3").arg(r));
        EXPECT_EQ(tag.texts.value(QStringLiteral("TIT2")).toString(), title) << r;
        EXPECT_EQ(tag.texts.value(QStringLiteral("TALB")).toString(),
                  QStringLiteral("Live at Home"));
        EXPECT_EQ(tag.texts.value(QStringLiteral("TYER")).toString(), QStringLiteral("1977"));
        EXPECT_EQ(tag.pictureMime, QStringLiteral("image/png"));
        EXPECT_EQ(tag.pictureBytes, pictureBytes);
        EXPECT_EQ(tag.pictureDescription, QStringLiteral("My Picture"));
        // In ID3v2, picture type 3 is the front cover.
        EXPECT_EQ(tag.pictureType, 3);
    }

    // Again without tags: nothing is tagged, nothing asked, File1 stays where it was.
    openMp3();
    // The bit rate is back at 128 on reopening, while the artist text stays, and so does the 48000
    // Hz choice, as the last line of the test shows.
    EXPECT_EQ(d.Combo1->currentText(), QStringLiteral("128 Kpbs"));
    EXPECT_EQ(d.txtArtist->text(), QStringLiteral("The Band"));
    d.Check1->setChecked(false);
    // No answers are queued: the first run's files were moved away, so their names are free in
    // `out`, and without tags there is no folder question. The count of questions therefore stays
    // at 1.
    d.CommandOK->click();
    EXPECT_EQ(sh.questions.size(), 1);
    EXPECT_FALSE(readId3(file(QStringLiteral("Side_1.mp3"))).present);
    EXPECT_EQ(main().File1->Path() + QLatin1Char('/'), album);
    EXPECT_EQ(probe(file(QStringLiteral("Side_1.mp3"))).sampleRate, 48000);
}

// The picture is examined twice, when chosen and again at OK, because the file can change on the
// disk in between.
TEST_F(ExportRunTest, APictureThatCannotBeUsedIsRefusedWhenChosenAndAtOk) {
    const QString fake = work.path() + QStringLiteral("/cover.bmp");
    const QString refusal =
        QStringLiteral("The picture cannot be used: its BMP header gives no width and height");
    // Writes 102 bytes: the "BM" that opens a BMP file, then filler where the header's fields
    // belong. Opening with WriteOnly empties the file first, so the second call fully replaces the
    // good picture.
    auto writeFake = [&] {
        QFile f(fake);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray("BM") + QByteArray(100, 'x'));
    };
    writeFake();
    frmMP3_Export& d = openMp3();
    sh.fileAnswers.enqueue(fake);
    d.CommandPictureAdd->click();
    ASSERT_EQ(sh.messages.size(), 1);
    EXPECT_EQ(sh.messages[0].text, refusal);
    // A refused picture must not stay behind as the chosen one, or OK would go on to use it.
    EXPECT_TRUE(state().TagPicturePath.isEmpty());
    // A picture that was good when chosen and is no longer at OK: nothing is written.
    sh.messages.clear();
    // The good picture goes to the same path, so only the contents decide between refusal and
    // acceptance.
    ASSERT_TRUE(makePicture(fake));
    sh.fileAnswers.enqueue(fake);
    d.CommandPictureAdd->click();
    ASSERT_TRUE(sh.messages.isEmpty());
    writeFake();
    d.CommandOK->click();
    ASSERT_EQ(sh.messages.size(), 1);
    EXPECT_EQ(sh.messages[0].text, refusal);
    EXPECT_TRUE(d.isVisible()); // another picture can be chosen
    // The refusal comes before any output: neither a track nor a play list exists.
    EXPECT_TRUE(filesIn(out).isEmpty());
}

// Three runs with different causes of failure: titles that name no file, a target that is not a
// folder, and a track that would land on the open recording. Each run ends in a single warning
// that lists its failed rows.
TEST_F(ExportRunTest, FailedRowsAreReportedTogetherWithTheirCauseAndTheRunGoesOn) {
    table().setTitle(1, QStringLiteral("AC/DC"));
    table().setTitle(2, QStringLiteral(".."));
    frmWAV_Export& d = openWav();
    d.CommandOK->click();
    EXPECT_TRUE(sh.messages.isEmpty()) << sh.messages.value(0).text.toStdString();
    ASSERT_EQ(sh.warnings.size(), 1);
    const QString folder = out + QLatin1Char('/');
    EXPECT_EQ(sh.warnings[0].text,
              QStringLiteral("1 of 3 tracks were saved in %1.\n\nNot saved:\n"
                             "Track 1 \"AC/DC\": the title holds \"/\", which a file name "
                             "cannot hold (error 16)\n"
                             "Track 2 \"..\": the title \"..\" names no file (error 16)")
                  .arg(folder));
    // The row after the two failures is still written, under its own number, and the play list is
    // made for the one track saved.
    EXPECT_EQ(filesIn(out),
              (QStringList{QStringLiteral("Side.m3u8"), QStringLiteral("Side_3.wav")}));
    // The slash in "AC/DC" was not taken as a path: no folder AC was made for it.
    EXPECT_FALSE(QFileInfo::exists(out + QStringLiteral("/AC")));

    // A folder that cannot hold files: every track fails with the cause.
    sh.warnings.clear();
    QFile plain(work.path() + QStringLiteral("/plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    table().setTitle(1, QStringLiteral("One"));
    table().setTitle(2, QStringLiteral("Two"));
    // openWav() would queue `out`, so the other target is queued by hand. The dialog `d` is the
    // same object as before.
    sh.folderAnswers.enqueue(plain.fileName());
    main().Button4->click();
    d.CommandOK->click();
    ASSERT_EQ(sh.warnings.size(), 1);
    EXPECT_TRUE(sh.warnings[0].text.contains(
        QStringLiteral("Track 1 \"One\": %1/One.wav: a part of the folder's path is not a "
                       "folder (error 16)")
            .arg(plain.fileName())))
        << sh.warnings[0].text.toStdString();
    EXPECT_TRUE(sh.warnings[0].text.startsWith(QStringLiteral("0 of 3 tracks")));
    EXPECT_TRUE(sh.messages.isEmpty());
    EXPECT_EQ(app->windows().frmMain().status().text, QStringLiteral("Status: Idle"));

    // The recording itself is never replaced by a track.
    sh.warnings.clear();
    // Read before the run, since the same path is compared afterwards. The file is closed when the
    // lambda returns and is not held open during the export.
    const QByteArray before = [&] {
        QFile f(recording);
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    // The title "Side" with the folder of the recording gives exactly the path of Side.wav, the
    // file that is open.
    table().setTitle(1, QStringLiteral("Side"));
    sh.folderAnswers.enqueue(work.path());
    main().Button4->click();
    d.CommandOK->click();
    EXPECT_TRUE(sh.choices.isEmpty()); // no question offers to replace it
    ASSERT_EQ(sh.warnings.size(), 1);
    EXPECT_TRUE(sh.warnings[0].text.contains(
        QStringLiteral("Track 1 \"Side\": %1: this is the recording that is open (error 16)")
            .arg(recording)))
        << sh.warnings[0].text.toStdString();
    QFile after(recording);
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), before);
}

TEST_F(ExportRunTest, TakenNamesAreKeptOrTheRunCancelledAtTheUsersWord) {
    const QString mine = file(QStringLiteral("Side_2.wav"));
    QFile f(mine);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("the user's own file");
    f.close();
    // Cancel at the question: nothing is written, nothing else changes.
    frmWAV_Export& d = openWav();
    // The question comes before any writing, so cancelling leaves not even a play list.
    sh.choiceAnswers.enqueue(CancelRun);
    d.CommandOK->click();
    EXPECT_EQ(filesIn(out), QStringList{QStringLiteral("Side_2.wav")});
    EXPECT_TRUE(sh.warnings.isEmpty());
    EXPECT_EQ(table().count(), 3);
    // Keep: that track is skipped and reported, the others are written.
    openWav();
    sh.choiceAnswers.enqueue(KeepTaken);
    d.CommandOK->click();
    // One question from the cancelled run and one from this run.
    ASSERT_EQ(sh.choices.size(), 2);
    EXPECT_EQ(filesIn(out),
              (QStringList{QStringLiteral("Side.m3u8"), QStringLiteral("Side_1.wav"),
                           QStringLiteral("Side_2.wav"), QStringLiteral("Side_3.wav")}));
    // The list of names looks the same whether Side_2.wav was kept or replaced; only its bytes
    // tell.
    QFile kept(mine);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), QByteArray("the user's own file"));
    ASSERT_EQ(sh.warnings.size(), 1);
    EXPECT_TRUE(sh.warnings[0].text.contains(
        QStringLiteral("Track 2 \"Side_2\": %1: kept the file that was there").arg(mine)))
        << sh.warnings[0].text.toStdString();
}

TEST_F(ExportRunTest, ARunHoldsTheProgramStillAndWritesTheRowsItStartedWith) {
    // While track 1 is written: the commands are greyed but Exit, the pop-up says where the
    // run stands, and what the user does to the table does not reach the run.
    QMap<QString, bool> enabledDuringRun;
    QString runText;
    int started = 0;
    // The engine sends this signal from within the run, so the handler acts while the OK click has
    // not yet returned. `started` counts progress signals here, not tracks, and only the first one
    // is used.
    QObject::connect(&engine(), &ActiveSoundEditor::ExportPercent, &engine(), [&] {
        if (started++ != 0)
            return;
        enabledDuringRun[QStringLiteral("WAV Save")] = main().Button4->isEnabled();
        enabledDuringRun[QStringLiteral("Edit Visually")] = main().Button3->isEnabled();
        enabledDuringRun[QStringLiteral("table")] = main().ListView->isEnabled();
        // Separators have no command to check. The "&" that marks a shortcut letter is removed so
        // that the entry can be found as "Exit".
        for (QAction* a : main().mnuFile->actions())
            if (!a->isSeparator())
                enabledDuringRun[QString(a->text()).remove(QLatin1Char('&'))] = a->isEnabled();
        runText = app->windows().frmMain().status().runText;
        // Rows 2 and 3 are still to be written at this moment. Had the run read the table as it
        // went, there would be a Renamed.wav and no Side_3.wav.
        table().setTitle(2, QStringLiteral("Renamed"));
        table().setChecked(3, false);
    });
    frmWAV_Export& d = openWav();
    d.CommandOK->click();
    ASSERT_GT(started, 0);
    EXPECT_EQ(runText, QStringLiteral("Track 1 of 3: Side_1.wav"));
    for (auto it = enabledDuringRun.cbegin(); it != enabledDuringRun.cend(); ++it)
        EXPECT_EQ(it.value(), it.key() == QLatin1String("Exit")) << it.key().toStdString();
    EXPECT_EQ(filesIn(out),
              (QStringList{QStringLiteral("Side.m3u8"), QStringLiteral("Side_1.wav"),
                           QStringLiteral("Side_2.wav"), QStringLiteral("Side_3.wav")}));
    // What was greyed must come back once the run is over, and the line about the current track
    // must be gone.
    EXPECT_TRUE(main().Button4->isEnabled());
    EXPECT_TRUE(main().ListView->isEnabled());
    EXPECT_TRUE(app->windows().frmMain().status().runText.isEmpty());
}

TEST_F(ExportRunTest, CancelledChooserAndEscapeDuringARow) {
    // The chooser is cancelled before any dialog exists, so the export window is not even created.
    main().Button4->click(); // no folder answer: cancelled
    ASSERT_EQ(sh.messages.size(), 1);
    EXPECT_EQ(sh.messages[0].text, QStringLiteral("Canceled action."));
    EXPECT_FALSE(app->windows().isLoaded<frmWAV_Export>());
    sh.messages.clear();

    // Escape in the progress pop-up while row 2 is written: row 2 is abandoned at once, row 1
    // stays, row 3 is not written, and one message says so.
    int started = 0;
    bool pressed = false;
    // `started` counts tracks here, through ExportStarted, so 2 means that row 2 is being written.
    // `pressed` limits the handler to one key press, as progress may be signalled again before the
    // run stops.
    QObject::connect(&engine(), &ActiveSoundEditor::ExportPercent, &engine(), [&] {
        if (started == 2 && !pressed) {
            pressed = true;
            frmStatus* popUp = app->windows().find<frmStatus>();
            ASSERT_NE(popUp, nullptr);
            QTest::keyClick(popUp, Qt::Key_Escape);
        }
    });
    QObject::connect(&engine(), &ActiveSoundEditor::ExportStarted, &engine(), [&] { ++started; });
    frmWAV_Export& d = openWav();
    // The pop-up may still be up from the load when the run starts: it stays live.
    app->windows().frmStatus().showPopup();
    d.CommandOK->click();
    // Row 3 was not even begun.
    EXPECT_EQ(started, 2);
    // The track that was saved, and its play list.
    EXPECT_EQ(filesIn(out),
              (QStringList{QStringLiteral("Side.m3u8"), QStringLiteral("Side_1.wav")}));
    EXPECT_EQ(QDir(out).entryList(QDir::Hidden | QDir::Files).size(), 2); // no temporary file
    EXPECT_TRUE(sh.messages.isEmpty());
    // A cancelled run reports through the same warning as failed rows, with the count of saved
    // tracks first.
    ASSERT_EQ(sh.warnings.size(), 1);
    EXPECT_TRUE(sh.warnings[0].text.startsWith(QStringLiteral("1 of 3 tracks were saved")));
    EXPECT_TRUE(sh.warnings[0].text.contains(QStringLiteral("The export was cancelled")));
    EXPECT_FALSE(app->windows().isLoaded<frmStatus>());
}

TEST_F(ExportRunTest, SigtermDuringARunAbandonsTheTrackAndEndsTheProgram) {
    // Read before the run, because the program ends during it and the table should not be relied
    // on afterwards.
    const double firstRow = rowSeconds(1);
    bool sent = false;
    QObject::connect(&engine(), &ActiveSoundEditor::ExportPercent, &engine(), [&] {
        // raise() returns only after the signal handler has run, so the signal arrives in the
        // middle of a track. The program has to handle SIGTERM itself: the default action would
        // end the test process.
        if (!sent) {
            sent = true;
            ::raise(SIGTERM);
        }
    });
    frmWAV_Export& d = openWav();
    d.CommandOK->click();
    EXPECT_TRUE(sent);
    EXPECT_EQ(quitCount, 1);
    // deleteLater() waits for an event loop. Sending these events by hand completes the deletions
    // now, before the folder is examined.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The track being written was abandoned (or had just been finished): no later track,
    // nothing hidden, nothing half-written.
    const QStringList left = QDir(out).entryList(QDir::Files | QDir::Hidden);
    // Hidden files are included, so a leftover temporary file would count as well. Either nothing
    // is left or one file, which must then have the full length of row 1.
    EXPECT_LE(left.size(), 1) << left.join(QLatin1Char(' ')).toStdString();
    for (const QString& f : left)
        EXPECT_NEAR(probe(file(f)).durationS, firstRow, 0.01) << f.toStdString();
}

// Closes the main window from inside a progress signal, while the export is still on the call
// stack. The run has to unwind without a message and with a single quit.
TEST_F(ExportRunTest, ClosingTheProgramDuringARunEndsItCleanly) {
    // Taken while the table is still there, as closing the main window ends the program.
    const double firstRow = rowSeconds(1);
    bool closed = false;
    QObject::connect(&engine(), &ActiveSoundEditor::ExportPercent, &engine(), [&] {
        if (!closed) {
            closed = true;
            main().close();
        }
    });
    frmWAV_Export& d = openWav();
    d.CommandOK->click();
    EXPECT_TRUE(closed);
    EXPECT_EQ(quitCount, 1);
    EXPECT_TRUE(sh.messages.isEmpty()) << sh.messages.value(0).text.toStdString();
    // Windows waiting for deletion go here, so `d` is not used after this point.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // No half-written file, no temporary file: at most the finished first track.
    const QStringList left = filesIn(out);
    EXPECT_LE(left.size(), 1) << left.join(QLatin1Char(' ')).toStdString();
    for (const QString& f : left)
        EXPECT_NEAR(probe(file(f)).durationS, firstRow, 0.01);
}
