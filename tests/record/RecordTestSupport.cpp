/*
 * Runs outside programs and makes and finds the sound that the recording tests compare. musicSide
 * computes a repeatable side, decodeWithFfmpeg turns a written file back into integers through
 * runTool, and findSide looks for the one in the other. Nothing is shared between calls, and
 * failures come back as values (-1 or an empty vector) for the test to check.
 */
#include "RecordTestSupport.h"

#include <QProcess>
#include <QStandardPaths>

#include <cmath>
#include <cstring>

namespace wavelot::testing {

ToolRun runTool(const QString& program, const QStringList& arguments, int timeoutMs) {
    ToolRun r;
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForStarted(10000))
        return r;
    // On a timeout the process is killed and waited for, and its output is dropped; exitCode keeps
    // its initial -1.
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return r;
    }
    r.out = p.readAllStandardOutput();
    r.err = p.readAllStandardError();
    // After a crash exitCode() means nothing, so it becomes -1 as well, but the output is kept.
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    return r;
}

bool haveTool(const QString& program) {
    return !QStandardPaths::findExecutable(program).isEmpty();
}

std::vector<int32_t> decodeWithFfmpeg(const QString& path, int channels, int bits) {
    const ToolRun r =
        runTool(QStringLiteral("ffmpeg"),
                {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-i"), path,
                 QStringLiteral("-f"), QStringLiteral("s32le"), QStringLiteral("-ac"),
                 QString::number(channels), QStringLiteral("-")});
    std::vector<int32_t> samples;
    if (r.exitCode != 0)
        return samples;
    samples.resize(size_t(r.out.size()) / 4);
    std::memcpy(samples.data(), r.out.constData(), samples.size() * 4);
    // ffmpeg puts narrower samples in the high bits: 1000 in 16 bits arrives as 65536000, and the
    // shift by 16 gives 1000 again, sign included.
    for (int32_t& s : samples)
        s >>= (32 - bits);
    return samples;
}

std::vector<int16_t> musicSide(int sampleRate, double seconds) {
    const int64_t frames = int64_t(seconds * sampleRate);
    std::vector<int16_t> out(size_t(frames) * 2);
    uint32_t noise = 12345;
    for (int64_t i = 0; i < frames; ++i) {
        const double t = double(i) / sampleRate;
        for (int c = 0; c < 2; ++c) {
            // The fixed seed and the wrap of unsigned arithmetic give the same noise in each run.
            noise = noise * 1664525u + 1013904223u;
            const double n = (double(noise >> 8) / double(1u << 24) - 0.5) * 0.02;
            // The peak is at most 0.3 + 0.2 + 0.01 = 0.51 of full scale, so the conversion cannot
            // overflow.
            const double v = 0.3 * std::sin(2 * M_PI * (c == 0 ? 440.0 : 554.37) * t + 0.5) +
                             0.2 * std::sin(2 * M_PI * 97.0 * t + 1.0 + c) + n;
            out[size_t(i * 2 + c)] = int16_t(std::lround(v * 32767.0));
        }
    }
    return out;
}

int64_t findSide(const std::vector<int32_t>& haystack, const std::vector<int32_t>& needle,
                 int channels) {
    const size_t frames = haystack.size() / size_t(channels);
    const size_t want = needle.size() / size_t(channels);
    size_t first = 0;
    while (first < frames && haystack[first * size_t(channels)] == 0 &&
           haystack[first * size_t(channels) + size_t(channels - 1)] == 0)
        ++first;
    // The side starts at its first frame or (when the recorder began a moment late) not at
    // all; a few frames around the first sound are tried.
    for (size_t at = first; at < frames && at < first + 4; ++at) {
        // Later starts leave even fewer frames, so the search can end here.
        if (frames - at < want)
            return -1;
        if (std::memcmp(haystack.data() + at * size_t(channels), needle.data(),
                        needle.size() * sizeof(int32_t)) == 0)
            return int64_t(at);
    }
    return -1;
}

} // namespace wavelot::testing
