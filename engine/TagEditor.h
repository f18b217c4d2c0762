#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <vector>

namespace wavelot {

/// The engine's tag editor: an ID3v2.3 tag. InitTags starts an empty tag, the frame and
/// picture calls collect into it; RenderTags gives its bytes, for an export that puts the tag
/// into the file before the file takes its name, and WriteTags stores it into the MP3 file
/// loaded in its engine instance. Each call answers 0 or an engine error code.
class TagEditor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Starts a new, empty tag.
    int InitTags();
    /// Adds a text frame ("TYER", "TPE1", ...: four capitals or digits starting with "T");
    /// frames are written in the order they were added; an empty text writes no frame.
    int SetTextFrame(const QString& frameId, const QString& text);
    /// Adds a user text frame (TXXX) with its description ("REPLAYGAIN_TRACK_GAIN"), in the
    /// order of the frames; a description set again keeps its place and takes the new text.
    /// An empty description is ErrInvalidArgument; an empty text writes no frame.
    int SetUserTextFrame(const QString& description, const QString& text);
    /// Adds a picture from an image file (JPEG, PNG, GIF or BMP whose header gives a width and
    /// a height, known by its content, which gives the MIME type). `pictureKind` 0 is the
    /// front cover; 1 to 20 are the ID3 picture types of those numbers. A file that cannot be
    /// used (ErrFileNotFound, ErrFileUnreadable, ErrNotAnImage) adds nothing;
    /// LastPictureProblem() says why.
    int AddPicture(const QString& picturePath, const QString& description, int pictureKind);
    /// Why the picture file cannot go into a tag, in plain words; empty when it can (the check
    /// AddPicture makes).
    static QString PictureProblem(const QString& picturePath);
    /// Why the last AddPicture refused its file, in plain words; empty after one that worked.
    QString LastPictureProblem() const { return m_pictureProblem; }
    /// The tag as the bytes that open an MP3 file: `tagKind` 2 is ID3v2.3, `flags` 0 (other
    /// values are ErrInvalidArgument). ErrNoSound before InitTags.
    int RenderTags(int tagKind, int flags, QByteArray& bytes) const;
    /// Writes the tag into the loaded file (ErrNoSound without one): `tagKind` 2 is ID3v2.3,
    /// `flags` 0 replaces any tag the file had (ID3v1 and APE tags are dropped too). The file
    /// is replaced by a whole copy that holds the tag, so a failure leaves it as it was.
    /// ErrTagWrite when the file is no MP3 file or cannot be written.
    int WriteTags(int tagKind, int flags);

    /// The file the tags go to; set by the engine when a file is loaded, empty when cleared.
    void setFilePath(const QString& path);

private:
    struct TextFrame {
        QByteArray id;
        QString text;
        QString description; ///< of a TXXX frame
    };
    QString m_path;
    bool m_started = false;
    std::vector<TextFrame> m_frames;
    QByteArray m_picture; ///< the image's bytes, empty for none
    QByteArray m_pictureMime;
    QString m_pictureDescription;
    QString m_pictureProblem;
    int m_pictureType = 3;
};

} // namespace wavelot
