/*
 * Tells whether bytes are a usable picture and how large it is, from the opening signature and
 * header fields alone; no pixels are decoded. checkPictureFile loads a file and hands its bytes to
 * checkPicture, which picks the format by signature and leaves the walk through JPEG segments to
 * checkJpeg. Results are built by sized or unusable, so a result carries either a problem or a
 * MIME type with both dimensions.
 */
#include "PictureCheck.h"

#include <QFile>
#include <QFileInfo>

#include <cstdint>

namespace wavelot {

namespace {

/// Reads big- and little-endian numbers from a byte array, answering 0 past its end.
struct Bytes {
    const QByteArray& data;
    // Only the upper end is checked, so an index must not be negative.
    uint32_t at(qsizetype i) const { return i < data.size() ? uint8_t(data[i]) : 0u; }
    uint32_t be16(qsizetype i) const { return at(i) << 8 | at(i + 1); }
    uint32_t be32(qsizetype i) const { return be16(i) << 16 | be16(i + 2); }
    uint32_t le16(qsizetype i) const { return at(i) | at(i + 1) << 8; }
    uint32_t le32(qsizetype i) const { return le16(i) | le16(i + 2) << 16; }
};

// The sides come in as 64-bit so that a PNG width of 0x80000000 stays 2147483648 and fails the
// limit of 262140 instead of turning negative in an int.
PictureCheck sized(const char* mime, int64_t width, int64_t height, const char* kind) {
    PictureCheck c;
    if (width <= 0 || height <= 0 || width > 65535 * 4 || height > 65535 * 4) {
        c.problem = QStringLiteral("its %1 header gives no width and height").arg(kind);
        return c;
    }
    c.mimeType = mime;
    c.width = int(width);
    c.height = int(height);
    return c;
}

PictureCheck unusable(const QString& problem) {
    PictureCheck c;
    c.problem = problem;
    return c;
}

/// Walks a JPEG's marker segments up to the frame header that holds the size.
PictureCheck checkJpeg(const QByteArray& data) {
    const Bytes b{data};
    // Starts behind the two bytes FF D8; the loop needs four bytes, marker and length, at each
    // step.
    qsizetype i = 2;
    while (i + 4 <= data.size()) {
        if (b.at(i) != 0xFF)
            break;
        const uint32_t marker = b.at(i + 1);
        if (marker == 0xFF) { // fill byte
            ++i;
            continue;
        }
        // These markers stand alone with no length field, so only their two bytes are skipped.
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {
            i += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA) // the end or the image data before any frame
            break;
        const uint32_t length = b.be16(i + 2);
        if (length < 2)
            break;
        // C4, C8 and CC lie in the same range but do not start a frame.
        const bool frameHeader =
            marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frameHeader) {
            // The length counts its own two bytes, then precision (1), height (2), width (2) and
            // component count (1): 8 at least.
            if (length < 8 || i + 2 + length > data.size())
                break;
            // Height is stored before width.
            return sized("image/jpeg", b.be16(i + 7), b.be16(i + 5), "JPEG");
        }
        // A segment at 2 with length 16 puts the next marker at 2 + 2 + 16 = 20.
        i += 2 + length;
    }
    return unusable(QStringLiteral("its JPEG header gives no width and height"));
}

} // namespace

PictureCheck checkPicture(const QByteArray& data) {
    const Bytes b{data};
    if (data.isEmpty())
        return unusable(QStringLiteral("the file is empty"));
    if (data.startsWith("\xFF\xD8\xFF"))
        return checkJpeg(data);
    if (data.startsWith("\x89PNG\r\n\x1A\n")) {
        // 33 bytes are the 8-byte signature and the whole 25-byte IHDR chunk.
        if (data.size() < 33 || data.mid(12, 4) != "IHDR")
            return unusable(QStringLiteral("its PNG header gives no width and height"));
        return sized("image/png", b.be32(16), b.be32(20), "PNG");
    }
    if (data.startsWith("GIF87a") || data.startsWith("GIF89a")) {
        if (data.size() < 13)
            return unusable(QStringLiteral("its GIF header gives no width and height"));
        return sized("image/gif", b.le16(6), b.le16(8), "GIF");
    }
    if (data.startsWith("BM")) {
        const uint32_t dib = b.le32(14);
        const uint32_t pixels = b.le32(10);
        // The 12-byte header holds 16-bit sides; if this test fails, `known` below excludes 12 and
        // the picture is refused.
        if (dib == 12 && data.size() >= 26 && pixels < uint32_t(data.size()))
            return sized("image/bmp", b.le16(18), b.le16(20), "BMP");
        const bool known =
            dib == 40 || dib == 52 || dib == 56 || dib == 64 || dib == 108 || dib == 124;
        if (!known || data.size() < 14 + qsizetype(dib) || pixels >= uint32_t(data.size()))
            return unusable(QStringLiteral("its BMP header gives no width and height"));
        // A bitmap stored top-down has a negative height.
        const int64_t height = int32_t(b.le32(22));
        // Negating in 64 bits keeps a height of -2147483648 from overflowing; a negative width is
        // refused by sized.
        return sized("image/bmp", int32_t(b.le32(18)), height < 0 ? -height : height, "BMP");
    }
    return unusable(QStringLiteral("it is not a JPEG, PNG, GIF or BMP picture"));
}

PictureCheck checkPictureFile(const QString& path, QByteArray* data) {
    const QFileInfo info(path);
    if (path.isEmpty() || !info.exists())
        return unusable(QStringLiteral("there is no file %1").arg(path));
    if (!info.isFile())
        return unusable(QStringLiteral("%1 is not a plain file").arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return unusable(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
    const QByteArray bytes = file.readAll();
    // readAll can return part of the file on an error, so the error state decides, not the bytes.
    if (file.error() != QFileDevice::NoError)
        return unusable(QStringLiteral("%1 cannot be read: %2").arg(path, file.errorString()));
    PictureCheck c = checkPicture(bytes);
    // On failure the caller's array keeps what it held.
    if (c.usable() && data)
        *data = bytes;
    return c;
}

} // namespace wavelot
