#pragma once

#include "TrackTags.h"

#include <QString>

namespace wavelot {

/// How writing a file's tags went.
struct FileTagOutcome {
    bool ok = true;
    int fileError = 0; ///< errno of a read or write that failed, 0 when the disk was not at fault
    QString cause;     ///< for a failure, why, in plain words
};

/// Writes `tags` into the finished track file open on `fd` (read and write; its offset is not
/// used) in the place its format `formatCode` keeps them: Vorbis comments for Ogg Vorbis,
/// Opus and FLAC (with the picture as METADATA_BLOCK_PICTURE, for FLAC as its own picture
/// block), iTunes items for AAC in MP4, attributes for WMA and an ID3v2.3 chunk for AIFF. A
/// format that holds no tags, or MP3 (whose tag opens its file), is refused. The picture is
/// checked by its content first; after saving, the file is read back so that a save TagLib
/// got wrong without saying so fails too.
FileTagOutcome writeFileTags(int fd, int formatCode, const TrackTags& tags);

/// ReplayGain's text for a gain ("-3.21 dB", "+1.50 dB") and a peak ("0.987654").
QString replayGainText(double gainDb);
QString replayGainPeakText(double peak);

} // namespace wavelot
