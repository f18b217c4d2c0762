#include "Fixtures.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>

#include <atomic>
#include <cmath>
#include <cstring>
#include <numbers>

namespace fixtures {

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
            d.percentsRise = d.percentsRise && p >= lastPercent && p <= 100;
            lastPercent = p;
        },
        cancel);
    return d;
}

bool haveFfmpegTools() {
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty();
}

bool haveEncoder(const QString& encoder) {
    static QString list;
    if (list.isEmpty()) {
        QProcess p;
        p.start(QStringLiteral("ffmpeg"),
                {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")});
        p.waitForFinished(30000);
        list = QString::fromUtf8(p.readAllStandardOutput());
    }
    return list.contains(QLatin1Char(' ') + encoder + QLatin1Char(' '));
}

bool runFfmpeg(const QStringList& args) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral("ffmpeg"), QStringList{QStringLiteral("-nostdin"), QStringLiteral("-v"),
                                                  QStringLiteral("error"), QStringLiteral("-y")} +
                                          args);
    if (!p.waitForFinished(120000))
        return false;
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

double probeDurationSeconds(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("format=duration"), QStringLiteral("-of"),
             QStringLiteral("default=nw=1:nk=1"), path});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return -1;
    bool ok = false;
    const double d = QString::fromUtf8(p.readAllStandardOutput()).trimmed().toDouble(&ok);
    return ok ? d : -1;
}

std::vector<float> makeTones(const ToneLayout& layout) {
    const int64_t frames = int64_t(layout.durationMs) * layout.sampleRate / 1000;
    std::vector<float> out(size_t(frames) * size_t(layout.channels), 0.0f);
    for (const auto& [startMs, endMs] : layout.loud) {
        const int64_t a = int64_t(startMs) * layout.sampleRate / 1000;
        const int64_t b = std::min<int64_t>(frames, int64_t(endMs) * layout.sampleRate / 1000);
        for (int64_t f = a; f < b; ++f) {
            const double t = double(f) / layout.sampleRate;
            const float v = float(0.5 * std::sin(2 * std::numbers::pi * 440.0 * t));
            for (int c = 0; c < layout.channels; ++c)
                out[size_t(f * layout.channels + c)] = c % 2 ? -v : v;
        }
    }
    return out;
}

namespace {
uint32_t nextRandom(uint32_t& state) {
    state = state * 1664525u + 1013904223u;
    return state;
}
} // namespace

std::vector<int16_t> makeInt16Pattern(int64_t samples, uint32_t seed) {
    std::vector<int16_t> out(static_cast<size_t>(samples));
    for (int64_t i = 0; i < samples; ++i)
        out[size_t(i)] = int16_t(int32_t(nextRandom(seed) >> 16) - 32768);
    out[0] = -32768;
    if (samples > 1)
        out[1] = 32767;
    return out;
}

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

bool writeFloatRaw(const QString& path, const std::vector<float>& samples) {
    return writeBytes(path, samples.data(), samples.size() * sizeof(float));
}

bool encodeFloat(const QString& rawPath, int rate, int channels, const QString& path,
                 const QStringList& outputArgs) {
    return runFfmpeg(QStringList{QStringLiteral("-f"), QStringLiteral("f32le"),
                                 QStringLiteral("-ar"), QString::number(rate),
                                 QStringLiteral("-ac"), QString::number(channels),
                                 QStringLiteral("-i"), rawPath} +
                     outputArgs + QStringList{path});
}

std::vector<uint8_t> makeProtrackerModule() {
    std::vector<uint8_t> mod;
    auto put = [&](const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        for (size_t i = 0; i < n; ++i)
            mod.push_back(b[i]);
    };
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
    const int period = 428;
    pattern[0] = uint8_t(period >> 8);
    pattern[1] = uint8_t(period & 0xFF);
    pattern[2] = uint8_t(1 << 4);
    put(pattern.data(), pattern.size());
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

bool waitFor(const std::function<bool()>& done, int timeoutMs) {
    QDeadlineTimer deadline(timeoutMs);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return done();
}

} // namespace fixtures
