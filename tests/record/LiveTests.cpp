// Takes recorded from a sound input: the test server's null sink plays a known side and the
// recorder records it from an input over the sink's monitor. The files are read back with
// ffmpeg and flac.
#include "LiveSupport.h"
#include "RecordTestSupport.h"
#include "Recorder.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <cmath>
#include <csignal>
#include <sys/resource.h>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

// Side and take share this rate except in the hold-up test, so elsewhere a frame of the side can
// be matched to a frame of the take by index.
constexpr int Rate = 44100;

// A macro and not a function, because GTEST_SKIP returns from the function it stands in: inside a
// helper it would leave only the helper, and the test would go on without a server.
#define NEED_LIVE_SERVER()                                                                         \
    do {                                                                                           \
        QString why;                                                                               \
        if (!liveServer(why))                                                                      \
            GTEST_SKIP() << "no test sound server: " << why.toStdString();                         \
        if (!haveTool(QStringLiteral("paplay")) || !haveTool(QStringLiteral("ffmpeg")))            \
            GTEST_SKIP() << "paplay or ffmpeg is not installed";                                   \
    } while (false)

/// Runs the event loop until `done` holds; false when it did not within `guardMs` (a hang,
/// not a slow machine: the guard is many times what the wait takes).
template <typename Done> bool waitFor(Done done, int guardMs = 60000) {
    // The condition is checked before the clock, so one that already holds returns true at once
    // without running an event, and one that comes true late still wins over the guard.
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > guardMs)
            return false;
        // Signals queued to this thread and QProcess output arrive only while events are
        // processed. processEvents returns at once when nothing is pending, so the sleep keeps the
        // wait from spinning on a core.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

RecordingSettings settingsFor(const QString& path, RecordingKind kind, int bits) {
    RecordingSettings s;
    s.deviceName = QLatin1String(TestInputName);
    s.sampleRate = Rate;
    s.bits = bits;
    s.channels = 2;
    s.path = path;
    s.kind = kind;
    // Zero turns the stop on silence off, so the quiet before and after the side cannot end a
    // take. The test of that stop sets its own value afterwards.
    s.stopAfterSilenceSeconds = 0;
    return s;
}

// Brings the 16-bit side to the scale decodeWithFfmpeg returns for a take of `bits` bits. At 24
// bits 1000 becomes 256000 and -32768 becomes -8388608, the lowest 24-bit value; at 16 bits the
// values stay as they are.
std::vector<int32_t> scaled(const std::vector<int16_t>& side, int bits) {
    std::vector<int32_t> out(side.begin(), side.end());
    if (bits == 24)
        for (int32_t& s : out)
            s *= 256;
    return out;
}

// Plays a 20 s side under full CPU load and looks for it unbroken in the file. One altered or
// missing sample makes findSide return -1, so this covers loss and conversion at both sample
// sizes.
TEST(LiveTake, RecordsWhatWasPlayedSampleForSampleWhileTheMachineIsBusy) {
    NEED_LIVE_SERVER();
    const struct {
        RecordingKind kind;
        int bits;
        const char* name;
    } cases[] = {{RecordingKind::Flac, 16, "FLAC 16 bits"},
                 {RecordingKind::Wav, 24, "WAV 24 bits"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path =
            dir.filePath(c.kind == RecordingKind::Flac ? QStringLiteral("side.flac")
                                                       : QStringLiteral("side.wav"));
        const auto side = musicSide(Rate, 20.0);
        Recorder recorder;
        std::optional<RecordingResult> result;
        QObject::connect(&recorder, &Recorder::finished,
                         [&](const RecordingResult& r) { result = r; });
        ASSERT_TRUE(recorder.start(settingsFor(path, c.kind, c.bits)))
            << recorder.lastError().toStdString();
        // The take has to be running before the player starts: without the side's first samples
        // findSide has nothing to match.
        ASSERT_TRUE(waitFor([&] { return recorder.status().elapsedMs >= 300; }));
        {
            // The load lasts for this block only. It covers the whole playback and the tail, and
            // is gone before the recorder is stopped and the file decoded.
            CpuLoad busy;
            auto player = playIntoSink(side, Rate, dir.path());
            ASSERT_TRUE(player);
            ASSERT_TRUE(player->waitForFinished(120000));
            // The player may finish while the end of the side is still on its way through the
            // server, so the take runs half a second longer before it is stopped.
            const int64_t playedAt = recorder.status().elapsedMs;
            ASSERT_TRUE(waitFor([&] { return recorder.status().elapsedMs >= playedAt + 500; }));
        }
        recorder.stop();
        // No events are processed between stop() and this check, so the test requires `finished`
        // to have been delivered by the time stop() returns.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->reason, StopReason::Stopped);
        EXPECT_TRUE(result->dropouts.empty()) << dropoutText(result->dropouts, Rate).toStdString();
        const auto recorded = decodeWithFfmpeg(path, 2, c.bits);
        // Decoded samples are interleaved, two to a frame, while the result counts frames.
        EXPECT_EQ(int64_t(recorded.size()) / 2, result->frames);
        EXPECT_GE(findSide(recorded, scaled(side, c.bits), 2), 0)
            << "the side is not in the recording sample for sample";
    }
}

TEST(LiveTake, StopsTwoSecondsAfterTheSideOnceItHasBeenSilentForTheTimeAsked) {
    NEED_LIVE_SERVER();
    const struct {
        RecordingKind kind;
        int threshold;
        // 4096 frames at 44100 Hz are 0.0929 s, which the 0.095 s of the FLAC case covers. The WAV
        // case gets 0.002 s, about 88 frames.
        double keptTolerance; // a FLAC file ends on a frame: up to 4096 frames more
        const char* name;
    } cases[] = {
        {RecordingKind::Wav, 800, 0.002, "WAV, threshold 800"},
        {RecordingKind::Flac, RecordingSettings::AutomaticThreshold, 0.095,
         "FLAC, automatic threshold"},
    };
    constexpr int StopAfter = 2;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path =
            dir.filePath(c.kind == RecordingKind::Flac ? QStringLiteral("side.flac")
                                                       : QStringLiteral("side.wav"));
        // The side is 3 s of sound with a noise floor and no pause, so the only silences are the
        // lead-in and what follows the side.
        const auto side = musicSide(Rate, 3.0);
        RecordingSettings s = settingsFor(path, c.kind, 16);
        s.stopAfterSilenceSeconds = StopAfter;
        s.silenceThreshold = c.threshold;
        Recorder recorder;
        std::optional<RecordingResult> result;
        QObject::connect(&recorder, &Recorder::finished,
                         [&](const RecordingResult& r) { result = r; });
        ASSERT_TRUE(recorder.start(s)) << recorder.lastError().toStdString();
        // A lead-in longer than the silence asked for: no side has played, nothing stops.
        ASSERT_TRUE(
            waitFor([&] { return recorder.status().elapsedMs >= StopAfter * 1000 + 1000; }));
        // Three seconds of silence have passed with a limit of two. A result here would mean that
        // the lead-in was taken for the end of a side.
        ASSERT_FALSE(result);
        auto player = playIntoSink(side, Rate, dir.path());
        ASSERT_TRUE(player);
        ASSERT_TRUE(waitFor([&] { return result.has_value(); }));
        // The result is already in. This only lets the player end before its WAV file's folder is
        // removed, so the outcome is not checked.
        player->waitForFinished(10000);
        EXPECT_EQ(result->reason, StopReason::SilenceAfterSide);
        EXPECT_EQ(result->message, QStringLiteral("silence after the side"));
        const auto recorded = decodeWithFfmpeg(path, 2, 16);
        const int64_t start = findSide(recorded, scaled(side, 16), 2);
        ASSERT_GE(start, StopAfter * Rate); // after the lead-in
        // The side's 264600 samples are 132300 frames, 3 s. If it starts at frame 132300, the
        // sound ends at 6.0 s.
        const double soundEnd = double(start + int64_t(side.size()) / 2) / Rate;
        const double fileEnd = double(recorded.size() / 2) / Rate;
        EXPECT_EQ(int64_t(recorded.size()) / 2, result->frames);
        // The file keeps two seconds of silence after the sound, however much longer the recorder
        // took to stop. With the sound ending at 6.0 s, the WAV file must end between 8.0 and
        // 8.002 s.
        EXPECT_GE(fileEnd - soundEnd, 2.0);
        EXPECT_LE(fileEnd - soundEnd, 2.0 + c.keptTolerance);
        // It stopped within a second of the silence asked for, on the take's own timeline.
        const double stoppedAt = double(result->framesRecorded) / Rate;
        // framesRecorded is how far the take ran, which may be past the end of the file. For a
        // sound ending at 6.0 s it must lie between 8.0 and 9.0 s.
        EXPECT_GE(stoppedAt - soundEnd, StopAfter);
        EXPECT_LE(stoppedAt - soundEnd, StopAfter + 1.0);
        // Nothing after the side but silence is in the file.
        for (size_t i = size_t(start) * 2 + side.size(); i < recorded.size(); ++i)
            ASSERT_EQ(recorded[i], 0);
    }
}

/// The size a WAV file's header gives its data chunk.
int64_t wavDataBytes(const QString& path) {
    // Returns -1 when the file cannot be opened or its first 200 bytes hold no complete data chunk
    // header. The callers compare with a minimum, so -1 fails the test.
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray head = f.read(200);
    const qsizetype at = head.indexOf("data");
    // The four letters of the chunk's name and the four bytes of its size must both have been
    // read.
    if (at < 0 || at + 8 > head.size())
        return -1;
    const auto* p = reinterpret_cast<const uint8_t*>(head.constData() + at + 4);
    // The size is little-endian: bytes 0, 16, 0, 0 give 4096. Each byte is widened before the
    // shift, so a size of 2 GB or more does not turn negative.
    return int64_t(p[0]) | int64_t(p[1]) << 8 | int64_t(p[2]) << 16 | int64_t(p[3]) << 24;
}

/// wavelot-record on the test input; its standard error read line by line.
struct CommandLineTake {
    QProcess process;
    // Collects all that waitForElapsed has read. Those bytes are gone from the process's own
    // buffer, so a full text is this followed by a last readAllStandardError().
    QByteArray err;
    // Stays -1 until the first level line has been read.
    int64_t lastElapsedMs = -1;

    // The caller's arguments follow the device and the switched-off silence stop, and end with the
    // path of the file.
    void start(const QStringList& arguments) {
        QStringList args = {QStringLiteral("--device"), QLatin1String(TestInputName),
                            QStringLiteral("--stop-after-silence"), QStringLiteral("0")};
        process.start(QStringLiteral(WAVELOT_RECORD_PATH), args + arguments);
    }
    /// Reads the level lines ("00:00:04.0  L ...") until the take is `ms` long.
    bool waitForElapsed(int64_t ms) {
        // Also ends with true when the process has exited, so that a failed start does not use up
        // the guard time. A caller that needs a live recorder has to check its state.
        return waitFor([&] {
            err += process.readAllStandardError();
            // The whole text is split again at each poll, since a line can arrive in pieces. The
            // last level line wins.
            for (const QByteArray& line : err.split('\n')) {
                const QList<QByteArray> f = line.left(10).split(':');
                // Ten characters of time and then a space mark a level line, and an incomplete one
                // is too short to pass. "00:01:04.5 " gives 60000 + 4500 = 64500 ms.
                if (f.size() == 3 && line.size() > 10 && line[10] == ' ')
                    lastElapsedMs = f[0].toLongLong() * 3600000 + f[1].toLongLong() * 60000 +
                                    qint64(f[2].toDouble() * 1000);
            }
            return lastElapsedMs >= ms || process.state() == QProcess::NotRunning;
        });
    }
};

TEST(LiveCommandLine, ASignalLeavesAFileThatHoldsWhatWasRecorded) {
    NEED_LIVE_SERVER();
    const struct {
        int signal;
        RecordingKind kind;
        // The other two follow the shell's convention of 128 plus the signal's number: SIGINT is 2
        // and SIGTERM is 15.
        int exitCode; // -1: killed
        const char* name;
    } cases[] = {
        {SIGKILL, RecordingKind::Flac, -1, "kill -9, FLAC"},
        {SIGKILL, RecordingKind::Wav, -1, "kill -9, WAV"},
        {SIGINT, RecordingKind::Flac, 130, "Ctrl-C, FLAC"},
        {SIGTERM, RecordingKind::Wav, 143, "SIGTERM, WAV"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path =
            dir.filePath(c.kind == RecordingKind::Flac ? QStringLiteral("side.flac")
                                                       : QStringLiteral("side.wav"));
        const auto side = musicSide(Rate, 12.0);
        CommandLineTake take;
        take.start({path});
        ASSERT_TRUE(take.process.waitForStarted(10000));
        ASSERT_TRUE(take.waitForElapsed(1000)) << take.err.toStdString(); // recording
        auto player = playIntoSink(side, Rate, dir.path());
        ASSERT_TRUE(player);
        // The take was at least 1 s long when the player started, so by now it should hold up to
        // about four seconds of the 12 s side, and the signal comes in the middle of the sound.
        ASSERT_TRUE(take.waitForElapsed(5000)) << take.err.toStdString();
        ASSERT_EQ(take.process.state(), QProcess::Running) << take.err.toStdString();
        // Noted before the signal: it is the measure of how much the file must hold.
        const int64_t elapsedMs = take.lastElapsedMs;
        ::kill(pid_t(take.process.processId()), c.signal);
        ASSERT_TRUE(take.process.waitForFinished(30000));
        player->kill();
        player->waitForFinished();
        // A process ended by SIGKILL has no exit code of its own; QProcess reports it as a crash.
        if (c.exitCode < 0) {
            EXPECT_EQ(take.process.exitStatus(), QProcess::CrashExit);
        } else {
            EXPECT_EQ(take.process.exitCode(), c.exitCode)
                << (take.err + take.process.readAllStandardError()).toStdString();
        }

        const auto recorded = decodeWithFfmpeg(path, 2, 16);
        const int64_t frames = int64_t(recorded.size()) / 2;
        // Up to the last second before the signal may be missing. At 5000 ms elapsed the file must
        // hold at least 4000 * 44100 / 1000 = 176400 frames.
        EXPECT_GE(frames, (elapsedMs - 1000) * Rate / 1000);
        // What is there is the side from its start, sample for sample.
        size_t first = 0;
        // Skips the lead-in a frame at a time, looking at the left channel. The side's first
        // sample is not zero, so this stops where the side begins.
        while (first < recorded.size() && recorded[first] == 0)
            first += 2;
        first -= first % 2;
        ASSERT_LT(first, recorded.size());
        // The recording breaks off within the side, so only the stretch both have is compared.
        // findSide would not do here, as it needs the whole side.
        const size_t n = std::min(recorded.size() - first, side.size());
        // More than two seconds of sound (176400 samples) must be there, or the comparison would
        // prove little.
        EXPECT_GT(n, size_t(Rate) * 2 * 2);
        const auto mismatch = std::mismatch(side.begin(), side.begin() + std::ptrdiff_t(n),
                                            recorded.begin() + std::ptrdiff_t(first));
        EXPECT_EQ(mismatch.first - side.begin(), std::ptrdiff_t(n))
            << "the side differs from sample " << (mismatch.first - side.begin()) << " of " << n
            << " on, recorded from frame " << first / 2;
        if (c.kind == RecordingKind::Flac && haveTool(QStringLiteral("flac"))) {
            const ToolRun t = runTool(QStringLiteral("flac"), {QStringLiteral("-t"), path});
            EXPECT_EQ(t.exitCode, 0) << t.err.toStdString();
        }
        if (c.kind == RecordingKind::Wav) { // the header itself says how much there is
            // A frame of 16-bit stereo is 4 bytes. At 5000 ms elapsed the header must state at
            // least 705600 bytes, even after a kill that left no time to complete it.
            EXPECT_GE(wavDataBytes(path) / 4, (elapsedMs - 1000) * Rate / 1000);
        }
    }
}

TEST(LiveCommandLine, AHoldUpLongerThanTheServerQueueKeepsTheTimeline) {
    NEED_LIVE_SERVER();
    // A tick of tone at every whole second of the side. At 96 kHz and 24 bits the server's
    // record queue (4 MB) holds 5.5 s: a recorder held up for 9 s loses about 3.5 s of it.
    std::vector<int16_t> side(size_t(Rate) * 30 * 2, 0);
    // A tick is 1323 frames, 30 ms or 30 full cycles of 1 kHz, so it starts and ends near zero.
    // The rest of each second stays silent, which makes the ticks easy to find.
    for (int second = 0; second < 30; ++second)
        for (int i = 0; i < Rate * 30 / 1000; ++i)
            for (int c = 0; c < 2; ++c)
                side[size_t((second * Rate + i) * 2 + c)] =
                    int16_t(std::lround(16000 * std::sin(2 * M_PI * 1000.0 * i / Rate)));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("side.wav"));
    CommandLineTake take;
    // The length limit ends the take by itself after 24 s, so the recorder exits with code 0 and
    // the file's length is known in advance.
    take.start({QStringLiteral("--rate"), QStringLiteral("96000"), QStringLiteral("--bits"),
                QStringLiteral("24"), QStringLiteral("--max-length"), QStringLiteral("24"), path});
    ASSERT_TRUE(take.process.waitForStarted(10000));
    ASSERT_TRUE(take.waitForElapsed(1000)) << take.err.toStdString();
    auto player = playIntoSink(side, Rate, dir.path());
    ASSERT_TRUE(player);
    ASSERT_TRUE(take.waitForElapsed(4000)) << take.err.toStdString();
    const auto pid = pid_t(take.process.processId());
    ::kill(pid, SIGSTOP);
    // The stopped process reads nothing while the server goes on recording and the player goes on
    // playing.
    QThread::sleep(9);
    ::kill(pid, SIGCONT);
    ASSERT_TRUE(take.process.waitForFinished(60000));
    player->kill();
    player->waitForFinished();
    const QByteArray err = take.err + take.process.readAllStandardError();
    SCOPED_TRACE(err.right(400).toStdString()); // the take's last lines: its dropouts
    EXPECT_EQ(take.process.exitCode(), 0) << err.toStdString();
    // The singular text matches one dropout only. It is 14 characters long, and the 9 after it are
    // the time: "00:10.250" gives 10.25 s.
    const qsizetype at = err.lastIndexOf("1 dropout, at ");
    ASSERT_GE(at, 0) << err.toStdString();
    const QList<QByteArray> mmss = err.mid(at + 14, 9).split(':');
    const double dropoutAt = mmss.value(0).toDouble() * 60 + mmss.value(1).toDouble();

    // Where each tick begins in the take (the server resamples: found by level, to 1 ms).
    constexpr int TakeRate = 96000;
    const auto recorded = decodeWithFfmpeg(path, 2, 24);
    ASSERT_EQ(recorded.size(), size_t(TakeRate) * 24 * 2); // the take's 24 s, the loss included
    std::vector<double> ticks;
    // Starts at a full second of quiet, so that a tick at the very beginning of the take would
    // count too.
    int64_t quiet = TakeRate;
    for (size_t f = 0; f < recorded.size() / 2; ++f) {
        // 1 << 21 is a quarter of 24-bit full scale, and the tone peaks at about half of it. Only
        // the left channel is looked at, since both carry the same.
        if (std::abs(recorded[f * 2]) > (1 << 21)) {
            // The tone falls below the level in each cycle. Asking for half a second of quiet
            // makes its first loud sample alone count as a tick.
            if (quiet >= TakeRate / 2)
                ticks.push_back(double(f) / TakeRate);
            quiet = 0;
        } else {
            ++quiet;
        }
    }
    ASSERT_GE(ticks.size(), 8u);
    // Some of the side was lost: seconds of silence, where ticks were played.
    double longestGap = 0;
    for (size_t i = 1; i < ticks.size(); ++i)
        longestGap = std::max(longestGap, ticks[i] - ticks[i - 1]);
    // Ticks are one second apart where nothing was lost, so such a gap shows that the hold-up did
    // outlast the queue.
    EXPECT_GE(longestGap, 2.5);
    // Every tick long enough after the dropout (the silence goes in once the loss is sure, up
    // to a second and a half later) still falls on the side's whole seconds, to within the
    // lag's measure (about a block of the server's: measured 11 ms after a 3.5 s loss).
    int after = 0;
    for (double t : ticks) {
        // The distance to the nearest whole second since the first tick: 7.011 s gives 0.011.
        const double off = (t - ticks.front()) - std::round(t - ticks.front());
        // With the dropout at 10 s, ticks from 6.0 to 10.5 s are left out: those that came after
        // the loss but before the silence went in lie too early.
        if (t < dropoutAt - 4.0 || t > dropoutAt + 0.5) {
            EXPECT_NEAR(off, 0.0, 0.025) << "tick at " << t << " s, dropout at " << dropoutAt;
            after += t > dropoutAt ? 1 : 0;
        }
    }
    // Without enough ticks after the dropout the check above could pass having tested nothing
    // there.
    EXPECT_GE(after, 5);
}

TEST(LiveCommandLine, AFullDiskEndsTheTakeWithAWholeFileAndExitCodeFour) {
    NEED_LIVE_SERVER();
    for (const RecordingKind kind : {RecordingKind::Flac, RecordingKind::Wav}) {
        const bool flac = kind == RecordingKind::Flac;
        SCOPED_TRACE(flac ? "FLAC" : "WAV");
        QTemporaryDir dir;
        const QString path =
            dir.filePath(flac ? QStringLiteral("side.flac") : QStringLiteral("side.wav"));
        const auto side = musicSide(Rate, 12.0);
        // In 16-bit stereo WAV, 176400 bytes a second, this is about 2.3 s; FLAC fits more into
        // it.
        const qint64 limit = 400000; // two to four seconds of the side
        CommandLineTake take;
        // Runs in the child between fork and exec, so the limit binds the recorder and not the
        // test program. It has to be set before start().
        take.process.setChildProcessModifier([limit] {
            rlimit r{rlim_t(limit), rlim_t(limit)};
            ::setrlimit(RLIMIT_FSIZE, &r);
        });
        // The player starts before the recorder here, so the take may begin inside the side. That
        // is why the sound is not compared below.
        auto player = playIntoSink(side, Rate, dir.path());
        ASSERT_TRUE(player);
        take.start({path});
        ASSERT_TRUE(take.process.waitForFinished(60000));
        player->kill();
        player->waitForFinished();
        const QByteArray err = take.process.readAllStandardError();
        // Writing past the limit raises SIGXFSZ, which kills a process by default. A normal exit
        // shows that the recorder met the failed write as an error instead.
        EXPECT_EQ(take.process.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(take.process.exitCode(), 4) << err.toStdString();
        EXPECT_TRUE(err.contains("disk full: File too large")) << err.toStdString();
        EXPECT_LE(QFileInfo(path).size(), limit);
        const auto recorded = decodeWithFfmpeg(path, 2, 16);
        EXPECT_GT(recorded.size(), size_t(Rate) * 2);
        const ToolRun probe =
            runTool(QStringLiteral("ffprobe"),
                    {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                     QStringLiteral("stream=duration_ts"), QStringLiteral("-of"),
                     QStringLiteral("default=nw=1:nk=1"), path});
        // The length the file states must equal what can be decoded, so the header has to be
        // completed after the failed write.
        EXPECT_EQ(probe.out.trimmed().toLongLong(), qint64(recorded.size() / 2)); // as stated
        if (flac && haveTool(QStringLiteral("flac"))) {
            const ToolRun t = runTool(QStringLiteral("flac"), {QStringLiteral("-t"), path});
            EXPECT_EQ(t.exitCode, 0) << t.err.toStdString();
            // flac gives this warning when the header has no checksum of the sound, as in a file
            // that was never completed.
            EXPECT_FALSE(t.err.contains("unset in the STREAMINFO")) << t.err.toStdString();
        }
    }
}

} // namespace
