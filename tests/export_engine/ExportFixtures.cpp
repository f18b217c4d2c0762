/*
 * Supplies the export tests with sounds of known content and reads the exported files back with
 * outside tools. Sine samples go into a memory store wrapped as a LoadedSound, so no audio file
 * has to be loaded first. ffmpeg, ffprobe and Python are all started through run(), which reports
 * success through an optional flag. The helpers built on it return empty or zero data when a tool
 * fails, so a test sees a wrong size or value. Small file helpers cover the rest.
 */
#include "ExportFixtures.h"

#include "SampleStore.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QStandardPaths>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace exportfx {

// Channel 0 carries leftHz and channel c carries c times rightHz, so swapped or mixed channels can
// be told apart as long as the frequencies differ.
std::vector<float> makeSamples(int sampleRate, int channels, int64_t frames, double leftHz,
                               double rightHz, double amplitude) {
    std::vector<float> out(size_t(frames) * size_t(channels));
    for (int64_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double hz = c == 0 ? leftHz : rightHz * c;
            const double v =
                amplitude * std::sin(2 * std::numbers::pi * hz * double(i) / sampleRate);
            // Rounding to whole steps of 1/32768 makes each value exact in 16 bits and in a float:
            // 0.5 becomes 16384 / 32768. The factor 32767 keeps a full-scale peak at 32767, the
            // largest positive 16-bit value.
            out[size_t(i) * size_t(channels) + size_t(c)] = float(std::lround(v * 32767) / 32768.0);
        }
    }
    return out;
}

std::shared_ptr<wavelot::LoadedSound>
makeSound(int sampleRate, int channels, const std::vector<float>& samples, const QString& path) {
    std::shared_ptr<wavelot::SampleStore> store = wavelot::makeMemoryStore(sampleRate, channels);
    // append takes frames and not floats, hence the division. The store is finished before its
    // frame count and duration are read.
    store->append(samples.data(), int64_t(samples.size()) / channels);
    store->finish();
    auto sound = std::make_shared<wavelot::LoadedSound>();
    sound->path = path;
    sound->sampleRate = sampleRate;
    sound->channels = channels;
    sound->frames = store->frameCount();
    sound->durationMs = int(store->durationMs());
    sound->store = store;
    return sound;
}

bool haveTools() {
    return !QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty() &&
           !QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty();
}

bool haveEncoder(const QString& name) {
    // Static, so ffmpeg is asked once per process. If that run fails, the list stays empty and
    // every encoder counts as missing.
    static const QString list = QString::fromUtf8(run(
        QStringLiteral("ffmpeg"), {QStringLiteral("-hide_banner"), QStringLiteral("-encoders")}));
    // The spaces make it a whole-word match, so that "mp3" is not found inside "libmp3lame".
    return list.contains(QLatin1Char(' ') + name + QLatin1Char(' '));
}

QByteArray run(const QString& program, const QStringList& args, bool* ok) {
    QProcess p;
    p.start(program, args);
    // Also false if the program could not be started, so a missing tool and a run of over two
    // minutes both count as failures.
    const bool finished = p.waitForFinished(120000);
    const bool good = finished && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (ok)
        *ok = good;
    if (!good)
        fprintf(stderr, "%s failed: %s\n", qPrintable(program),
                p.readAllStandardError().constData());
    // Whatever was printed is returned even after a failure, so callers that need complete output
    // have to look at ok.
    return p.readAllStandardOutput();
}

QJsonObject probe(const QString& path) {
    bool ok = false;
    const QByteArray out =
        run(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_streams"),
             QStringLiteral("-show_format"), QStringLiteral("-of"), QStringLiteral("json"), path},
            &ok);
    return ok ? QJsonDocument::fromJson(out).object() : QJsonObject();
}

QJsonObject firstStream(const QJsonObject& probed) {
    // A missing list or an empty one ends in an empty object, because Qt's JSON classes answer a
    // bad index with an undefined value.
    return probed.value(QStringLiteral("streams")).toArray().at(0).toObject();
}

std::vector<float> decodeWithFfmpeg(const QString& path, int channels) {
    bool ok = false;
    // No output rate is given, so the float count reflects the file's own rate. With -ac ffmpeg
    // would remix a file of another channel count, so that count has to be checked with probe().
    const QByteArray raw =
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
             QStringLiteral("-i"), path, QStringLiteral("-f"), QStringLiteral("f32le"),
             QStringLiteral("-ac"), QString::number(channels), QStringLiteral("-")},
            &ok);
    // After a failed run the samples stay zero.
    std::vector<float> out(size_t(raw.size()) / sizeof(float));
    if (ok && !out.empty())
        std::memcpy(out.data(), raw.constData(), out.size() * sizeof(float));
    return out;
}

QByteArray python(const QString& script, const QStringList& args, bool* ok) {
    return run(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + args,
               ok);
}

bool haveMutagen() {
    bool ok = false;
    python(QStringLiteral("import mutagen.id3"), {}, &ok);
    return ok;
}

QStringList folderEntries(const QString& folder) {
    // QDir::System is what makes broken symbolic links appear, and QDir::Hidden shows dot files,
    // so no kind of leftover escapes the tests.
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

QString joined(const QJsonArray& array) {
    QStringList parts;
    for (const QJsonValue& v : array)
        parts << v.toString();
    return parts.join(QLatin1Char(','));
}

bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

bool writeWav16(const QString& path, const std::vector<float>& samples, int sampleRate,
                int channels) {
    QByteArray data;
    data.resize(qsizetype(samples.size() * 2));
    for (size_t i = 0; i < samples.size(); ++i)
        qToLittleEndian<int16_t>(
            int16_t(std::clamp<long>(std::lround(samples[i] * 32768.0), -32768, 32767)),
            data.data() + i * 2);
    QByteArray header(44, '\0');
    char* h = header.data();
    std::memcpy(h, "RIFF", 4);
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36, plus the data.
    qToLittleEndian<uint32_t>(uint32_t(36 + data.size()), h + 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    qToLittleEndian<uint32_t>(16, h + 16);
    qToLittleEndian<uint16_t>(1, h + 20);
    qToLittleEndian<uint16_t>(uint16_t(channels), h + 22);
    qToLittleEndian<uint32_t>(uint32_t(sampleRate), h + 24);
    // Bytes per second, for example 44100 * 2 * 2 = 176400 for stereo at 44100 Hz.
    qToLittleEndian<uint32_t>(uint32_t(sampleRate * channels * 2), h + 28);
    qToLittleEndian<uint16_t>(uint16_t(channels * 2), h + 32);
    qToLittleEndian<uint16_t>(16, h + 34);
    std::memcpy(h + 36, "data", 4);
    qToLittleEndian<uint32_t>(uint32_t(data.size()), h + 40);
    return writeFile(path, header + data);
}

} // namespace exportfx
