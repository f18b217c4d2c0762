// Rumble: the high-pass's response and its zero phase, on tones. Hiss: a tape side made in the
// test, scored against its music alone.

#include "Cleanup.h"
#include "RestoreScore.h"
#include "RestoreSides.h"
#include "StoreHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

using namespace wavelot;
using namespace wavelot::testsides;

namespace {

constexpr int kRate = 44100;

std::vector<float> tone(double hz, double seconds, double amplitude = 0.5) {
    const int64_t n = static_cast<int64_t>(seconds * kRate);
    std::vector<float> out(static_cast<std::size_t>(n * 2));
    for (int64_t i = 0; i < n; ++i) {
        const float v =
            static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * hz * i / kRate));
        out[static_cast<std::size_t>(2 * i)] = v;
        out[static_cast<std::size_t>(2 * i + 1)] = -v;
    }
    return out;
}

/// RMS of out over in, in dB, over the middle of the sound (the filter's start from rest at
/// the ends of the sound is left out).
double gainDb(const std::vector<float>& in, const std::vector<float>& out) {
    double a = 0.0, b = 0.0;
    for (std::size_t i = in.size() / 4; i < in.size() * 3 / 4; ++i) {
        a += double(in[i]) * in[i];
        b += double(out[i]) * out[i];
    }
    return 10.0 * std::log10(b / a);
}

struct RumbleCase {
    int corner;
    double hz;
    double lowDb; // the gain lies between these
    double highDb;
};

class Rumble : public ::testing::TestWithParam<RumbleCase> {};

TEST_P(Rumble, ResponseAtTheCorner) {
    const RumbleCase c = GetParam();
    const std::vector<float> in = tone(c.hz, 8.0);
    CleanupSettings settings;
    settings.rumble = true;
    settings.rumbleHz = c.corner;
    const std::vector<float> out = readAll(*makeCleanedStore(storeOf(in, kRate, 2), settings));
    const double g = gainDb(in, out);
    EXPECT_GE(g, c.lowDb) << c.corner << " Hz corner, " << c.hz << " Hz tone";
    EXPECT_LE(g, c.highDb) << c.corner << " Hz corner, " << c.hz << " Hz tone";
}

// Forward and backward through a 4th-order Butterworth: -6 dB at the corner, 48 dB an octave
// below, and from 40 Hz up within 0.1 dB at the 10 and 20 Hz corners (30 Hz costs 0.8 dB there).
INSTANTIATE_TEST_SUITE_P(
    Corners, Rumble,
    ::testing::Values(RumbleCase{20, 10.0, -60.0, -20.0}, RumbleCase{20, 20.0, -6.5, -5.5},
                      RumbleCase{20, 40.0, -0.1, 0.0}, RumbleCase{20, 1000.0, -0.01, 0.01},
                      RumbleCase{30, 10.0, -100.0, -20.0}, RumbleCase{30, 40.0, -1.0, -0.6},
                      RumbleCase{10, 10.0, -6.5, -5.5}, RumbleCase{10, 40.0, -0.01, 0.0},
                      RumbleCase{10, 5.0, -60.0, -40.0}));

TEST(RumbleFilter, NoDelayAndNoPhaseShift) {
    // Music-like tones over a rumble: what comes out is the tones, sample for sample.
    std::vector<float> music = tone(220.0, 6.0, 0.3);
    const std::vector<float> low = tone(3000.0, 6.0, 0.1);
    for (std::size_t i = 0; i < music.size(); ++i)
        music[i] += low[i];
    std::vector<float> in = music;
    const std::vector<float> rumble = tone(6.0, 6.0, 0.2);
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] += rumble[i];
    CleanupSettings settings;
    settings.rumble = true;
    const std::vector<float> out = readAll(*makeCleanedStore(storeOf(in, kRate, 2), settings));
    double err = 0.0, energy = 0.0;
    for (std::size_t i = in.size() / 4; i < in.size() * 3 / 4; ++i) {
        err += std::pow(double(out[i]) - music[i], 2);
        energy += double(music[i]) * music[i];
    }
    // A shift of one sample at 3 kHz alone would leave -17 dB; the rumble left whole, -8 dB.
    EXPECT_LT(10.0 * std::log10(err / energy), -50.0);
}

/// 30 s of tape: built once.
const Side& tape() {
    static const Side side = makeTapeSide(30.0, 21);
    return side;
}

TEST(Dehiss, GapsQuieterTracksCloserNoBandWorse) {
    const Side& side = tape();
    CleanupSettings settings;
    settings.dehiss = true;
    settings.hissDb = 12.0;
    const std::vector<float> out =
        readAll(*makeCleanedStore(storeOf(side.noisy, side.rate, side.channels), settings));
    const HissScore s = scoreHiss(side, out);
    // The gaps fall by at least the amount asked.
    EXPECT_GE(s.gapFallDb, settings.hissDb);
    EXPECT_GE(s.closerDb, 6.0);
    EXPECT_LE(s.worstBandDb, 0.0);
}

TEST(Dehiss, LearnsFromTheStretchChosen) {
    const Side& side = tape();
    auto source = storeOf(side.noisy, side.rate, side.channels);
    CleanupSettings settings;
    settings.dehiss = true;
    settings.hissDb = 12.0;
    // A gap chosen by hand gives what the quietest stretch gives.
    settings.noiseStartFrame = side.gaps[1].first;
    settings.noiseFrames = side.gaps[1].count;
    const HissScore chosen = scoreHiss(side, readAll(*makeCleanedStore(source, settings)));
    EXPECT_GE(chosen.gapFallDb, settings.hissDb);
    EXPECT_GE(chosen.closerDb, 6.0);
    // A loud passage chosen as the "noise" takes music away: the tracks get further from it
    // than with the gap, which shows the stretch is the one used.
    settings.noiseStartFrame = side.loud[0].first;
    settings.noiseFrames = side.rate;
    const HissScore wrong = scoreHiss(side, readAll(*makeCleanedStore(source, settings)));
    EXPECT_LT(wrong.closerDb, chosen.closerDb - 1.0);
}

} // namespace
