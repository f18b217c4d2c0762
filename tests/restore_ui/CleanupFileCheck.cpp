/*
 * Gives tests plain values to compare: ffmpeg decodes a written file to floats, Python's mutagen
 * reads its tags, and the remaining helpers read a store or measure runs of floats. Nothing is
 * shared between calls; each process is started and waited for inside one function. A process that
 * fails or overruns its time gives false or an empty result, so callers must check what they got
 * before comparing it.
 */
#include "CleanupFileCheck.h"

#include "SampleStore.h"

#include <QProcess>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace wavelot::testing {

bool haveProgram(const char* name) {
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

bool haveMutagen() {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QStringLiteral("import mutagen")});
    return p.waitForFinished(30000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

std::vector<float> decodeWithFfmpeg(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
             QStringLiteral("-f"), QStringLiteral("f32le"), QStringLiteral("-")});
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {};
    const QByteArray bytes = p.readAllStandardOutput();
    std::vector<float> out(std::size_t(bytes.size()) / sizeof(float));
    std::memcpy(out.data(), bytes.constData(), out.size() * sizeof(float));
    return out;
}

QString mutagenTag(const QString& path, const QString& key) {
    // A file or key that is not found prints nothing and still exits with 0, so it ends as an
    // empty string. ID3 frames carry their values in `text`; Vorbis comments are plain lists.
    static const char* const script = R"(import sys, mutagen
f = mutagen.File(sys.argv[1])
key = sys.argv[2]
tags = f.tags if f is not None else None
if tags is not None:
    for k in (key, 'TXXX:' + key):
        if k in tags:
            v = tags[k]
            print(v.text[0] if hasattr(v, 'text') else v[0])
            break
)";
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral("-c"), QString::fromLatin1(script), path, key});
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return {};
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

std::vector<float> readFrames(const SampleStore& store, int64_t first, int64_t frames) {
    std::vector<float> out(std::size_t(std::max<int64_t>(frames, 0) * store.channels()));
    // Cuts the vector to the frames that read() reports, so a range past the end gives a shorter
    // result instead of trailing zeros.
    out.resize(std::size_t(store.read(first, frames, out.data()) * store.channels()));
    return out;
}

float largestDifference(const std::vector<float>& a, const std::vector<float>& b) {
    float d = 0;
    // An empty run gives 0, as equal runs do, so sizes need their own check.
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i)
        d = std::max(d, std::fabs(a[i] - b[i]));
    return d;
}

float samplePeak(const std::vector<float>& samples) {
    float p = 0;
    for (float s : samples)
        p = std::max(p, std::fabs(s));
    return p;
}

} // namespace wavelot::testing
