// The tagging pass with the engine's tag-only instance and TagLib, proven with mutagen.
#include "ActiveSoundEditor.h"
#include "ExportCheck.h"
#include "QtPrinters.h"
#include "ScriptedShell.h"
#include "SharedState.h"
#include "TrackTagging.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

/// A short MP3 made by ffmpeg's LAME encoder, optionally with a title tag of its own.
bool makeMp3(const QString& path, const QString& title = QString()) {
    QStringList args{QStringLiteral("-nostdin"), QStringLiteral("-v"),
                     QStringLiteral("error"),    QStringLiteral("-y"),
                     QStringLiteral("-f"),       QStringLiteral("lavfi"),
                     QStringLiteral("-i"),       QStringLiteral("sine=frequency=440:duration=0.5"),
                     QStringLiteral("-c:a"),     QStringLiteral("libmp3lame"),
                     QStringLiteral("-f"),       QStringLiteral("mp3")};
    if (!title.isEmpty())
        args << QStringLiteral("-metadata") << QStringLiteral("title=") + title;
    int code = -1;
    run(QStringLiteral("ffmpeg"), args << path, &code);
    return code == 0;
}

class TaggingPass : public ::testing::Test {
protected:
    void SetUp() override {
        if (!haveTool("ffmpeg") || !haveMutagen())
            GTEST_SKIP() << "needs ffmpeg and /usr/bin/python3 with mutagen";
        ASSERT_TRUE(dir.isValid());
        engine.SetTagOnlyMode(true);
        fields = {QStringLiteral("1977"), QStringLiteral("The Band"), QStringLiteral("Live"),
                  QStringLiteral("Rock"), QString()};
    }
    QString path(const char* name) const {
        return dir.path() + QLatin1Char('/') + QString::fromUtf8(name);
    }
    TaggingResult pass(const QStringList& files) {
        return tagWrittenFiles(
            files, engine, state, shell, [this](int c) { counters << c; },
            [this] {
                titles << state.TagTitle;
                writeTrackTags(engine.tagEditor(), fields, state.TagTitle);
            });
    }

    QTemporaryDir dir;
    ActiveSoundEditor engine;
    SharedState state;
    ScriptedShell shell;
    TagFields fields;
    QList<int> counters;
    QStringList titles;
};

} // namespace

TEST_F(TaggingPass, TagsOnlyThisRunsMp3FilesAsId3v23InOrder) {
    ASSERT_TRUE(makePicture(path("cover.jpg")));
    fields.picturePath = path("cover.jpg");
    for (const char* name : {"Side_1.mp3", "Side_2.mp3", "UPPER.MP3"})
        ASSERT_TRUE(makeMp3(path(name)));
    // A file of the user's in the same folder, not written by this run.
    ASSERT_TRUE(makeMp3(path("Mine.mp3"), QStringLiteral("My own title")));
    const QByteArray mine = readFile(path("Mine.mp3"));
    const QByteArray upper = readFile(path("UPPER.MP3"));

    const TaggingResult r = pass({path("Side_1.mp3"), path("UPPER.MP3"), path("Side_2.mp3")});
    EXPECT_FALSE(r.stoppedOnLoadFailure);
    EXPECT_EQ(r.tagged, 2);
    EXPECT_EQ(counters, (QList<int>{1, 2, 3})); // the upper-case name still counts
    EXPECT_EQ(titles, (QStringList{QStringLiteral("Side_1"), QStringLiteral("Side_2")}));
    EXPECT_EQ(state.ExportedFilePath, path("Side_2.mp3"));
    EXPECT_TRUE(shell.messages.isEmpty());
    EXPECT_EQ(readFile(path("Mine.mp3")), mine);
    EXPECT_EQ(readFile(path("UPPER.MP3")), upper);
    EXPECT_EQ(engine.DurationMs(), 0); // nothing stays loaded

    const QByteArray picture = readFile(path("cover.jpg"));
    for (const char* name : {"Side_1", "Side_2"}) {
        const Id3 tag = readId3(path(name) + QStringLiteral(".mp3"));
        ASSERT_TRUE(tag.present) << name;
        EXPECT_EQ(tag.majorVersion, 3) << name;
        EXPECT_EQ(tag.frameOrder, (QStringList{QStringLiteral("TYER"), QStringLiteral("TPE1"),
                                               QStringLiteral("TIT2"), QStringLiteral("TALB"),
                                               QStringLiteral("TCON"), QStringLiteral("APIC")}))
            << name;
        EXPECT_EQ(tag.texts.value(QStringLiteral("TYER")).toString(), QStringLiteral("1977"));
        EXPECT_EQ(tag.texts.value(QStringLiteral("TPE1")).toString(), QStringLiteral("The Band"));
        EXPECT_EQ(tag.texts.value(QStringLiteral("TIT2")).toString(), QString::fromUtf8(name));
        EXPECT_EQ(tag.texts.value(QStringLiteral("TALB")).toString(), QStringLiteral("Live"));
        EXPECT_EQ(tag.texts.value(QStringLiteral("TCON")).toString(), QStringLiteral("Rock"));
        EXPECT_EQ(tag.pictureType, 3); // front cover
        EXPECT_EQ(tag.pictureDescription, QStringLiteral("My Picture"));
        EXPECT_EQ(tag.pictureMime, QStringLiteral("image/jpeg"));
        EXPECT_EQ(tag.pictureBytes, picture);
        EXPECT_GT(probe(path(name) + QStringLiteral(".mp3")).durationS, 0.4) << name;
    }
}

TEST_F(TaggingPass, EmptyFieldsWriteNoFrameAndOtherFormatsAreSkipped) {
    fields.year.clear();
    fields.genre.clear();
    ASSERT_TRUE(makeMp3(path("Track.mp3")));
    QFile ogg(path("Track.ogg"));
    ASSERT_TRUE(ogg.open(QIODevice::WriteOnly));
    ogg.write("OggS not really");
    ogg.close();
    const TaggingResult r = pass({path("Track.ogg"), path("Track.mp3")});
    EXPECT_EQ(r.tagged, 1);
    const Id3 tag = readId3(path("Track.mp3"));
    EXPECT_EQ(tag.frameOrder, (QStringList{QStringLiteral("TPE1"), QStringLiteral("TIT2"),
                                           QStringLiteral("TALB")}));
    EXPECT_EQ(tag.texts.value(QStringLiteral("TIT2")).toString(), QStringLiteral("Track"));
    EXPECT_EQ(readFile(path("Track.ogg")), QByteArray("OggS not really"));
}

TEST_F(TaggingPass, AFileThatCannotBeLoadedStopsThePass) {
    ASSERT_TRUE(makeMp3(path("A.mp3")));
    ASSERT_TRUE(makeMp3(path("C.mp3")));
    QFile broken(path("B.mp3"));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(QByteArray(4096, 'x'));
    broken.close();
    const TaggingResult r = pass({path("A.mp3"), path("B.mp3"), path("C.mp3")});
    EXPECT_TRUE(r.stoppedOnLoadFailure);
    EXPECT_EQ(r.tagged, 1);
    ASSERT_EQ(shell.messages.size(), 1);
    EXPECT_EQ(shell.messages[0].text, QStringLiteral("Cannot load file ") + path("B.mp3") +
                                          QStringLiteral(" due to error ") +
                                          QString::number(engine.LastErrorCode()));
    EXPECT_NE(engine.LastErrorCode(), 0);
    EXPECT_TRUE(readId3(path("A.mp3")).present);
    EXPECT_FALSE(readId3(path("C.mp3")).texts.contains(QStringLiteral("TPE1")));
}

TEST_F(TaggingPass, APictureThatIsNoImageIsLeftOutAndTheTagStillWritten) {
    QFile notImage(path("notes.jpg"));
    ASSERT_TRUE(notImage.open(QIODevice::WriteOnly));
    notImage.write("just some text, no picture");
    notImage.close();
    fields.picturePath = path("notes.jpg");
    ASSERT_TRUE(makeMp3(path("A.mp3")));
    pass({path("A.mp3")});
    const Id3 tag = readId3(path("A.mp3"));
    EXPECT_TRUE(tag.present);
    EXPECT_FALSE(tag.frameOrder.contains(QStringLiteral("APIC")));
    EXPECT_EQ(tag.texts.value(QStringLiteral("TPE1")).toString(), QStringLiteral("The Band"));
}
