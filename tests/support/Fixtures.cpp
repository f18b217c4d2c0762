/*
 * Builds test recordings from segment lists and stores them as WAV files. One signal is rendered
 * and copied to each channel, and the interleaved result goes to writeWav with the same rate and
 * channel count, because the samples carry neither.
 */
#include "Fixtures.h"

#include <QFile>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace wavelot::testing {

std::vector<int16_t> synthesize(const std::vector<Segment>& segments, int sampleRate, int channels,
                                uint32_t seed) {
    std::vector<int16_t> out;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    // Carried across segments, so a tone resumes at the phase where the previous sounding segment
    // stopped.
    double phase = 0;
    for (const Segment& s : segments) {
        // Widened before multiplying to avoid int overflow; a partial frame is dropped, so 15 ms
        // at 44100 Hz gives 661 frames.
        const int64_t frames = int64_t(s.lengthMs) * sampleRate / 1000;
        for (int64_t f = 0; f < frames; ++f) {
            double v = 0;
            if (s.kind == Segment::Tone) {
                v = s.amplitude * std::sin(phase);
                phase += 2 * std::numbers::pi * s.frequencyHz / sampleRate;
            } else if (s.kind == Segment::Music) {
                // A few partials under a slow envelope, with some noise: never quiet for long.
                const double t = double(f) / sampleRate;
                // Swings between 0.2 and 1.0, so the level dips but never reaches zero.
                const double envelope = 0.6 + 0.4 * std::sin(2 * std::numbers::pi * 1.5 * t);
                v = s.amplitude * envelope *
                    (0.5 * std::sin(phase) + 0.3 * std::sin(phase * 2.01) + 0.2 * noise(random));
                phase += 2 * std::numbers::pi * s.frequencyHz / sampleRate;
            }
            // Clamping first keeps the scaled value within ±32767, so the narrowing cast cannot
            // wrap.
            const auto sample = int16_t(std::lround(std::clamp(v, -1.0, 1.0) * 32767));
            for (int c = 0; c < channels; ++c)
                out.push_back(sample);
        }
    }
    return out;
}

bool writeWav(const QString& path, const std::vector<int16_t>& samples, int sampleRate,
              int channels) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const uint32_t dataBytes = uint32_t(samples.size() * 2);
    auto u32 = [&file](uint32_t v) {
        char b[4];
        qToLittleEndian(v, b);
        file.write(b, 4);
    };
    auto u16 = [&file](uint16_t v) {
        char b[2];
        qToLittleEndian(v, b);
        file.write(b, 2);
    };
    file.write("RIFF", 4);
    // The RIFF size excludes its first 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
    // data header make 36.
    u32(36 + dataBytes);
    file.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(uint16_t(channels));
    u32(uint32_t(sampleRate));
    u32(uint32_t(sampleRate * channels * 2));
    u16(uint16_t(channels * 2));
    u16(16);
    file.write("data", 4);
    u32(dataBytes);
    for (int16_t s : samples)
        u16(uint16_t(s));
    return file.error() == QFile::NoError;
}

} // namespace wavelot::testing
