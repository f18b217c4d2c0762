#pragma once

#include <QString>

#include <cstdint>
#include <vector>

namespace wavelot {
class SampleStore;
}

namespace wavelot::testing {

/// Whether a program is on the PATH.
bool haveProgram(const char* name);
/// Whether Debian's Python has mutagen (the tag reader the checks use).
bool haveMutagen();
/// The file's samples as ffmpeg decodes them, interleaved floats; empty when it cannot.
std::vector<float> decodeWithFfmpeg(const QString& path);
/// One tag of a file as mutagen reads it: a Vorbis comment, or an ID3 TXXX frame of that
/// description; empty when the file has none.
QString mutagenTag(const QString& path, const QString& key);
/// Frames [first, first + frames) of a store, interleaved.
std::vector<float> readFrames(const SampleStore& store, int64_t first, int64_t frames);
/// The largest difference of two sample runs over their common length.
float largestDifference(const std::vector<float>& a, const std::vector<float>& b);
/// The largest magnitude of a sample run.
float samplePeak(const std::vector<float>& samples);

} // namespace wavelot::testing
