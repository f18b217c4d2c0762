#pragma once

#include <QObject>
#include <QString>

#include <vector>

namespace wavelot {

/// The engine's tag editor: an ID3v2.3 tag for the MP3 file loaded in its engine instance.
/// InitTags starts an empty tag, the frame and picture calls collect into it, WriteTags stores
/// it into the file. Each call answers 0 or an engine error code.
class TagEditor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    /// Starts a new, empty tag for the loaded file (ErrNoSound without one).
    int InitTags();
    /// Adds a text frame ("TYER", "TPE1", ...); an empty text writes no frame.
    int SetTextFrame(const QString& frameId, const QString& text);
    /// Adds a front-cover picture from an image file; its MIME type comes from its content.
    int AddPicture(const QString& picturePath, const QString& description, int pictureKind);
    /// Writes the tag into the file as ID3v2.3 (2, 0: replace any tag the file had).
    int WriteTags(int tagKind, int flags);

    /// The file the tags go to; set by the engine when a file is loaded, empty when cleared.
    void setFilePath(const QString& path);

private:
    struct TextFrame {
        QString id;
        QString text;
    };
    QString m_path;
    bool m_started = false;
    std::vector<TextFrame> m_frames;
    QString m_picturePath;
    QString m_pictureDescription;
};

} // namespace wavelot
