// The take's file as other programs read it: ffmpeg for the samples, flac for the stream and
// its MD5, after a trim at the run-out and after a full disk.
#include "RecordTestSupport.h"
#include "RecordingFile.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <unistd.h>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

struct Format {
    RecordingKind kind;
    int rate;
    int bits;
    int channels;
    const char* name;
};

// Each kind appears once as 16-bit stereo and once as 24-bit mono, 3 bytes a frame. The last entry
// gets its odd length when trimmed: 44100 * 2 + 123 = 88323 frames make 264969 data bytes, and
// RIFF pads chunks to an even length.
const Format Formats[] = {
    {RecordingKind::Flac, 44100, 16, 2, "FLAC 44100 Hz 16 bits stereo"},
    {RecordingKind::Flac, 96000, 24, 1, "FLAC 96000 Hz 24 bits mono"},
    {RecordingKind::Wav, 48000, 16, 2, "WAV 48000 Hz 16 bits stereo"},
    {RecordingKind::Wav, 44100, 24, 1, "WAV 44100 Hz 24 bits mono (odd data length)"},
};

/// A take's samples: music, scaled to the bits, with a frame count that is no multiple of a
/// FLAC block.
std::vector<int32_t> takeSamples(const Format& f, double seconds) {
    // The source is interleaved stereo, so `i` moves by two and a mono take keeps only the first
    // of each pair. At 24 bits `i % 251` fills the low byte, so a file that lost its lowest eight
    // bits would not compare equal. The sum stays in range: 32767 * 256 + 250 = 8388602, below the
    // maximum of 8388607.
    const auto side = musicSide(f.rate, seconds);
    std::vector<int32_t> out;
    for (size_t i = 0; i < side.size(); i += 2)
        for (int c = 0; c < f.channels; ++c)
            out.push_back(int32_t(side[i + size_t(c)]) * (f.bits == 24 ? 256 : 1) +
                          (f.bits == 24 ? int32_t(i % 251) : 0));
    return out;
}

QString fileName(const Format& f) {
    return f.kind == RecordingKind::Flac ? QStringLiteral("take.flac") : QStringLiteral("take.wav");
}

/// Writes `samples` in blocks of about 20 ms, syncing now and then as the writer thread does;
/// answers the first failed write's outcome (ok when all went).
FileOutcome writeTake(RecordingFile& file, const std::vector<int32_t>& samples, const Format& f) {
    const int64_t frames = int64_t(samples.size()) / f.channels;
    // Positions count frames; only the pointer is scaled by the channels. At 44100 Hz a block is
    // 882 frames, the last one is cut to what remains, and a sync is due at frame 0 and then every
    // 44100 frames. A failed write leaves the file open, so the caller can still finish it.
    const int64_t block = f.rate / 50;
    for (int64_t at = 0; at < frames; at += block) {
        const FileOutcome o =
            file.write(samples.data() + at * f.channels, std::min(block, frames - at));
        if (!o.ok())
            return o;
        if (at % (50 * block) == 0 && !file.sync().ok())
            return file.sync();
    }
    return {};
}

void expectFlacChecks(const QString& path) {
    if (!haveTool(QStringLiteral("flac")))
        return;
    const ToolRun t = runTool(QStringLiteral("flac"), {QStringLiteral("-t"), path});
    EXPECT_EQ(t.exitCode, 0) << t.err.toStdString();
    // flac -t checks a set MD5 and only warns about an unset one: it must be set.
    EXPECT_FALSE(t.err.contains("unset in the STREAMINFO")) << t.err.toStdString();
}

TEST(RecordingFile, HoldsExactlyWhatWasWrittenAndATrimCutsItAtTheRunOut) {
    if (!haveTool(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffmpeg is not installed";
    for (const Format& f : Formats) {
        SCOPED_TRACE(f.name);
        for (const bool trim : {false, true}) {
            SCOPED_TRACE(trim ? "trimmed" : "whole");
            QTemporaryDir dir;
            const QString path = dir.filePath(fileName(f));
            const auto samples = takeSamples(f, 3.3);
            const int64_t frames = int64_t(samples.size()) / f.channels;
            FileOutcome error;
            auto file = RecordingFile::create(f.kind, path, f.rate, f.bits, f.channels, error);
            ASSERT_TRUE(file) << error.message.toStdString();
            ASSERT_TRUE(writeTake(*file, samples, f).ok());
            // -1 keeps the whole take. The extra 123 frames put the cut inside a written block: at
            // 44100 Hz, 88323 frames are 100 blocks of 882 and 123 more.
            const int64_t keep = trim ? f.rate * 2 + 123 : -1;
            int64_t inFile = 0;
            const FileOutcome done = file->finish(keep, inFile);
            ASSERT_TRUE(done.ok()) << done.message.toStdString();
            if (!trim)
                EXPECT_EQ(inFile, frames);
            else if (f.kind == RecordingKind::Wav)
                EXPECT_EQ(inFile, keep);
            else { // up to the next frame boundary
                // The cut may land up to 4607 frames late: at 44100 Hz, 88323 to 92930 frames
                // pass.
                EXPECT_GE(inFile, keep);
                EXPECT_LT(inFile, keep + 4608);
            }
            const auto decoded = decodeWithFfmpeg(path, f.channels, f.bits);
            // The length is asserted first because the comparison below runs over `decoded` alone:
            // a trimmed file is shorter than `samples` and must match them from the first one on.
            ASSERT_EQ(int64_t(decoded.size()), inFile * f.channels);
            EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), samples.begin()));
            if (f.kind == RecordingKind::Flac)
                expectFlacChecks(path);
        }
    }
}

TEST(RecordingFile, NeverReplacesAFileNorWritesThroughALink) {
    QTemporaryDir dir;
    const QString mine = dir.filePath(QStringLiteral("side.flac"));
    {
        QFile f(mine);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("the user's own recording");
    }
    // The link dangles, as `target` is never made. An ordinary open for writing would follow the
    // link and create it, so its absence at the end shows that nothing went through.
    const QString target = dir.filePath(QStringLiteral("elsewhere.wav"));
    const QString link = dir.filePath(QStringLiteral("link.wav"));
    ASSERT_EQ(::symlink(QFile::encodeName(target).constData(), QFile::encodeName(link).constData()),
              0);
    for (const auto& [path, kind] :
         {std::pair{mine, RecordingKind::Flac}, std::pair{link, RecordingKind::Wav}}) {
        FileOutcome error;
        EXPECT_FALSE(RecordingFile::create(kind, path, 44100, 16, 2, error));
        EXPECT_FALSE(error.ok());
    }
    QFile f(mine);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("the user's own recording"));
    EXPECT_FALSE(QFileInfo::exists(target));
    // A name counts as taken even when it is a link that leads nowhere, which an existence check
    // that follows links would miss. The first free number tried here is 2.
    EXPECT_EQ(freeRecordingPath(dir.path(), QStringLiteral("side"), RecordingKind::Flac),
              dir.filePath(QStringLiteral("side-2.flac")));
    EXPECT_EQ(freeRecordingPath(dir.path(), QStringLiteral("link"), RecordingKind::Wav),
              dir.filePath(QStringLiteral("link-2.wav")));
}

/// The file-size limit of this process, for the length of a scope (the signal it sends is
/// ignored meanwhile, so writes fail with EFBIG as on a full disk).
class FileSizeLimit {
public:
    // The signal is ignored before the limit drops, since the default action of SIGXFSZ ends the
    // process. Only the soft limit changes: an unprivileged process that lowered its hard limit
    // could not raise it again in the destructor.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &m_saved);
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit small{bytes, m_saved.rlim_max};
        m_ok = ::setrlimit(RLIMIT_FSIZE, &small) == 0;
    }
    // The limit goes back up before the old handler returns, so no write meets the low limit with
    // the signal active.
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    bool ok() const { return m_ok; }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = nullptr;
    bool m_ok = false;
};

TEST(RecordingFile, AFullDiskLeavesAWholeFileOfWhatReachedIt) {
    if (!haveTool(QStringLiteral("ffmpeg")))
        GTEST_SKIP() << "ffmpeg is not installed";
    for (const Format& f : Formats) {
        SCOPED_TRACE(f.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(fileName(f));
        const auto samples = takeSamples(f, 4.0);
        constexpr rlim_t Limit = 150000;
        int64_t inFile = 0;
        {
            // The limit covers `finish` too, which has to complete the file without gaining room.
            // `file` is declared after `limit` and so is destroyed before the limit is lifted. The
            // scope ends before the checking tools run, as child processes inherit the limit.
            FileSizeLimit limit(Limit);
            ASSERT_TRUE(limit.ok());
            FileOutcome error;
            auto file = RecordingFile::create(f.kind, path, f.rate, f.bits, f.channels, error);
            ASSERT_TRUE(file) << error.message.toStdString();
            const FileOutcome written = writeTake(*file, samples, f);
            ASSERT_EQ(written.kind, FileOutcome::Kind::Full) << written.message.toStdString();
            const FileOutcome done = file->finish(-1, inFile);
            EXPECT_TRUE(done.ok()) << done.message.toStdString();
        }
        EXPECT_LE(QFileInfo(path).size(), qint64(Limit));
        EXPECT_GT(inFile, f.rate / 4);                           // some of it is there...
        EXPECT_LT(inFile, int64_t(samples.size()) / f.channels); // ...not all
        const auto decoded = decodeWithFfmpeg(path, f.channels, f.bits);
        ASSERT_EQ(int64_t(decoded.size()), inFile * f.channels);
        EXPECT_TRUE(std::equal(decoded.begin(), decoded.end(), samples.begin()));
        if (f.kind == RecordingKind::Flac)
            expectFlacChecks(path);
        else {
            // For WAV the stream's time base is one sample frame, so `duration_ts` is a frame
            // count, and the output options leave only the bare number for the parse below.
            const ToolRun probe =
                runTool(QStringLiteral("ffprobe"),
                        {QStringLiteral("-v"), QStringLiteral("error"),
                         QStringLiteral("-show_entries"), QStringLiteral("stream=duration_ts"),
                         QStringLiteral("-of"), QStringLiteral("default=nw=1:nk=1"), path});
            EXPECT_EQ(probe.out.trimmed().toLongLong(), inFile); // the header says it
        }
    }
}

TEST(RecordCommand, NoSoundServerIsAFailureNotAnEmptyList) {
    // A server that is not there: the list of inputs cannot be read, and the take cannot start.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The socket path lies in a fresh, empty folder, so no server listens there. The variable is
    // set for the child only; this process keeps its own environment.
    env.insert(QStringLiteral("PULSE_SERVER"), QStringLiteral("unix:") + dir.filePath("none"));
    const QString take = dir.filePath(QStringLiteral("Side A.flac"));
    for (const QStringList& arguments :
         {QStringList{QStringLiteral("--devices")},
          QStringList{QStringLiteral("--max-length"), QStringLiteral("2"), take}}) {
        SCOPED_TRACE(arguments.join(QLatin1Char(' ')).toStdString());
        QProcess p;
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(WAVELOT_RECORD_PATH), arguments);
        // This also fails when the program cannot be started, so the exit code below comes from a
        // real run.
        ASSERT_TRUE(p.waitForFinished(60000));
        EXPECT_EQ(p.exitCode(), 4);
        EXPECT_TRUE(p.readAllStandardOutput().isEmpty());
        EXPECT_TRUE(p.readAllStandardError().contains("no sound input"));
    }
    EXPECT_FALSE(QFileInfo::exists(take));
}

} // namespace
