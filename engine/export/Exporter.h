#pragma once

#include "EncoderSettings.h"
#include "TrackTags.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

namespace wavelot {

struct LoadedSound;

/// One track to write: a range of the loaded sound, the output's rate and channels (0 and 0:
/// the format decides, as the ACM codec formats do) and the final path.
struct ExportRequest {
    int sampleRate = 44100;
    int channels = 2;
    int startMs = 0;
    int endMs = 0;
    QString path;
    EncoderConfig encoder;
    /// Bytes that open the file before its audio: an MP3 file's ID3v2 tag, so that the tag is
    /// in the file before it takes its name. Only MP3 files take them (ErrInvalidArgument
    /// for the other formats).
    QByteArray leadingBytes;
    /// A file (or anything else) of the path's name is replaced, keeping its permissions;
    /// without it a taken name is ErrFileExists and nothing changes.
    bool replaceExisting = false;
    /// The tags of a file whose format holds them (formatHoldsTags), other than MP3: written
    /// with TagLib into the finished file before it takes its name. Empty: no tags. MP3 takes
    /// its tag as leadingBytes, and a format that holds none ignores them. A tag that cannot
    /// be written fails the track (ErrTagWrite, or ErrDiskFull) and leaves no file.
    TrackTags tags;
};

struct ExportOutcome {
    int error = 0;   ///< 0 or an engine error code (ErrorCodes.h)
    QString message; ///< the cause, in plain words ("permission denied"), for a failure
};

/// Cuts the request's range out of `sound`, converts rate and channels, encodes it in the
/// request's format and writes the file: under a temporary name in the target folder, renamed
/// to the final path only when complete, so that a failure or a cancel leaves nothing behind
/// and replaces nothing. `percent` (may be empty) is called with 0..100 as the work goes on;
/// `cancel` is polled. Safe to run on several threads at once over the same sound.
ExportOutcome exportRange(const LoadedSound& sound, const ExportRequest& request,
                          const std::function<void(int)>& percent, const std::atomic<bool>& cancel);

/// Takes converted samples: `frames` interleaved float frames of `channels` channels at `rate`
/// Hz. Answers false to stop the conversion (ErrCancelled).
using ConvertedSink =
    std::function<bool(const float* samples, int64_t frames, int channels, int rate)>;

/// The samples the request's file would hold, without writing any file: the range cut and
/// converted to the rate and channels its format is written at, by the very conversion
/// exportRange uses, handed to `take` block by block in order (before any encoder, so a lossy
/// format's are the samples it encodes). Safe on several threads at once.
ExportOutcome convertRange(const LoadedSound& sound, const ExportRequest& request,
                           const ConvertedSink& take, const std::atomic<bool>& cancel);

} // namespace wavelot
