// wavelot-split-archive over a small tree of generated recordings in two folders, two sides at
// once: one output folder per side mirroring the tree, the job log, wavelot-split's options
// passed through, and a second run that redoes nothing but what is missing or failed.

#include "../support/Fixtures.h"
#include "Fixtures.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

using namespace fixtures;
using wavelot::testing::Segment;

namespace {

const QString Script = QStringLiteral(WAVELOT_SOURCE_DIR "/tools/split-archive");

struct ToolRun {
    int exitCode = -1;
    QString out;
    QString err;
};

ToolRun archive(const QStringList& args) {
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(QFile::encodeName(a));
    QByteArray out;
    QByteArray err;
    ToolRun r;
    r.exitCode = runToolBytes(QFile::encodeName(Script), bytes, &out, &err, 240000);
    r.out = QString::fromUtf8(out);
    r.err = QString::fromUtf8(err);
    return r;
}

/// The sides of the tree and how many songs each holds.
const std::map<QString, int> Sides = {
    {QStringLiteral("box 1/Side A"), 3},
    {QStringLiteral("box 1/Side B"), 2},
    {QStringLiteral("box2/Tape 1"), 2},
};

/// Writes each side as a 22050 Hz stereo WAV: half a second of quiet, songs of two seconds
/// with 2.5 s of silence between them, half a second of quiet.
bool writeTree(const QString& in) {
    for (const auto& [side, songs] : Sides) {
        std::vector<Segment> segments = {{Segment::Silence, 500}};
        for (int k = 0; k < songs; ++k) {
            if (k > 0)
                segments.push_back({Segment::Silence, 2500});
            segments.push_back({Segment::Tone, 2000, 0.4, 330.0 + 110 * k});
        }
        segments.push_back({Segment::Silence, 500});
        const QString path = in + QLatin1Char('/') + side + QStringLiteral(".wav");
        if (!QDir().mkpath(QFileInfo(path).path()) ||
            !wavelot::testing::writeWav(path, wavelot::testing::synthesize(segments, 22050, 2),
                                        22050, 2))
            return false;
    }
    return true;
}

/// Every file under `dir` with its modification time.
std::map<QString, QDateTime> filesUnder(const QString& dir) {
    std::map<QString, QDateTime> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(dir).relativeFilePath(path)] = it.fileInfo().lastModified();
    }
    return files;
}

QStringList logLines(const QString& log) {
    QFile f(log);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    lines.removeIf([](const QString& l) { return l.startsWith(QLatin1String("Seq\t")); });
    return lines;
}

/// The exit value column of each job log line (GNU parallel: Seq Host Starttime JobRuntime
/// Send Receive Exitval Signal Command).
QStringList exitValues(const QStringList& lines) {
    QStringList values;
    for (const QString& l : lines)
        values << l.split(QLatin1Char('\t')).value(6);
    return values;
}

class SplitArchiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("parallel")).isEmpty())
            GTEST_SKIP() << "GNU parallel (package parallel) is not installed";
        qputenv("WAVELOT_SPLIT", WAVELOT_SPLIT_PATH);
        m_in = m_dir.filePath(QStringLiteral("in"));
        ASSERT_TRUE(writeTree(m_in));
    }
    QTemporaryDir m_dir;
    QString m_in;
};

TEST_F(SplitArchiveTest, ExportsEverySideIntoItsOwnFolderAndResumes) {
    QByteArray help;
    runToolBytes(WAVELOT_SPLIT_PATH, {"--help"}, nullptr, &help);
    if (!help.contains("--export"))
        GTEST_SKIP() << "this wavelot-split has no --export";
    if (!haveFfmpegTools())
        GTEST_SKIP() << "ffprobe is needed to read the written tracks";
    // The output lies inside the input: the written tracks must not be taken as recordings.
    const QString out = m_in + QStringLiteral("/tracks");
    const QString log = out + QStringLiteral("/split-archive.log");

    const ToolRun first = archive({QStringLiteral("-j"), QStringLiteral("2"), m_in, out,
                                   QStringLiteral("--jobs"), QStringLiteral("1")});
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(first.err.contains(QLatin1String("3 sides to do, 0 done before")))
        << first.err.toStdString();
    for (const auto& [side, songs] : Sides) {
        const QString folder = out + QLatin1Char('/') + side;
        const QString base = QFileInfo(side).fileName();
        QStringList expected;
        for (int k = 1; k <= songs; ++k)
            expected << base + QStringLiteral("_%1.wav").arg(k);
        // The tracks and the side's play list (which sorts first).
        EXPECT_EQ(QDir(folder).entryList(QDir::Files, QDir::Name),
                  QStringList{base + QStringLiteral(".m3u8")} + expected)
            << side.toStdString();
        // Each file is as long as its row of the side's listing (the last column, ms).
        QByteArray listing;
        ASSERT_EQ(runToolBytes(WAVELOT_SPLIT_PATH,
                               {QFile::encodeName(m_in + QLatin1Char('/') + side + ".wav")},
                               &listing),
                  0);
        const QStringList rows =
            QString::fromUtf8(listing).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(rows.size(), songs + 1) << side.toStdString();
        for (int k = 0; k < songs; ++k) {
            const double seconds = probeDurationSeconds(folder + QLatin1Char('/') + expected[k]);
            EXPECT_NEAR(seconds, rows[k + 1].split(QLatin1Char('\t')).last().toDouble() / 1000,
                        0.01)
                << expected[k].toStdString();
        }
        QFile marker(folder + QStringLiteral("/.wavelot-done"));
        ASSERT_TRUE(marker.open(QIODevice::ReadOnly)) << side.toStdString();
        EXPECT_EQ(QString::fromUtf8(marker.readAll()), expected.join(QLatin1Char('\n')) + '\n');
    }
    QStringList lines = logLines(log);
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(exitValues(lines), QStringList(3, QStringLiteral("0")));
    for (const QString& l : lines)
        EXPECT_TRUE(l.contains(QLatin1String("--jobs 1"))) << l.toStdString();

    // Again: nothing to do, nothing written, no job started.
    const auto written = filesUnder(out);
    const ToolRun second = archive({QStringLiteral("-j"), QStringLiteral("2"), m_in, out,
                                    QStringLiteral("--jobs"), QStringLiteral("1")});
    EXPECT_EQ(second.exitCode, 0) << second.err.toStdString();
    EXPECT_TRUE(second.err.contains(QLatin1String("0 sides to do, 3 done before")))
        << second.err.toStdString();
    EXPECT_EQ(filesUnder(out), written);
    EXPECT_EQ(logLines(log).size(), 3);

    // A track gone from one side: that side alone is done again.
    ASSERT_TRUE(QFile::remove(out + QStringLiteral("/box 1/Side B/Side B_2.wav")));
    const ToolRun third = archive({QStringLiteral("-j"), QStringLiteral("2"), m_in, out});
    EXPECT_EQ(third.exitCode, 0) << third.err.toStdString();
    EXPECT_TRUE(third.err.contains(QLatin1String("1 sides to do, 2 done before")));
    lines = logLines(log);
    ASSERT_EQ(lines.size(), 4);
    EXPECT_TRUE(lines.last().contains(QLatin1String("Side B.wav"))) << lines.last().toStdString();
    const auto after = filesUnder(out);
    EXPECT_TRUE(after.count(QStringLiteral("box 1/Side B/Side B_2.wav")));
    for (const QString& kept :
         {QStringLiteral("box 1/Side A/Side A_1.wav"), QStringLiteral("box2/Tape 1/Tape 1_2.wav")})
        EXPECT_EQ(after.at(kept), written.at(kept)) << kept.toStdString();
}

TEST_F(SplitArchiveTest, ListsEverySideAndTriesOnlyTheFailedOneAgain) {
    // A recording that cannot be loaded, beside the three good ones.
    {
        QFile bad(m_in + QStringLiteral("/box2/Broken.flac"));
        ASSERT_TRUE(bad.open(QIODevice::WriteOnly));
        bad.write(QByteArray(4096, 'x'));
    }
    const QString out = m_dir.filePath(QStringLiteral("out"));
    const QString log = m_dir.filePath(QStringLiteral("jobs.log"));
    const QStringList args = {QStringLiteral("--list"),
                              QStringLiteral("-j"),
                              QStringLiteral("2"),
                              QStringLiteral("--joblog"),
                              log,
                              m_in,
                              out,
                              QStringLiteral("--equal"),
                              QStringLiteral("2")};

    const ToolRun first = archive(args);
    EXPECT_EQ(first.exitCode, 1) << "one side failed:\n" << first.err.toStdString();
    EXPECT_TRUE(first.err.contains(QLatin1String("4 sides to do, 0 done before")));
    for (const auto& side : Sides) {
        QFile table(out + QLatin1Char('/') + side.first + QStringLiteral("/tracks.tsv"));
        ASSERT_TRUE(table.open(QIODevice::ReadOnly)) << side.first.toStdString();
        const QStringList rows =
            QString::fromUtf8(table.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        ASSERT_EQ(rows.size(), 3) << side.first.toStdString(); // headings and --equal 2's rows
        EXPECT_TRUE(rows[0].startsWith(QLatin1String("Track Title\t")));
        EXPECT_TRUE(QFile::exists(out + QLatin1Char('/') + side.first + "/.wavelot-done"));
    }
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/box2/Broken/.wavelot-done")));
    QStringList values = exitValues(logLines(log));
    values.sort();
    EXPECT_EQ(values, (QStringList{"0", "0", "0", "3"})); // wavelot-split's load failure

    const auto listed = filesUnder(out);
    const ToolRun second = archive(args);
    EXPECT_EQ(second.exitCode, 1);
    EXPECT_TRUE(second.err.contains(QLatin1String("1 sides to do, 3 done before")))
        << second.err.toStdString();
    const QStringList lines = logLines(log);
    ASSERT_EQ(lines.size(), 5);
    EXPECT_TRUE(lines.last().contains(QLatin1String("Broken.flac")));
    for (const auto& side : Sides) {
        const QString table = side.first + QStringLiteral("/tracks.tsv");
        EXPECT_EQ(filesUnder(out).at(table), listed.at(table)) << table.toStdString();
    }
}

TEST_F(SplitArchiveTest, RefusesBadUsage) {
    const QString out = m_dir.filePath(QStringLiteral("out"));
    for (const QStringList& args :
         {QStringList{}, QStringList{m_in}, QStringList{QStringLiteral("--frobnicate"), m_in, out},
          QStringList{m_dir.filePath(QStringLiteral("nowhere")), out}, QStringList{m_in, m_in}}) {
        const ToolRun r = archive(args);
        EXPECT_EQ(r.exitCode, 2) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_FALSE(r.err.isEmpty());
    }
    // Two recordings that would share one output folder: nothing is started.
    ASSERT_TRUE(QFile::copy(m_in + QStringLiteral("/box2/Tape 1.wav"),
                            m_in + QStringLiteral("/box2/Tape 1.flac")));
    const ToolRun r = archive({m_in, out});
    EXPECT_EQ(r.exitCode, 2);
    EXPECT_TRUE(r.err.contains(QLatin1String("box2/Tape 1.flac and box2/Tape 1.wav")))
        << r.err.toStdString();
    EXPECT_FALSE(QFile::exists(out + QStringLiteral("/split-archive.log")));
}

} // namespace
