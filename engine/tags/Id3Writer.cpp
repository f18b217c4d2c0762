#include "Id3Writer.h"

#include "ErrorCodes.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cstdio>
#include <unistd.h>

#include <memory>

#include <taglib/attachedpictureframe.h>
#include <taglib/id3v2header.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>

namespace wavelot {

namespace {

TagLib::String toTagString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return TagLib::String(std::string(utf8.constData(), size_t(utf8.size())), TagLib::String::UTF8);
}

/// Latin-1 when every character fits, UTF-16 (with its byte-order mark) otherwise: the two
/// encodings ID3v2.3 knows.
TagLib::String::Type encodingFor(const QString& text) {
    for (QChar c : text)
        if (c.unicode() > 0xFF)
            return TagLib::String::UTF16;
    return TagLib::String::Latin1;
}

/// A TagLib frame rendered as ID3v2.3 (the frame header's version is only reachable from the
/// frame itself).
template <class Frame> class V23Frame : public Frame {
public:
    using Frame::Frame;
    TagLib::ByteVector renderV23() {
        this->header()->setVersion(3);
        return this->render();
    }
};
using TextFrame = V23Frame<TagLib::ID3v2::TextIdentificationFrame>;
using UserTextFrame = V23Frame<TagLib::ID3v2::UserTextIdentificationFrame>;
using PictureFrame = V23Frame<TagLib::ID3v2::AttachedPictureFrame>;

} // namespace

QByteArray imageMimeType(const QByteArray& head) {
    if (head.startsWith("\xFF\xD8\xFF"))
        return "image/jpeg";
    if (head.startsWith("\x89PNG\r\n\x1A\n"))
        return "image/png";
    if (head.startsWith("GIF87a") || head.startsWith("GIF89a"))
        return "image/gif";
    if (head.startsWith("BM") && head.size() >= 18) {
        // "BM" alone is too weak a sign: the header that follows has one of the known sizes.
        const auto b = [&](int i) { return uint32_t(uint8_t(head[i])); };
        const uint32_t dib = b(14) | b(15) << 8 | b(16) << 16 | b(17) << 24;
        if (dib == 12 || dib == 40 || dib == 52 || dib == 56 || dib == 64 || dib == 108 ||
            dib == 124)
            return "image/bmp";
    }
    return {};
}

QByteArray renderId3v23(const std::vector<Id3TextFrame>& frames, const Id3Picture& picture) {
    // The frames are TagLib's, each rendered as ID3v2.3. TagLib's own tag rendering would
    // move the genre (TCON) behind every other frame when it writes version 2.3; the tag is
    // put together here so that the frames stay in the order they were given.
    TagLib::ByteVector body;
    for (const Id3TextFrame& f : frames) {
        if (f.text.isEmpty() || f.id.size() != 4)
            continue;
        if (f.id == "TXXX") {
            UserTextFrame frame(encodingFor(f.description + f.text));
            frame.setDescription(toTagString(f.description));
            frame.setText(toTagString(f.text));
            body.append(frame.renderV23());
            continue;
        }
        TextFrame frame(TagLib::ByteVector(f.id.constData(), 4), encodingFor(f.text));
        frame.setText(toTagString(f.text));
        body.append(frame.renderV23());
    }
    if (!picture.data.isEmpty()) {
        PictureFrame frame;
        frame.setTextEncoding(encodingFor(picture.description));
        frame.setMimeType(toTagString(QString::fromLatin1(picture.mimeType)));
        frame.setDescription(toTagString(picture.description));
        frame.setType(TagLib::ID3v2::AttachedPictureFrame::Type(picture.type));
        frame.setPicture(
            TagLib::ByteVector(picture.data.constData(), unsigned(picture.data.size())));
        body.append(frame.renderV23());
    }
    // Room for a later edit of the tag without moving the audio.
    constexpr unsigned Padding = 1024;
    body.append(TagLib::ByteVector(Padding, '\0'));
    TagLib::ID3v2::Header header;
    header.setMajorVersion(3);
    header.setTagSize(body.size());
    TagLib::ByteVector tag = header.render();
    tag.append(body);
    return QByteArray(tag.data(), qsizetype(tag.size()));
}

int writeId3v23(const QString& path, const QByteArray& rendered) {
    const QFileInfo info(path);
    if (!info.exists())
        return ErrFileNotFound;
    {
        // The audio properties are not needed for writing a tag: no scan of the frames.
        TagLib::MPEG::File probe(QFile::encodeName(path).constData(), false);
        if (!probe.isValid() || probe.readOnly())
            return ErrTagWrite;
    }
    // TagLib rewrites a file in place and reports no write error: a full disk in the middle
    // would damage the audio. The tag goes into a copy instead, which replaces the file only
    // when it is whole; a failure leaves the file as it was.
    QTemporaryFile copy(info.absolutePath() + QStringLiteral("/.") + info.fileName() +
                        QStringLiteral(".XXXXXX.part"));
    QFile source(path);
    if (!copy.open() || !source.open(QIODevice::ReadOnly))
        return ErrTagWrite;
    while (!source.atEnd()) {
        const QByteArray block = source.read(1 << 20);
        if (block.isEmpty() || copy.write(block) != block.size())
            return ErrTagWrite;
    }
    if (!copy.flush() || source.error() != QFileDevice::NoError)
        return ErrTagWrite;
    const TagLib::ByteVector tag(rendered.constData(), unsigned(rendered.size()));
    {
        TagLib::MPEG::File file(QFile::encodeName(copy.fileName()).constData(), false);
        if (!file.isValid() || file.readOnly())
            return ErrTagWrite;
        // Every tag the file had goes (ID3v2, ID3v1, APE), then the new one goes in front.
        if (!file.strip(TagLib::MPEG::File::AllTags))
            return ErrTagWrite;
        const long stripped = file.length();
        file.insert(tag, 0, 0);
        // insert() reports nothing: the length and the tag's bytes read back tell.
        file.seek(0);
        if (file.length() != stripped + long(tag.size()) || file.readBlock(tag.size()) != tag)
            return ErrTagWrite;
    }
    copy.setPermissions(source.permissions());
    if (::fsync(copy.handle()) != 0)
        return ErrTagWrite;
    copy.setAutoRemove(false);
    if (::rename(QFile::encodeName(copy.fileName()).constData(),
                 QFile::encodeName(path).constData()) != 0) {
        QFile::remove(copy.fileName());
        return ErrTagWrite;
    }
    return ErrNone;
}

} // namespace wavelot
