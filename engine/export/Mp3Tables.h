#pragma once

#include <vector>

namespace wavelot {

/// The bitrates (bit/s, lowest first) LAME offers for `sampleRate`: MPEG-1 for 32000, 44100
/// and 48000 Hz, MPEG-2 for 16000, 22050 and 24000 Hz, MPEG-2.5 for 8000, 11025 and 12000 Hz;
/// empty for a rate MP3 cannot carry.
std::vector<int> mp3Bitrates(int sampleRate);

/// The MP3 sample rates, lowest first.
const std::vector<int>& mp3SampleRates();

/// The rate an MP3 of `bitRate` bit/s is written at when `wantedRate` was asked for: the
/// wanted rate itself when its table holds the bitrate, else the nearest MP3 rate whose table
/// does (the higher one of two equally near). 0 when no table holds the bitrate. With
/// `bitRate` 0 (variable bitrate) the nearest MP3 rate.
int mp3RateFor(int wantedRate, int bitRate);

} // namespace wavelot
