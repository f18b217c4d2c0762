// The tags of MP3 tracks: made before a track is written, carried in the file from the moment
// it has a name, proven with mutagen; the pictures that can and cannot be used.
#include "EncoderSettings.h"
#include "ErrorCodes.h"
#include "ExportCheck.h"
#include "LoadedSound.h"
#include "QtPrinters.h"
#include "SampleStore.h"
#include "TagEditor.h"
#include "TrackTagging.h"
#include "export/Exporter.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

// A file that cannot be opened reads as empty bytes, so the caller cannot tell it from a file with
// nothing in it.
QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A short or failed write gives false. Empty data still succeeds, as 0 bytes written equals size
// 0, and leaves an empty file behind.
bool writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

/// One second of a 440 Hz tone in memory, as the engine hands a loaded sound to the exporter.
std::shared_ptr<LoadedSound> toneSound() {
    const int rate = 44100;
    // Samples are interleaved, two floats to a frame, so one second is 88200 floats. The division
    // i / 2 gives both channels of a frame the same value, while append below is passed 44100, the
    // frame count.
    std::vector<float> samples(size_t(rate) * 2);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 0.4f * float(std::sin(2 * M_PI * 440.0 * double(i / 2) / rate));
    std::shared_ptr<SampleStore> store = makeMemoryStore(rate, 2);
    store->append(samples.data(), rate);
    store->finish();
    auto sound = std::make_shared<LoadedSound>();
    sound->sampleRate = rate;
    sound->channels = 2;
    sound->frames = store->frameCount();
    sound->durationMs = int(store->durationMs());
    sound->store = store;
    return sound;
}

// GoogleTest builds a new fixture for each test, so changes to the fields or files of one test do
// not reach the next. The tone is made with the members, before SetUp can skip.
class TrackTagging : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveTool("ffmpeg") || !haveMutagen())
            GTEST_SKIP() << "needs ffmpeg and /usr/bin/python3 with mutagen";
        ASSERT_TRUE(dir.isValid());
        // The values are matched to the members of TagFields by position, so reordering that
        // struct would move them to other tags. Tests that need a picture set picturePath
        // themselves.
        fields = {QStringLiteral("1977"), QStringLiteral("The Band"), QStringLiteral("Live"),
                  QStringLiteral("Rock"), QString()};
    }
    QString path(const char* name) const {
        return dir.path() + QLatin1Char('/') + QString::fromUtf8(name);
    }
    /// Writes a track as the runs do: its tag first, then the MP3 file with the tag in it.
    TagOutcome writeTrack(const QString& file, const QString& title) {
        ExportRequest r;
        r.startMs = 0;
        r.endMs = 800;
        r.path = file;
        r.encoder.format = FormatMp3;
        r.encoder.properties[FormatMp3] = {0, 1, 0, 128000};
        // Rendering fills leadingBytes, which the export then takes from the request, so it has to
        // come first. An error returns before exportRange runs; the picture test relies on this to
        // find no track on disk.
        if (TagOutcome o = renderTrackTag(editor, fields, title, r.leadingBytes); o.error)
            return o;
        std::atomic<bool> cancel{false};
        const ExportOutcome e = exportRange(*sound, r, {}, cancel);
        return {e.error, e.message};
    }

    QTemporaryDir dir;
    TagEditor editor;
    TagFields fields;
    std::shared_ptr<LoadedSound> sound = toneSound();
};

} // namespace

TEST_F(TrackTagging, ATrackCarriesItsId3v23TagFromTheStartInFrameOrder) {
    ASSERT_TRUE(makePicture(path("cover.jpg")));
    fields.picturePath = path("cover.jpg");
    ASSERT_EQ(writeTrack(path("Side_1.mp3"), QStringLiteral("Side_1")).error, 0);
    const Id3 tag = readId3(path("Side_1.mp3"));
    ASSERT_TRUE(tag.present);
    EXPECT_EQ(tag.majorVersion, 3);
    // Comparing the whole list catches a missing, extra or misplaced frame, which the lookups by
    // name below would not show.
    EXPECT_EQ(tag.frameOrder, (QStringList{QStringLiteral("TYER"), QStringLiteral("TPE1"),
                                           QStringLiteral("TIT2"), QStringLiteral("TALB"),
                                           QStringLiteral("TCON"), QStringLiteral("APIC")}));
    EXPECT_EQ(tag.texts.value(QStringLiteral("TYER")).toString(), QStringLiteral("1977"));
    EXPECT_EQ(tag.texts.value(QStringLiteral("TPE1")).toString(), QStringLiteral("The Band"));
    EXPECT_EQ(tag.texts.value(QStringLiteral("TIT2")).toString(), QStringLiteral("Side_1"));
    EXPECT_EQ(tag.texts.value(QStringLiteral("TALB")).toString(), QStringLiteral("Live"));
    EXPECT_EQ(tag.texts.value(QStringLiteral("TCON")).toString(), QStringLiteral("Rock"));
    EXPECT_EQ(tag.pictureType, 3); // front cover
    EXPECT_EQ(tag.pictureDescription, QStringLiteral("My Picture"));
    EXPECT_EQ(tag.pictureMime, QStringLiteral("image/jpeg"));
    EXPECT_EQ(tag.pictureBytes, readFile(path("cover.jpg")));
    // The request covers 0 to 800 ms. The tolerance is tighter than one MP3 frame: at 44100 Hz,
    // 35280 samples need 31 frames of 1152, or 35712 samples, about 0.810 s, so padding left in
    // would fail.
    EXPECT_NEAR(decodedSeconds(path("Side_1.mp3")), 0.8, 0.001);
}

TEST_F(TrackTagging, ControlCharactersAreDroppedAndEmptyFieldsWriteNoFrame) {
    fields.year.clear();
    fields.genre.clear();
    fields.artist = QStringLiteral("The\tBand");
    ASSERT_EQ(writeTrack(path("t.mp3"), QStringLiteral("Red\x1b[31m Song\a")).error, 0);
    const Id3 tag = readId3(path("t.mp3"));
    EXPECT_EQ(tag.frameOrder, (QStringList{QStringLiteral("TPE1"), QStringLiteral("TIT2"),
                                           QStringLiteral("TALB")}));
    // Only the escape and bell characters go; the printable rest of the sequence, "[31m", stays.
    // The tab in the artist is likewise removed, not turned into a space.
    EXPECT_EQ(tag.texts.value(QStringLiteral("TIT2")).toString(), QStringLiteral("Red[31m Song"));
    EXPECT_EQ(tag.texts.value(QStringLiteral("TPE1")).toString(), QStringLiteral("TheBand"));
}

TEST_F(TrackTagging, APictureIsUsedOnlyWhenItsHeaderReadsAsAnImage) {
    struct Case {
        const char* name;
        QByteArray bytes; // empty: made by ffmpeg from the name
        bool usable;
    };
    // The refused files each fail differently: a JPEG start of only three bytes, "BM" followed by
    // filler, a real picture in a format that is not accepted, text under an image name, and no
    // bytes at all.
    const std::vector<Case> cases = {
        {"cover.jpg", {}, true},
        {"cover.png", {}, true},
        {"cover.gif", {}, true},
        {"cover.bmp", {}, true},
        {"three.jpg", QByteArray("\xFF\xD8\xFF", 3), false},
        {"fake.bmp", QByteArray("BM") + QByteArray(200, 'x'), false},
        {"cover.ppm", {}, false},
        {"notes.jpg", QByteArray("just some text, no picture"), false},
        {"empty.png", QByteArray(), false},
    };
    for (const Case& c : cases) {
        const QString file = path(c.name);
        // Empty bytes normally ask for a generated picture, so empty.png is excepted by name to be
        // written as a truly empty file.
        if (c.bytes.isEmpty() && QByteArray(c.name) != "empty.png") {
            ASSERT_TRUE(makePicture(file)) << c.name;
        } else {
            ASSERT_TRUE(writeFile(file, c.bytes)) << c.name;
        }
        EXPECT_EQ(TagEditor::PictureProblem(file).isEmpty(), c.usable) << c.name;
        fields.picturePath = file;
        const QString track = path("track.mp3");
        // The cases share one track name. Without the removal, the track left by the last usable
        // picture would make the check for no file fail on the first refused one.
        QFile::remove(track);
        const TagOutcome o = writeTrack(track, QStringLiteral("Track"));
        if (c.usable) {
            EXPECT_EQ(o.error, 0) << c.name << ": " << o.cause.toStdString();
            EXPECT_EQ(readId3(track).pictureBytes, readFile(file)) << c.name;
        } else {
            // A track is never saved without the picture it was to carry.
            EXPECT_NE(o.error, 0) << c.name;
            EXPECT_TRUE(o.cause.startsWith(QStringLiteral("The picture cannot be used: ")))
                << c.name << ": " << o.cause.toStdString();
            EXPECT_FALSE(QFile::exists(track)) << c.name;
        }
    }
    EXPECT_FALSE(TagEditor::PictureProblem(path("missing.jpg")).isEmpty());
}

// This needs no fixture, as only strings are compared; it runs even where the tools for the other
// tests are absent.
TEST(TrackTagTitle, TheWholeTitleWithItsNumberingWithoutControlCharacters) {
    const QString longTitle = QString(300, QLatin1Char('a'));
    struct Case {
        QString title;
        QString path;
        QString tag;
    };
    // The number comes from the file name and the text from the title. "Song" saved as "Song
    // (2).mp3" gains " (2)", but a title already ending so does not get it twice. The long names
    // are cut to 255 characters with extension, 251 + 4 or 247 + 4 + 4, while the tag keeps all
    // 300 letters.
    for (const Case& c : std::vector<Case>{
             {"Song", "/f/Song.mp3", "Song"},
             {"Song", "/f/Song (2).mp3", "Song (2)"},
             {"Song (2)", "/f/Song (2).mp3", "Song (2)"},
             {"A\tB", "/f/A B.mp3", "AB"},
             {"v1.2", "/f/v1.2.mp3", "v1.2"},
             {longTitle, "/f/" + longTitle.left(251) + ".mp3", longTitle},
             {longTitle, "/f/" + longTitle.left(247) + " (2).mp3", longTitle + " (2)"},
         })
        EXPECT_EQ(trackTagTitle(c.title, c.path), c.tag) << c.path.toStdString();
}
