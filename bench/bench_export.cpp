// Export speed against the ffmpeg tool, and the tagging engine's reopen time.
//
// A side of music-like noise (default 10 minutes, first argument in minutes) is cut into
// one-minute tracks and written by exportRange as 16-bit WAV and as 128 kbit/s MP3, one track
// after another and then on all cores; the same tracks are written by one ffmpeg command each
// (same encoder and settings, reading the side's WAV file every time), one after another. The
// ratios are our time over ffmpeg's. Then a tagging engine reopens one written MP3 file many
// times and the mean time per file is printed.

#include "ActiveSoundEditor.h"
#include "EncoderSettings.h"
#include "Exporter.h"
#include "LoadedSound.h"
#include "SampleStore.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QtEndian>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

using namespace wavelot;

namespace {

constexpr int Rate = 44100;

// Makes interleaved stereo samples, left then right for each frame. The seed is fixed, so each run
// and each length begins with the same sound and timings stay comparable.
std::vector<float> music(int64_t frames) {
    std::vector<float> s(size_t(frames) * 2);
    uint64_t state = 0x2545F4914F6CDD1Dull;
    for (int64_t f = 0; f < frames; ++f) {
        const double t = double(f) / Rate;
        // The loudness swings between 0.1 and 0.5 about every 2.7 seconds. At most 0.5 * (0.3 +
        // 0.6) = 0.45 of full scale is reached, so nothing clips.
        const double env = 0.3 + 0.2 * std::sin(2 * std::numbers::pi * 0.37 * t);
        for (int c = 0; c < 2; ++c) {
            // A xorshift generator: its state must not be zero, or it would stay zero. Both
            // channels draw from the same state in turn, so their noise differs.
            state ^= state << 13;
            state ^= state >> 7;
            state ^= state << 17;
            // The shift leaves 53 bits, which a double holds exactly; scaling by 2 to the power
            // -52 and subtracting 1 gives a value from -1 up to, but not including, 1.
            const double u = double(state >> 11) * 0x1.0p-52 - 1.0;
            const double tone = std::sin(2 * std::numbers::pi * (220 + 110 * c) * t);
            // Rounded to whole 16-bit steps, so that writeWav gets back the same integers and our
            // exporter and ffmpeg start from identical samples.
            s[size_t(f) * 2 + size_t(c)] =
                float(std::lround(env * (0.3 * u + 0.6 * tone) * 32767) / 32768.0);
        }
    }
    return s;
}

// Writes a 44-byte header followed by 16-bit stereo PCM. The result is false when the file cannot
// be opened or the sample data is not written in full.
bool writeWav(const QString& path, const std::vector<float>& s) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    const uint32_t bytes = uint32_t(s.size() * 2);
    char h[44] = {};
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36 header bytes plus the data.
    qToLittleEndian<uint32_t>(36 + bytes, h + 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<uint32_t>(16, h + 16);
    qToLittleEndian<uint16_t>(1, h + 20);
    qToLittleEndian<uint16_t>(2, h + 22);
    qToLittleEndian<uint32_t>(Rate, h + 24);
    // Bytes per second: 2 channels of 2 bytes make 4 bytes a frame, so 44100 * 4 = 176400.
    qToLittleEndian<uint32_t>(Rate * 4, h + 28);
    qToLittleEndian<uint16_t>(4, h + 32);
    qToLittleEndian<uint16_t>(16, h + 34);
    std::memcpy(h + 36, "data", 4);
    qToLittleEndian<uint32_t>(bytes, h + 40);
    f.write(h, 44);
    std::vector<int16_t> pcm(s.size());
    for (size_t i = 0; i < s.size(); ++i)
        pcm[i] = int16_t(std::lround(s[i] * 32768.0));
    return f.write(reinterpret_cast<const char*>(pcm.data()), qint64(bytes)) == bytes;
}

double seconds(const QElapsedTimer& t) {
    return double(t.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Text that is not a number reads as 0, and like a negative value it becomes one minute.
    const int minutes = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    QTemporaryDir dir;
    const QString side = dir.filePath(QStringLiteral("side.wav"));
    const std::vector<float> samples = music(int64_t(Rate) * 60 * minutes);
    if (!writeWav(side, samples)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(side));
        return 1;
    }
    std::shared_ptr<SampleStore> store = makeMemoryStore(Rate, 2);
    // The store counts frames, not single samples, hence half the vector's size.
    store->append(samples.data(), int64_t(samples.size() / 2));
    store->finish();
    LoadedSound sound;
    sound.sampleRate = Rate;
    sound.channels = 2;
    sound.frames = store->frameCount();
    sound.store = store;

    struct Format {
        const char* name;
        int code;
        std::array<int, 4> props;
        QStringList ffmpegArgs;
        const char* ext;
    };
    const Format formats[] = {
        {"WAV 16-bit",
         FormatWav,
         {0, 1, 0, 0},
         {QStringLiteral("-c:a"), QStringLiteral("pcm_s16le")},
         ".wav"},
        {"MP3 128k",
         FormatMp3,
         {0, 1, 0, 128000},
         {QStringLiteral("-c:a"), QStringLiteral("libmp3lame"), QStringLiteral("-b:a"),
          QStringLiteral("128k")},
         ".mp3"},
    };
    std::printf("side: %d min, %d one-minute tracks\n", minutes, minutes);
    QString lastMp3;
    for (const Format& f : formats) {
        // Describes track k as one minute of the side: k = 2 runs from 120000 to 180000 ms. The
        // ffmpeg run uses only the path from it, so all runs name their files alike.
        auto request = [&](const QString& folder, int k) {
            ExportRequest r;
            r.sampleRate = Rate;
            r.channels = 2;
            r.startMs = k * 60000;
            r.endMs = (k + 1) * 60000;
            r.path =
                QDir(folder).filePath(QStringLiteral("track %1").arg(k) + QLatin1String(f.ext));
            r.encoder.format = f.code;
            // The properties are indexed by format code, so only the slot of the chosen format is
            // filled.
            r.encoder.properties[size_t(f.code)] = f.props;
            return r;
        };
        // Each run has its own folder, so none overwrites files of another; the two formats differ
        // by extension.
        const QString ours = dir.filePath(QStringLiteral("ours"));
        const QString par = dir.filePath(QStringLiteral("parallel"));
        const QString theirs = dir.filePath(QStringLiteral("ffmpeg"));
        QDir().mkpath(ours);
        QDir().mkpath(par);
        QDir().mkpath(theirs);
        std::atomic<bool> cancel{false};
        QElapsedTimer t;
        t.start();
        for (int k = 0; k < minutes; ++k)
            if (exportRange(sound, request(ours, k), {}, cancel).error != 0)
                std::fprintf(stderr, "track %d failed\n", k);
        const double serial = seconds(t);
        t.restart();
        std::atomic<int> next{0};
        std::vector<std::thread> threads;
        // hardware_concurrency may return 0 when the number is unknown; one thread is used then.
        const int cores = int(std::max(1u, std::thread::hardware_concurrency()));
        for (int i = 0; i < std::min(cores, minutes); ++i)
            threads.emplace_back([&] {
                // The atomic increment hands each track number to exactly one thread. A thread
                // that draws a number at or past the track count ends, so faster threads simply
                // take more tracks.
                for (int k; (k = next++) < minutes;)
                    exportRange(sound, request(par, k), {}, cancel);
            });
        // The threads use the request lambda, the counter and the sound by reference, so they must
        // be joined before these go away and before the time is read.
        for (std::thread& th : threads)
            th.join();
        const double parallel = seconds(t);
        t.restart();
        for (int k = 0; k < minutes; ++k) {
            QProcess p;
            // Placed before -i, -ss seeks in the input, so ffmpeg need not decode the minutes
            // ahead of the track. Starting the process counts towards its time.
            p.start(QStringLiteral("ffmpeg"),
                    QStringList{
                        QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
                        QStringLiteral("-y"), QStringLiteral("-ss"), QString::number(k * 60),
                        QStringLiteral("-t"), QStringLiteral("60"), QStringLiteral("-i"), side} +
                        f.ffmpegArgs + QStringList{request(theirs, k).path});
            p.waitForFinished(-1);
        }
        const double ffmpeg = seconds(t);
        // A ratio below 1 means we are faster: 3 s against 6 s gives 0.500. The last figure is the
        // gain of the threads over our own serial run.
        std::printf("%-10s  ours %.2f s, ffmpeg %.2f s: ratio %.3f; on %d threads %.2f s (%.1fx)\n",
                    f.name, serial, ffmpeg, serial / ffmpeg, std::min(cores, minutes), parallel,
                    serial / parallel);
        // Remembers the first MP3 track of the serial run for the reopen test below.
        if (f.code == FormatMp3)
            lastMp3 = request(ours, 0).path;
    }

    ActiveSoundEditor tagger;
    tagger.SetTagOnlyMode(true);
    constexpr int Reopens = 50;
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < Reopens; ++i)
        if (tagger.LoadFromFile(lastMp3) != 0)
            std::fprintf(stderr, "reopen failed\n");
    // The mean in milliseconds: 0.1 s for 50 loads gives 0.1 * 1000 / 50 = 2 ms.
    std::printf("tagging engine reopens a one-minute MP3 in %.2f ms\n",
                seconds(t) * 1000 / Reopens);
    return 0;
}
