#pragma once

#include <QByteArray>
#include <QString>

#include <vector>

namespace wavelot {

struct Id3TextFrame {
    QByteArray id; ///< "TYER", "TPE1", ...; "TXXX" for a text with a description of its own
    QString text;
    QString description{}; ///< a TXXX frame's description ("REPLAYGAIN_TRACK_GAIN")
};

struct Id3Picture {
    QByteArray data;
    QByteArray mimeType;
    QString description;
    int type = 3; ///< ID3 picture type; 3 is the front cover
};

/// The MIME type of an image by its first bytes ("image/jpeg", "image/png", "image/gif",
/// "image/bmp"); empty when the bytes are none of these.
QByteArray imageMimeType(const QByteArray& head);

/// An ID3v2.3 tag holding `frames` in the given order, then `picture` when it has data, then
/// 1024 bytes of padding, as the bytes that open an MP3 file. A frame with an empty text is
/// left out. Text goes out as Latin-1 where it fits, else as UTF-16.
QByteArray renderId3v23(const std::vector<Id3TextFrame>& frames, const Id3Picture& picture);

/// Replaces the ID3v2 tag of the MP3 file `path` (and drops any ID3v1 or APE tag) with the
/// rendered tag `tag` (renderId3v23). The file is replaced by a whole copy, so a failure
/// leaves it as it was. 0, or ErrFileNotFound, or ErrTagWrite when the file is no MP3 file or
/// cannot be written.
int writeId3v23(const QString& path, const QByteArray& tag);

} // namespace wavelot
