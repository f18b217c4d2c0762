/*
 * Collects text frames and one picture in memory, then renders them as an ID3v2.3 tag and writes
 * it to the chosen file. The order is setFilePath(), InitTags(), the setters, then WriteTags();
 * until InitTags() has run, the setters and both output methods answer ErrNoSound. RenderTags()
 * needs no path and gives just the bytes, and WriteTags() uses it before touching the file.
 */
#include "TagEditor.h"

#include "ErrorCodes.h"
#include "Id3Writer.h"
#include "PictureCheck.h"

#include <QFile>
#include <QFileInfo>

namespace wavelot {

// Choosing a file discards the collected frames and picture and calls for a new InitTags().
void TagEditor::setFilePath(const QString& path) {
    m_path = path;
    m_started = false;
    m_frames.clear();
    m_picture.clear();
    m_pictureMime.clear();
}

int TagEditor::InitTags() {
    m_frames.clear();
    m_picture.clear();
    m_pictureMime.clear();
    m_pictureProblem.clear();
    m_started = true;
    return ErrNone;
}

int TagEditor::SetTextFrame(const QString& frameId, const QString& text) {
    if (!m_started)
        return ErrNoSound;
    const QByteArray id = frameId.toLatin1();
    // The size is tested first, so id[0] is not read from an empty id. "TIT2" passes; "tit2" and
    // "APIC" fail, and "TXXX" is refused because it needs a description, which SetUserTextFrame()
    // takes.
    bool valid = id.size() == 4 && id[0] == 'T' && id != "TXXX";
    for (char c : id)
        valid = valid && ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
    if (!valid)
        return ErrInvalidArgument;
    // A frame set twice keeps its first place and takes the new text.
    for (TextFrame& f : m_frames) {
        if (f.id == id) {
            f.text = text;
            return ErrNone;
        }
    }
    m_frames.push_back({id, text, {}});
    return ErrNone;
}

int TagEditor::SetUserTextFrame(const QString& description, const QString& text) {
    if (!m_started)
        return ErrNoSound;
    if (description.isEmpty())
        return ErrInvalidArgument;
    for (TextFrame& f : m_frames) {
        // TXXX frames are told apart by description, compared with case: "Mood" and "mood" are two
        // frames.
        if (f.id == "TXXX" && f.description == description) {
            f.text = text;
            return ErrNone;
        }
    }
    m_frames.push_back({QByteArrayLiteral("TXXX"), text, description});
    return ErrNone;
}

QString TagEditor::PictureProblem(const QString& picturePath) {
    return checkPictureFile(picturePath).problem;
}

int TagEditor::AddPicture(const QString& picturePath, const QString& description, int pictureKind) {
    if (!m_started)
        return ErrNoSound;
    if (pictureKind < 0 || pictureKind > 20)
        return ErrInvalidArgument;
    // Read into a local first, so a refused picture leaves the one added earlier in place.
    QByteArray data;
    const PictureCheck check = checkPictureFile(picturePath, &data);
    if (!check.usable()) {
        m_pictureProblem = check.problem;
        const QFileInfo info(picturePath);
        // The code goes from the general to the particular: nothing at the path, then a folder or
        // unreadable file, and only then a readable file that is no usable image.
        if (picturePath.isEmpty() || !info.exists())
            return ErrFileNotFound;
        if (!info.isFile() || !info.isReadable())
            return ErrFileUnreadable;
        return ErrNotAnImage;
    }
    m_pictureProblem.clear();
    const QByteArray mime = check.mimeType;
    m_picture = data;
    m_pictureMime = mime;
    m_pictureDescription = description;
    // Kind 0 is stored as 3; 1 to 20 are kept as given.
    m_pictureType = pictureKind == 0 ? 3 : pictureKind;
    return ErrNone;
}

int TagEditor::RenderTags(int tagKind, int flags, QByteArray& bytes) const {
    if (!m_started)
        return ErrNoSound;
    // Kind 2 with flags 0 is the only accepted combination; on a refusal `bytes` stays unchanged.
    if (tagKind != 2 || flags != 0)
        return ErrInvalidArgument;
    std::vector<Id3TextFrame> frames;
    for (const TextFrame& f : m_frames)
        frames.push_back({f.id, f.text, f.description});
    Id3Picture picture;
    picture.data = m_picture;
    picture.mimeType = m_pictureMime;
    picture.description = m_pictureDescription;
    picture.type = m_pictureType;
    bytes = renderId3v23(frames, picture);
    return ErrNone;
}

int TagEditor::WriteTags(int tagKind, int flags) {
    if (!m_started || m_path.isEmpty())
        return ErrNoSound;
    QByteArray tag;
    // Rendering comes first, so refused arguments return before the file is opened for writing.
    if (const int r = RenderTags(tagKind, flags, tag); r != ErrNone)
        return r;
    return writeId3v23(m_path, tag);
}

} // namespace wavelot
