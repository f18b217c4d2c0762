// The save dialogs' clean-up: the WAV dialog's tracks are cut from the cleaned whole recording
// while "Remove clicks" is ticked and from the plain one while it is not (ffmpeg reads the
// files back), and both dialogs measure ReplayGain on the sound they write.
#include "AppFixture.h"

#include "ActiveSoundEditor.h"
#include "Cleanup.h"
#include "CleanupFileCheck.h"
#include "CleanupGroup.h"
#include "ClickSide.h"
#include "LoadedSound.h"
#include "SampleStore.h"
#include "TrackTable.h"
#include "frmMP3_Export.h"
#include "frmMain.h"
#include "frmTrackListing.h"
#include "frmWAV_Export.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

#include <cmath>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

// One checked track: its row number, counted from 1 and also used in the written file's name, and
// its range in frames of the recording.
struct Row {
    int number;
    int64_t firstFrame;
    int64_t frames;
};

// Opens a generated side in the running application and keeps two versions of its sound: `plain`
// as loaded, and `cleaned`, made here directly from the same store. The tests save through the
// real dialogs and compare the files with one of the two, so the settings behind `cleaned` must
// match what the dialogs are set to.
class DialogCleanupTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // A skip in SetUp() also keeps the test body from running, so the members filled further
        // down are not used while still empty.
        if (!haveProgram("ffmpeg"))
            GTEST_SKIP() << "ffmpeg is not installed: the written files cannot be read back";
        start();
        const QString path = work.filePath(QStringLiteral("Side.wav"));
        ASSERT_TRUE(writeClickSide(path, side));
        // The answer has to be queued before the click, which asks for the file to open.
        sh.fileAnswers.enqueue(path);
        main().mnuOpen_Click();
        // Two waits in this order: first the track table gets its rows, then the engine comes to
        // rest. Only then is the loaded sound taken, so that it is the finished one.
        ASSERT_TRUE(QTest::qWaitFor([&] { return main().trackTable().count() > 0; }, 30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !engine().IsBusy(); }, 30000));
        plain = engine().loadedSound();
        ASSERT_TRUE(plain && plain->store);
        declicked.declick = true; // at the group's own strength, normal
        cleaned = makeCleanedStore(plain->store, declicked);
    }
    frmTrackListing& main() { return app->windows().frmTrackListing(); }
    ActiveSoundEditor& engine() { return app->windows().frmMain().ActiveSoundEditor1(); }
    /// The checked rows as the exporter cuts them from the recording.
    std::vector<Row> rows() {
        std::vector<Row> out;
        const TrackTable& t = main().trackTable();
        for (int r = 1; r <= t.count(); ++r) {
            if (!t.row(r).checked)
                continue;
            // Multiplies before dividing, so only the final part of a frame is cut: 1001 ms gives
            // 44144 of 44144.1 frames. In 32 bits the product would overflow after about 48
            // seconds.
            const int64_t first =
                int64_t(t.row(r).number(TrackRow::StartMs)) * ClickSide::Rate / 1000;
            // An end past the recording is held to its last frame, so the expected length does not
            // count frames that are not there.
            const int64_t end = std::min(side.frames(), int64_t(t.row(r).number(TrackRow::EndMs)) *
                                                            ClickSide::Rate / 1000);
            out.push_back({r, first, end - first});
        }
        return out;
    }
    QString folder(const QString& name) {
        const QString f = work.filePath(name);
        EXPECT_TRUE(QDir().mkpath(f));
        return f;
    }
    /// The group's "Remove clicks" as asked, whatever the stored choice showed.
    static void setRemoveClicks(CleanupGroup& group, bool on) {
        if (group.RemoveClicks->isChecked() != on)
            group.RemoveClicks->click();
        // An ASSERT in a helper leaves only the helper: the test fails but goes on to its next
        // line.
        ASSERT_EQ(group.RemoveClicks->isChecked(), on);
        // `cleaned` was made at normal strength, so another one here would write a sound that it
        // does not match.
        ASSERT_EQ(group.ClickStrength->currentText(), QStringLiteral("normal"));
    }

    // At 12 seconds with 10 clicks the spacing is (529200 - 88200) / 10 = 44100 frames, so one
    // click falls in the first third of each second from 1 to 10. The gap runs from 5.4 to 6.6 s;
    // the sixth click lies in it and the others in the music.
    ClickSide side = makeClickSide(12, 10);
    std::shared_ptr<const LoadedSound> plain;
    CleanupSettings declicked;
    std::shared_ptr<const SampleStore> cleaned;
};

} // namespace

TEST_F(DialogCleanupTest, WavSaveCutsTheTracksFromTheCleanedRecordingOnlyWhileRemoveClicksIsOn) {
    const std::vector<Row> checked = rows();
    ASSERT_FALSE(checked.empty());
    // The clicks make the two sounds differ, in the tracks written, by far more than 32-bit
    // samples round.
    float clickDifference = 0;
    // Guards the test itself: if the two sounds were nearly the same, the comparison below would
    // pass whichever one was written.
    for (const Row& r : checked)
        clickDifference = std::max(
            clickDifference, largestDifference(readFrames(*cleaned, r.firstFrame, r.frames),
                                               readFrames(*plain->store, r.firstFrame, r.frames)));
    ASSERT_GT(clickDifference, 0.05f);

    // The plain save comes second in the same session, so a clean-up left on from the first save
    // would show up.
    for (bool on : {true, false}) {
        SCOPED_TRACE(on ? "Remove clicks on" : "Remove clicks off");
        const QString out = folder(on ? QStringLiteral("on") : QStringLiteral("off"));
        sh.folderAnswers.enqueue(out);
        main().Button4->click(); // "WAV Save"
        frmWAV_Export& d = app->windows().frmWAV_Export();
        ASSERT_TRUE(d.isVisible());
        ASSERT_EQ(d.ComboFormats->currentIndex(), 0); // WAV
        // The side's own rate and channels, so nothing is resampled or mixed, and 32-bit samples,
        // so rounding stays below the 1e-6 allowed further down.
        d.Option44100->setChecked(true);
        d.OptionStereo->setChecked(true);
        d.Option32Bits->setChecked(true);
        setRemoveClicks(*d.Cleanup, on);
        d.CommandOK->click();
        EXPECT_TRUE(sh.messages.isEmpty()) << sh.messages.value(0).text.toStdString();

        const SampleStore& expected = on ? *cleaned : *plain->store;
        for (const Row& r : checked) {
            const QString path = out + QStringLiteral("/Side_%1.wav").arg(r.number);
            const std::vector<float> written = decodeWithFfmpeg(path);
            const std::vector<float> wanted = readFrames(expected, r.firstFrame, r.frames);
            // The sizes are checked first because the difference covers only the common length: a
            // failed decode gives no samples and would otherwise pass with a difference of 0.
            ASSERT_EQ(written.size(), wanted.size()) << path.toStdString();
            EXPECT_LT(largestDifference(written, wanted), 1e-6f) << path.toStdString();
        }
    }
}

TEST_F(DialogCleanupTest, BothDialogsMeasureReplayGainOnTheCleanedSound) {
    if (!haveMutagen())
        GTEST_SKIP() << "Python's mutagen is not installed: the tags cannot be read back";
    const std::vector<Row> checked = rows();
    ASSERT_FALSE(checked.empty());
    // The clicks are the loudest samples of some track: its cleaned peak is lower.
    bool peakDiffers = false;
    // The same kind of guard for the peaks: at least one track must differ by more than 0.01, far
    // above the 2e-6 allowed for the tag, or a gain measured on the plain sound could pass.
    for (const Row& r : checked)
        peakDiffers |=
            std::fabs(samplePeak(readFrames(*cleaned, r.firstFrame, r.frames)) -
                      samplePeak(readFrames(*plain->store, r.firstFrame, r.frames))) > 0.01f;
    ASSERT_TRUE(peakDiffers);

    struct Case {
        const char* dialog;
        const char* extension;
    };
    // The WAV dialog is tested through its FLAC format, whose tags are Vorbis comments, and the
    // MP3 dialog through ID3 frames; mutagenTag() reads both by the same key.
    for (const Case& c : {Case{"WAV", "flac"}, Case{"MP3", "mp3"}}) {
        SCOPED_TRACE(c.dialog);
        engine().SetCleanup({}); // each dialog sets its own choice at OK
        const QString out = folder(QString::fromLatin1(c.dialog));
        sh.folderAnswers.enqueue(out);
        if (QLatin1String(c.dialog) == QLatin1String("WAV")) {
            main().Button4->click();
            frmWAV_Export& d = app->windows().frmWAV_Export();
            ASSERT_TRUE(d.isVisible());
            d.ComboFormats->setCurrentIndex(d.ComboFormats->findText(QStringLiteral("FLAC")));
            d.Option44100->setChecked(true);
            d.OptionStereo->setChecked(true);
            d.CheckApplyTags->setChecked(true);
            d.CheckReplayGain->setChecked(true);
            setRemoveClicks(*d.Cleanup, true);
            d.CommandOK->click();
        } else {
            main().Button2->click();
            frmMP3_Export& d = app->windows().frmMP3_Export();
            ASSERT_TRUE(d.isVisible());
            d.Option44100->setChecked(true);
            d.OptionStereo->setChecked(true);
            d.Check1->setChecked(true);
            d.CheckReplayGain->setChecked(true);
            setRemoveClicks(*d.Cleanup, true);
            sh.yesNoAnswers.enqueue(false); // no Artist/Album folders
            d.CommandOK->click();
        }
        EXPECT_TRUE(sh.messages.isEmpty()) << sh.messages.value(0).text.toStdString();
        for (const Row& r : checked) {
            const QString path =
                out + QStringLiteral("/Side_%1.").arg(r.number) + QLatin1String(c.extension);
            bool ok = false;
            const double tagged =
                mutagenTag(path, QStringLiteral("REPLAYGAIN_TRACK_PEAK")).toDouble(&ok);
            ASSERT_TRUE(ok) << path.toStdString();
            // The peak of the very samples written, at the recording's own rate and channels.
            EXPECT_NEAR(tagged, samplePeak(readFrames(*cleaned, r.firstFrame, r.frames)), 2e-6)
                << path.toStdString();
        }
    }
}
