/*
 * Supplies tests with sound files and the means to check them. Tones and number patterns are built
 * in memory, written raw, turned into real formats by the ffmpeg tool, and cut short or partly
 * overwritten where a test needs broken input. Runs of outside programs share one path: runTool
 * encodes the strings, and runToolBytes starts the child, drains its pipes and collects its exit
 * code. The patterns and the damage come from a seeded generator, so each run of the tests sees
 * the same bytes. Waiting goes through waitFor, which keeps Qt's events moving meanwhile.
 */
#include "Fixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>
#include <QThread>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <numbers>

extern char** environ;

namespace fixtures {

// Opens and decodes in one go, appending each block to one interleaved vector. If opening fails,
// only openError is set and the other fields keep their defaults, so check it before reading
// result or samples.
DecodedFile decodeToMemory(const QString& path, const wavelot::DecodeOptions& options) {
    DecodedFile d;
    wavelot::OpenedAudio opened =
        wavelot::openAudioFile(QFile::encodeName(path).toStdString(), options);
    d.openError = opened.error;
    if (opened.error != 0)
        return d;
    d.rate = opened.decoder->format().sampleRate;
    d.channels = opened.decoder->format().channels;
    std::atomic<bool> cancel{false};
    int lastPercent = -1;
    d.result = opened.decoder->decodeAll(
        [&](const float* block, int64_t frames) {
            d.samples.insert(d.samples.end(), block, block + frames * d.channels);
            return true;
        },
        [&](int p) {
            // Equal percentages in a row pass; a step back or a value above 100 clears the flag,
            // and the && keeps it cleared for the rest of the decode.
            d.percentsRise = d.percentsRise && p >= lastPercent && p <= 100;
            lastPercent = p;
        },
        cancel);
    return d;
}

// Returns the child's exit code, or -1 if it could not be started, ran out of time or was ended by
// a signal. Null output sends stdout to /dev/null, while null errors leaves stderr shared with the
// test's own. No shell is involved, so spaces and quotes in arguments need no escaping.
int runToolBytes(const QByteArray& program, const std::vector<QByteArray>& args, QByteArray* output,
                 QByteArray* errors, int timeoutMs, const QByteArray& folder) {
    std::vector<QByteArray> argv = {program};
    argv.insert(argv.end(), args.begin(), args.end());
    // These point into the byte arrays of argv, so argv must stay unchanged until the spawn call
    // has returned. The closing null marks the end of the list for the child.
    std::vector<char*> pointers;
    for (QByteArray& a : argv)
        pointers.push_back(a.data());
    pointers.push_back(nullptr);

    // O_CLOEXEC keeps the original pipe ends out of the child; the copies made by dup2 onto 1 and
    // 2 lose that flag and stay open there.
    int outPipe[2] = {-1, -1};
    int errPipe[2] = {-1, -1};
    if ((output && ::pipe2(outPipe, O_CLOEXEC) != 0) ||
        (errors && ::pipe2(errPipe, O_CLOEXEC) != 0))
        return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (output)
        posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
    else
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    if (errors)
        posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
    if (!folder.isEmpty())
        posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
    pid_t pid = -1;
    const int started = program.contains('/') ? ::posix_spawn(&pid, program.constData(), &actions,
                                                              nullptr, pointers.data(), environ)
                                              : ::posix_spawnp(&pid, program.constData(), &actions,
                                                               nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent must drop its write ends, or the reads below would never see end of file after
    // the child exits.
    for (int fd : {outPipe[1], errPipe[1]})
        if (fd >= 0)
            ::close(fd);
    // posix_spawn returns the error number itself, so anything but 0 means that there is no child
    // to wait for.
    if (started != 0) {
        for (int fd : {outPipe[0], errPipe[0]})
            if (fd >= 0)
                ::close(fd);
        return -1;
    }
    // Read both pipes until the child closes them or the time is up.
    QDeadlineTimer deadline(timeoutMs);
    bool timedOut = false;
    struct Reader {
        int fd;
        QByteArray* into;
    };
    std::vector<Reader> open;
    if (output)
        open.push_back({outPipe[0], output});
    if (errors)
        open.push_back({errPipe[0], errors});
    // Both pipes are polled together: reading one to its end first could leave the child blocked
    // on the other once that one is full.
    while (!open.empty()) {
        std::vector<pollfd> fds;
        for (const Reader& r : open)
            fds.push_back({r.fd, POLLIN, 0});
        const int ready = ::poll(fds.data(), nfds_t(fds.size()), int(deadline.remainingTime()));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0) {
            timedOut = true;
            break;
        }
        // Backwards, because erasing entry i from open shifts only the entries after it; fds and
        // open still match at the indexes yet to be visited.
        for (size_t i = fds.size(); i-- > 0;) {
            // A hang-up is reported even though only POLLIN was asked for, so any nonzero revents
            // leads to a read, which returns 0 at the end of the data.
            if (fds[i].revents == 0)
                continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                // Appends, so whatever the caller's array held before stays in front.
                open[i].into->append(buffer, qsizetype(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                open.erase(open.begin() + qsizetype(i));
            }
        }
    }
    for (const Reader& r : open)
        ::close(r.fd);
    int status = 0;
    // A child can close its outputs before it exits, and without pipes its whole run is waited for
    // here, looking every 2 ms.
    for (;;) {
        const pid_t w = ::waitpid(pid, &status, timedOut ? 0 : WNOHANG);
        if (w == pid)
            break;
        if (w < 0 && errno != EINTR)
            return -1;
        if (w == 0) {
            if (deadline.hasExpired()) {
                ::kill(pid, SIGKILL);
                // Makes the next waitpid block until the killed child is reaped, and turns the
                // result into -1.
                timedOut = true;
            } else {
                QThread::msleep(2);
            }
        }
    }
    if (timedOut || !WIFEXITED(status))
        return -1;
    return WEXITSTATUS(status);
}

int runTool(const QString& program, const QStringList& args, QByteArray* output, int timeoutMs) {
    std::vector<QByteArray> bytes;
    for (const QString& a : args)
        bytes.push_back(QFile::encodeName(a));
    return runToolBytes(QFile::encodeName(program), bytes, output, nullptr, timeoutMs);
}

bool haveFfmpegTools() {
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty();
}

// The encoder list is fetched once and kept for later calls; if ffmpeg gives no output, the list
// stays empty and the next call tries again. The spaces around the name stop "mp3" from matching
// inside "libmp3lame".
bool haveEncoder(const QString& encoder) {
    static QString list;
    if (list.isEmpty()) {
        QByteArray out;
        runTool(QStringLiteral("ffmpeg"),
                {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")}, &out, 30000);
        list = QString::fromUtf8(out);
    }
    return list.contains(QLatin1Char(' ') + encoder + QLatin1Char(' '));
}

// -nostdin and -y keep ffmpeg from stopping to ask, for example before overwriting a file left by
// an earlier call.
bool runFfmpeg(const QStringList& args) {
    return runTool(QStringLiteral("ffmpeg"),
                   QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"),
                               QStringLiteral("error"), QStringLiteral("-y")} +
                       args) == 0;
}

double probeDurationSeconds(const QString& path) {
    QByteArray out;
    if (runTool(QStringLiteral("ffprobe"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
                 QStringLiteral("format=duration"), QStringLiteral("-of"),
                 QStringLiteral("default=nw=1:nk=1"), path},
                &out, 30000) != 0)
        return -1;
    bool ok = false;
    // ffprobe prints a bare number here; text that is no number, such as "N/A", fails the
    // conversion and gives -1.
    const double d = QString::fromUtf8(out).trimmed().toDouble(&ok);
    return ok ? d : -1;
}

// Frames outside the loud ranges stay exactly 0. Ends past the duration are clamped, but starts
// must not be negative.
std::vector<float> makeTones(const ToneLayout& layout) {
    // Widened first because the product outgrows 32 bits: 600000 ms at 44100 Hz is 26460000000
    // before the division.
    const int64_t frames = int64_t(layout.durationMs) * layout.sampleRate / 1000;
    std::vector<float> out(size_t(frames) * size_t(layout.channels), 0.0f);
    for (const auto& [startMs, endMs] : layout.loud) {
        const int64_t a = int64_t(startMs) * layout.sampleRate / 1000;
        const int64_t b = std::min<int64_t>(frames, int64_t(endMs) * layout.sampleRate / 1000);
        for (int64_t f = a; f < b; ++f) {
            // Time counts from the start of the file, so the phase does not restart with each loud
            // range.
            const double t = double(f) / layout.sampleRate;
            for (int c = 0; c < layout.channels; ++c)
                out[size_t(f * layout.channels + c)] =
                    float(0.5 * std::sin(2 * std::numbers::pi * toneHz(c) * t));
        }
    }
    return out;
}

// Each channel has its own pitch, 440 Hz for channel 0 and 660 Hz for channel 1, so swapped
// channels can be told apart with measuredHz.
double toneHz(int channel) {
    return 440.0 + 220.0 * channel;
}

// Counts sign changes, two to a cycle: 880 of them in 44100 frames at 44100 Hz give 440. Silence
// counts as positive throughout and gives 0, as does a range under two frames. The range must lie
// within one steady tone, or the result is an average.
double measuredHz(const std::vector<float>& interleaved, int channels, int channel, int rate,
                  int64_t first, int64_t end) {
    end = std::min<int64_t>(end, int64_t(interleaved.size()) / channels);
    if (end - first < 2 || rate <= 0)
        return 0;
    int64_t crossings = 0;
    bool positive = interleaved[size_t(first * channels + channel)] >= 0;
    for (int64_t f = first + 1; f < end; ++f) {
        const bool now = interleaved[size_t(f * channels + channel)] >= 0;
        crossings += now != positive;
        positive = now;
    }
    return double(crossings) / 2.0 * rate / double(end - first);
}

namespace {
// Unsigned arithmetic wraps at 32 bits by definition. Callers use the upper bits, since the low
// bits of such a generator repeat after short cycles.
uint32_t nextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state;
}
} // namespace

// The shift leaves 0 to 65535, moved to -32768 to 32767. Both extremes are then planted at the
// front so that they surely occur; samples must be at least 1.
std::vector<int16_t> makeInt16Pattern(int64_t samples, uint32_t seed) {
    std::vector<int16_t> out(static_cast<size_t>(samples));
    for (int64_t i = 0; i < samples; ++i)
        out[size_t(i)] = int16_t(int32_t(nextRandom(seed) >> 16) - 32768);
    out[0] = -32768;
    if (samples > 1)
        out[1] = 32767;
    return out;
}

// As for 16 bits, but each value is a sign-extended 24-bit number in an int32_t, from -8388608 to
// 8388607.
std::vector<int32_t> makeInt24Pattern(int64_t samples, uint32_t seed) {
    std::vector<int32_t> out(static_cast<size_t>(samples));
    for (int64_t i = 0; i < samples; ++i)
        out[size_t(i)] = int32_t(nextRandom(seed) >> 8) - 8388608;
    out[0] = -8388608;
    if (samples > 1)
        out[1] = 8388607;
    return out;
}

bool writeBytes(const QString& path, const void* data, size_t size) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return f.write(static_cast<const char*>(data), qint64(size)) == qint64(size);
}

// Writes the machine's own byte order, while encodeFloat reads f32le, so the pair relies on a
// little-endian machine.
bool writeFloatRaw(const QString& path, const std::vector<float>& samples) {
    return writeBytes(path, samples.data(), samples.size() * sizeof(float));
}

// Raw floats carry no header: rate and channels must be those the samples were made with, or the
// file gets a wrong length and pitch without an error. They stand before -i to describe the input,
// and outputArgs after it to shape the output.
bool encodeFloat(const QString& rawPath, int rate, int channels, const QString& path,
                 const QStringList& outputArgs) {
    return runFfmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("f32le"),
                                 QStringLiteral("-ar"), QString::number(rate),
                                 QStringLiteral("-ac"), QString::number(channels),
                                 QStringLiteral("-i"), rawPath} +
                     outputArgs + QStringList{path});
}

// The parts must follow in this order, as the format has no offsets: 20 title bytes, 31 headers of
// 30, 134 bytes of song data and tag, 1024 of pattern and 64 of sample make 2172.
std::vector<uint8_t> makeProtrackerModule() {
    std::vector<uint8_t> mod;
    auto put = [&](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i)
            mod.push_back(b[i]);
    };
    // Module files store 16-bit numbers high byte first.
    auto put16be = [&](int v) {
        mod.push_back(uint8_t(v >> 8));
        mod.push_back(uint8_t(v & 0xFF));
    };
    char title[20] = "wavelot test";
    put(title, sizeof title);
    constexpr int sampleBytes = 64;
    for (int s = 0; s < 31; ++s) {
        char name[22] = {};
        put(name, sizeof name);
        const bool used = s == 0;
        put16be(used ? sampleBytes / 2 : 0); // length in words
        mod.push_back(0);                    // finetune
        mod.push_back(used ? 64 : 0);        // volume
        put16be(0);                          // loop start
        put16be(used ? sampleBytes / 2 : 1); // loop length; 1 means no loop
    }
    mod.push_back(1);   // one pattern in the song
    mod.push_back(127); // restart byte
    uint8_t order[128] = {};
    put(order, sizeof order);
    put("M.K.", 4);
    // Pattern 0: sample 1 at period 428 on channel 1, row 0; the rest empty.
    std::vector<uint8_t> pattern(64 * 4 * 4, 0);
    // 428 is 0x1AC, split into 0x01 and 0xAC. The low four bits of the sample number go into the
    // top of the third byte, giving 0x10; its high four bits would share the first byte and are 0
    // here.
    const int period = 428;
    pattern[0] = uint8_t(period >> 8);
    pattern[1] = uint8_t(period & 0xFF);
    pattern[2] = uint8_t(1 << 4);
    put(pattern.data(), pattern.size());
    // One square wave in signed 8-bit samples; -100 is stored as 156.
    for (int i = 0; i < sampleBytes; ++i)
        mod.push_back(uint8_t(i < sampleBytes / 2 ? 100 : -100));
    return mod;
}

bool truncateCopy(const QString& from, const QString& to, double fraction) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray all = in.readAll();
    const QByteArray part = all.left(qsizetype(double(all.size()) * fraction));
    return writeBytes(to, part.constData(), size_t(part.size()));
}

bool damageCopy(const QString& from, const QString& to, double fromFraction, double toFraction) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    QByteArray all = in.readAll();
    uint32_t state = 12345;
    const auto a = qsizetype(double(all.size()) * fromFraction);
    const auto b = qsizetype(double(all.size()) * toFraction);
    for (qsizetype i = a; i < b; ++i)
        all[i] = char(nextRandom(state) >> 24);
    return writeBytes(to, all.constData(), size_t(all.size()));
}

// Processes events while it waits, so queued signals reach their handlers on this thread. The
// condition is evaluated once more at the end, so it must stay true once met and have no side
// effects.
bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

} // namespace fixtures
