#pragma once

#include <QByteArray>
#include <QString>

namespace wavelot {

/// What a picture for a tag turned out to be. A picture is usable when its content is a
/// JPEG, PNG, GIF or BMP image whose header gives a width and a height; the name's extension
/// plays no part.
struct PictureCheck {
    QByteArray
        mimeType; ///< "image/jpeg", "image/png", "image/gif" or "image/bmp"; empty when unusable
    int width = 0;
    int height = 0;
    QString problem; ///< why it cannot be used, in plain words; empty when usable
    bool usable() const { return problem.isEmpty(); }
};

/// Checks the bytes of a picture.
PictureCheck checkPicture(const QByteArray& data);

/// Reads and checks a picture file; `data` (may be null) receives its bytes when usable.
PictureCheck checkPictureFile(const QString& path, QByteArray* data = nullptr);

} // namespace wavelot
