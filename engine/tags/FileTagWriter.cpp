/*
 * Writes a track's texts, numbers, ReplayGain values and front cover into an already encoded audio
 * file through TagLib. writeFileTags() first turns away unsuitable formats and pictures, then
 * save() opens the file as its format and passes its tag to the matching fill function. TagLib
 * reaches the file through DescriptorStream, which wraps the caller's descriptor and remembers the
 * first I/O error. That error is looked at before TagLib's own verdict, both after saving and
 * after a second stream has read title and artist back for comparison.
 */
#include "FileTagWriter.h"

#include "EncoderSettings.h"
#include "PictureCheck.h"

#include <taglib/aifffile.h>
#include <taglib/asffile.h>
#include <taglib/asfpicture.h>
#include <taglib/asftag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4coverart.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tiostream.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace wavelot {

namespace {

/// TagLib's view of the open track file: reads and writes at its own position with
/// pread/pwrite, and keeps the first errno, which TagLib's own file stream would drop (a
/// full disk in the middle of a save is otherwise a silently damaged file).
class DescriptorStream : public TagLib::IOStream {
public:
    // The descriptor stays the caller's and is not closed here. Positions start at 0 whatever the
    // descriptor's own offset is, since pread and pwrite neither use nor move it.
    explicit DescriptorStream(int fd) : m_fd(fd) {}

    TagLib::FileName name() const override { return "track"; }

    // Near the end of the file the block shrinks to the bytes that were there, and the position
    // moves by that many. After an error the answer is an empty block, as at the end, so error()
    // is needed to tell the two apart.
    TagLib::ByteVector readBlock(unsigned long length) override {
        if (m_errno || length == 0)
            return {};
        TagLib::ByteVector block(static_cast<unsigned int>(length), '\0');
        const long got = readAt(block.data(), long(length), m_pos);
        if (got < 0)
            return {};
        block.resize(static_cast<unsigned int>(got));
        m_pos += got;
        return block;
    }

    void writeBlock(const TagLib::ByteVector& data) override {
        if (writeAt(data.data(), long(data.size()), m_pos))
            m_pos += long(data.size());
    }

    // Puts `data` where `replace` bytes stood and shifts the rest of the file to fit. With 10
    // bytes replacing 4 at offset 100, everything from 104 on moves 6 bytes up to 110 before the
    // new bytes go in at 100.
    void insert(const TagLib::ByteVector& data, unsigned long start,
                unsigned long replace) override {
        const long size = long(data.size());
        const long at = long(start);
        const long replaced = long(replace);
        if (size > replaced) {
            // Moves what follows the replaced bytes towards the end, from the end backwards,
            // so that no byte is overwritten before it has moved.
            const long grow = size - replaced;
            // Where the part still to be moved ends. It starts at the old file length and drops by
            // up to one chunk per round until it meets the replaced bytes.
            long end = length();
            std::vector<char> chunk(ChunkBytes);
            while (!m_errno && end > at + replaced) {
                const long from = std::max(at + replaced, end - ChunkBytes);
                const long n = end - from;
                // The range lies within the length just measured, so a short read counts as an
                // error. If readAt() has already noted an errno, fail() leaves that one in place.
                if (readAt(chunk.data(), n, from) != n) {
                    fail(EIO);
                    break;
                }
                writeAt(chunk.data(), n, from + grow);
                end = from;
            }
            // Does nothing once an error is noted, so after a failed move the new data does not
            // overwrite bytes that have not moved yet.
            writeAt(data.data(), size, at);
        } else {
            // Data that is not longer goes in first and the surplus is cut out after it: 4 bytes
            // replacing 10 at offset 100 fill 100 to 103, then 104 to 109 are removed.
            writeAt(data.data(), size, at);
            if (size < replaced)
                removeBlock(static_cast<unsigned long>(at + size),
                            static_cast<unsigned long>(replaced - size));
        }
        m_pos = at + size;
    }

    // Closes the gap by copying what follows it towards the front, lowest bytes first, so each
    // write lands on bytes that were already copied or are being removed. Taking 100 bytes out at
    // 200 from a file of 1000 moves 300 to 999 down to 200 and cuts the file to 900.
    void removeBlock(unsigned long start, unsigned long count) override {
        const long at = long(start);
        const long gap = long(count);
        const long total = length();
        std::vector<char> chunk(ChunkBytes);
        for (long from = at + gap; !m_errno && from < total;) {
            const long n = std::min(ChunkBytes, total - from);
            if (readAt(chunk.data(), n, from) != n) {
                fail(EIO);
                break;
            }
            writeAt(chunk.data(), n, from - gap);
            from += n;
        }
        // The max covers a gap reaching past the end: 100 bytes at 950 of 1000 cut the file at
        // 950, not at 900. After an error truncate() does nothing, so a half-finished move does
        // not also lose the tail.
        truncate(std::max(at, total - gap));
    }

    bool readOnly() const override { return false; }
    bool isOpen() const override { return m_fd >= 0; }

    // A position before the start becomes 0; one past the end is kept, and reading there gives an
    // empty block.
    void seek(long offset, Position p) override {
        switch (p) {
        case Beginning:
            m_pos = offset;
            break;
        case Current:
            m_pos += offset;
            break;
        case End:
            m_pos = length() + offset;
            break;
        }
        m_pos = std::max(0L, m_pos);
    }

    long tell() const override { return m_pos; }

    // Asks the file each time, as writes and truncation change its size. The 0 given on failure
    // looks like an empty file, but the error is noted as well.
    long length() override {
        struct stat st {};
        if (::fstat(m_fd, &st) != 0) {
            fail(errno);
            return 0;
        }
        return long(st.st_size);
    }

    void truncate(long size) override {
        if (!m_errno && ::ftruncate(m_fd, off_t(size)) != 0)
            fail(errno);
    }

    // 0 while nothing has failed. Writing, inserting and removing return nothing to TagLib, so a
    // save has to be followed by a look at this value.
    int error() const { return m_errno; }

private:
    static constexpr long ChunkBytes = 1 << 20;

    // Later errors are mostly consequences, so the first one is kept. An e of 0 is stored as EIO,
    // because 0 stands for no error.
    void fail(int e) {
        if (m_errno == 0)
            m_errno = e ? e : EIO;
    }
    // Answers fewer bytes than asked only when the file ends first, and -1 on an error, including
    // one noted by an earlier call.
    long readAt(char* data, long size, long at) {
        long done = 0;
        while (!m_errno && done < size) {
            const ssize_t n = ::pread(m_fd, data + done, size_t(size - done), off_t(at + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                fail(errno);
                return -1;
            }
            if (n == 0)
                break;
            done += long(n);
        }
        return m_errno ? -1 : done;
    }
    // Carries on after partial and interrupted writes. A write of 0 bytes is made an error, as
    // repeating it could loop for ever.
    bool writeAt(const char* data, long size, long at) {
        long done = 0;
        while (!m_errno && done < size) {
            const ssize_t n = ::pwrite(m_fd, data + done, size_t(size - done), off_t(at + done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                fail(n < 0 ? errno : EIO);
                return false;
            }
            done += long(n);
        }
        return !m_errno;
    }

    int m_fd;
    long m_pos = 0;
    int m_errno = 0;
};

// UTF-8 carries every character across, and naming the encoding keeps TagLib from taking the bytes
// as Latin-1.
TagLib::String toTagString(const QString& text) {
    const QByteArray utf8 = text.toUtf8();
    return TagLib::String(std::string(utf8.constData(), size_t(utf8.size())), TagLib::String::UTF8);
}

TagLib::ByteVector toBytes(const QByteArray& data) {
    return TagLib::ByteVector(data.constData(), static_cast<unsigned int>(data.size()));
}

/// The fields every format gets, by their Vorbis comment names, in a fixed order; empty
/// texts are left out.
std::vector<std::pair<const char*, QString>> commentFields(const TrackTags& t) {
    std::vector<std::pair<const char*, QString>> f = {
        {"TITLE", t.title}, {"ARTIST", t.artist}, {"ALBUM", t.album},
        {"DATE", t.year},   {"GENRE", t.genre},
    };
    if (t.trackNumber > 0)
        f.emplace_back("TRACKNUMBER", QString::number(t.trackNumber));
    // A total without a track number is dropped: 3 of 12 gives both fields, 0 of 12 gives neither.
    if (t.trackNumber > 0 && t.trackTotal > 0)
        f.emplace_back("TRACKTOTAL", QString::number(t.trackTotal));
    if (t.replayGain.present) {
        const ReplayGainValues& g = t.replayGain;
        f.emplace_back("REPLAYGAIN_TRACK_GAIN", replayGainText(g.trackGainDb));
        f.emplace_back("REPLAYGAIN_TRACK_PEAK", replayGainPeakText(g.trackPeak));
        f.emplace_back("REPLAYGAIN_ALBUM_GAIN", replayGainText(g.albumGainDb));
        f.emplace_back("REPLAYGAIN_ALBUM_PEAK", replayGainPeakText(g.albumPeak));
    }
    // Leaving out empty texts means that the fill functions never blank a field: what the file
    // already holds there stays.
    f.erase(std::remove_if(f.begin(), f.end(), [](const auto& p) { return p.second.isEmpty(); }),
            f.end());
    return f;
}

// The image bytes together with what checkPicture() found in them, so the fill functions need not
// examine the image again.
struct Picture {
    QByteArray data;
    PictureCheck check;
};

// Builds the picture block shared by FLAC files and Xiph comments. Callers release() the pointer
// into addPicture(), which takes ownership.
std::unique_ptr<TagLib::FLAC::Picture> flacPicture(const Picture& p) {
    auto picture = std::make_unique<TagLib::FLAC::Picture>();
    picture->setType(TagLib::FLAC::Picture::FrontCover);
    picture->setMimeType(toTagString(QString::fromLatin1(p.check.mimeType)));
    picture->setWidth(p.check.width);
    picture->setHeight(p.check.height);
    picture->setData(toBytes(p.data));
    return picture;
}

void fillXiph(TagLib::Ogg::XiphComment& comment, const TrackTags& tags, const Picture* picture) {
    // The final true replaces existing values of the same key, so tagging a file twice does not
    // double its fields.
    for (const auto& [key, value] : commentFields(tags))
        comment.addField(key, toTagString(value), true);
    if (picture) {
        // Earlier pictures go only when there is a new one; without it the file keeps its own.
        comment.removeAllPictures();
        comment.addPicture(flacPicture(*picture).release());
    }
}

void fillMp4(TagLib::MP4::Tag& tag, const TrackTags& t, const Picture* picture) {
    // \251 is the octal form of byte 0xA9, which begins these atom names. An octal escape ends
    // after three digits, whereas a hexadecimal one would also swallow the "a" and "b" of "alb".
    const std::pair<const char*, QString> texts[] = {
        {"\251nam", t.title}, {"\251ART", t.artist}, {"\251alb", t.album},
        {"\251day", t.year},  {"\251gen", t.genre},
    };
    for (const auto& [key, value] : texts)
        if (!value.isEmpty())
            tag.setItem(key, TagLib::StringList(toTagString(value)));
    // Number and total share one item, with 0 standing for an unknown total: track 3 of 12 is
    // stored as (3, 12), without a total as (3, 0).
    if (t.trackNumber > 0)
        tag.setItem("trkn", TagLib::MP4::Item(t.trackNumber, std::max(0, t.trackTotal)));
    if (t.replayGain.present) {
        // Of the common fields only the ReplayGain ones are taken here, as free-form items; the
        // others have atoms of their own and were set above.
        for (const auto& [key, value] : commentFields(t))
            if (QByteArray(key).startsWith("REPLAYGAIN_"))
                tag.setItem(TagLib::String("----:com.apple.iTunes:") + key,
                            TagLib::StringList(toTagString(value)));
    }
    if (picture) {
        const QByteArray& mime = picture->check.mimeType;
        // Every type other than PNG, GIF and BMP is labelled JPEG, so a further picture type
        // accepted by checkPicture() needs its own branch here.
        const auto format = mime == "image/png"   ? TagLib::MP4::CoverArt::PNG
                            : mime == "image/gif" ? TagLib::MP4::CoverArt::GIF
                            : mime == "image/bmp" ? TagLib::MP4::CoverArt::BMP
                                                  : TagLib::MP4::CoverArt::JPEG;
        TagLib::MP4::CoverArtList covers;
        covers.append(TagLib::MP4::CoverArt(format, toBytes(picture->data)));
        tag.setItem("covr", covers);
    }
}

void fillAsf(TagLib::ASF::Tag& tag, const TrackTags& t, const Picture* picture) {
    // Title and artist have setters of their own in ASF; the remaining fields are named
    // attributes, each set in place of earlier values under that name.
    if (!t.title.isEmpty())
        tag.setTitle(toTagString(t.title));
    if (!t.artist.isEmpty())
        tag.setArtist(toTagString(t.artist)); // the Author field
    const std::pair<const char*, QString> attributes[] = {
        {"WM/AlbumTitle", t.album},
        {"WM/Year", t.year},
        {"WM/Genre", t.genre},
    };
    for (const auto& [key, value] : attributes)
        if (!value.isEmpty())
            tag.setAttribute(key, TagLib::ASF::Attribute(toTagString(value)));
    // The unsigned value makes this a numeric attribute rather than a text. The track total is not
    // stored in this format.
    if (t.trackNumber > 0)
        tag.setAttribute("WM/TrackNumber", TagLib::ASF::Attribute(unsigned(t.trackNumber)));
    for (const auto& [key, value] : commentFields(t))
        if (QByteArray(key).startsWith("REPLAYGAIN_"))
            tag.setAttribute(key, TagLib::ASF::Attribute(toTagString(value)));
    if (picture) {
        TagLib::ASF::Picture p;
        p.setType(TagLib::ASF::Picture::FrontCover);
        p.setMimeType(toTagString(QString::fromLatin1(picture->check.mimeType)));
        p.setPicture(toBytes(picture->data));
        tag.setAttribute("WM/Picture", TagLib::ASF::Attribute(p));
    }
}

/// Latin-1 when every character fits, UTF-16 otherwise: the two encodings ID3v2.3 knows.
TagLib::String::Type id3Encoding(const QString& text) {
    // Works on UTF-16 units: é (0xE9) stays Latin-1, while ł (0x142) needs UTF-16. Characters
    // beyond 0xFFFF are covered too, as both their surrogate halves are above 0xFF.
    for (QChar c : text)
        if (c.unicode() > 0xFF)
            return TagLib::String::UTF16;
    return TagLib::String::Latin1;
}

void fillId3(TagLib::ID3v2::Tag& tag, const TrackTags& t, const Picture* picture) {
    using namespace TagLib::ID3v2;
    // The year goes in as TDRC, which TagLib writes as TYER in an ID3v2.3 tag.
    const std::pair<const char*, QString> texts[] = {
        {"TDRC", t.year},  {"TPE1", t.artist}, {"TIT2", t.title},
        {"TALB", t.album}, {"TCON", t.genre},
    };
    // addFrame() adds beside existing frames, so the old ones with this id are removed first. The
    // tag takes ownership of each new frame, which is why they are made with plain new.
    for (const auto& [id, value] : texts) {
        if (value.isEmpty())
            continue;
        tag.removeFrames(id);
        auto* frame = new TextIdentificationFrame(id, id3Encoding(value));
        frame->setText(toTagString(value));
        tag.addFrame(frame);
    }
    if (t.trackNumber > 0) {
        tag.removeFrames("TRCK");
        // Latin-1 is enough for digits and a slash. Number and total share one text, "3/12", or
        // just "3" when the total is unknown.
        auto* frame = new TextIdentificationFrame("TRCK", TagLib::String::Latin1);
        frame->setText(toTagString(
            t.trackTotal > 0 ? QStringLiteral("%1/%2").arg(t.trackNumber).arg(t.trackTotal)
                             : QString::number(t.trackNumber)));
        tag.addFrame(frame);
    }
    for (const auto& [key, value] : commentFields(t)) {
        if (!QByteArray(key).startsWith("REPLAYGAIN_"))
            continue;
        // User text frames share one frame id and are told apart by their description, here the
        // ReplayGain key.
        auto* frame = new UserTextIdentificationFrame(TagLib::String::Latin1);
        frame->setDescription(key);
        frame->setText(toTagString(value));
        tag.addFrame(frame);
    }
    if (picture) {
        // Removes pictures of every type, not just an earlier front cover.
        tag.removeFrames("APIC");
        auto* frame = new AttachedPictureFrame;
        frame->setTextEncoding(TagLib::String::Latin1);
        frame->setType(AttachedPictureFrame::FrontCover);
        frame->setMimeType(toTagString(QString::fromLatin1(picture->check.mimeType)));
        frame->setPicture(toBytes(picture->data));
        tag.addFrame(frame);
    }
}

/// Opens the file as its format, fills in the tags and saves; false when TagLib cannot.
bool save(TagLib::IOStream& stream, int formatCode, const TrackTags& t, const Picture* picture,
          QString& cause) {
    // Sets the cause for a file that does not open as its format. When f.save() itself fails, the
    // cause stays empty and writeFileTags() supplies a general text.
    const auto notValid = [&] {
        cause = QStringLiteral("TagLib cannot read the file it is to tag");
        return false;
    };
    switch (formatCode) {
    // The false passed to each file class skips reading the audio properties, which tagging has no
    // use for. The file object lives inside its case, so it is gone before the stream is.
    case FormatOggVorbis: {
        TagLib::Ogg::Vorbis::File f(&stream, false);
        if (!f.isValid() || !f.tag())
            return notValid();
        fillXiph(*f.tag(), t, picture);
        return f.save();
    }
    case FormatOpus: {
        TagLib::Ogg::Opus::File f(&stream, false);
        if (!f.isValid() || !f.tag())
            return notValid();
        fillXiph(*f.tag(), t, picture);
        return f.save();
    }
    case FormatFlac: {
        TagLib::FLAC::File f(&stream, TagLib::ID3v2::FrameFactory::instance(), false);
        // No test of tag() is needed here, since xiphComment(true) creates a missing comment.
        if (!f.isValid())
            return notValid();
        // The picture goes into FLAC's own picture block, not into the comment.
        fillXiph(*f.xiphComment(true), t, nullptr);
        if (picture) {
            f.removePictures();
            f.addPicture(flacPicture(*picture).release());
        }
        return f.save();
    }
    case FormatAac: {
        TagLib::MP4::File f(&stream, false);
        if (!f.isValid() || !f.tag())
            return notValid();
        fillMp4(*f.tag(), t, picture);
        return f.save();
    }
    case FormatWma: {
        TagLib::ASF::File f(&stream, false);
        if (!f.isValid() || !f.tag())
            return notValid();
        fillAsf(*f.tag(), t, picture);
        return f.save();
    }
    case FormatAiff: {
        TagLib::RIFF::AIFF::File f(&stream, false);
        if (!f.isValid() || !f.tag())
            return notValid();
        fillId3(*f.tag(), t, picture);
        // The version has to be asked for, as TagLib writes ID3v2.4 by default; id3Encoding()
        // picks its encodings for 2.3.
        return f.save(TagLib::ID3v2::v3);
    }
    default:
        cause = QStringLiteral("files of this format hold no tags");
        return false;
    }
}

/// The title and artist as TagLib reads them back from the saved file, through the format's
/// own reader; false when it no longer reads the file.
bool readBack(TagLib::IOStream& stream, int formatCode, QString& title, QString& artist) {
    // Held by the base class, so the checks and the reading below are the same for every format. A
    // format added to save() needs a case here too, or its saved files are reported as unreadable.
    std::unique_ptr<TagLib::File> f;
    switch (formatCode) {
    case FormatOggVorbis:
        f = std::make_unique<TagLib::Ogg::Vorbis::File>(&stream, false);
        break;
    case FormatOpus:
        f = std::make_unique<TagLib::Ogg::Opus::File>(&stream, false);
        break;
    case FormatFlac:
        f = std::make_unique<TagLib::FLAC::File>(&stream, TagLib::ID3v2::FrameFactory::instance(),
                                                 false);
        break;
    case FormatAac:
        f = std::make_unique<TagLib::MP4::File>(&stream, false);
        break;
    case FormatWma:
        f = std::make_unique<TagLib::ASF::File>(&stream, false);
        break;
    case FormatAiff:
        f = std::make_unique<TagLib::RIFF::AIFF::File>(&stream, false);
        break;
    default:
        return false;
    }
    if (!f->isValid() || !f->tag())
        return false;
    // True asks for UTF-8, which is what fromStdString() expects; otherwise characters outside
    // Latin-1 would not survive and the comparison with the wanted texts would fail.
    title = QString::fromStdString(f->tag()->title().to8Bit(true));
    artist = QString::fromStdString(f->tag()->artist().to8Bit(true));
    return true;
}

} // namespace

// The sign is always written, with two decimals: 1.234 gives "+1.23 dB" and -6.5 gives "-6.50 dB".
QString replayGainText(double gainDb) {
    return QString::asprintf("%+.2f dB", gainDb);
}

// Six decimals and no unit: a peak of 0.9876543 gives "0.987654".
QString replayGainPeakText(double peak) {
    return QString::asprintf("%.6f", peak);
}

// Tags the file behind `fd` in place, so the descriptor must allow reading and writing. Failures
// before save() leave the file untouched; later ones do not undo what was written, so the caller
// has to treat the file as possibly changed.
FileTagOutcome writeFileTags(int fd, int formatCode, const TrackTags& tags) {
    FileTagOutcome outcome;
    // I/O failures carry their errno and an empty cause; all others carry a cause and fileError 0.
    const auto failed = [&](QString cause, int fileError = 0) {
        outcome.ok = false;
        outcome.cause = std::move(cause);
        outcome.fileError = fileError;
        return outcome;
    };
    // MP3 is refused by name, whatever formatHoldsTags() answers for it.
    if (formatCode == FormatMp3 || !formatHoldsTags(formatCode))
        return failed(QStringLiteral("files of this format take no tags here"));
    Picture picture;
    if (!tags.picture.isEmpty()) {
        picture.data = tags.picture;
        picture.check = checkPicture(tags.picture);
        // Checked before the stream exists, so a bad picture costs no change to the file.
        if (!picture.check.usable())
            return failed(QStringLiteral("the picture cannot be used: ") + picture.check.problem);
    }
    // Null tells the fill functions to leave the file's pictures alone.
    const Picture* pictureOrNone = picture.data.isEmpty() ? nullptr : &picture;
    DescriptorStream stream(fd);
    QString cause;
    const bool saved = save(stream, formatCode, tags, pictureOrNone, cause);
    // Comes before the test of `saved`, because TagLib can report success although a write failed,
    // and an errno says more than its plain false.
    if (stream.error())
        return failed(QString(), stream.error());
    if (!saved)
        return failed(cause.isEmpty() ? QStringLiteral("TagLib could not save the tags") : cause);
    // A new stream starts at position 0 and with no error, so the check sees what the file holds
    // now and not TagLib's state from saving.
    DescriptorStream check(fd);
    QString title, artist;
    const bool readable = readBack(check, formatCode, title, artist);
    if (check.error())
        return failed(QString(), check.error());
    if (!readable)
        return failed(QStringLiteral("the file cannot be read after its tags were saved"));
    // Only these two texts are compared. An empty one was not written, so it matches only if the
    // file has no such text from before.
    if (title != tags.title || artist != tags.artist)
        return failed(QStringLiteral("the saved tags do not read back as written"));
    return outcome;
}

} // namespace wavelot
