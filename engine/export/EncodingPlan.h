#pragma once

#include "EncoderSettings.h"

#include <string>

namespace wavelot {

/// How one track is encoded: the decision made from the encoder settings, the requested rate
/// and channels and the sound's own format, before any file is touched.
struct EncodingPlan {
    int error = 0; ///< 0, or ErrEncoderSettings with `message` saying why
    std::string message;
    std::string muxer;   ///< FFmpeg muxer name ("wav", "mp3", "asf", "ogg", "ipod", ...)
    std::string encoder; ///< FFmpeg encoder name; "lame" for MP3 written by LameWriter
    int sampleRate = 0;
    int channels = 0;
    int bitRate = 0;           ///< bit/s; 0 for the encoder's own choice
    double vbrQuality = -1;    ///< the encoder's quality scale when >= 0 (variable bitrate)
    bool pcm = false;          ///< linear PCM: the file holds exactly the range's samples
    int blockSize = 0;         ///< bytes of a block codec's block; 0 for the encoder's own
    int compressionLevel = -1; ///< FLAC's compression level 0 to 8; -1 for the encoder's own
    int bitsPerSample = 0;     ///< FLAC: 16 or 24; 0 for the encoder's own sample format
};

/// Decides the encoding of format `config.format` with its properties; `sampleRate` and
/// `channels` are the request's (0 for the sound's own, and ignored by the "ACM codec" format,
/// whose chosen format decides them). Pure apart from reading the codec list.
EncodingPlan planEncoding(const EncoderConfig& config, int sampleRate, int channels, int sourceRate,
                          int sourceChannels);

} // namespace wavelot
