// wavelot-split --export: the same loop, tags and folders as the windows, on the command line.
#include "ExportCheck.h"
#include "Fixtures.h"
#include "QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wavelot::testing;

namespace {

class CliExport : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveTool("ffprobe") || !haveTool("ffmpeg"))
            GTEST_SKIP() << "needs ffmpeg and ffprobe";
        ASSERT_TRUE(dir.isValid());
        recording = dir.path() + QStringLiteral("/Tape.wav");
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
    QStringList split(const QStringList& args) {
        QString err;
        const QString text =
            run(QStringLiteral(WAVELOT_SPLIT_PATH), args + QStringList{recording}, &exitCode, &err);
        errors = err;
        return text.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QByteArray bytes(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    /// The listing's rows as (start, end) ms, from the tool's own table.
    std::vector<std::pair<int, int>> rows() {
        std::vector<std::pair<int, int>> r;
        const QStringList lines = split({});
        for (int i = 1; i < lines.size(); ++i) {
            const QStringList cells = lines[i].split(QLatin1Char('\t'));
            r.emplace_back(cells[4].toInt(), cells[5].toInt());
        }
        return r;
    }

    QTemporaryDir dir;
    QString recording;
    QString out;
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
        EXPECT_NEAR(p.durationS, (listed[r].second - listed[r].first) / 1000.0, 0.01);
    }
}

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
    t.write("Intro\r\n\tSecond Song  \nL\xc3\xa9 Final\n");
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
    EXPECT_EQ(printed, (QStringList{album + QStringLiteral("Intro.mp3"),
                                    album + QStringLiteral("Second Song  .mp3"),
                                    album + QString::fromUtf8("Lé Final.mp3")}));
    for (const QString& path : printed) {
        const Id3 tag = readId3(path);
        ASSERT_TRUE(tag.present) << path.toStdString();
        EXPECT_EQ(tag.majorVersion, 3);
        EXPECT_EQ(tag.texts.value(QStringLiteral("TPE1")).toString(), QStringLiteral("Tape Band"));
        EXPECT_EQ(tag.texts.value(QStringLiteral("TIT2")).toString(),
                  QFileInfo(path).completeBaseName());
        EXPECT_EQ(tag.pictureBytes, bytes(picture));
        EXPECT_EQ(probe(path).sampleRate, 44100);
    }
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
    EXPECT_EQ(exitCode, 4);
    EXPECT_EQ(printed,
              (QStringList{out + QStringLiteral("/One.au"), out + QStringLiteral("/Tape_3.au")}));
    EXPECT_TRUE(errors.contains(QStringLiteral("track 2"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QStringLiteral("error 16"))) << errors.toStdString();
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("Two*")}, QDir::Files).size(), 0);

    split({QStringLiteral("--export"), dir.path() + QStringLiteral("/missing"),
           QStringLiteral("--jobs"), QStringLiteral("2")});
    EXPECT_EQ(exitCode, 4);
    EXPECT_EQ(errors.count(QStringLiteral("wavelot-split: track ")), 3) << errors.toStdString();
}

TEST_F(CliExport, CompressedWavHoldsTheFirstCodecAndHelpNamesEveryOption) {
    const QStringList printed =
        split({QStringLiteral("--export"), out, QStringLiteral("--as"), QStringLiteral("acm")});
    EXPECT_EQ(exitCode, 0) << errors.toStdString();
    ASSERT_EQ(printed.size(), 3);
    const Probe p = probe(printed[0]);
    EXPECT_EQ(p.container, QStringLiteral("wav"));
    EXPECT_FALSE(p.codec.startsWith(QStringLiteral("pcm_s16"))) << p.codec.toStdString();

    split({QStringLiteral("--help")});
    EXPECT_EQ(exitCode, 0);
    for (const char* option :
         {"--export",  "--as",      "--rate",  "--mono", "--bits",  "--bitrate",
          "--titles",  "--artist",  "--album", "--year", "--genre", "--picture",
          "--no-tags", "--folders", "--jobs",  "wav",    "mp3",     "wma",
          "ogg",       "aac",       "acm",     "aiff",   "au"})
        EXPECT_TRUE(errors.contains(QString::fromUtf8(option))) << option;

    split({QStringLiteral("--export"), out, QStringLiteral("--folders")});
    EXPECT_EQ(exitCode, 2);
    split({QStringLiteral("--export"), out, QStringLiteral("--picture"), recording});
    EXPECT_EQ(exitCode, 2);
    split({QStringLiteral("--export"), out, QStringLiteral("--rate"), QStringLiteral("8000")});
    EXPECT_EQ(exitCode, 2);
}
