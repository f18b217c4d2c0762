#pragma once

#include <QObject>
#include <QString>

namespace wavelot {

/// The engine's tag editor: ID3v2 frames for the MP3 file loaded in its engine instance. The
/// writer arrives with the MP3 export; until then every call reports ErrNotSupportedYet.
class TagEditor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    int Init();
    int SetTextFrame(const QString& frameId, const QString& text);
    int SetPicture(const QString& path, const QString& description, int pictureType);
    int Write(int tagKind, int flags);
};

} // namespace wavelot
