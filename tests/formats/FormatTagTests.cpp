// Tags in every format that holds them, read back by two readers of their own: Python's
// mutagen and ffprobe. The picture comes back byte for byte; a tag that cannot be written
// fails the track with its cause and leaves no file.

#include "EncoderSettings.h"
#include "ErrorCodes.h"
#include "ExportFixtures.h"
#include "Exporter.h"
#include "TagEditor.h"
#include "TrackTagging.h"
#include "TrackTags.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <sys/resource.h>

using namespace wavelot;
using namespace exportfx;

namespace {

// Exports a short generated sound with known tags and compares what mutagen, ffprobe and ffmpeg
// read back with what went in. A row of FormatCases becomes an ExportRequest through requestFor,
// exportRange writes the file, and the readers turn it into JSON or raw picture bytes for the
// checks. MP3 takes another path: renderTrackTag fills the request's leadingBytes before the
// export, and the test also walks the tag frame by frame. The last two tests make the tagging fail
// and check the error code, the message and that the folder ends up empty.
struct FormatCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold just
    // letters, digits and underscores, as GoogleTest demands.
    const char* label;
    int format;
    const char* ext;
    // Values for the encoder's property slots 1 to 3; requestFor shifts them by one, so props[0]
    // lands in slot 1.
    std::array<int, 3> props;
    const char* encoder; // FFmpeg encoder the format needs
    const char* picture; // "png" or "jpg"
};

// The failure tests pick the FLAC row by position as FormatCases[2], so a row put in before it
// would silently change the format they run with.
const FormatCase FormatCases[] = {
    {"ogg_vorbis", FormatOggVorbis, ".ogg", {0, 5, 0}, "libvorbis", "png"},
    {"opus", FormatOpus, ".opus", {96000, 0, 0}, "libopus", "jpg"},
    {"flac", FormatFlac, ".flac", {1, 5, 0}, "flac", "png"},
    {"aac_mp4", FormatAac, ".m4a", {0, 100, 0}, "aac", "jpg"},
    {"wma", FormatWma, ".wma", {1, 128000, 0}, "wmav2", "png"},
    {"aiff", FormatAiff, ".aiff", {2, 0, 0}, "pcm_s16be", "jpg"},
};

QJsonObject readWithMutagen(const QString& path) {
    bool ok = false;
    const QByteArray out =
        run(QStringLiteral("/usr/bin/python3"), {QStringLiteral(READ_TAGS_SCRIPT), path}, &ok);
    // An EXPECT, because an ASSERT can return just from a void function. After a failure the text
    // usually parses to an empty object, so the caller's comparisons then fail as well.
    EXPECT_TRUE(ok) << out.toStdString();
    return QJsonDocument::fromJson(out).object();
}

/// ffprobe's tags of the file and of its audio stream together, with lower-case keys.
QJsonObject readWithFfprobe(const QString& path) {
    const QByteArray out =
        run(QStringLiteral("ffprobe"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-show_entries"),
             QStringLiteral("format_tags:stream_tags"), QStringLiteral("-select_streams"),
             QStringLiteral("a"), QStringLiteral("-of"), QStringLiteral("json"), path});
    const QJsonObject all = QJsonDocument::fromJson(out).object();
    QJsonObject tags;
    // Keys are put in lower case because containers differ in how they spell them. Insert replaces
    // an equal key, so a stream's tag wins over the file's: the streams are merged after the
    // format. Both places are needed, since ffprobe reports Ogg comments on the stream and MP4
    // tags on the format.
    const auto merge = [&](const QJsonObject& from) {
        for (auto it = from.begin(); it != from.end(); ++it)
            tags.insert(it.key().toLower(), it.value());
    };
    merge(all.value(QStringLiteral("format")).toObject().value(QStringLiteral("tags")).toObject());
    for (const QJsonValue& s : all.value(QStringLiteral("streams")).toArray())
        merge(s.toObject().value(QStringLiteral("tags")).toObject());
    return tags;
}

/// The attached picture as ffmpeg gives it back (the packet of its picture stream).
QByteArray pictureWithFfmpeg(const QString& path) {
    bool ok = false;
    // Stream copy hands the picture's packet on without decoding it, which is what makes a
    // byte-for-byte comparison possible. A file without a picture stream makes ffmpeg fail on the
    // map, and the result is then empty.
    const QByteArray out =
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
             QStringLiteral("-i"), path, QStringLiteral("-map"), QStringLiteral("0:v:0"),
             QStringLiteral("-c"), QStringLiteral("copy"), QStringLiteral("-f"),
             QStringLiteral("image2pipe"), QStringLiteral("-")},
            &ok);
    return ok ? out : QByteArray();
}

/// A small picture made by ffmpeg: `kind` "png" or "jpg".
QByteArray makePicture(const QString& folder, const QString& kind) {
    // The picture also stays in the folder as cover.png or cover.jpg. Callers rely on this: one
    // counts it among the folder's entries, the MP3 test passes it on by path, and the disk test
    // has to delete it.
    const QString path = folder + QStringLiteral("/cover.") + kind;
    run(QStringLiteral("ffmpeg"),
        {QStringLiteral("-nostdin"), QStringLiteral("-v"), QStringLiteral("error"),
         QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
         QStringLiteral("testsrc=size=40x30:rate=1"), QStringLiteral("-frames:v"),
         QStringLiteral("1"), path});
    return readFile(path);
}

// Fills in everything but the picture and its MIME type, which the callers add where they need
// them.
TrackTags sampleTags() {
    TrackTags t;
    t.title = QStringLiteral("Süßer Tag — ");
    t.title += QChar(0x65E5); // outside Latin-1: UTF-16 in ID3v2.3, UTF-8 elsewhere
    t.artist = QStringLiteral("The Artist");
    t.album = QStringLiteral("Album Name");
    t.year = QStringLiteral("1979");
    t.genre = QStringLiteral("Rock");
    t.trackNumber = 3;
    t.trackTotal = 8;
    // In order: present, track gain, track peak, album gain, album peak. The short values test the
    // padding of the written text: -4.5 has to come back as "-4.50 dB" and 0.999 as "0.999000".
    t.replayGain = {true, -3.21, 0.987654, -4.5, 0.999};
    return t;
}

ExportRequest requestFor(const FormatCase& c, const QString& path) {
    ExportRequest r;
    // Opus has no 44.1 kHz mode, so its case also goes through a rate conversion from the 44.1 kHz
    // source.
    r.sampleRate = c.format == FormatOpus ? 48000 : 44100;
    r.channels = 2;
    // 1600 - 100 gives 1500 ms, the 1.5 s that the duration check at the end of the format test
    // expects. The range must stay within the two seconds of shortSound.
    r.startMs = 100;
    r.endMs = 1600;
    r.path = path;
    r.encoder.format = c.format;
    // Slots count from 1 and props from 0: FLAC's {1, 5, 0} sets slot 1 to 1, slot 2 to 5 and slot
    // 3 to 0. Slot 0 keeps its default.
    for (int n = 1; n <= 3; ++n)
        r.encoder.properties[size_t(c.format)][size_t(n)] = c.props[size_t(n - 1)];
    return r;
}

std::shared_ptr<LoadedSound> shortSound() {
    // Two seconds of stereo, generated on the first call and reused by the later tests.
    static const std::vector<float> samples = makeSamples(44100, 2, 44100 * 2);
    return makeSound(44100, 2, samples);
}

class FormatTags : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatTags, EveryFieldAndThePictureReadBackByMutagenAndFfprobe) {
    const FormatCase& c = GetParam();
    if (!haveTools() || !haveMutagen())
        GTEST_SKIP() << "ffmpeg, ffprobe or python3-mutagen is missing";
    if (!haveEncoder(QString::fromLatin1(c.encoder)))
        GTEST_SKIP() << "FFmpeg has no " << c.encoder << " encoder here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    TrackTags tags = sampleTags();
    tags.picture = makePicture(dir.path(), QString::fromLatin1(c.picture));
    ASSERT_FALSE(tags.picture.isEmpty());
    // The MIME type follows from the same string that named the picture file, so the table must
    // hold exactly "png" for a PNG; anything else is declared as JPEG.
    const QString mime =
        QString::fromLatin1(c.picture) == QLatin1String("png") ? "image/png" : "image/jpeg";
    tags.pictureMime = mime;

    const QString path = dir.filePath(QStringLiteral("track") + QString::fromLatin1(c.ext));
    ExportRequest request = requestFor(c, path);
    request.tags = tags;
    std::atomic<bool> cancel{false};
    // The temporary shared_ptr lives until the end of the full expression, so the sound outlasts
    // the call although nothing else here holds it.
    const ExportOutcome o = exportRange(*shortSound(), request, {}, cancel);
    ASSERT_EQ(o.error, 0) << o.message.toStdString();
    EXPECT_EQ(folderEntries(dir.path()).size(), 2) << "the track and the cover, nothing else";

    const QJsonObject m = readWithMutagen(path);
    EXPECT_EQ(m.value("title").toString(), tags.title);
    EXPECT_EQ(m.value("artist").toString(), tags.artist);
    EXPECT_EQ(m.value("album").toString(), tags.album);
    EXPECT_EQ(m.value("year").toString(), tags.year);
    EXPECT_EQ(m.value("genre").toString(), tags.genre);
    EXPECT_EQ(m.value("track").toString(), QStringLiteral("3"));
    if (c.format != FormatWma) { // ASF has no field for the total
        EXPECT_EQ(m.value("total").toString(), QStringLiteral("8"));
    }
    EXPECT_EQ(m.value("REPLAYGAIN_TRACK_GAIN").toString(), QStringLiteral("-3.21 dB"));
    EXPECT_EQ(m.value("REPLAYGAIN_TRACK_PEAK").toString(), QStringLiteral("0.987654"));
    EXPECT_EQ(m.value("REPLAYGAIN_ALBUM_GAIN").toString(), QStringLiteral("-4.50 dB"));
    EXPECT_EQ(m.value("REPLAYGAIN_ALBUM_PEAK").toString(), QStringLiteral("0.999000"));
    EXPECT_EQ(m.value("mime").toString(), mime);
    // The script gives the picture as hex text, because JSON cannot carry raw bytes; it is decoded
    // before the comparison.
    EXPECT_EQ(QByteArray::fromHex(m.value("picture").toString().toLatin1()), tags.picture)
        << "the front cover's bytes as given";
    // Vorbis comments can hold a picture too, as Ogg files do. FLAC must use its native block,
    // with no second copy among the comments.
    if (c.format == FormatFlac) {
        EXPECT_EQ(m.value("comment_pictures").toInt(), 0) << "FLAC's own picture block";
    }
    if (c.format == FormatAiff) {
        EXPECT_EQ(m.value("version").toString(), QStringLiteral("2.3"));
    }

    const QJsonObject f = readWithFfprobe(path);
    EXPECT_EQ(f.value("title").toString(), tags.title);
    EXPECT_EQ(f.value("artist").toString(), tags.artist);
    EXPECT_EQ(f.value("album").toString(), tags.album);
    // ASF names the year WM/Year, which readWithFfprobe has put in lower case; the other formats
    // show it as "date". The whole tag object is printed on failure to show which key came
    // instead.
    EXPECT_TRUE(f.value("date").toString() == tags.year ||
                f.value("wm/year").toString() == tags.year)
        << QJsonDocument(f).toJson().toStdString();
    EXPECT_EQ(f.value("genre").toString(), tags.genre);
    // Just the start is compared, because formats that store number and total together show "3/8"
    // where others show "3".
    EXPECT_TRUE(f.value("track").toString().startsWith(QLatin1String("3")))
        << QJsonDocument(f).toJson().toStdString();
    EXPECT_EQ(pictureWithFfmpeg(path), tags.picture);
    // The audio is whole after the tags went in.
    const QJsonObject stream = firstStream(probe(path));
    // (WMA keeps no gapless data: its last frame is whole.)
    EXPECT_NEAR(stream.value("duration").toString().toDouble(), 1.5,
                c.format == FormatWma ? 0.1 : 0.06);
}

INSTANTIATE_TEST_SUITE_P(Formats, FormatTags, ::testing::ValuesIn(FormatCases),
                         [](const auto& param) { return std::string(param.param.label); });

/// The ID3v2 frame ids of an MP3 file's tag in their order, and the tag's major version.
QStringList id3FrameOrder(const QByteArray& file, int* version) {
    QStringList ids;
    *version = file.size() > 3 ? file[3] : 0;
    // An ID3v2 header takes 10 bytes: "ID3", two version bytes, one of flags and four of size.
    // Without it there are no frames to list, and the caller gets an empty list.
    if (!file.startsWith("ID3") || file.size() < 10)
        return ids;
    // Goes through uint8_t because char may be signed: a byte of 0x80 would otherwise widen to
    // 0xFFFFFF80 and spoil the sizes put together from it.
    const auto b = [&](qsizetype i) { return uint32_t(uint8_t(file[i])); };
    // The tag size is synchsafe, 7 bits to a byte, and leaves out the header: bytes 0, 0, 2, 1
    // mean 2 * 128 + 1 = 257, so the tag ends at 267.
    const qsizetype end = 10 + qsizetype(b(6) << 21 | b(7) << 14 | b(8) << 7 | b(9));
    // A zero where a frame id should start marks the padding, which ends the list before the tag's
    // declared end.
    for (qsizetype at = 10; at + 10 <= end && file[at] != '\0';) {
        ids << QString::fromLatin1(file.mid(at, 4));
        // In version 2.3 a frame's size is a plain 32-bit big-endian number, unlike the tag's own:
        // bytes 0, 0, 1, 0 mean 256, a step of 266 with the frame's header. Read as synchsafe, a
        // frame of 128 bytes or more would send the walk astray.
        at += 10 + qsizetype(b(at + 4) << 24 | b(at + 5) << 16 | b(at + 6) << 8 | b(at + 7));
    }
    return ids;
}

TEST(Mp3Tag, TrackNumberAfterTheGenreAndReplayGainBeforeThePictureInAnId3v23Tag) {
    if (!haveTools() || !haveMutagen())
        GTEST_SKIP() << "ffmpeg, ffprobe or python3-mutagen is missing";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QByteArray picture = makePicture(dir.path(), QStringLiteral("jpg"));
    TagFields fields;
    fields.year = QStringLiteral("1979");
    fields.artist = QStringLiteral("The Artist");
    fields.album = QStringLiteral("Album Name");
    fields.genre = QStringLiteral("Rock");
    // Names the file that makePicture wrote above, so the picture must be made before the tag is
    // rendered.
    fields.picturePath = dir.filePath(QStringLiteral("cover.jpg"));
    fields.trackNumber = 3;
    fields.trackTotal = 8;
    fields.replayGain = {true, 2.5, 0.5, -1.0, 0.75};
    TagEditor editor;
    ExportRequest request;
    request.startMs = 0;
    request.endMs = 1000;
    request.path = dir.filePath(QStringLiteral("track.mp3"));
    request.encoder.format = FormatMp3;
    request.encoder.properties[FormatMp3][1] = 1;
    request.encoder.properties[FormatMp3][3] = 128000;
    // Here the tag is finished bytes placed in the request, not request.tags, so it has to be
    // rendered before exportRange runs.
    const TagOutcome t =
        renderTrackTag(editor, fields, QStringLiteral("Title"), request.leadingBytes);
    ASSERT_EQ(t.error, 0) << t.cause.toStdString();
    std::atomic<bool> cancel{false};
    const ExportOutcome o = exportRange(*shortSound(), request, {}, cancel);
    ASSERT_EQ(o.error, 0) << o.message.toStdString();

    int version = 0;
    // The call also fills in version, which is checked afterwards. The four TXXX frames are the
    // four ReplayGain values, and TYER is the year frame of ID3v2.3.
    EXPECT_EQ(id3FrameOrder(readFile(request.path), &version),
              QStringList({"TYER", "TPE1", "TIT2", "TALB", "TCON", "TRCK", "TXXX", "TXXX", "TXXX",
                           "TXXX", "APIC"}));
    EXPECT_EQ(version, 3);
    const QJsonObject m = readWithMutagen(request.path);
    EXPECT_EQ(m.value("version").toString(), QStringLiteral("2.3"));
    EXPECT_EQ(m.value("track").toString(), QStringLiteral("3"));
    EXPECT_EQ(m.value("total").toString(), QStringLiteral("8"));
    EXPECT_EQ(m.value("REPLAYGAIN_TRACK_GAIN").toString(), QStringLiteral("+2.50 dB"));
    EXPECT_EQ(m.value("REPLAYGAIN_ALBUM_GAIN").toString(), QStringLiteral("-1.00 dB"));
    EXPECT_EQ(m.value("REPLAYGAIN_ALBUM_PEAK").toString(), QStringLiteral("0.750000"));
    EXPECT_EQ(QByteArray::fromHex(m.value("picture").toString().toLatin1()), picture);
    EXPECT_EQ(readWithFfprobe(request.path).value("track").toString(), QStringLiteral("3/8"));

    // Without a total the number stands alone; without a number there is no TRCK.
    fields.trackTotal = 0;
    QByteArray alone;
    ASSERT_EQ(renderTrackTag(editor, fields, QStringLiteral("Title"), alone).error, 0);
    // The whole frame: id, size 2, two flag bytes, encoding byte 0 and the digit. The length 12 is
    // given because of the zeros inside, and the literal is split so that "\0" and "3" do not
    // merge into one octal escape.
    EXPECT_TRUE(alone.contains(QByteArray("TRCK\0\0\0\x02\0\0\0"
                                          "3",
                                          12)));
    fields.trackNumber = 0;
    fields.replayGain.present = false;
    // Renders into the same array again, so the checks below also show that the earlier tag was
    // replaced and not added to.
    ASSERT_EQ(renderTrackTag(editor, fields, QStringLiteral("Title"), alone).error, 0);
    EXPECT_FALSE(alone.contains("TRCK"));
    EXPECT_FALSE(alone.contains("TXXX"));
}

/// A failure to tag: the track fails with its cause and no file is left, neither under its
/// name nor hidden.
TEST(FormatTagFailure, APictureThatIsNoImageFailsTheTrackAndLeavesNoFile) {
    if (!haveEncoder(QStringLiteral("flac")))
        GTEST_SKIP() << "FFmpeg has no flac encoder here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("track.flac"));
    ExportRequest request = requestFor(FormatCases[2], path);
    request.tags = sampleTags();
    // Passed in memory and with no MIME type set, so no cover file lies in the folder and the
    // check for an empty one can be strict.
    request.tags.picture = QByteArray("these bytes are no picture of any kind");
    std::atomic<bool> cancel{false};
    const ExportOutcome o = exportRange(*shortSound(), request, {}, cancel);
    EXPECT_EQ(o.error, ErrTagWrite);
    EXPECT_TRUE(o.message.startsWith(QLatin1String("the tags cannot be written: the picture")))
        << o.message.toStdString();
    EXPECT_TRUE(folderEntries(dir.path()).isEmpty())
        << folderEntries(dir.path()).join(' ').toStdString();
}

/// The file-size limit stands for a disk that refuses the tags' bytes: the audio fits under
/// it, the tags with their picture do not.
TEST(FormatTagFailure, ADiskThatRefusesTheTagsFailsTheTrackWithTheCause) {
    if (!haveEncoder(QStringLiteral("flac")))
        GTEST_SKIP() << "FFmpeg has no flac encoder here";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::atomic<bool> cancel{false};
    ExportRequest untagged = requestFor(FormatCases[2], dir.filePath(QStringLiteral("plain.flac")));
    ASSERT_EQ(exportRange(*shortSound(), untagged, {}, cancel).error, 0);
    // The size without tags is the base for the limit below: it lets the audio through and leaves
    // a known margin for the tags.
    const qint64 audioBytes = QFileInfo(untagged.path).size();
    ASSERT_TRUE(QFile::remove(untagged.path));

    ExportRequest request = requestFor(FormatCases[2], dir.filePath(QStringLiteral("track.flac")));
    request.tags = sampleTags();
    request.tags.picture = makePicture(dir.path(), QStringLiteral("png"));
    request.tags.picture += QByteArray(200000, '\0'); // a PNG reader ignores what follows IEND
    // The bytes are already in memory, and the folder has to be empty at the end.
    QFile::remove(dir.filePath(QStringLiteral("cover.png")));

    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Going over the limit raises SIGXFSZ, which ends the process by default. Ignored, it lets the
    // write fail with EFBIG instead, so this must come before the limit is set.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit = old;
    // Just the soft limit is lowered, so the process may raise it again without privileges. With
    // 100000 bytes of audio the limit is 150000, while the padded picture alone needs over 200000
    // more.
    limit.rlim_cur = rlim_t(audioBytes + 50000);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const ExportOutcome o = exportRange(*shortSound(), request, {}, cancel);
    // The limit holds for the whole process, so it is lifted before any check can write output or
    // leave the test, and before the signal gets its old handler back.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(o.error, ErrDiskFull);
    EXPECT_EQ(o.message, QStringLiteral("the tags cannot be written: the file is larger than the "
                                        "file system allows"));
    EXPECT_TRUE(folderEntries(dir.path()).isEmpty())
        << folderEntries(dir.path()).join(' ').toStdString();
}

} // namespace
