// wavelot-split --export: the same loop, tags and folders as the windows, on the command line.
#include "ExportCheck.h"
#include "Fixtures.h"
#include "QtPrinters.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <csignal>
#include <sys/resource.h>

#include <gtest/gtest.h>

using namespace wavelot::testing;

namespace {

// Runs the built wavelot-split program as a separate process and judges it by what it leaves
// behind: exit code, printed paths, messages, and the files themselves as read back by ffprobe,
// ffmpeg, mutagen and cueprint. Each test gets a fresh temporary folder holding a generated
// recording and an empty export folder. split() runs the program on that recording and overwrites
// exitCode and errors, so checks on these must come before the next run. rows() also runs it, to
// learn the track times that exported files are measured against. CliInterrupt puts in a longer
// recording and stops the export midway with a signal.
class CliExport : public ::testing::Test {
protected:
    // A skip or a failed ASSERT returns from here and keeps the test body from running, so the
    // bodies can count on the recording and the export folder being there.
    void SetUp() override {
        if (!haveTool("ffprobe") || !haveTool("ffmpeg"))
            GTEST_SKIP() << "needs ffmpeg and ffprobe";
        ASSERT_TRUE(dir.isValid());
        // The base name shows up in the expected results: untitled tracks are Tape_1, Tape_2 and
        // so on, and without an album the play list is Tape.m3u8. Renaming the recording breaks
        // those checks.
        recording = dir.path() + QStringLiteral("/Tape.wav");
        // Three pieces of sound parted by 2500 ms of silence, which the tests expect to be listed
        // as three rows. The middle piece is 500 ms shorter than the other two; the
        // file-size-limit test needs one row clearly shorter than the rest.
        ASSERT_TRUE(writeWav(recording,
                             synthesize({{Segment::Music, 3000, 0.5, 330},
                                         {Segment::Silence, 2500},
                                         {Segment::Music, 2500, 0.4, 220},
                                         {Segment::Silence, 2500},
                                         {Segment::Music, 3000, 0.5, 440}},
                                        44100, 2),
                             44100, 2));
        out = dir.path() + QStringLiteral("/out");
        ASSERT_TRUE(QDir().mkpath(out));
    }
    // The recording goes after the given arguments, so callers pass options only. The result is
    // the printed text cut into lines, blank ones dropped, which for an export is one path per
    // written track.
    QStringList split(const QStringList& args) {
        QString err;
        const QString text =
            run(QStringLiteral(WAVELOT_SPLIT_PATH), args + QStringList{recording}, &exitCode, &err);
        // Replaced and not appended to, so errors holds the messages of the last run alone and can
        // be compared as a whole.
        errors = err;
        return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    // A file that cannot be opened gives the same empty array as an empty file. Where two results
    // are compared with each other, one of them must also be checked for being non-empty, or two
    // missing files would count as equal.
    QByteArray bytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    /// The listing's rows as (start, end) ms, from the tool's own table.
    std::vector<std::pair<int, int>> rows() {
        std::vector<std::pair<int, int>> r;
        const QStringList lines = split({});
        // Listing is a run of its own, so it overwrites exitCode and errors. Callers take the rows
        // first and export afterwards.
        for (int i = 1; i < lines.size(); ++i) {
            const QStringList cells = lines[i].split(QLatin1Char('\t'));
            r.emplace_back(cells[4].toInt(), cells[5].toInt());
        }
        return r;
    }

    // Deletes the folder and all in it when the fixture goes, so whatever a test writes below it
    // needs no cleaning up.
    QTemporaryDir dir;
    QString recording;
    QString out;
    // Starts at a value that none of the tests expect from split(), so a check made before any run
    // cannot pass by chance.
    int exitCode = -1;
    QString errors;
};

} // namespace

TEST_F(CliExport, DefaultsAreTheWavDialogsAndPathsComeInRowOrder) {
    const auto listed = rows();
    ASSERT_EQ(listed.size(), 3u);
    const QStringList printed = split({QStringLiteral("--export"), out});
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    ASSERT_EQ(printed.size(), 3);
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(printed[r], out + QStringLiteral("/Tape_%1.wav").arg(r + 1));
        const Probe p = probe(printed[r]);
        EXPECT_EQ(p.codec, QStringLiteral("pcm_s16le"));
        EXPECT_EQ(p.sampleRate, 44100);
        EXPECT_EQ(p.channels, 2);
        // Listed times are in milliseconds and ffprobe's in seconds: a row from 5500 to 8000 must
        // give a file of 2.5 s, with 10 ms allowed either way.
        EXPECT_NEAR(p.durationS, (listed[r].second - listed[r].first) / 1000.0, 0.01);
    }
}

// Exports the same three rows with one job and then with three, into separate folders, and
// compares the files byte for byte. State shared between tracks converted at the same time would
// show as a difference. The rate of 22050 Hz differs from the recording's 44100 Hz, so resampling
// is part of what is compared.
TEST_F(CliExport, SeveralTracksAtOnceWriteTheSameFilesAsOneAtATime) {
    for (const char* format : {"wav", "mp3", "ogg"}) {
        QStringList first, second;
        const QString a = out + QStringLiteral("/serial-") + QString::fromUtf8(format);
        const QString b = out + QStringLiteral("/parallel-") + QString::fromUtf8(format);
        ASSERT_TRUE(QDir().mkpath(a) && QDir().mkpath(b));
        first = split({QStringLiteral("--export"), a, QStringLiteral("--as"),
                       QString::fromUtf8(format), QStringLiteral("--rate"), QStringLiteral("22050"),
                       QStringLiteral("--jobs"), QStringLiteral("1"), QStringLiteral("--no-tags")});
        ASSERT_EQ(exitCode, 0) << errors.toStdString();
        second =
            split({QStringLiteral("--export"), b, QStringLiteral("--as"), QString::fromUtf8(format),
                   QStringLiteral("--rate"), QStringLiteral("22050"), QStringLiteral("--jobs"),
                   QStringLiteral("3"), QStringLiteral("--no-tags")});
        ASSERT_EQ(exitCode, 0) << errors.toStdString();
        ASSERT_EQ(first.size(), 3) << format;
        ASSERT_EQ(second.size(), 3) << format;
        for (int r = 0; r < 3; ++r) {
            // Two unreadable files would both come back empty and pass the comparison that
            // follows, so the first is checked for content.
            EXPECT_FALSE(bytes(first[r]).isEmpty()) << format;
            EXPECT_EQ(bytes(first[r]), bytes(second[r])) << format << " row " << r + 1;
        }
    }
}

TEST_F(CliExport, Mp3FilesAreTaggedAndMovedLikeTheDialogsDo) {
    if (!haveMutagen())
        GTEST_SKIP() << "needs /usr/bin/python3 with mutagen";
    const QString picture = dir.path() + QStringLiteral("/cover.jpg");
    ASSERT_TRUE(makePicture(picture));
    const QString titles = dir.path() + QStringLiteral("/titles.txt");
    QFile t(titles);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    // The three lines try different things: a CRLF ending, a leading tab with two trailing spaces,
    // and a UTF-8 letter. The names expected below show the carriage return and the tab gone but
    // the trailing spaces kept.
    t.write("Intro\r\n\tSecond Song  \nL\xc3\xa9 Final\n");
    // Closing flushes the titles to disk before the program, a separate process, reads them.
    t.close();
    const QStringList printed =
        split({QStringLiteral("--export"), out, QStringLiteral("--as"), QStringLiteral("mp3"),
               QStringLiteral("--bitrate"), QStringLiteral("160000"), QStringLiteral("--titles"),
               titles, QStringLiteral("--artist"), QStringLiteral("Tape Band"),
               QStringLiteral("--album"), QStringLiteral("Demos"), QStringLiteral("--year"),
               QStringLiteral("1985"), QStringLiteral("--genre"), QStringLiteral("Pop"),
               QStringLiteral("--picture"), picture, QStringLiteral("--folders")});
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    const QString album = out + QStringLiteral("/Tape Band/Demos/");
    // The printed paths are the ones after the move into artist and album folders, so a caller can
    // open them as they stand.
    EXPECT_EQ(printed, (QStringList{album + QStringLiteral("Intro.mp3"),
                                    album + QStringLiteral("Second Song  .mp3"),
                                    album + QString::fromUtf8("Lé Final.mp3")}));
    for (const QString& path : printed) {
        const Id3 tag = readId3(path);
        ASSERT_TRUE(tag.present) << path.toStdString();
        EXPECT_EQ(tag.majorVersion, 3);
        EXPECT_EQ(tag.texts.value(QStringLiteral("TPE1")).toString(), QStringLiteral("Tape Band"));
        // The title tag must equal the file name without its extension, the two trailing spaces of
        // the second title included. This works only for titles that a file name can hold
        // unchanged; others are covered by TitlesThatNoFileNameCanHold.
        EXPECT_EQ(tag.texts.value(QStringLiteral("TIT2")).toString(),
                  QFileInfo(path).completeBaseName());
        EXPECT_EQ(tag.pictureBytes, bytes(picture));
        EXPECT_EQ(probe(path).sampleRate, 44100);
    }
    // Shows that the files were moved and not copied: no visible file is left at the top of the
    // export folder.
    EXPECT_TRUE(QDir(out).entryList(QDir::Files).isEmpty());
}

TEST_F(CliExport, FailedRowsExitWithFourAndTheOthersAreWritten) {
    const QString titles = dir.path() + QStringLiteral("/titles.txt");
    QFile t(titles);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("One\n../Two\n"); // row 3 keeps its title: the last line break starts no line
    t.close();
    const QStringList printed = split({QStringLiteral("--export"), out, QStringLiteral("--titles"),
                                       titles, QStringLiteral("--as"), QStringLiteral("au")});
    // One failed row is enough for exit code 4, even though the other two were written and their
    // paths printed.
    EXPECT_EQ(exitCode, 4);
    EXPECT_EQ(printed,
              (QStringList{out + QStringLiteral("/One.au"), out + QStringLiteral("/Tape_3.au")}));
    EXPECT_TRUE(errors.contains(QStringLiteral("wavelot-split: Track 2 \"../Two\": the title "
                                               "holds \"/\", which a file name cannot hold "
                                               "(error 16)")))
        << errors.toStdString();
    // Joined to the export folder as it stands, "../Two" would land one level up, in the temporary
    // folder itself, so that is where a stray file is looked for.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("Two*")}, QDir::Files).size(), 0);

    // A folder that is not there yet is made, parents and all.
    const QString missing = dir.path() + QStringLiteral("/missing/side A");
    EXPECT_EQ(
        split({QStringLiteral("--export"), missing, QStringLiteral("--jobs"), QStringLiteral("2")})
            .size(),
        3);
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    // One that cannot be made fails with its name.
    split({QStringLiteral("--export"), titles + QStringLiteral("/sub")});
    // The titles path is a regular file, so no folder can be made beneath it, whatever rights the
    // user running the test has.
    EXPECT_EQ(exitCode, 4);
    EXPECT_TRUE(errors.contains(QStringLiteral("cannot make the folder"))) << errors.toStdString();
}

TEST_F(CliExport, AFullDiskLeavesEveryFileWholeOrAbsentAndSaysSo) {
    if (!haveMutagen())
        GTEST_SKIP() << "needs /usr/bin/python3 with mutagen";
    // A large picture in every tag, and a file-size limit that takes the shorter track with
    // its tag but not the longer ones: their writes fail (EFBIG) as on a full disk (ENOSPC).
    const QString picture = dir.path() + QStringLiteral("/cover.jpg");
    int code = -1;
    run(QStringLiteral("ffmpeg"),
        {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"), QStringLiteral("-f"),
         QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("nullsrc=s=640x640,geq=random(1)*255:128:128"), QStringLiteral("-frames:v"),
         QStringLiteral("1"), QStringLiteral("-q:v"), QStringLiteral("1"), picture},
        &code);
    ASSERT_EQ(code, 0);
    const qint64 pictureBytes = QFileInfo(picture).size();
    ASSERT_GT(pictureBytes, 100000);
    const auto listed = rows();
    ASSERT_EQ(listed.size(), 3u);
    // Holds row indexes from 0, while file names and messages count from 1; that is why 1 is added
    // wherever an entry is turned into a name.
    std::vector<int> order{0, 1, 2}; // rows by length, shortest first
    const auto lengthMs = [&](int r) { return listed[r].second - listed[r].first; };
    std::sort(order.begin(), order.end(), [&](int a, int b) { return lengthMs(a) < lengthMs(b); });
    // The gap makes the limit below work. At 16 bytes a millisecond, 300 ms are 4800 bytes, while
    // the limit leaves the shortest track 2048 + 150 * 16 = 4448 bytes beyond its picture and
    // sound. The next longer track is therefore over the limit even before its other tags are
    // counted.
    ASSERT_LT(lengthMs(order[0]) + 300, lengthMs(order[1]));
    const int savedRow = order[0] + 1;
    QProcess p;
    // 128 kbit/s is 16 bytes a millisecond: the limit lies between the shortest track and the
    // others, their tags counted.
    const qint64 limit = pictureBytes + 2048 + (lengthMs(order[0]) + 150) * 16;
    // Runs in the child process between fork and exec, so the limit binds the exporting program
    // and not the test itself. An ignored signal stays ignored across exec; with SIGXFSZ at its
    // default the first write past the limit would kill the program, whereas ignored it makes the
    // write fail with EFBIG, which the program can report. Only calls allowed after a fork belong
    // here.
    p.setChildProcessModifier([limit] {
        ::signal(SIGXFSZ, SIG_IGN);
        // Soft and hard limit are set alike, so an ordinary process cannot raise the limit again.
        rlimit r{rlim_t(limit), rlim_t(limit)};
        ::setrlimit(RLIMIT_FSIZE, &r);
    });
    // Started by hand because split() has no place for the child process modifier; the recording
    // therefore has to be given here as the last argument.
    p.start(QStringLiteral(WAVELOT_SPLIT_PATH),
            {QStringLiteral("--export"), out, QStringLiteral("--as"), QStringLiteral("mp3"),
             QStringLiteral("--artist"), QStringLiteral("Band"), QStringLiteral("--picture"),
             picture, QStringLiteral("--memory"), recording});
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString err = QString::fromUtf8(p.readAllStandardError());
    EXPECT_EQ(p.exitCode(), 4) << err.toStdString();
    const QString savedName = QStringLiteral("Tape_%1.mp3").arg(savedRow);
    EXPECT_EQ(QString::fromUtf8(p.readAllStandardOutput()).trimmed(),
              out + QLatin1Char('/') + savedName);
    // Each arg() call fills the lowest numbered marker wherever it occurs, so the row number goes
    // into all three places of %1 and the folder then into %2.
    for (int r : {order[1] + 1, order[2] + 1})
        EXPECT_TRUE(err.contains(QStringLiteral("Track %1 \"Tape_%1\": %2/Tape_%1.mp3: the file is "
                                                "larger than the file system allows (error 17)")
                                     .arg(r)
                                     .arg(out)))
            << err.toStdString();
    // The saved track and the play list that names it.
    EXPECT_EQ(QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("Tape.m3u8"), savedName}));
    const QString saved = out + QLatin1Char('/') + savedName;
    // A file cut short by the limit would decode to less than its row, so a match within 1 ms
    // shows the sound is complete; the picture compared next shows the same of the tag.
    EXPECT_NEAR(decodedSeconds(saved), lengthMs(order[0]) / 1000.0, 0.001);
    EXPECT_EQ(readId3(saved).pictureBytes, bytes(picture));
}

TEST_F(CliExport, AFileThatIsThereIsKeptUnlessOverwriteIsGiven) {
    const QString mine = out + QStringLiteral("/Tape_2.wav");
    QFile f(mine);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("the user's own file");
    f.close();
    // Readable and writable by the owner alone, which is narrower than what new files commonly
    // get. A replacement that took on default permissions would be noticed at the end of the test.
    ASSERT_TRUE(QFile::setPermissions(mine, QFile::ReadOwner | QFile::WriteOwner));
    const QStringList printed = split({QStringLiteral("--export"), out});
    // The row whose name is taken counts as failed, while rows 1 and 3 are still exported and
    // printed.
    EXPECT_EQ(exitCode, 4);
    EXPECT_EQ(printed, (QStringList{out + QStringLiteral("/Tape_1.wav"),
                                    out + QStringLiteral("/Tape_3.wav")}));
    EXPECT_TRUE(errors.contains(QStringLiteral("wavelot-split: Track 2 \"Tape_2\": ") + mine +
                                QStringLiteral(": already exists")))
        << errors.toStdString();
    EXPECT_EQ(bytes(mine), QByteArray("the user's own file"));
    // With --overwrite the track replaces it and keeps its permissions.
    EXPECT_EQ(split({QStringLiteral("--export"), out, QStringLiteral("--overwrite")}).size(), 3);
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    EXPECT_EQ(probe(mine).codec, QStringLiteral("pcm_s16le"));
    // Qt reports the owner's rights and the current user's rights as separate bits. The mask drops
    // the owner bits and keeps user, group and others, so the check also fails if group or others
    // have gained any access.
    EXPECT_EQ(QFile::permissions(mine) & 0x0FFF, QFile::ReadUser | QFile::WriteUser);
}

// Runs the program with arguments it must turn down and checks three things each time: exit code
// 2, no printed path, and a message naming the cause. One look at the export folder after the loop
// covers all of the cases. The second half is the opposite kind: requests that are altered or
// partly dropped with a message, yet still succeed.
TEST_F(CliExport, WhatWouldBeIgnoredIsRefusedBeforeAnythingIsWritten) {
    const QString latin1 = dir.path() + QStringLiteral("/latin1.txt");
    const QString threeBytes = dir.path() + QStringLiteral("/three.jpg");
    const QString fakeBmp = dir.path() + QStringLiteral("/fake.bmp");
    // Each file is wrong in one way. The byte E9 followed by a line break is not valid UTF-8 and
    // stands on the second line, the one the message must name. The two pictures begin like a JPEG
    // and a BMP, so their kind is recognised, but hold no usable size.
    for (const auto& [path, data] : {std::pair{latin1, QByteArray("Intro\nCaf\xe9\n")},
                                     std::pair{threeBytes, QByteArray("\xFF\xD8\xFF")},
                                     std::pair{fakeBmp, QByteArray("BM") + QByteArray(64, 'x')}}) {
        // The file object ends with each pass of the loop, which closes and flushes the data
        // before the program is started.
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    const struct {
        QStringList args;
        const char* says;
    } cases[] = {
        {{QStringLiteral("--export"), QString()}, "--export needs a folder"},
        {{QStringLiteral("--as"), QStringLiteral("mp3"), QStringLiteral("--artist"),
          QStringLiteral("X")},
         "--as is an export option: it needs --export DIR"},
        {{QStringLiteral("--export"), out, QStringLiteral("--titles"), latin1},
         "is not UTF-8 at line 2"},
        {{QStringLiteral("--export"), out, QStringLiteral("--as"), QStringLiteral("mp3"),
          QStringLiteral("--picture"), threeBytes},
         "--picture: The picture cannot be used: its JPEG header gives no width and height"},
        {{QStringLiteral("--export"), out, QStringLiteral("--as"), QStringLiteral("mp3"),
          QStringLiteral("--picture"), fakeBmp},
         "--picture: The picture cannot be used: its BMP header gives no width and height"},
        {{QStringLiteral("--export"), out, QStringLiteral("--as"), QStringLiteral("ape")},
         "--as needs one of wav, mp3, wma, ogg, aac, acm, aiff, au, flac, opus"},
    };
    for (const auto& c : cases) {
        const QStringList printed = split(c.args);
        EXPECT_EQ(exitCode, 2) << c.says;
        EXPECT_TRUE(printed.isEmpty()) << c.says;
        EXPECT_TRUE(errors.contains(QString::fromUtf8(c.says))) << errors.toStdString();
    }
    EXPECT_TRUE(
        QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());

    // What is changed is said: a bitrate the rate cannot carry, tags a format cannot hold.
    split({QStringLiteral("--export"), out, QStringLiteral("--as"), QStringLiteral("mp3"),
           QStringLiteral("--rate"), QStringLiteral("11025"), QStringLiteral("--no-tags")});
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    EXPECT_TRUE(errors.contains(
        QStringLiteral("128 kbit/s cannot be carried at 11025 Hz: the files are written at "
                       "16000 Hz")))
        << errors.toStdString();
    // No bitrate was given, so the 128 kbit/s in the message is the default. The rate gives way to
    // the bitrate: 11025 Hz was asked for and the file is at 16000 Hz.
    EXPECT_EQ(probe(out + QStringLiteral("/Tape_1.mp3")).sampleRate, 16000);
    split({QStringLiteral("--export"), out + QStringLiteral("/w"), QStringLiteral("--artist"),
           QStringLiteral("X")});
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("WAV files hold no tags: --artist is not written")))
        << errors.toStdString();
}

// Uses the WAV export as the reference. FLAC files are decoded and must hold exactly the same
// samples, at the default level and at level 0. Opus is lossy, so it is judged by rate, length and
// size instead.
TEST_F(CliExport, FlacIsTheWavTrackLosslesslyAndOpusIsAt48000WithTheBitrateAsked) {
    const auto listed = rows();
    ASSERT_EQ(listed.size(), 3u);
    const QString wavDir = out + QStringLiteral("/wav");
    const QString flacDir = out + QStringLiteral("/flac");
    const QString opusDir = out + QStringLiteral("/opus");
    const QStringList wavs = split({QStringLiteral("--export"), wavDir});
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    // FLAC holds the tags asked for: nothing to say about them, and the sound is the WAV's
    // all the same.
    const QStringList flacs =
        split({QStringLiteral("--export"), flacDir, QStringLiteral("--as"), QStringLiteral("flac"),
               QStringLiteral("--artist"), QStringLiteral("X")});
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QStringLiteral("hold no tags"))) << errors.toStdString();
    // The number of files is only asserted further down, so value(0) is used: with an empty list
    // it gives an empty path where an index would be out of range.
    EXPECT_EQ(probe(flacs.value(0)).formatTags.value(QStringLiteral("ARTIST")).toString(),
              QStringLiteral("X"));
    const QStringList opuses =
        split({QStringLiteral("--export"), opusDir, QStringLiteral("--as"), QStringLiteral("opus"),
               QStringLiteral("--bitrate"), QStringLiteral("64000")});
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    ASSERT_EQ(wavs.size(), 3);
    ASSERT_EQ(flacs.size(), 3);
    ASSERT_EQ(opuses.size(), 3);
    // ffmpeg decodes each file to raw 16-bit samples in a file of its own, compared as bytes.
    auto decoded = [this](const QString& path) {
        // The raw file is put beside the one it comes from, and ffmpeg is given no leave to
        // overwrite. With -nostdin it cannot ask either, so decoding the same path twice would
        // fail; that is why the first row's samples are kept for later use.
        const QString raw = path + QStringLiteral(".raw");
        int code = -1;
        QString err;
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
             QStringLiteral("-i"), path, QStringLiteral("-f"), QStringLiteral("s16le"), raw},
            &code, &err);
        // A failed decode gives an empty array. The WAV samples are checked for being non-empty,
        // so a FLAC file that fails to decode cannot compare equal to them.
        return code == 0 ? bytes(raw) : QByteArray();
    };
    QByteArray firstRowPcm;
    for (int r = 0; r < 3; ++r) {
        EXPECT_EQ(flacs[r], flacDir + QStringLiteral("/Tape_%1.flac").arg(r + 1));
        EXPECT_EQ(opuses[r], opusDir + QStringLiteral("/Tape_%1.opus").arg(r + 1));
        const Probe f = probe(flacs[r]);
        EXPECT_EQ(f.codec, QStringLiteral("flac"));
        EXPECT_EQ(f.sampleRate, 44100);
        const QByteArray pcm = decoded(wavs[r]);
        EXPECT_FALSE(pcm.isEmpty());
        if (r == 0)
            firstRowPcm = pcm;
        EXPECT_TRUE(decoded(flacs[r]) == pcm) << "row " << r + 1;
        const Probe o = probe(opuses[r]);
        EXPECT_EQ(o.codec, QStringLiteral("opus"));
        // The recording is at 44100 Hz, so the sound has been resampled; its length in seconds
        // must still be the row's.
        EXPECT_EQ(o.sampleRate, 48000);
        const double rowS = (listed[r].second - listed[r].first) / 1000.0;
        EXPECT_NEAR(o.durationS, rowS, 0.02) << "row " << r + 1;
        // 64 kbit/s asked: the files are about half the size of 128 kbit/s ones.
        const double kbits = QFileInfo(opuses[r]).size() * 8 / rowS / 1000;
        // A row of 3 s at 64 kbit/s is about 24000 bytes, and 24000 * 8 / 3 / 1000 gives 64 again.
        // The bounds leave room for a varying bitrate and the container's own bytes, but a file
        // made at 128 kbit/s would fall outside.
        EXPECT_GT(kbits, 40) << "row " << r + 1;
        EXPECT_LT(kbits, 96) << "row " << r + 1;
    }
    // The fastest level makes larger files of the same sound; a level past 8 is refused.
    const QString fastDir = out + QStringLiteral("/flac0");
    const QStringList fast =
        split({QStringLiteral("--export"), fastDir, QStringLiteral("--as"), QStringLiteral("flac"),
               QStringLiteral("--flac-level"), QStringLiteral("0")});
    ASSERT_EQ(exitCode, 0) << errors.toStdString();
    ASSERT_EQ(fast.size(), 3);
    EXPECT_GT(QFileInfo(fast[0]).size(), QFileInfo(flacs[0]).size());
    EXPECT_TRUE(decoded(fast[0]) == firstRowPcm);
    split({QStringLiteral("--export"), fastDir, QStringLiteral("--as"), QStringLiteral("flac"),
           QStringLiteral("--flac-level"), QStringLiteral("9")});
    EXPECT_EQ(exitCode, 2);
    EXPECT_TRUE(
        errors.contains(QStringLiteral("--flac-level needs a compression level from 0 to 8")))
        << errors.toStdString();
}

TEST_F(CliExport, TitlesThatNoFileNameCanHold) {
    if (!haveMutagen())
        GTEST_SKIP() << "needs /usr/bin/python3 with mutagen";
    const QString titles = dir.path() + QStringLiteral("/titles.txt");
    // The letter é takes two bytes in UTF-8, so this title is 303 bytes but 302 characters long,
    // more than a file name may hold.
    const QByteArray longTitle = QByteArray("L\xc3\xa9") + QByteArray(300, 'x');
    QFile t(titles);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    // The escape character and the tab sit within the second title. The two line breaks at the end
    // make the third line a blank one.
    t.write(longTitle + "\nRed\x1b[31m\tSong\n\n");
    t.close();
    const QStringList printed = split({QStringLiteral("--export"), out, QStringLiteral("--as"),
                                       QStringLiteral("mp3"), QStringLiteral("--titles"), titles,
                                       QStringLiteral("--artist"), QStringLiteral("Band")});
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    ASSERT_EQ(printed.size(), 3);
    // Cut to what a name may hold, the extension kept; the tag has the whole title.
    const QString first = QFileInfo(printed[0]).fileName();
    // The limit is counted in UTF-8 bytes and not in characters. With ".mp3" taking 4 of the 255,
    // at most 251 are left for the title.
    EXPECT_LE(first.toUtf8().size(), 255);
    EXPECT_TRUE(first.endsWith(QStringLiteral(".mp3")));
    EXPECT_EQ(readId3(printed[0]).texts.value(QStringLiteral("TIT2")).toString(),
              QString::fromUtf8(longTitle));
    // Control characters: a space in the name, nothing in the tag.
    EXPECT_EQ(printed[1], out + QStringLiteral("/Red [31m Song.mp3"));
    EXPECT_EQ(readId3(printed[1]).texts.value(QStringLiteral("TIT2")).toString(),
              QStringLiteral("Red[31mSong"));
    // A blank line keeps the track's own name.
    EXPECT_EQ(printed[2], out + QStringLiteral("/Tape_3.mp3"));
}

// An artist with a slash is fine as a tag but not as a folder name. The tracks are written first
// and the move comes after, so the failure shows in the exit code and message while the three
// files remain in the export folder.
TEST_F(CliExport, AFolderTheFolderStepCannotMakeFailsTheRun) {
    split({QStringLiteral("--export"), out, QStringLiteral("--as"), QStringLiteral("mp3"),
           QStringLiteral("--artist"), QStringLiteral("AC/DC"), QStringLiteral("--album"),
           QStringLiteral("Live"), QStringLiteral("--folders")});
    EXPECT_EQ(exitCode, 4);
    EXPECT_TRUE(errors.contains(QStringLiteral("the artist \"AC/DC\" cannot be a folder name")))
        << errors.toStdString();
    // The files stay where they were.
    EXPECT_EQ(QDir(out).entryList({QStringLiteral("*.mp3")}, QDir::Files).size(), 3);
}

namespace {

/// A longer side, so that a run can be interrupted while it writes.
class CliInterrupt : public CliExport {
protected:
    // A skip in the base class only returns from that function, so it has to be asked for here;
    // without the check the long recording would be made for a test that will not run.
    void SetUp() override {
        CliExport::SetUp();
        if (IsSkipped())
            return;
        // Five pieces of 40 s with four gaps of 2.5 s make 210 s of sound. After the first track
        // is finished, four long ones are left for the signal to fall into.
        std::vector<Segment> segments;
        for (int k = 0; k < 5; ++k) {
            if (k > 0)
                segments.push_back({Segment::Silence, 2500});
            segments.push_back({Segment::Music, 40000, 0.4, 220.0 + 55 * k});
        }
        // Written over the short recording under the same name, so rows() and the expected names
        // Tape_1 to Tape_5 refer to the long one.
        ASSERT_TRUE(writeWav(recording, synthesize(segments, 44100, 2), 44100, 2));
    }
    /// Starts an MP3 export, waits until its first file has a name, then sends `signal`.
    int interruptAfterFirstFile(int signal) {
        // One job makes the tracks come one after another, so the appearance of the first file
        // means the others are still to be done.
        QProcess p;
        p.start(QStringLiteral(WAVELOT_SPLIT_PATH),
                {QStringLiteral("--export"), out, QStringLiteral("--as"), QStringLiteral("mp3"),
                 QStringLiteral("--artist"), QStringLiteral("Band"), QStringLiteral("--jobs"),
                 QStringLiteral("1"), recording});
        if (!p.waitForStarted())
            return -1;
        QElapsedTimer clock;
        clock.start();
        // Asks every 2 ms whether a visible file is there; hidden ones are not listed and do not
        // end the wait. After 60 s the wait is given up and the signal is sent anyway, and the
        // caller's checks on the files then fail.
        while (QDir(out).entryList(QDir::Files).isEmpty() && clock.elapsed() < 60000 &&
               p.state() == QProcess::Running)
            QThread::msleep(2);
        ::kill(pid_t(p.processId()), signal);
        p.waitForFinished(60000);
        errors = QString::fromUtf8(p.readAllStandardError());
        // Tells two endings apart by sign. A program that dies of the signal gives the negative
        // signal number, such as -9 for SIGKILL; one that handles it and exits gives its own code,
        // such as 143.
        return p.exitStatus() == QProcess::CrashExit ? -signal : p.exitCode();
    }
    /// Every file under a name is whole, decodable to its row's length and tagged; nothing
    /// else is in the folder, hidden or not.
    void expectOnlyWholeFiles(const std::vector<std::pair<int, int>>& listed) {
        const QStringList all =
            QDir(out).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        const QStringList named = QDir(out).entryList(QDir::Files);
        // The first list also takes in hidden files and folders, so the two agree only if no
        // temporary file or folder was left behind.
        EXPECT_EQ(all, named) << all.join(QLatin1Char(' ')).toStdString();
        EXPECT_GE(named.size(), 1);
        // With all five tracks there, the signal came too late and the run would prove nothing
        // about being interrupted.
        EXPECT_LT(named.size(), 5) << "the run ended before it was interrupted";
        for (const QString& name : named) {
            // The row number is the character at index 5, which is enough for five rows:
            // "Tape_3.mp3" gives 3. A name of another form, such as "Tape.m3u8", gives 0 and fails
            // the next check, so no play list may be left by an interrupted run.
            const int row = name.mid(5, 1).toInt(); // Tape_N.mp3
            ASSERT_GE(row, 1) << name.toStdString();
            const double seconds = (listed[row - 1].second - listed[row - 1].first) / 1000.0;
            EXPECT_NEAR(decodedSeconds(out + QLatin1Char('/') + name), seconds, 0.001)
                << name.toStdString();
            if (haveMutagen()) {
                EXPECT_EQ(readId3(out + QLatin1Char('/') + name)
                              .texts.value(QStringLiteral("TPE1"))
                              .toString(),
                          QStringLiteral("Band"))
                    << name.toStdString();
            }
        }
    }
};

} // namespace

TEST_F(CliInterrupt, SigtermAndSigintStopAtOnceAndLeaveOnlyWholeFiles) {
    const auto listed = rows();
    ASSERT_EQ(listed.size(), 5u);
    for (int signal : {SIGTERM, SIGINT}) {
        // Files of the previous signal must go first. The wait in interruptAfterFirstFile() would
        // otherwise end at once on an old file, and the new run would find its names taken.
        for (const QString& f : QDir(out).entryList(QDir::Files))
            QFile::remove(out + QLatin1Char('/') + f);
        // An exit code of 128 plus the signal number is the shell's convention: 143 for SIGTERM
        // and 130 for SIGINT. It also shows that the program ended by itself and was not killed by
        // the signal.
        EXPECT_EQ(interruptAfterFirstFile(signal), 128 + signal) << errors.toStdString();
        EXPECT_TRUE(errors.contains(QStringLiteral("stopped by"))) << errors.toStdString();
        expectOnlyWholeFiles(listed);
    }
}

// SIGKILL cannot be caught, so the program gets no chance to clean up. The folder can pass the
// check only if an unfinished track does not show up in it at any moment, not even as a hidden
// file.
TEST_F(CliInterrupt, AKilledRunLeavesNothingHalfWritten) {
    const auto listed = rows();
    ASSERT_EQ(listed.size(), 5u);
    EXPECT_EQ(interruptAfterFirstFile(SIGKILL), -SIGKILL);
    expectOnlyWholeFiles(listed);
}

TEST_F(CliExport, CompressedWavHoldsTheFirstCodecAndHelpNamesEveryOption) {
    const QStringList printed =
        split({QStringLiteral("--export"), out, QStringLiteral("--as"), QStringLiteral("acm")});
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    ASSERT_EQ(printed.size(), 3);
    const Probe p = probe(printed[0]);
    EXPECT_EQ(p.container, QStringLiteral("wav"));
    EXPECT_FALSE(p.codec.startsWith(QStringLiteral("pcm_s16"))) << p.codec.toStdString();
    // --rate and --mono pick the codec's format that has them.
    const QString picked = out + QStringLiteral("/picked");
    const QStringList mono =
        split({QStringLiteral("--export"), picked, QStringLiteral("--as"), QStringLiteral("acm"),
               QStringLiteral("--rate"), QStringLiteral("22050"), QStringLiteral("--mono")});
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    ASSERT_EQ(mono.size(), 3);
    const Probe m = probe(mono[0]);
    // The codec must be the same as in the export without options; only its rate and channel count
    // may differ.
    EXPECT_EQ(m.codec, p.codec);
    EXPECT_EQ(m.sampleRate, 22050);
    EXPECT_EQ(m.channels, 1);

    // The recording is passed along here too, and the help must still win: exit code 0, with the
    // text arriving among the messages and not on the printed lines.
    split({QStringLiteral("--help")});
    EXPECT_EQ(exitCode, 0);
    for (const char* option : {"--export",     "--as",
                               "--rate",       "--mono",
                               "--bits",       "--bitrate",
                               "--titles",     "--artist",
                               "--album",      "--year",
                               "--genre",      "--picture",
                               "--no-tags",    "--folders",
                               "--jobs",       "wav",
                               "mp3",          "wma",
                               "ogg",          "aac",
                               "acm",          "aiff",
                               "au",           "--first-track",
                               "--replaygain", "--cue-for-files",
                               "play list"})
        EXPECT_TRUE(errors.contains(QString::fromUtf8(option))) << option;

    // Three requests that must be refused as wrong arguments, with code 2 and not the 4 of a
    // failed track: folders for a plain WAV export, a sound file given as the picture, and a rate
    // of 8000 Hz for WAV.
    split({QStringLiteral("--export"), out, QStringLiteral("--folders")});
    EXPECT_EQ(exitCode, 2);
    split({QStringLiteral("--export"), out, QStringLiteral("--picture"), recording});
    EXPECT_EQ(exitCode, 2);
    split({QStringLiteral("--export"), out, QStringLiteral("--rate"), QStringLiteral("8000")});
    EXPECT_EQ(exitCode, 2);
}

namespace {

/// A file's tags as mutagen reads them (mutagen.File), keys in upper case with their first
/// value as text; an empty object for a file without tags.
QJsonObject mutagenTags(const QString& path) {
    // The path is handed to Python as an argument of its own and read from sys.argv, so quotes or
    // spaces in it cannot upset the script.
    int code = -1;
    const QString out =
        run(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"),
             QStringLiteral("import json, sys, mutagen\n"
                            "f = mutagen.File(sys.argv[1])\n"
                            "t = {} if f is None or f.tags is None else f.tags\n"
                            "print(json.dumps({k.upper(): str(v[0] if isinstance(v, list) else v)\n"
                            "                  for k, v in t.items()}))\n"),
             path},
            &code);
    // A script that fails gives the same empty object as a file without tags, so a test has to
    // look for a value it expects and not merely for the absence of one.
    return code == 0 ? QJsonDocument::fromJson(out.toUtf8()).object() : QJsonObject();
}

/// ffmpeg's integrated loudness of a file in LUFS (its ebur128 meter's summary); NaN when it
/// fails.
double ffmpegLoudness(const QString& path) {
    // The meter writes its figures to the log and not to an output file, so the sound is sent to
    // the null format and the message text is searched.
    int code = -1;
    QString err;
    run(QStringLiteral("ffmpeg"),
        {QStringLiteral("-nostdin"), QStringLiteral("-hide_banner"), QStringLiteral("-nostats"),
         QStringLiteral("-i"), path, QStringLiteral("-af"), QStringLiteral("ebur128"),
         QStringLiteral("-f"), QStringLiteral("null"), QStringLiteral("-")},
        &code, &err);
    static const QRegularExpression integrated(QStringLiteral("I:\\s+(-?[0-9.]+) LUFS"));
    double lufs = std::nan("");
    // The pattern can match running values as well as the summary at the end. Each match replaces
    // the one before, so the last one, the summary's, is returned. After a failed run the loop is
    // not entered and the value stays NaN.
    for (auto it = integrated.globalMatch(err); code == 0 && it.hasNext();)
        lufs = it.next().captured(1).toDouble();
    return lufs;
}

/// "-3.21 dB" as a number.
double gainOf(const QJsonObject& tags, const char* key) {
    const QString text = tags.value(QString::fromLatin1(key)).toString();
    EXPECT_TRUE(text.endsWith(QLatin1String(" dB"))) << key << ": " << text.toStdString();
    // The unit with its space is three characters long, so "-3.21 dB" becomes "-3.21" before it is
    // converted.
    return text.chopped(3).toDouble();
}

} // namespace

TEST_F(CliExport, SideBsNumbersGoOnFromFirstTrackAndReplayGainAgreesWithFfmpeg) {
    if (!haveMutagen())
        GTEST_SKIP() << "needs /usr/bin/python3 with mutagen";
    // Replaces the usual recording with four pieces of different level and pitch. Their loudness
    // differs, so a track gain written to the wrong file would not match what ffmpeg measures
    // there.
    ASSERT_TRUE(writeWav(recording,
                         synthesize({{Segment::Music, 3000, 0.5, 330},
                                     {Segment::Silence, 2500},
                                     {Segment::Music, 2500, 0.1, 2200},
                                     {Segment::Silence, 2500},
                                     {Segment::Music, 3000, 0.3, 110},
                                     {Segment::Silence, 2500},
                                     {Segment::Music, 3500, 0.6, 550}},
                                    44100, 2),
                         44100, 2));
    const QStringList printed =
        split({QStringLiteral("--export"), out, QStringLiteral("--as"), QStringLiteral("flac"),
               QStringLiteral("--first-track"), QStringLiteral("5"), QStringLiteral("--replaygain"),
               QStringLiteral("--artist"), QStringLiteral("Band"), QStringLiteral("--album"),
               QStringLiteral("Side B")});
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    // Only the tracks are printed, not the play list.
    ASSERT_EQ(printed.size(), 4) << printed.join(' ').toStdString();
    double albumGain = 0;
    for (int r = 0; r < 4; ++r) {
        const QJsonObject tags = mutagenTags(printed[r]);
        // Numbering starts at 5, so the four rows are 5, 6, 7 and 8. The total is the last number
        // used, 5 + 4 - 1 = 8, and not the count of files in this run.
        EXPECT_EQ(tags.value("TRACKNUMBER").toString(), QString::number(5 + r)) << r;
        EXPECT_EQ(tags.value("TRACKTOTAL").toString(), QStringLiteral("8")) << r;
        EXPECT_EQ(tags.value("ALBUM").toString(), QStringLiteral("Side B"));
        const double lufs = ffmpegLoudness(printed[r]);
        ASSERT_FALSE(std::isnan(lufs));
        // The gain is what brings a track to -18 LUFS: one measured at -20 LUFS needs -18 - (-20)
        // = +2 dB. A tenth of a dB is allowed between the program's measurement and ffmpeg's.
        EXPECT_NEAR(gainOf(tags, "REPLAYGAIN_TRACK_GAIN"), -18.0 - lufs, 0.1) << "row " << r + 1;
        const double album = gainOf(tags, "REPLAYGAIN_ALBUM_GAIN");
        // The first row has nothing to be compared with; each later row must carry the same album
        // gain as the row before it, hence one value for all four.
        if (r > 0) {
            EXPECT_EQ(album, albumGain) << "one album gain for the run";
        }
        albumGain = album;
    }
    EXPECT_TRUE(QFileInfo::exists(out + QStringLiteral("/Side B.m3u8")));

    // Out of range.
    for (const char* n : {"0", "1000", "x"}) {
        split({QStringLiteral("--export"), out, QStringLiteral("--first-track"),
               QString::fromLatin1(n)});
        EXPECT_EQ(exitCode, 2) << n;
        EXPECT_TRUE(errors.contains(QStringLiteral("--first-track needs a track number from 1 to "
                                                   "999")))
            << errors.toStdString();
    }
}

// Asks for tags in two formats that cannot hold them. The export must still succeed, and the files
// are probed to show that nothing was written as a tag after all.
TEST_F(CliExport, AFormatThatHoldsNoTagsSaysSoOnceAndTheExportGoesOn) {
    const struct {
        const char* format;
        QStringList options;
        const char* says;
    } cases[] = {
        {"wav",
         {QStringLiteral("--artist"), QStringLiteral("Band"), QStringLiteral("--album"),
          QStringLiteral("Demos")},
         "wavelot-split: WAV files hold no tags: --artist and --album are not written\n"},
        {"au",
         {QStringLiteral("--replaygain")},
         "wavelot-split: AU files hold no tags: --replaygain is not written\n"},
    };
    for (const auto& c : cases) {
        const QString folder = out + QLatin1Char('/') + QString::fromLatin1(c.format);
        const QStringList printed =
            split(QStringList{QStringLiteral("--export"), folder, QStringLiteral("--as"),
                              QString::fromLatin1(c.format)} +
                  c.options);
        EXPECT_EQ(exitCode, 0) << errors.toStdString();
        // Compared as a whole and not searched, so a message repeated for each track, or any
        // further message, fails the test. The two cases also cover the wording for several
        // options and for a single one.
        EXPECT_EQ(errors, QString::fromUtf8(c.says));
        ASSERT_EQ(printed.size(), 3) << c.format;
        for (const QString& path : printed)
            EXPECT_TRUE(probe(path).formatTags.isEmpty()) << path.toStdString();
    }
}

TEST_F(CliExport, ThePlayListAndTheCueSheetOfTheFilesNameTheWrittenFilesInRowOrder) {
    if (!haveTool("cueprint"))
        GTEST_SKIP() << "needs cueprint (cuetools)";
    const QString titles = dir.path() + QStringLiteral("/titles.txt");
    QFile t(titles);
    ASSERT_TRUE(t.open(QIODevice::WriteOnly));
    t.write("Zebra\n\xc3\x84pfel\nMango\n"); // not in name order; "Äpfel" in UTF-8
    t.close();
    const QStringList printed =
        split({QStringLiteral("--export"), out, QStringLiteral("--as"), QStringLiteral("ogg"),
               QStringLiteral("--titles"), titles, QStringLiteral("--artist"),
               QStringLiteral("Die Band"), QStringLiteral("--album"),
               QString::fromUtf8("Späte Demos"), QStringLiteral("--cue-for-files")});
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    ASSERT_EQ(printed.size(), 3);
    // The titles were chosen so that row order differs from alphabetical order; a list sorted by
    // name would put Mango before Zebra and fail.
    const QStringList names{QStringLiteral("Zebra.ogg"), QString::fromUtf8("Äpfel.ogg"),
                            QStringLiteral("Mango.ogg")};
    const QByteArray list = bytes(out + QString::fromUtf8("/Späte Demos.m3u8"));
    QStringList entries;
    // Lines beginning with # are directives or remarks in an M3U list. What remains are the
    // entries, and they must be bare file names, so that the list still works when its folder is
    // moved.
    for (const QByteArray& line : list.split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            entries << QString::fromUtf8(line);
    EXPECT_EQ(entries, names) << list.toStdString();
    EXPECT_TRUE(list.contains("\xc3\x84pfel.ogg")) << "UTF-8";

    const QString cue = out + QString::fromUtf8("/Späte Demos.cue");
    int code = -1;
    // An independent reader checks the cue sheet: -d sets the template for the disc and -t the one
    // for each track. This first call asks for title, performer and number of tracks, the second
    // for number, title and file of each track.
    const QString disc = run(QStringLiteral("cueprint"),
                             {QStringLiteral("-d"), QStringLiteral("%T|%P|%N\n"),
                              QStringLiteral("-t"), QStringLiteral(""), cue},
                             &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(disc.trimmed(), QString::fromUtf8("Späte Demos|Die Band|3"));
    const QString tracks = run(QStringLiteral("cueprint"),
                               {QStringLiteral("-d"), QStringLiteral(""), QStringLiteral("-t"),
                                QStringLiteral("%n|%t|%f\n"), cue},
                               &code);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(
        tracks.split(QLatin1Char('\n'), Qt::SkipEmptyParts),
        (QStringList{QStringLiteral("1|Zebra|Zebra.ogg"), QString::fromUtf8("2|Äpfel|Äpfel.ogg"),
                     QStringLiteral("3|Mango|Mango.ogg")}));

    // Without an album the play list is named after the recording, and a relative folder
    // still gives paths relative to the list.
    QProcess p;
    // The relative export folder is resolved against the program's working directory, so that is
    // set to the temporary folder. split() cannot set it, hence the separate process.
    p.setWorkingDirectory(dir.path());
    p.start(QStringLiteral(WAVELOT_SPLIT_PATH),
            {QStringLiteral("--export"), QStringLiteral("plain/sub"), recording});
    ASSERT_TRUE(p.waitForFinished(120000));
    EXPECT_EQ(p.exitCode(), 0);
    QStringList plain;
    for (const QByteArray& line :
         bytes(dir.path() + QStringLiteral("/plain/sub/Tape.m3u8")).split('\n'))
        if (!line.isEmpty() && !line.startsWith('#'))
            plain << QString::fromUtf8(line);
    // Bare names again: neither "plain/sub" nor an absolute path may appear before them, because
    // entries are looked up from the folder the list is in.
    EXPECT_EQ(plain, (QStringList{QStringLiteral("Tape_1.wav"), QStringLiteral("Tape_2.wav"),
                                  QStringLiteral("Tape_3.wav")}));
}
