/*
 * Pairs MP3 sample rates with the bitrates LAME's own tables give for them. mp3RateFor walks the
 * fixed rate list and looks each candidate up through mp3Bitrates, so a constant bitrate is
 * matched only to a rate whose table holds it.
 */
#include "Mp3Tables.h"

#include <lame/lame.h>

#include <algorithm>
#include <cstdlib>

namespace wavelot {

namespace {

/// LAME's table number for a rate: 1 MPEG-1, 0 MPEG-2, 2 MPEG-2.5; -1 for none.
int mpegVersion(int sampleRate) {
    switch (sampleRate) {
    case 32000:
    case 44100:
    case 48000:
        return 1;
    case 16000:
    case 22050:
    case 24000:
        return 0;
    case 8000:
    case 11025:
    case 12000:
        return 2;
    default:
        return -1;
    }
}

} // namespace

const std::vector<int>& mp3SampleRates() {
    static const std::vector<int> rates = {8000,  11025, 12000, 16000, 22050,
                                           24000, 32000, 44100, 48000};
    return rates;
}

std::vector<int> mp3Bitrates(int sampleRate) {
    std::vector<int> out;
    const int version = mpegVersion(sampleRate);
    if (version < 0)
        return out;
    // Index 0 is the "free format" entry; LAME's tables have 16 places.
    for (int i = 1; i < 16; ++i) {
        const int kbit = lame_get_bitrate(version, i);
        // Places without a positive bitrate are skipped, so 0, which mp3RateFor takes as variable
        // bitrate, is never listed.
        if (kbit > 0)
            out.push_back(kbit * 1000);
    }
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

int mp3RateFor(int wantedRate, int bitRate) {
    if (bitRate == 0 && mpegVersion(wantedRate) >= 0)
        return wantedRate;
    if (bitRate != 0) {
        const std::vector<int> own = mp3Bitrates(wantedRate);
        if (std::find(own.begin(), own.end(), bitRate) != own.end())
            return wantedRate;
    }
    // Reached when the wanted rate cannot be kept: 48000 Hz at 8000 bit/s gives 24000, the nearest
    // rate whose table holds 8000.
    int best = 0;
    for (int rate : mp3SampleRates()) {
        if (bitRate != 0) {
            const std::vector<int> table = mp3Bitrates(rate);
            if (std::find(table.begin(), table.end(), bitRate) == table.end())
                continue;
        }
        // The rates ascend, so `<=` gives a tie to the higher one: 38050 Hz at variable bitrate is
        // 6050 from both 32000 and 44100, and 44100 wins.
        if (best == 0 || std::abs(rate - wantedRate) <= std::abs(best - wantedRate))
            best = rate;
    }
    return best;
}

} // namespace wavelot
