#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

namespace wavelot::testing {

/// A program's exit code and output; -1 when it could not be run or did not end in time.
struct ToolRun {
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};
ToolRun runTool(const QString& program, const QStringList& arguments, int timeoutMs = 60000);
bool haveTool(const QString& program);

/// The samples of a sound file as ffmpeg decodes them, interleaved, as integers of `bits` bits
/// (ffmpeg decodes to 32 bits; the low bits must be zero for the file to hold `bits` bits).
/// Empty when ffmpeg cannot decode the file.
std::vector<int32_t> decodeWithFfmpeg(const QString& path, int channels, int bits);

/// A side of music-like sound: two tones and a quiet noise floor, stereo, 16 bits, nothing
/// silent in it (its first sample is not 0), the same for every run.
std::vector<int16_t> musicSide(int sampleRate, double seconds);

/// Index of the first frame of `haystack` at which all of `needle` (interleaved, `channels`
/// wide) appears; -1 when it does not appear. The recording is searched from its first
/// non-zero frame (a recording starts with the silence before the side).
int64_t findSide(const std::vector<int32_t>& haystack, const std::vector<int32_t>& needle,
                 int channels);

} // namespace wavelot::testing
