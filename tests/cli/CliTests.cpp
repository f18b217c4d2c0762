// wavelot-split as a user runs it: file names as the system gives them (any bytes, names that
// look like options), bad usage, and a load that runs out of memory.

#include "Fixtures.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace fixtures;

namespace {

const QByteArray Split = WAVELOT_SPLIT_PATH;

struct SplitRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

SplitRun split(const std::vector<QByteArray>& args, const QByteArray& folder = {}) {
    SplitRun r;
    r.exitCode = runToolBytes(Split, args, &r.out, &r.err, 120000, folder);
    return r;
}

class CliTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_dir = new QTemporaryDir;
        if (!haveFfmpegTools())
            return;
        // tone 0-2 s, silence 2-4 s, tone 4-6 s: two tracks
        ToneLayout layout;
        layout.durationMs = 6000;
        layout.loud = {{0, 2000}, {4000, 6000}};
        writeFloatRaw(s_dir->filePath("t.f32"), makeTones(layout));
        encodeFloat(s_dir->filePath("t.f32"), 44100, 2, s_dir->filePath("tracks.wav"),
                    {"-c:a", "pcm_s16le"});
    }
    static void TearDownTestSuite() {
        delete s_dir;
        s_dir = nullptr;
    }
    void SetUp() override {
        if (!haveFfmpegTools())
            GTEST_SKIP() << "the ffmpeg tool is needed to make the test files";
    }
    static QByteArray folder() { return QFile::encodeName(s_dir->path()); }
    /// A copy of the two-track file under the name `bytes` (any bytes but "/").
    static void copyAs(const QByteArray& bytes) {
        const QByteArray from = folder() + "/tracks.wav";
        const QByteArray to = folder() + "/" + bytes;
        ASSERT_TRUE(QFile::copy(QFile::decodeName(from), s_dir->filePath("copy.tmp")));
        ASSERT_EQ(
            std::rename(QFile::encodeName(s_dir->filePath("copy.tmp")).constData(), to.constData()),
            0);
    }

    static QTemporaryDir* s_dir;
};
QTemporaryDir* CliTest::s_dir = nullptr;

TEST_F(CliTest, AnyFileNameOpensAsItsBytesSay) {
    struct Case {
        const char* name;
        QByteArray file;
        std::vector<QByteArray> args;
        QByteArray firstTitle; ///< the first track's title, from the file's name
    };
    const std::vector<Case> cases = {
        {"Latin-1, not UTF-8", "Caf\xe9.wav", {"Caf\xe9.wav"}, "Caf\xe9_1"},
        {"UTF-8", "Caf\xc3\xa9 2.wav", {"Caf\xc3\xa9 2.wav"}, "Caf\xc3\xa9 2_1"},
        {"a name like an option, after --", "-h", {"--", "-h"}, "-h_1"},
        {"a name like a long option",
         "--memory",
         {"--threshold", "800", "--", "--memory"},
         "--memory_1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        copyAs(c.file);
        const SplitRun r = split(c.args, folder());
        EXPECT_EQ(r.exitCode, 0) << r.err.constData();
        const QList<QByteArray> lines = r.out.split('\n');
        ASSERT_GE(lines.size(), 3) << r.out.constData();
        EXPECT_TRUE(lines[1].startsWith(c.firstTitle + '\t')) << lines[1].constData();
        EXPECT_TRUE(lines[2].startsWith(
            c.file.left(c.file.lastIndexOf('.') < 0 ? c.file.size() : c.file.lastIndexOf('.')) +
            "_2\t"))
            << lines[2].constData();
    }
}

TEST_F(CliTest, BadUsageExitsWithTwo) {
    struct Case {
        std::vector<QByteArray> args;
        int exitCode;
        const char* told;
    };
    const std::vector<Case> cases = {
        {{"--min-length", "99", "tracks.wav"}, 2, "at least 100"},
        {{"--min-length", "0", "tracks.wav"}, 2, "at least 100"},
        {{"--min-length", "-5", "tracks.wav"}, 2, "at least 100"},
        {{"--min-length", "100", "tracks.wav"}, 0, ""},
        {{"--", "tracks.wav", "more.wav"}, 2, "unexpected argument"},
        {{"--"}, 2, "no FILE"},
        {{"-h"}, 0, "usage:"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front().constData());
        const SplitRun r = split(c.args, folder());
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err.constData();
        EXPECT_TRUE(r.err.contains(c.told)) << r.err.constData();
    }
}

// --auto needs no setting: the tracks of a recording with a gap, one track for one without,
// and the threshold it chose (or that there was no gap) on standard error.
TEST_F(CliTest, AutoListsWithNoSettingAndSaysWhatItChose) {
    ToneLayout layout;
    layout.durationMs = 9000;
    layout.loud = {{0, 9000}};
    writeFloatRaw(s_dir->filePath("one.f32"), makeTones(layout));
    ASSERT_TRUE(encodeFloat(s_dir->filePath("one.f32"), 44100, 2, s_dir->filePath("one.wav"),
                            {"-c:a", "pcm_s16le"}));

    SplitRun r = split({"--auto", "tracks.wav"}, folder());
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.err.contains("Tracks found at the silence threshold")) << r.err.constData();
    QList<QByteArray> lines = r.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 3) << r.out.constData(); // the headings and two tracks
    // The line stands in the middle of the gap from 2 to 4 s.
    EXPECT_NEAR(lines[1].split('\t').value(5).toInt(), 3000, 60) << lines[1].constData();

    r = split({"--auto", "one.wav"}, folder());
    EXPECT_EQ(r.exitCode, 0) << r.err.constData();
    EXPECT_TRUE(r.err.contains("No gap between tracks was found")) << r.err.constData();
    lines = r.out.trimmed().split('\n');
    ASSERT_EQ(lines.size(), 2) << r.out.constData();
    EXPECT_TRUE(lines[1].startsWith("one_1\t")) << lines[1].constData();
}

TEST_F(CliTest, RunningOutOfMemoryIsALoadErrorNotACrash) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "a sanitizer build cannot run under an address-space limit";
#endif
    // An hour of stereo at 48 kHz: 1.4 GB decoded, more than a 1 GB address space holds.
    // Silence in long FLAC frames makes a small file quickly.
    const QString hour = s_dir->filePath("hour.flac");
    ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "anullsrc=r=48000:cl=stereo:n=65535", "-t", "3600",
                           "-c:a", "flac", "-compression_level", "0", hour}));

    SplitRun r;
    r.exitCode = runToolBytes("/bin/sh",
                              {"-c", "ulimit -v 1000000 && exec \"$0\" \"$@\"", Split, "--memory",
                               QFile::encodeName(hour)},
                              &r.out, &r.err);
    EXPECT_EQ(r.exitCode, 3) << r.err.constData(); // not 134, an abort
    EXPECT_TRUE(r.err.contains("error: 12")) << r.err.constData();
    EXPECT_TRUE(r.err.contains("Not enough memory")) << r.err.constData();
    EXPECT_TRUE(r.out.isEmpty()) << r.out.constData();
}

} // namespace
