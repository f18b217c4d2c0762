// The tag editor over TagLib: ID3v2.3 frames and the picture as Python's mutagen reads them,
// the raw order of the frames, and the tagging instance that only probes the file it tags.

#include "ActiveSoundEditor.h"
#include "EncoderSettings.h"
#include "ErrorCodes.h"
#include "ExportFixtures.h"
#include "Exporter.h"
#include "Id3Writer.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wavelot;
using namespace exportfx;

namespace {

// Tags a freshly exported MP3 through the tag editor and reads the file back with a Python script,
// so the result is judged by another library than the one that wrote it. The fixture exports the
// file and switches its editor to tag-only mode; a test then loads the file and writes the tag
// through writeTrackTags, which keeps the order of calls the editor needs: InitTags, the frames,
// the picture, WriteTags. The last two tests work without the fixture, on refused arguments and on
// telling image types by their first bytes.
const char* const ReadTag = R"(
import sys, json
from mutagen.id3 import ID3
path = sys.argv[1]
t = ID3(path, translate=False)
out = {"version": list(t.version), "frames": {}, "encodings": {}, "pictures": []}
for f in t.values():
    if f.FrameID.startswith("T"):
        out["frames"][f.FrameID] = str(f.text[0])
        out["encodings"][f.FrameID] = int(f.encoding)
for p in t.getall("APIC"):
    out["pictures"].append({"mime": p.mime, "type": int(p.type), "desc": p.desc,
                            "data": p.data.hex()})
data = open(path, "rb").read()
size = ((data[6] & 0x7f) << 21) | ((data[7] & 0x7f) << 14) | ((data[8] & 0x7f) << 7) | (data[9] & 0x7f)
pos, order = 10, []
while pos + 10 <= 10 + size and data[pos] != 0:
    order.append(data[pos:pos + 4].decode("latin1"))
    pos += 10 + int.from_bytes(data[pos + 4:pos + 8], "big")
out["order"] = order
out["id3v1"] = data[-128:-125] == b"TAG"
print(json.dumps(out))
)";

// The script turns off mutagen's translation, which would otherwise turn v2.3 frames such as TYER
// into their v2.4 successors. It walks the raw bytes itself to get the frames' order. The tag's
// size has seven bits to a byte, so 00 00 02 01 is 2 * 128 + 1 = 257, while frame sizes are read
// as plain big-endian numbers, as v2.3 stores them.
QJsonObject readTag(const QString& path) {
    bool ok = false;
    const QByteArray out = python(QString::fromLatin1(ReadTag), {path}, &ok);
    // An unreadable tag gives an empty object, in which everything looks absent; a test that
    // expects something to be missing also has to check something that must be there.
    return ok ? QJsonDocument::fromJson(out).object() : QJsonObject();
}

class TagTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A skip or a failed assertion in SetUp keeps the test body from running, so the tests can
        // rely on the file being there.
        if (!haveTools() || !haveMutagen())
            GTEST_SKIP() << "ffmpeg or /usr/bin/python3 with mutagen not installed";
        mp3 = dir.filePath(QStringLiteral("Track 1.mp3"));
        const auto sound = makeSound(44100, 2, makeSamples(44100, 2, 44100));
        ExportRequest r;
        r.startMs = 0;
        r.endMs = 1000;
        r.path = mp3;
        r.encoder.format = FormatMp3;
        // The list fills the properties from slot 0, so the leading 0 is not a setting: property 1
        // is 1, property 2 is 0 and property 3 is the bitrate of 128000.
        r.encoder.properties[FormatMp3] = {0, 1, 0, 128000};
        std::atomic<bool> cancel{false};
        ASSERT_EQ(exportRange(*sound, r, {}, cancel).error, 0);
        tagger.SetTagOnlyMode(true);
    }
    /// A small picture made by the ffmpeg tool.
    QString picture(const char* ext) {
        // ffmpeg picks the image format from this extension; -y lets it overwrite a picture left
        // by an earlier call.
        const QString path = dir.filePath(QStringLiteral("cover.") + QLatin1String(ext));
        bool ok = false;
        run(QStringLiteral("ffmpeg"),
            {QStringLiteral("-v"), QStringLiteral("error"), QStringLiteral("-y"),
             QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
             QStringLiteral("color=red:s=16x16"), QStringLiteral("-frames:v"), QStringLiteral("1"),
             path},
            &ok);
        // Callers have to check for the null string, because writeTrackTags takes a null path to
        // mean that no picture is wanted.
        return ok ? path : QString();
    }
    // Returns only the picture's result, so a test can expect that to fail while everything else
    // succeeds. The checks are EXPECT because ASSERT cannot be used in a function that returns a
    // value.
    int writeTrackTags(const QString& title, const QString& picturePath) {
        TagEditor& t = tagger.tagEditor();
        // Has to come first: without it SetTextFrame answers ErrNoSound, as TagEditorCalls shows.
        EXPECT_EQ(t.InitTags(), 0);
        // The order of these calls is the order in which the tests expect the frames in the file.
        EXPECT_EQ(t.SetTextFrame(QStringLiteral("TYER"), QStringLiteral("1977")), 0);
        EXPECT_EQ(t.SetTextFrame(QStringLiteral("TPE1"), QStringLiteral("Björk & Sigur Rós")), 0);
        EXPECT_EQ(t.SetTextFrame(QStringLiteral("TIT2"), title), 0);
        // An empty text is accepted with 0 but is expected to leave no TALB frame behind.
        EXPECT_EQ(t.SetTextFrame(QStringLiteral("TALB"), QString()), 0);
        EXPECT_EQ(t.SetTextFrame(QStringLiteral("TCON"), QStringLiteral("Rock")), 0);
        const int pictureResult =
            picturePath.isNull() ? 0 : t.AddPicture(picturePath, QStringLiteral("My Picture"), 0);
        EXPECT_EQ(t.WriteTags(2, 0), 0);
        return pictureResult;
    }
    // Members are destroyed in reverse order, so the folder outlives the editor that works on a
    // file in it.
    QTemporaryDir dir;
    QString mp3;
    ActiveSoundEditor tagger;
};

TEST_F(TagTest, FramesInOrderAsId3v23WithThePicture) {
    struct Case {
        const char* ext;
        const char* mime;
    };
    // All four rounds tag the same file, so from the second on this also shows that the new
    // picture replaces the one before instead of joining it.
    for (const Case c : {Case{"jpg", "image/jpeg"}, Case{"png", "image/png"},
                         Case{"gif", "image/gif"}, Case{"bmp", "image/bmp"}}) {
        const QString pic = picture(c.ext);
        ASSERT_FALSE(pic.isEmpty()) << c.ext;
        ASSERT_EQ(tagger.LoadFromFile(mp3), 0);
        // The snowman lies outside Latin-1 and forces the other encoding; the artist's accented
        // letters still fit.
        const QString title = QStringLiteral("Track 1 ☃");
        EXPECT_EQ(writeTrackTags(title, pic), 0) << c.ext;
        const QJsonObject tag = readTag(mp3);
        ASSERT_FALSE(tag.isEmpty());
        EXPECT_EQ(tag[QStringLiteral("version")].toArray(), QJsonArray({2, 3, 0}))
            << QJsonDocument(tag).toJson().toStdString();
        const QJsonObject frames = tag[QStringLiteral("frames")].toObject();
        EXPECT_EQ(frames[QStringLiteral("TYER")].toString(), QStringLiteral("1977"));
        EXPECT_EQ(frames[QStringLiteral("TPE1")].toString(), QStringLiteral("Björk & Sigur Rós"));
        EXPECT_EQ(frames[QStringLiteral("TIT2")].toString(), title);
        EXPECT_EQ(frames[QStringLiteral("TCON")].toString(), QStringLiteral("Rock"));
        EXPECT_FALSE(frames.contains(QStringLiteral("TALB"))) << "an empty text writes no frame";
        // Latin-1 where it fits, UTF-16 for the snowman.
        const QJsonObject enc = tag[QStringLiteral("encodings")].toObject();
        EXPECT_EQ(enc[QStringLiteral("TPE1")].toInt(), 0);
        EXPECT_EQ(enc[QStringLiteral("TIT2")].toInt(), 1);
        EXPECT_EQ(joined(tag[QStringLiteral("order")].toArray()),
                  QStringLiteral("TYER,TPE1,TIT2,TCON,APIC"));
        const QJsonArray pictures = tag[QStringLiteral("pictures")].toArray();
        ASSERT_EQ(pictures.size(), 1);
        const QJsonObject p = pictures[0].toObject();
        EXPECT_EQ(p[QStringLiteral("mime")].toString(), QLatin1String(c.mime));
        // Type 3 is ID3's front cover, although writeTrackTags passes 0 as the last argument of
        // AddPicture.
        EXPECT_EQ(p[QStringLiteral("type")].toInt(), 3);
        EXPECT_EQ(p[QStringLiteral("desc")].toString(), QStringLiteral("My Picture"));
        // The picture has to be embedded byte for byte, not encoded again.
        EXPECT_EQ(p[QStringLiteral("data")].toString().toLatin1(), readFile(pic).toHex());
    }
    // The audio is untouched: it still decodes to its length.
    EXPECT_NEAR(double(decodeWithFfmpeg(mp3, 2).size()) / 2 / 44100, 1.0, 0.01);
}

TEST_F(TagTest, APictureThatIsMissingOrNoImageIsReportedAndTheRestWritten) {
    // The name says JPEG and the content does not, so the refusal has to come from the bytes.
    const QString text = dir.filePath(QStringLiteral("notes.jpg"));
    ASSERT_TRUE(writeFile(text, "these are not the bytes of a picture"));
    struct Case {
        QString path;
        int code;
    };
    // The third path is the folder itself: it exists, so the answer is not ErrFileNotFound, but it
    // cannot be read as a file.
    for (const Case& c : {Case{dir.filePath(QStringLiteral("missing.jpg")), ErrFileNotFound},
                          Case{text, ErrNotAnImage}, Case{dir.path(), ErrFileUnreadable}}) {
        ASSERT_EQ(tagger.LoadFromFile(mp3), 0);
        EXPECT_EQ(writeTrackTags(QStringLiteral("Track 1"), c.path), c.code);
        const QJsonObject tag = readTag(mp3);
        // Proves that the tag was written and read, without which the empty picture list below
        // would mean nothing.
        EXPECT_EQ(tag[QStringLiteral("frames")].toObject()[QStringLiteral("TIT2")].toString(),
                  QStringLiteral("Track 1"));
        EXPECT_TRUE(tag[QStringLiteral("pictures")].toArray().isEmpty());
    }
}

TEST_F(TagTest, WritingReplacesTheTagTheFileHad) {
    // A tag of another program: ID3v2.4 with a composer and a picture, and an ID3v1 tag.
    bool ok = false;
    python(
        QStringLiteral("import sys\n"
                       "from mutagen.id3 import ID3, TCOM, TIT2, APIC\n"
                       "t = ID3()\n"
                       "t.add(TCOM(encoding=3, text='Someone'))\n"
                       "t.add(TIT2(encoding=3, text='Old title'))\n"
                       "t.add(APIC(encoding=3, mime='image/png', type=0, desc='x', data=b'abc'))\n"
                       "t.save(sys.argv[1], v1=2)\n"),
        {mp3}, &ok);
    ASSERT_TRUE(ok);
    // Makes sure the old ID3v1 tag is really there; otherwise the last check would pass without
    // anything having been removed.
    ASSERT_TRUE(readTag(mp3)[QStringLiteral("id3v1")].toBool());
    ASSERT_EQ(tagger.LoadFromFile(mp3), 0);
    // The null path leaves out AddPicture, so an APIC frame found afterwards could only be the old
    // one.
    writeTrackTags(QStringLiteral("New title"), QString());
    const QJsonObject tag = readTag(mp3);
    EXPECT_EQ(tag[QStringLiteral("version")].toArray(), QJsonArray({2, 3, 0}))
        << QJsonDocument(tag).toJson().toStdString();
    // The old TCOM and APIC frames are gone, so the tag is replaced as a whole and not merged
    // frame by frame.
    EXPECT_EQ(joined(tag[QStringLiteral("order")].toArray()),
              QStringLiteral("TYER,TPE1,TIT2,TCON"));
    EXPECT_EQ(tag[QStringLiteral("frames")].toObject()[QStringLiteral("TIT2")].toString(),
              QStringLiteral("New title"));
    EXPECT_FALSE(tag[QStringLiteral("id3v1")].toBool());
}

TEST_F(TagTest, TheTaggingInstanceOnlyProbesAndForgetsOnClear) {
    bool loadEvent = false;
    QObject::connect(&tagger, &ActiveSoundEditor::LoadingStarted, [&] { loadEvent = true; });
    // Probing many files is quick because nothing is decoded (the figure goes to the report;
    // the benchmark measures it).
    QElapsedTimer clock;
    clock.start();
    for (int i = 0; i < 20; ++i)
        ASSERT_EQ(tagger.LoadFromFile(mp3), 0);
    // Nanoseconds over 1e6 are milliseconds, shared among the 20 loads. The figure is only
    // recorded, so a slow machine cannot fail the test.
    const double msPerFile = double(clock.nsecsElapsed()) / 1e6 / 20;
    RecordProperty("tag_reopen_ms", QString::number(msPerFile, 'f', 2).toStdString());
    // Lets anything still queued be delivered before the flag is read; otherwise a late event
    // would go unnoticed.
    QCoreApplication::processEvents();
    EXPECT_FALSE(loadEvent);
    // The loads succeeded, yet no length or sound is kept: tag-only mode holds on to no audio.
    EXPECT_EQ(tagger.DurationMs(), 0);
    EXPECT_EQ(tagger.loadedSound(), nullptr);
    EXPECT_EQ(tagger.tagEditor().InitTags(), 0);
    tagger.ClearSound();
    EXPECT_EQ(tagger.tagEditor().InitTags(), 0); // a tag can be made for a file to come
    // With the sound cleared there is no file to write to, so the tag made above cannot be stored.
    EXPECT_EQ(tagger.tagEditor().WriteTags(2, 0), ErrNoSound);
    // A file that is no sound is refused with the loader's code, and nothing is tagged.
    const QString text = dir.filePath(QStringLiteral("notes.mp3"));
    ASSERT_TRUE(writeFile(text, QByteArray(4000, 'x')));
    EXPECT_EQ(tagger.LoadFromFile(text), ErrNotAudio);
    EXPECT_EQ(tagger.tagEditor().WriteTags(2, 0), ErrNoSound);
    EXPECT_EQ(tagger.LoadFromFile(dir.filePath(QStringLiteral("gone.mp3"))), ErrFileNotFound);
}

TEST(TagEditorCalls, ArgumentsOutsideTheirRangeAreRefused) {
    TagEditor t;
    EXPECT_EQ(t.SetTextFrame(QStringLiteral("TIT2"), QStringLiteral("x")), ErrNoSound);
    EXPECT_EQ(t.InitTags(), 0);
    t.setFilePath(QStringLiteral("/nonexistent/x.mp3"));
    EXPECT_EQ(t.InitTags(), 0);
    // TXXX starts with T but has a layout of its own, APIC is no text frame, and the others have
    // the wrong case or length.
    for (const char* id : {"TXXX", "APIC", "tit2", "TIT", "TIT22", ""})
        EXPECT_EQ(t.SetTextFrame(QLatin1String(id), QStringLiteral("x")), ErrInvalidArgument) << id;
    // ID3's picture types end at 20, so 21 is the first one outside. The picture is missing too,
    // so this answer shows that the type is judged before the file.
    EXPECT_EQ(t.AddPicture(QStringLiteral("/nonexistent/p.jpg"), QStringLiteral("My Picture"), 21),
              ErrInvalidArgument);
    EXPECT_EQ(t.WriteTags(1, 0), ErrInvalidArgument);
    EXPECT_EQ(t.WriteTags(2, 1), ErrInvalidArgument);
    // With valid arguments the call gets as far as the file, and only now is its absence reported.
    EXPECT_EQ(t.WriteTags(2, 0), ErrFileNotFound);
}

TEST(ImageMimeType, KnownByTheFirstBytes) {
    struct Case {
        QByteArray head;
        const char* mime;
    };
    // The explicit length keeps the zero bytes; without it the array would end after "BM". Offset
    // 14 holds 0x28 = 40, the size of the common BMP info header, which the text "BMP is a word"
    // lacks.
    QByteArray bmp("BM\0\0\0\0\0\0\0\0\0\0\0\0\x28\0\0\0", 18);
    for (const Case& c :
         {Case{QByteArray("\xFF\xD8\xFF\xE0", 4), "image/jpeg"},
          Case{QByteArray("\x89PNG\r\n\x1A\n", 8), "image/png"},
          Case{QByteArray("GIF89a"), "image/gif"}, Case{QByteArray("GIF87a"), "image/gif"},
          Case{bmp, "image/bmp"}, Case{QByteArray("BMP is a word"), ""},
          Case{QByteArray("ID3\x03"), ""}, Case{QByteArray(), ""}})
        EXPECT_EQ(imageMimeType(c.head), QByteArray(c.mime)) << c.head.toHex().toStdString();
}

} // namespace
