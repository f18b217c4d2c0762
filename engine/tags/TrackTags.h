#pragma once

#include <QByteArray>
#include <QString>

namespace wavelot {

/// ReplayGain 2.0 figures of one track and of the run it belongs to: gains in dB against
/// -18 LUFS (EBU R128), peaks as linear sample peaks (1.0 is full scale).
struct ReplayGainValues {
    bool present = false;
    double trackGainDb = 0.0;
    double trackPeak = 0.0;
    double albumGainDb = 0.0;
    double albumPeak = 0.0;
};

/// What a track file is tagged with, in any format that holds tags (MP3 keeps its ID3v2.3
/// tag from the tag editor). Empty texts write no field; an empty picture writes none.
struct TrackTags {
    QString title;
    QString artist;
    QString album;
    QString year;
    QString genre;
    QByteArray picture;  ///< the image file's bytes (JPEG, PNG, GIF or BMP), empty for none
    QString pictureMime; ///< "image/jpeg", ... for the picture
    int trackNumber = 0; ///< from 1; 0 for none
    int trackTotal = 0;  ///< the files of the run; 0 for none
    ReplayGainValues replayGain;

    bool isEmpty() const {
        return title.isEmpty() && artist.isEmpty() && album.isEmpty() && year.isEmpty() &&
               genre.isEmpty() && picture.isEmpty() && trackNumber == 0 && !replayGain.present;
    }
};

/// Whether files of an output format code (EncoderSettings.h) carry tags: MP3, Ogg Vorbis,
/// Opus, FLAC, AAC (MP4), WMA and AIFF do; WAV, compressed WAV and AU do not.
bool formatHoldsTags(int formatCode);

} // namespace wavelot
