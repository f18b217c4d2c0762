// make-demo: writes the demo recording a new user can open at once: four short synthesized
// "songs" with quiet gaps between them, as a 44.1 kHz stereo 16-bit WAV file.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <random>
#include <vector>

namespace {

// Builds the whole recording in memory as interleaved left and right 16-bit samples, then writes
// it behind a 44-byte header. main appends a gap, then each song with its following gap, to one
// vector. A single random generator runs through all of these calls, so their order and lengths
// shape the noise. Output goes to a temporary name and takes the requested one only after a
// successful close.
constexpr int Rate = 44100;

struct Song {
    double seconds;
    double rootHz;
    double tempo; // beats per second
};

void appendSong(std::vector<int16_t>& out, const Song& song, std::mt19937& random) {
    std::normal_distribution<double> hiss(0.0, 0.004);
    const auto frames = int64_t(song.seconds * Rate);
    const double ratios[] = {1.0, 1.25, 1.5, 2.0};
    for (int64_t f = 0; f < frames; ++f) {
        const double t = double(f) / Rate;
        const double beat = std::fmod(t * song.tempo, 1.0);
        // Moves to the next ratio every four beats: at tempo 2.0 a chord lasts 2 s and the cycle
        // repeats after 8 s.
        const int chord = int(t * song.tempo / 4) % 4;
        const double hz = song.rootHz * ratios[chord];
        // The smallest term wins, so a 24 s song is at half level at 0.2 s and again at 23.6 s.
        // Hiss is added outside the fade and keeps running.
        const double fade = std::min({1.0, t / 0.4, (song.seconds - t) / 0.8});
        const double pluck = std::exp(-beat * 4.0);
        const double tone = 0.45 * std::sin(2 * std::numbers::pi * hz * t) +
                            0.2 * std::sin(2 * std::numbers::pi * hz * 2.003 * t) +
                            0.15 * std::sin(2 * std::numbers::pi * hz * 0.5 * t);
        const double left = fade * (0.35 + 0.4 * pluck) * tone + hiss(random);
        const double right = fade * (0.35 + 0.4 * pluck) * tone * 0.9 + hiss(random);
        // The noise has no upper bound, so clamping must come before the narrowing to 16 bits.
        out.push_back(int16_t(std::lround(std::clamp(left, -1.0, 1.0) * 32767)));
        out.push_back(int16_t(std::lround(std::clamp(right, -1.0, 1.0) * 32767)));
    }
}

void appendGap(std::vector<int16_t>& out, double seconds, std::mt19937& random) {
    // A record's run-out groove: faint surface noise, far below the default threshold.
    std::normal_distribution<double> surface(0.0, 0.002);
    const auto frames = int64_t(seconds * Rate);
    // Two samples per frame, one for each channel.
    for (int64_t f = 0; f < 2 * frames; ++f)
        out.push_back(int16_t(std::lround(surface(random) * 32767)));
}

// Shifting out the low byte first gives WAV's little-endian order on any host.
void put32(std::FILE* f, uint32_t v) {
    const unsigned char b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
}
void put16(std::FILE* f, uint16_t v) {
    const unsigned char b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
}

} // namespace

int main(int argc, char* argv[]) {
    if (argc != 2) {
        std::fputs("usage: make-demo OUTPUT.wav\n", stderr);
        return 2;
    }
    std::mt19937 random(2027);
    std::vector<int16_t> samples;
    appendGap(samples, 1.0, random);
    const Song songs[] = {{24, 220, 2.0}, {31, 196, 2.5}, {18, 247, 3.0}, {27, 165, 1.5}};
    for (const Song& s : songs) {
        appendSong(samples, s, random);
        // The last song ends the side with a run-out too short to count as a gap.
        appendGap(samples, &s == &songs[3] ? 1.2 : 3.0, random);
    }
    const std::string tmp = std::string(argv[1]) + ".part";
    std::FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        std::perror(argv[1]);
        return 1;
    }
    const auto dataBytes = uint32_t(samples.size() * 2);
    std::fwrite("RIFF", 1, 4, f);
    // The RIFF size leaves out its own first 8 bytes: 44 - 8 = 36.
    put32(f, 36 + dataBytes);
    std::fwrite("WAVEfmt ", 1, 8, f);
    put32(f, 16);
    put16(f, 1);
    put16(f, 2);
    put32(f, Rate);
    put32(f, Rate * 4);
    put16(f, 4);
    put16(f, 16);
    std::fwrite("data", 1, 4, f);
    put32(f, dataBytes);
    for (int16_t s : samples)
        put16(f, uint16_t(s));
    // Must be read before fclose ends the stream's life; the error flag is sticky, so one check
    // covers every earlier write.
    const bool ok = std::ferror(f) == 0;
    if (std::fclose(f) != 0 || !ok || std::rename(tmp.c_str(), argv[1]) != 0) {
        std::perror(argv[1]);
        std::remove(tmp.c_str());
        return 1;
    }
    return 0;
}
