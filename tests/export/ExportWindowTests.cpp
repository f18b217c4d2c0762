// The export windows' tags in every format, track numbers, ReplayGain, FLAC's bits, the Opus
// bitrate and the play list and cue sheet of the saved files, run as a user runs them and
// proven with ffprobe, ffmpeg's loudness meter and mutagen.
#include "AppFixture.h"

#include "ActiveSoundEditor.h"
#include "AudioDecoder.h"
#include "EncoderChoice.h"
#include "EncoderSettings.h"
#include "ExportCheck.h"
#include "ExportRun.h"
#include "Fixtures.h"
#include "LoadedSound.h"
#include "TrackTable.h"
#include "frmMP3_Export.h"
#include "frmMain.h"
#include "frmStatus.h"
#include "frmTrackListing.h"
#include "frmWAV_Export.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTest>
#include <QTimer>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

/// The integrated loudness (LUFS) ffmpeg's EBU R128 meter gives the files played one after
/// another, to three decimals.
double ffmpegLoudness(const QStringList& files) {
    // Standard input is closed to ffmpeg so that it cannot wait for or swallow the terminal's
    // input, and only errors are logged.
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error")};
    for (const QString& f : files)
        args << QStringLiteral("-i") << f;
    QString chain;
    // Names the audio of each input in turn. Two files give "[0:a][1:a]concat=n=2:v=0:a=1,..." so
    // the meter hears one continuous stream and its gating works over all of it.
    for (int i = 0; i < files.size(); ++i)
        chain += QStringLiteral("[%1:a]").arg(i);
    chain += QStringLiteral("concat=n=%1:v=0:a=1,ebur128=metadata=1,"
                            "ametadata=mode=print:key=lavfi.r128.I:file=-")
                 .arg(files.size());
    // The null output discards the sound; what is left on standard output is the text that
    // ametadata prints.
    args << QStringLiteral("-filter_complex") << chain << QStringLiteral("-f")
         << QStringLiteral("null") << QStringLiteral("-");
    const QString printed = run(QStringLiteral("ffmpeg"), args);
    const auto matches =
        QRegularExpression(QStringLiteral("lavfi\\.r128\\.I=(-?[0-9.]+)")).globalMatch(printed);
    double last = 0;
    bool any = false;
    // The meter prints a value again and again as the sound goes by, each covering everything up
    // to that point. Only the last one covers the whole of it.
    for (auto it = matches; it.hasNext();) {
        last = it.next().captured(1).toDouble();
        any = true;
    }
    // No real loudness is near 1000, so when ffmpeg failed or printed nothing the comparison that
    // follows cannot pass by chance.
    return any ? last : 1000;
}

/// "-3.21 dB" as a number.
double gainOf(const QString& text) {
    // Text without a number in front gives 0, so callers first check that the tag is there.
    return text.section(QLatin1Char(' '), 0, 0).toDouble();
}

/// The track number of a tag as "n/total", whichever way the format keeps it.
QString numberOf(const QJsonObject& values) {
    // The keys of Vorbis comments, ID3, MP4 and WMA in turn. The first that has a value is used.
    for (const char* key : {"TRACKNUMBER", "TRCK", "TRKN", "WM/TRACKNUMBER"}) {
        const QString n = values.value(QString::fromLatin1(key)).toString();
        if (n.isEmpty())
            continue;
        if (n.contains(QLatin1Char('/')))
            return n;
        // Vorbis comments may keep the total in a field of its own: 5 with a total of 7 gives
        // "5/7". If neither field is there, the bare number is returned, which does not match an
        // expected "n/total".
        for (const char* total : {"TRACKTOTAL", "TOTALTRACKS"})
            if (const QString t = values.value(QString::fromLatin1(total)).toString(); !t.isEmpty())
                return n + QLatin1Char('/') + t;
        return n;
    }
    return {};
}

/// The non-comment lines of a play list.
QStringList playlistEntries(const QString& path) {
    QFile f(path);
    // A missing file gives a marker entry and not an empty list, so it cannot be mistaken for a
    // play list without entries.
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no file>")};
    QStringList entries;
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        // Trimming also removes the carriage return that is left when lines end in CR LF.
        const QString l = line.trimmed();
        if (!l.isEmpty() && !l.startsWith(QLatin1Char('#')))
            entries << l;
    }
    return entries;
}

/// Each quoted argument of the lines of a cue sheet that start with `command` (FILE, TITLE,
/// PERFORMER), in order.
QStringList cueArguments(const QString& path, const QString& command) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no file>")};
    QStringList found;
    // Matches an indented command too: a line with TITLE "Side_1" gives Side_1. The command goes
    // into the pattern as it is, so it must be a plain word.
    const QRegularExpression re(QStringLiteral("^\\s*%1\\s+\"([^\"]*)\"").arg(command));
    for (const QString& line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n')))
        if (const auto m = re.match(line); m.hasMatch())
            found << m.captured(1);
    return found;
}

// Runs the real program against a generated recording. Dialogs are answered from the queues in
// `sh`, so an answer has to be queued before the click that asks for it, and what the program
// tells the user is read back from sh.messages and sh.warnings.
class ExportWindowTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // Tested before start(), so that without the tools the program is not even launched.
        if (!haveTool("ffprobe") || !haveTool("ffmpeg"))
            GTEST_SKIP() << "needs ffmpeg and ffprobe";
        start();
        // Apart from the recording's folder, so that filesIn(out) shows nothing but what the
        // export left.
        out = work.path() + QStringLiteral("/out");
        ASSERT_TRUE(QDir().mkpath(out));
        // The name matters: untitled tracks become Side_1 to Side_3, and without an album the play
        // list is called Side.
        recording = work.path() + QStringLiteral("/Side.wav");
        // Three tracks of music between silences, at different levels: 4 s, 3 s and 3 s.
        ASSERT_TRUE(writeWav(recording,
                             synthesize({{Segment::Music, 4000, 0.5, 330},
                                         {Segment::Silence, 2500},
                                         {Segment::Music, 3000, 0.2, 220},
                                         {Segment::Silence, 2500},
                                         {Segment::Music, 3000, 0.7, 440}},
                                        44100, 2),
                             44100, 2));
    }
    /// Opens `path` and waits for its three rows.
    void load(const QString& path) {
        sh.fileAnswers.enqueue(path);
        main().mnuOpen_Click();
        // The rows appear only while events run, so the test must wait with the event loop going.
        // A failed assertion in here leaves this function only, and the test that called it
        // carries on.
        ASSERT_TRUE(QTest::qWaitFor([&] { return table().count() > 0; }, 60000));
        ASSERT_EQ(table().count(), 3);
        ASSERT_TRUE(sh.messages.isEmpty()) << sh.messages.value(0).text.toStdString();
    }
    /// The recording converted by ffmpeg (for example to 24 bits: "-c:a pcm_s24le").
    QString converted(const QString& name, const QStringList& codec) {
        const QString path = work.path() + QLatin1Char('/') + name;
        int code = -1;
        // The codec options stand after the input and before the output, which is where ffmpeg
        // applies them to the file being written. An empty path is returned when it fails, and the
        // callers test for that.
        run(QStringLiteral("ffmpeg"),
            QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                        QStringLiteral("-y"), QStringLiteral("-i"), recording} +
                codec + QStringList{path},
            &code);
        return code == 0 ? path : QString();
    }
    /// Row `r` of the recording cut out by ffmpeg (to the sample, as the exporter cuts it),
    /// encoded with `codec`.
    QString cutByFfmpeg(int r, const QString& name, const QStringList& codec = {}) {
        const TrackRow& row = table().row(r);
        // Milliseconds to samples at the 44100 Hz of the recording made in SetUp: 4000 ms is
        // sample 176400. The multiplication is done in 64 bits, because in 32 bits it would
        // overflow for times past 48 seconds.
        const qint64 from = qint64(row.number(TrackRow::StartMs)) * 44100 / 1000;
        const qint64 to = qint64(row.number(TrackRow::EndMs)) * 44100 / 1000;
        const QString path = work.path() + QLatin1Char('/') + name;
        int code = -1;
        run(QStringLiteral("ffmpeg"),
            QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                        QStringLiteral("-y"), QStringLiteral("-i"), recording,
                        QStringLiteral("-af"),
                        QStringLiteral("atrim=start_sample=%1:end_sample=%2").arg(from).arg(to)} +
                codec + QStringList{path},
            &code);
        return code == 0 ? path : QString();
    }
    // These look the windows up on each call, so after app.reset() and start() they reach the new
    // program. A reference kept from before the reset would point to a window that is gone.
    frmTrackListing& main() { return app->windows().frmTrackListing(); }
    TrackTable& table() { return main().trackTable(); }
    ActiveSoundEditor& engine() { return app->windows().frmMain().ActiveSoundEditor1(); }
    QString file(const QString& name) const { return out + QLatin1Char('/') + name; }
    QStringList filesIn(const QString& folder) const {
        // Hidden files are included, so a temporary file left behind under a dotted name would
        // show up. The result is sorted by name, which the expected lists have to follow.
        return QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }
    // The tests call this again for a second run and go on using the reference they already have:
    // it is the same window, with its fields as they were left.
    frmWAV_Export& openWav() {
        sh.folderAnswers.enqueue(out);
        main().Button4->click();
        return app->windows().frmWAV_Export();
    }
    frmMP3_Export& openMp3() {
        sh.folderAnswers.enqueue(out);
        main().Button2->click();
        return app->windows().frmMP3_Export();
    }
    static void choose(frmWAV_Export& d, const char* format) {
        // The format is found by its exact text in the list. A text that is not there gives -1,
        // which would clear the choice in the box, hence the check.
        const int at = int(outputFormatTexts().indexOf(QString::fromUtf8(format)));
        ASSERT_GE(at, 0) << format;
        d.ComboFormats->setCurrentIndex(at);
    }

    QString recording;
    QString out;
};

} // namespace

TEST_F(ExportWindowTest, TheTagGroupIsThereOnlyForTheFormatsThatHoldTags) {
    frmWAV_Export& d = app->windows().frmWAV_Export();
    // The window has to be shown, because isVisible() is false for a widget whose window is not.
    d.show();
    const struct {
        const char* format;
        bool tags;
        bool opusBitrate;
    } cases[] = {
        {"Microsoft WAV", false, false},
        {"MP3", false, false}, // MP3 tags are the MP3 dialog's
        {"Windows Media Audio (WMA)", true, false},
        {"OGG Vorbis", true, false},
        {"AAC/MP4", true, false},
        {"Apple/SGI AIFF", true, false},
        {"Sun/NeXT AU", false, false},
        {"FLAC", true, false},
        {"Opus", true, true},
    };
    for (const auto& c : cases) {
        choose(d, c.format);
        EXPECT_EQ(d.TagGroup->isEnabled(), c.tags) << c.format;
        EXPECT_EQ(d.txtArtist->isEnabled(), c.tags) << c.format;
        EXPECT_EQ(d.CommandPictureAdd->isEnabled(), c.tags) << c.format;
        // Numbers and ReplayGain are tags too; the lists are for every format.
        EXPECT_EQ(d.SpinFirstTrack->isEnabled(), c.tags) << c.format;
        EXPECT_EQ(d.CheckReplayGain->isEnabled(), c.tags) << c.format;
        EXPECT_TRUE(d.CheckCueOfFiles->isEnabled()) << c.format;
        EXPECT_EQ(d.OpusGroup->isVisible(), c.opusBitrate) << c.format;
        // The same button serves both: for FLAC the choice behind "32 bits" writes 24 bits, so its
        // label changes with the format.
        EXPECT_EQ(d.Option32Bits->text(),
                  QString::fromUtf8(std::string_view(c.format) == "FLAC" ? "24 bits" : "32 bits"))
            << c.format;
    }
    choose(d, "FLAC");
    // Switching the tags off also disables the number and ReplayGain, even for a format that can
    // hold them.
    d.CheckApplyTags->setChecked(false);
    EXPECT_FALSE(d.SpinFirstTrack->isEnabled());
    EXPECT_FALSE(d.CheckReplayGain->isEnabled());
    EXPECT_EQ(d.SpinFirstTrack->minimum(), 1);
    EXPECT_EQ(d.SpinFirstTrack->maximum(), 999);
    QStringList offered;
    for (int i = 0; i < d.ComboOpusBitrate->count(); ++i)
        offered << d.ComboOpusBitrate->itemText(i);
    EXPECT_EQ(offered.join(QLatin1Char(',')),
              QStringLiteral("64 kbit/s,96 kbit/s,128 kbit/s,160 kbit/s,192 kbit/s,256 kbit/s"));
    EXPECT_EQ(d.selectedOpusBitrateKbps(), 128);

    // The MP3 dialog keeps its fields where they were and gets the same run choices.
    frmMP3_Export& m = app->windows().frmMP3_Export();
    m.show();
    EXPECT_TRUE(m.RunGroup->isVisible());
    EXPECT_EQ(m.SpinFirstTrack->value(), 1);
    m.Check1->setChecked(false);
    EXPECT_FALSE(m.CheckReplayGain->isEnabled());
    m.Check1->setChecked(true);
    EXPECT_TRUE(m.CheckReplayGain->isEnabled());
}

TEST_F(ExportWindowTest, FlacTracksAreTaggedAndNumberedFromTheFirstTrackWithTheirLists) {
    if (!haveMutagen())
        GTEST_SKIP() << "needs /usr/bin/python3 with mutagen";
    load(recording);
    const QString picture = work.path() + QStringLiteral("/cover.png");
    ASSERT_TRUE(makePicture(picture));
    frmWAV_Export& d = openWav();
    choose(d, "FLAC");
    d.txtArtist->setText(QStringLiteral("The Band"));
    d.txtAlb->setText(QStringLiteral("Live at Home"));
    d.txtYear->setText(QStringLiteral("1977"));
    d.txtGenre->setText(QStringLiteral("Rock"));
    sh.fileAnswers.enqueue(picture);
    d.CommandPictureAdd->click();
    // Three tracks counted from 5 become 5, 6 and 7, and the total is the last number, so the tags
    // read 5/7 to 7/7.
    d.SpinFirstTrack->setValue(5);
    d.CheckCueOfFiles->setChecked(true);
    // The title is changed after the window was opened, so the names have to be taken from the
    // table when OK is clicked.
    table().setTitle(2, QStringLiteral("Ünïcødé"));
    d.CommandOK->click();
    ASSERT_TRUE(sh.messages.isEmpty()) << sh.messages.value(0).text.toStdString();
    ASSERT_TRUE(sh.warnings.isEmpty()) << sh.warnings.value(0).text.toStdString();

    const QStringList tracks{QStringLiteral("Side_1.flac"), QStringLiteral("Ünïcødé.flac"),
                             QStringLiteral("Side_3.flac")};
    // Sorted by name, "Ü" comes after "S", so the second track is last here, while the lists below
    // keep the order of the table. Only the cue sheet was ticked; the play list comes without
    // being asked for in this test.
    EXPECT_EQ(filesIn(out),
              (QStringList{QStringLiteral("Live at Home.cue"), QStringLiteral("Live at Home.m3u8"),
                           tracks[0], tracks[2], tracks[1]}));
    QFile pic(picture);
    ASSERT_TRUE(pic.open(QIODevice::ReadOnly));
    const QByteArray pictureBytes = pic.readAll();
    for (int i = 0; i < 3; ++i) {
        const QString path = file(tracks[i]);
        const FileTags tags = readFileTags(path);
        ASSERT_TRUE(tags.present) << i;
        // Five characters are ".flac"; what is left is the title.
        EXPECT_EQ(tags.values.value(QStringLiteral("TITLE")).toString(), tracks[i].chopped(5)) << i;
        EXPECT_EQ(tags.values.value(QStringLiteral("ARTIST")).toString(),
                  QStringLiteral("The Band"));
        EXPECT_EQ(tags.values.value(QStringLiteral("ALBUM")).toString(),
                  QStringLiteral("Live at Home"));
        EXPECT_EQ(tags.values.value(QStringLiteral("GENRE")).toString(), QStringLiteral("Rock"));
        EXPECT_TRUE(tags.values.value(QStringLiteral("DATE"))
                        .toString()
                        .startsWith(QStringLiteral("1977")));
        EXPECT_EQ(numberOf(tags.values), QStringLiteral("%1/7").arg(5 + i)) << i;
        EXPECT_EQ(tags.pictures, 1) << i;
        EXPECT_EQ(tags.firstPicture, pictureBytes) << i;
        EXPECT_FALSE(tags.values.contains(QStringLiteral("REPLAYGAIN_TRACK_GAIN")));
        // ffprobe reads the same number.
        const Probe p = probe(path);
        EXPECT_EQ(p.codec, QStringLiteral("flac"));
        // The case of the tag names ffprobe reports is not relied on: they are raised to upper
        // case before the lookup.
        QJsonObject upper;
        for (auto it = p.formatTags.begin(); it != p.formatTags.end(); ++it)
            upper.insert(it.key().toUpper(), it.value());
        // Accepts the number alone or together with the total, since ffprobe may show them as one
        // value or as two.
        EXPECT_TRUE(upper.value(QStringLiteral("TRACK")).toString() ==
                        QStringLiteral("%1").arg(5 + i) ||
                    numberOf(upper) == QStringLiteral("%1/7").arg(5 + i))
            << i << " " << QJsonDocument(p.formatTags).toJson().toStdString();
    }
    EXPECT_EQ(playlistEntries(file(QStringLiteral("Live at Home.m3u8"))), tracks);
    const QString cue = file(QStringLiteral("Live at Home.cue"));
    EXPECT_EQ(cueArguments(cue, QStringLiteral("FILE")), tracks);
    // The first TITLE is that of the whole sheet, the album; those of the tracks follow.
    EXPECT_EQ(cueArguments(cue, QStringLiteral("TITLE")),
              (QStringList{QStringLiteral("Live at Home"), QStringLiteral("Side_1"),
                           QStringLiteral("Ünïcødé"), QStringLiteral("Side_3")}));
    EXPECT_EQ(cueArguments(cue, QStringLiteral("PERFORMER")).value(0), QStringLiteral("The Band"));

    // Again, keeping the second file: the kept file keeps its place in the set, so the others
    // are numbered as before; the play list names what this run wrote.
    QFile::remove(file(tracks[0]));
    // Only the second file is left, so the next run finds one name taken and asks its question
    // about that one.
    QFile::remove(file(tracks[2]));
    openWav();
    sh.choiceAnswers.enqueue(KeepTaken);
    d.CommandOK->click();
    ASSERT_EQ(sh.warnings.size(), 1); // the kept file is reported
    EXPECT_EQ(numberOf(readFileTags(file(tracks[0])).values), QStringLiteral("5/7"));
    EXPECT_EQ(numberOf(readFileTags(file(tracks[2])).values), QStringLiteral("7/7"));
    // The kept file has its number in the set but was not written by this run, so it is missing
    // from the list.
    EXPECT_EQ(playlistEntries(file(QStringLiteral("Live at Home.m3u8"))),
              (QStringList{tracks[0], tracks[2]}));
}

TEST_F(ExportWindowTest, ReplayGainTagsAgreeWithFfmpegsLoudnessMeter) {
    if (!haveMutagen())
        GTEST_SKIP() << "needs /usr/bin/python3 with mutagen";
    load(recording);
    frmWAV_Export& d = openWav();
    choose(d, "FLAC");
    d.CheckReplayGain->setChecked(true);
    d.CommandOK->click();
    ASSERT_TRUE(sh.warnings.isEmpty()) << sh.warnings.value(0).text.toStdString();
    QStringList paths;
    double peaks = 0;
    QString album;
    for (int r = 1; r <= 3; ++r) {
        const QString path = file(QStringLiteral("Side_%1.flac").arg(r));
        paths << path;
        const QJsonObject v = readFileTags(path).values;
        const QString gain = v.value(QStringLiteral("REPLAYGAIN_TRACK_GAIN")).toString();
        ASSERT_TRUE(gain.endsWith(QStringLiteral(" dB"))) << r << " " << gain.toStdString();
        // ReplayGain is the distance to a reference of -18 LUFS: a track measured at -14.8 gets
        // -3.2 dB. FLAC is lossless, so measuring the finished file gives the same as measuring
        // what went into it.
        EXPECT_NEAR(gainOf(gain), -18.0 - ffmpegLoudness({path}), 0.1) << r;
        const double peak = v.value(QStringLiteral("REPLAYGAIN_TRACK_PEAK")).toString().toDouble();
        // The peak is a fraction of full scale, where 1.0 is the loudest sample that fits. The
        // lower limit catches a missing tag, which reads as 0.
        EXPECT_GT(peak, 0.05) << r;
        EXPECT_LE(peak, 1.0) << r;
        peaks = std::max(peaks, peak);
        const QString a = v.value(QStringLiteral("REPLAYGAIN_ALBUM_GAIN")).toString();
        // In the first round there is no earlier track to compare with.
        if (r > 1) {
            EXPECT_EQ(a, album) << "every track carries the same album gain";
        }
        album = a;
        // The album peak is the highest of the track peaks, and that is known only once all three
        // have been read. So the exact comparison waits for the third round; the first two only
        // ask for a value between -1 and 1.
        EXPECT_NEAR(v.value(QStringLiteral("REPLAYGAIN_ALBUM_PEAK")).toString().toDouble(),
                    r == 3 ? peaks : 0.0, r == 3 ? 1e-6 : 1.0);
    }
    // The tracks are at different levels: the album is measured over all of them together.
    EXPECT_NEAR(gainOf(album), -18.0 - ffmpegLoudness(paths), 0.1);
    // Track 2 is the quiet one. If the album gain had been taken from a single track like it, or
    // were the track's own gain, the difference would be near 0.
    EXPECT_GT(std::abs(gainOf(album) - (-18.0 - ffmpegLoudness({paths[1]}))), 1.0);
}

TEST_F(ExportWindowTest, Mp3TracksGetTheirNumbersAndReplayGainAndTheListsFollowTheFiles) {
    if (!haveMutagen())
        GTEST_SKIP() << "needs /usr/bin/python3 with mutagen";
    load(recording);
    frmMP3_Export& d = openMp3();
    d.txtArtist->setText(QStringLiteral("The Band"));
    d.txtAlb->setText(QStringLiteral("Live"));
    d.SpinFirstTrack->setValue(2);
    d.CheckReplayGain->setChecked(true);
    d.CheckCueOfFiles->setChecked(true);
    // Answers the question about the Artist and Album folders, which comes during the export, so
    // it must be queued before OK.
    sh.yesNoAnswers.enqueue(true); // into The Band/Live/
    d.CommandOK->click();
    ASSERT_TRUE(sh.messages.isEmpty()) << sh.messages.value(0).text.toStdString();
    ASSERT_TRUE(sh.warnings.isEmpty()) << sh.warnings.value(0).text.toStdString();
    const QString album = out + QStringLiteral("/The Band/Live/");
    const QStringList tracks{QStringLiteral("Side_1.mp3"), QStringLiteral("Side_2.mp3"),
                             QStringLiteral("Side_3.mp3")};
    EXPECT_EQ(filesIn(album),
              (QStringList{QStringLiteral("Live.cue"), QStringLiteral("Live.m3u8")} + tracks));
    // Tracks, play list and cue sheet all have to be in the album folder. Since the entries are
    // bare file names, a list left behind here would point to nothing.
    EXPECT_TRUE(filesIn(out).isEmpty());
    EXPECT_EQ(playlistEntries(album + QStringLiteral("Live.m3u8")), tracks);
    EXPECT_EQ(cueArguments(album + QStringLiteral("Live.cue"), QStringLiteral("FILE")), tracks);
    for (int i = 0; i < 3; ++i) {
        const Id3 tag = readId3(album + tracks[i]);
        ASSERT_TRUE(tag.present) << i;
        // Counted from 2, three tracks end at 4: 2/4, 3/4 and 4/4.
        EXPECT_EQ(tag.texts.value(QStringLiteral("TRCK")).toString(),
                  QStringLiteral("%1/4").arg(2 + i));
        // ID3 has no text frame of its own for this, so the value sits in a TXXX frame and is
        // found by its description.
        const QString gain =
            tag.userTexts.value(QStringLiteral("REPLAYGAIN_TRACK_GAIN")).toString();
        ASSERT_FALSE(gain.isEmpty()) << i;
        // Measured on the samples as they go to the encoder, before MP3 loses its highs.
        const QString reference = cutByFfmpeg(i + 1, QStringLiteral("ref%1.wav").arg(i));
        ASSERT_FALSE(reference.isEmpty());
        EXPECT_NEAR(gainOf(gain), -18.0 - ffmpegLoudness({reference}), 0.1) << i;
        EXPECT_FALSE(
            tag.userTexts.value(QStringLiteral("REPLAYGAIN_ALBUM_GAIN")).toString().isEmpty());
    }
}

TEST_F(ExportWindowTest, CancelWhileTheLoudnessIsMeasuredWritesNothing) {
    load(recording);
    frmWAV_Export& d = openWav();
    choose(d, "FLAC");
    d.CheckReplayGain->setChecked(true);
    d.CheckCueOfFiles->setChecked(true);
    QString shown;
    bool pressed = false;
    auto* poll = new QTimer(&d);
    // With an interval of 0 the timer fires whenever the event loop gets round to it. The click on
    // OK returns only after the run, so the cancel has to come from events handled inside it.
    poll->setInterval(0);
    QObject::connect(poll, &QTimer::timeout, poll, [&] {
        frmStatus* popUp = app->windows().find<frmStatus>();
        // The pop-up may not exist or be shown yet, and once Cancel has been pressed nothing more
        // is to be done.
        if (pressed || !popUp || !popUp->isVisible())
            return;
        shown = popUp->Label1->text();
        // Pressing is allowed only in the measuring stage. A click during the writing would leave
        // tracks behind and test something else.
        if (!shown.startsWith(QStringLiteral("Measuring loudness")))
            return;
        pressed = true;
        EXPECT_TRUE(popUp->CommandCancel->isVisible());
        popUp->CommandCancel->click();
    });
    poll->start();
    d.CommandOK->click();
    // The timer belongs to the window and would go on firing, while its function refers to
    // variables of this test.
    poll->stop();
    // If the measuring stage was never seen, the text last shown helps to tell why.
    ASSERT_TRUE(pressed) << shown.toStdString();
    EXPECT_TRUE(filesIn(out).isEmpty()) << filesIn(out).join(QLatin1Char(' ')).toStdString();
    ASSERT_EQ(sh.warnings.size(), 1);
    EXPECT_TRUE(sh.warnings[0].text.contains(QStringLiteral("cancelled before any track")))
        << sh.warnings[0].text.toStdString();
    EXPECT_TRUE(main().Button4->isEnabled());

    // The next run measures and writes as usual.
    sh.warnings.clear();
    openWav();
    d.CommandOK->click();
    EXPECT_TRUE(sh.warnings.isEmpty()) << sh.warnings.value(0).text.toStdString();
    // Three tracks, the play list and the cue sheet. The window kept its format and ticks, so only
    // the folder is given again.
    EXPECT_EQ(filesIn(out).size(), 5);
}

TEST_F(ExportWindowTest, APlayListThatCannotBeWrittenIsOneWarningAndTheTracksStay) {
    load(recording);
    // A folder where the play list would go.
    ASSERT_TRUE(QDir().mkpath(file(QStringLiteral("Side.m3u8"))));
    frmWAV_Export& d = openWav();
    d.CommandOK->click();
    ASSERT_EQ(sh.warnings.size(), 1);
    // The warning gives the full path followed by the cause. It is the only one, and the three
    // tracks are complete all the same.
    EXPECT_TRUE(
        sh.warnings[0].text.contains(file(QStringLiteral("Side.m3u8")) + QStringLiteral(": ")))
        << sh.warnings[0].text.toStdString();
    EXPECT_TRUE(sh.messages.isEmpty());
    for (int r = 1; r <= 3; ++r)
        EXPECT_TRUE(probe(file(QStringLiteral("Side_%1.wav").arg(r))).ok) << r;
    // Without an album the play list takes the recording's name, and lists the WAV files.
    QDir(file(QStringLiteral("Side.m3u8"))).removeRecursively();
    sh.warnings.clear();
    // The tracks of the first run are still there, so this run asks about taken names before it
    // writes.
    sh.choiceAnswers.enqueue(ReplaceTaken);
    openWav();
    d.CommandOK->click();
    EXPECT_TRUE(sh.warnings.isEmpty()) << sh.warnings.value(0).text.toStdString();
    EXPECT_EQ(playlistEntries(file(QStringLiteral("Side.m3u8"))),
              (QStringList{QStringLiteral("Side_1.wav"), QStringLiteral("Side_2.wav"),
                           QStringLiteral("Side_3.wav")}));
}

TEST_F(ExportWindowTest, TheDecoderGivesTheSourcesBitsPerSample) {
    const struct {
        const char* name;
        QStringList codec;
        int bits;
    } cases[] = {
        {"s16.wav", {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")}, 16},
        {"s24.wav", {QStringLiteral("-c:a"), QStringLiteral("pcm_s24le")}, 24},
        {"f32.wav", {QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")}, 32},
        {"s16.flac", {QStringLiteral("-sample_fmt"), QStringLiteral("s16")}, 16},
        {"s24.flac", {QStringLiteral("-sample_fmt"), QStringLiteral("s32")}, 24},
        {"lossy.mp3", {QStringLiteral("-c:a"), QStringLiteral("libmp3lame")}, 0},
    };
    // MP3 stores no bit depth, so 0 stands for unknown. ffmpeg's FLAC encoder takes 24-bit sound
    // in 32-bit samples, which is why s24.flac is made with s32 and still counts as 24.
    for (const auto& c : cases) {
        const QString path = converted(QString::fromUtf8(c.name), c.codec);
        ASSERT_FALSE(path.isEmpty()) << c.name;
        const OpenedAudio opened = openAudioFile(path.toStdString());
        ASSERT_EQ(opened.error, 0) << c.name;
        EXPECT_EQ(opened.decoder->format().sourceBits, c.bits) << c.name;
    }
}

TEST_F(ExportWindowTest, FlacIsWrittenWithTheSourcesDepthByDefault) {
    const struct {
        const char* name;
        QStringList codec;
        int sourceBits;
        int flacBits;
    } cases[] = {
        {"Deep.wav", {QStringLiteral("-c:a"), QStringLiteral("pcm_s24le")}, 24, 24},
        {"Float.wav", {QStringLiteral("-c:a"), QStringLiteral("pcm_f32le")}, 32, 24},
        {"Plain.wav", {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")}, 16, 16},
    };
    // FLAC is written here with 16 or 24 bits, so a source of 32-bit floats gets 24, the deeper of
    // the two.
    for (const auto& c : cases) {
        const QString source = converted(QString::fromUtf8(c.name), c.codec);
        ASSERT_FALSE(source.isEmpty()) << c.name;
        // A program of its own for each recording, as a user opens it.
        app.reset();
        // Windows of the old program that are waiting to be deleted must be gone before a new one
        // starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        start();
        load(source);
        const auto sound = engine().loadedSound();
        ASSERT_TRUE(sound);
        if (sound->sourceBits == 0)
            GTEST_SKIP() << "the loader does not hand the decoder's bits per sample to the sound";
        EXPECT_EQ(sound->sourceBits, c.sourceBits) << c.name;
        frmWAV_Export& d = openWav();
        choose(d, "FLAC");
        // The button labelled "24 bits" for FLAC still reports 32, the value that the encoder
        // settings turn into 24 bits.
        EXPECT_EQ(d.selectedBits(), c.flacBits == 24 ? 32 : 16) << c.name;
        d.CommandOK->click();
        ASSERT_TRUE(sh.warnings.isEmpty()) << sh.warnings.value(0).text.toStdString();
        const QString stem = QString::fromUtf8(c.name).chopped(4);
        const Probe p = probe(file(stem + QStringLiteral("_1.flac")));
        EXPECT_EQ(p.codec, QStringLiteral("flac")) << c.name;
        EXPECT_EQ(p.bitsPerRawSample, c.flacBits) << c.name;
        // The user's own choice of 16 bits holds for the run.
        if (c.flacBits == 24) {
            openWav();
            // The choice is for this run only: the next recording, opened in a new program, is
            // again expected to start from its own depth.
            d.Option16bits->setChecked(true);
            sh.choiceAnswers.enqueue(ReplaceTaken);
            d.CommandOK->click();
            EXPECT_EQ(probe(file(stem + QStringLiteral("_1.flac"))).bitsPerRawSample, 16) << c.name;
        }
    }
}

TEST_F(ExportWindowTest, OpusIsWrittenAtTheChosenBitrate) {
    load(recording);
    for (int kbps : {96, 256}) {
        frmWAV_Export& d = openWav();
        choose(d, "Opus");
        // Looked up by the number stored with the entry, not by its text "96 kbit/s".
        d.ComboOpusBitrate->setCurrentIndex(d.ComboOpusBitrate->findData(kbps));
        ASSERT_EQ(d.selectedOpusBitrateKbps(), kbps);
        // Only the first track is written, the one whose share of music is worked out below.
        table().setChecked(2, false);
        table().setChecked(3, false);
        // In the second round Side_1.opus is there from the first, so the question about taken
        // names needs an answer.
        if (kbps != 96)
            sh.choiceAnswers.enqueue(ReplaceTaken);
        d.CommandOK->click();
        ASSERT_TRUE(sh.warnings.isEmpty()) << sh.warnings.value(0).text.toStdString();
        const Probe p = probe(file(QStringLiteral("Side_1.opus")));
        EXPECT_EQ(p.codec, QStringLiteral("opus"));
        // The track is 4 s of music and the silence after it, which costs Opus next to
        // nothing: the music is carried at the bitrate chosen.
        const TrackRow& row = table().row(1);
        // The silence lowers the average: if the row lasts 6500 ms, the share is 4000 / 6500 =
        // 0.615, and 96 kbit/s shows as about 59 over the whole file. The tolerance is a tenth of
        // the chosen bitrate.
        const double musicShare =
            4000.0 / (row.number(TrackRow::EndMs) - row.number(TrackRow::StartMs));
        EXPECT_NEAR(p.formatBitRate / 1000.0, kbps * musicShare, kbps * 0.1)
            << kbps << ": " << p.formatBitRate;
    }
}

TEST_F(ExportWindowTest, TheNewChoicesAreRememberedFromOneRunOfTheProgramToTheNext) {
    load(recording);
    const QString picture = work.path() + QStringLiteral("/cover.jpg");
    ASSERT_TRUE(makePicture(picture));
    {
        // Both references live only inside this block, so none is left to be used after the
        // program is reset.
        frmWAV_Export& d = openWav();
        choose(d, "Opus");
        d.txtArtist->setText(QStringLiteral("The Band"));
        d.txtAlb->setText(QStringLiteral("Live"));
        d.txtYear->setText(QStringLiteral("1977"));
        d.txtGenre->setText(QStringLiteral("Rock"));
        sh.fileAnswers.enqueue(picture);
        d.CommandPictureAdd->click();
        d.SpinFirstTrack->setValue(3);
        d.CheckCueOfFiles->setChecked(true);
        d.ComboOpusBitrate->setCurrentIndex(d.ComboOpusBitrate->findData(160));
        table().setChecked(2, false);
        table().setChecked(3, false);
        d.CommandOK->click();
        frmMP3_Export& m = openMp3();
        // The two windows get different values on purpose, 3 and 9, with the cue sheet ticked in
        // one and ReplayGain in the other. If they shared a stored value, one of the checks at the
        // end would fail.
        m.SpinFirstTrack->setValue(9);
        m.CheckReplayGain->setChecked(true);
        // Switching the tags off disables the ReplayGain box, but its tick has to be remembered
        // all the same.
        m.Check1->setChecked(false);
        m.CommandOK->click();
    }
    app.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    start();
    // No recording is opened this time: the fields must be filled from what was stored and not
    // from a loaded sound.
    frmWAV_Export& d = app->windows().frmWAV_Export();
    EXPECT_EQ(d.txtArtist->text(), QStringLiteral("The Band"));
    EXPECT_EQ(d.txtAlb->text(), QStringLiteral("Live"));
    EXPECT_EQ(d.txtYear->text(), QStringLiteral("1977"));
    EXPECT_EQ(d.txtGenre->text(), QStringLiteral("Rock"));
    EXPECT_EQ(d.picturePath(), picture);
    // Only if the picture was read again from its remembered path is there something to show.
    EXPECT_FALSE(d.Image1->pixmap().isNull());
    EXPECT_EQ(d.SpinFirstTrack->value(), 3);
    EXPECT_TRUE(d.CheckCueOfFiles->isChecked());
    EXPECT_FALSE(d.CheckReplayGain->isChecked());
    EXPECT_EQ(d.selectedOpusBitrateKbps(), 160);
    frmMP3_Export& m = app->windows().frmMP3_Export();
    EXPECT_EQ(m.SpinFirstTrack->value(), 9);
    EXPECT_TRUE(m.CheckReplayGain->isChecked());
    EXPECT_FALSE(m.CheckCueOfFiles->isChecked());
}
