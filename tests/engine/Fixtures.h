#pragma once

// Sound files the engine tests make for themselves: raw samples written here, encoded by the
// ffmpeg tool, checked by ffprobe where it matters.

#include "AudioDecoder.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace fixtures {

/// A whole file decoded into memory: the open's error (the decoder's result stays empty when
/// it is not 0), the format, the decoder's result and every sample, interleaved.
struct DecodedFile {
    int openError = -1;
    int rate = 0;
    int channels = 0;
    wavelot::DecodeResult result;
    std::vector<float> samples;
    bool percentsRise = true; ///< every progress report was 0..100 and none went back
};
DecodedFile decodeToMemory(const QString& path, const wavelot::DecodeOptions& options = {});

/// Runs `program` (looked up on PATH) with `args`, without a shell, through posix_spawn (so
/// that ThreadSanitizer can follow the child); standard input is empty, standard output goes
/// to `output` when given (otherwise nowhere), standard error stays the test's. Answers the
/// exit code, or -1 when the program could not start, was killed or outlived `timeoutMs`.
int runTool(const QString& program, const QStringList& args, QByteArray* output = nullptr,
            int timeoutMs = 120000);
/// The same with the arguments as raw bytes (names that are not UTF-8), standard error in
/// `errors` when given, and in `folder` when it is not empty.
int runToolBytes(const QByteArray& program, const std::vector<QByteArray>& args,
                 QByteArray* output = nullptr, QByteArray* errors = nullptr, int timeoutMs = 120000,
                 const QByteArray& folder = {});

/// True when the ffmpeg and ffprobe tools are on PATH.
bool haveFfmpegTools();
/// True when `ffmpeg -encoders` lists `encoder`.
bool haveEncoder(const QString& encoder);
/// Runs ffmpeg with `args` (after "-v error -y"); true when it succeeded.
bool runFfmpeg(const QStringList& args);
/// Duration in seconds as ffprobe sees it (format duration), -1 on failure.
double probeDurationSeconds(const QString& path);

/// Interleaved float samples: tones at half scale with silent stretches, [startMs, endMs)
/// pairs listing the loud parts. Each channel has its own pitch (toneHz(channel)), so that
/// swapped or repeated channels show.
struct ToneLayout {
    int sampleRate = 44100;
    int channels = 2;
    int durationMs = 4000;
    std::vector<std::pair<int, int>> loud = {{0, 1000}, {3000, 4000}};
};
std::vector<float> makeTones(const ToneLayout& layout);
/// The pitch of `channel` in makeTones: 440 Hz, 660 Hz, 880 Hz...
double toneHz(int channel);
/// The pitch of one channel of interleaved samples over frames [first, end), from its zero
/// crossings; 0 for silence.
double measuredHz(const std::vector<float>& interleaved, int channels, int channel, int rate,
                  int64_t first, int64_t end);

/// Deterministic full-range 16-bit samples (a noisy sweep touching -32768 and 32767).
std::vector<int16_t> makeInt16Pattern(int64_t samples, uint32_t seed);
/// Deterministic 24-bit samples in -8388608..8388607.
std::vector<int32_t> makeInt24Pattern(int64_t samples, uint32_t seed);

bool writeBytes(const QString& path, const void* data, size_t size);
bool writeFloatRaw(const QString& path, const std::vector<float>& samples);

/// Encodes raw float samples (f32le) into `path` with the extra ffmpeg output arguments.
bool encodeFloat(const QString& rawPath, int rate, int channels, const QString& path,
                 const QStringList& outputArgs);

/// A tiny four-channel ProTracker module playing one looped square-wave note for one pattern.
std::vector<uint8_t> makeProtrackerModule();

/// Copies the first `fraction` of a file's bytes to `to`.
bool truncateCopy(const QString& from, const QString& to, double fraction);
/// Copies a file and overwrites [fromFraction, toFraction) of its bytes with noise.
bool damageCopy(const QString& from, const QString& to, double fromFraction, double toFraction);

/// Runs the engine's event loop until `done` answers true or `timeoutMs` passed; answers done().
bool waitFor(const std::function<bool()>& done, int timeoutMs = 30000);

} // namespace fixtures
