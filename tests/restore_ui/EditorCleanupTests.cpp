// The editor's clean-up: "Remove clicks" starts the search beside the window, the clicks found
// are ticks at the top of the waveform and counted beside the group, "Hear clean-up" switches
// what plays, and the group starts from the stored choices.
#include "AppFixture.h"

#include "ActiveSoundEditor.h"
#include "Cleanup.h"
#include "CleanupGroup.h"
#include "CleanupSettingsStore.h"
#include "ClickSide.h"
#include "LoadedSound.h"
#include "TrackTable.h"
#include "WaveformView.h"
#include "WaveformWidget.h"
#include "frmMain.h"
#include "frmTrackListing.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

class EditorCleanupTest : public AppTest {
protected:
    void openSide() {
        const QString path = work.filePath(QStringLiteral("Side.wav"));
        ASSERT_TRUE(writeClickSide(path, side));
        sh.fileAnswers.enqueue(path);
        main().mnuOpen_Click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return main().trackTable().count() > 0; }, 30000));
        ASSERT_TRUE(QTest::qWaitFor([&] { return !engine().IsBusy(); }, 30000));
    }
    frmTrackListing& main() { return app->windows().frmTrackListing(); }
    frmMain& editor() { return app->windows().frmMain(); }
    ActiveSoundEditor& engine() { return editor().ActiveSoundEditor1(); }
    bool waitForCount() {
        return QTest::qWaitFor(
            [&] { return editor().ClickCount->text().endsWith(QLatin1String("found")); }, 60000);
    }

    ClickSide side = makeClickSide(10, 9);
};

} // namespace

TEST_F(EditorCleanupTest, ClicksFoundAreTickedOnTheWaveformAndCounted) {
    start();
    openSide();
    main().Button3_Click(); // "Edit Visually"
    ASSERT_TRUE(editor().isVisible());
    editor().Button14_Click(); // the whole side in view
    WaveformWidget* widget = editor().waveformWidget();
    ASSERT_NE(widget, nullptr);
    EXPECT_TRUE(widget->marks().empty());
    EXPECT_TRUE(editor().ClickCount->text().isEmpty());

    editor().Cleanup->RemoveClicks->click();
    EXPECT_TRUE(engine().Cleanup().declick);
    EXPECT_EQ(editor().ClickCount->text(), QStringLiteral("Finding clicks..."));
    ASSERT_TRUE(waitForCount());
    const std::vector<ClickMark> clicks = engine().Clicks();
    ASSERT_EQ(clicks.size(), side.clickFrames.size());
    EXPECT_EQ(editor().ClickCount->text(), QStringLiteral("%1 clicks found").arg(clicks.size()));
    ASSERT_EQ(widget->marks().size(), clicks.size());

    // Each tick is drawn in its click's column at the top of the wave, where no line or line
    // number covers it; no column holds a tick without a click.
    QCoreApplication::processEvents();
    const QImage image = widget->grab().toImage();
    const ViewGeometry geometry = widget->viewGeometry();
    const int row = widget->waveArea().top() + 1;
    const QRgb tick = qRgb(255, 70, 200);
    std::vector<int> expected;
    for (const ClickMark& c : clicks)
        expected.push_back(geometry.columnForMs(double(c.frame) * 1000.0 / ClickSide::Rate));
    int checked = 0;
    for (int x : expected) {
        bool covered = false;
        for (const auto& [number, line] : engine().waveformView().lines()) {
            covered = covered ||
                      widget->lineLabelRect(number)
                          .adjusted(-1, 0, 1, 0)
                          .contains(x, widget->lineLabelRect(number).center().y()) ||
                      std::abs(geometry.columnForMs(line.positionMs) - x) <= 2;
        }
        if (covered)
            continue;
        ++checked;
        EXPECT_EQ(image.pixel(x, row), tick) << "no tick at column " << x;
    }
    EXPECT_GE(checked, int(clicks.size()) - 3);
    for (int x = 0; x < image.width(); ++x) {
        if (image.pixel(x, row) == tick) {
            EXPECT_NE(std::find(expected.begin(), expected.end(), x), expected.end())
                << "a tick without a click at column " << x;
        }
    }

    // Off again: no ticks, no count.
    editor().Cleanup->RemoveClicks->click();
    EXPECT_TRUE(widget->marks().empty());
    EXPECT_TRUE(editor().ClickCount->text().isEmpty());
}

TEST_F(EditorCleanupTest, TheStoredChoicesComeBackAndANewSideIsSearchedAtOnce) {
    CleanupSettings stored;
    stored.declick = true;
    stored.strength = CleanupStrength::Strong;
    stored.rumble = true;
    stored.rumbleHz = 10;
    ASSERT_TRUE(storeCleanupSettings(stored));
    start();
    EXPECT_EQ(editor().Cleanup->settings(), stored);
    EXPECT_EQ(engine().Cleanup(), stored);
    // "Remove clicks" is on: the side's clicks are looked for as soon as it is loaded.
    openSide();
    ASSERT_TRUE(waitForCount());
    EXPECT_EQ(editor().ClickCount->text(),
              QStringLiteral("%1 clicks found").arg(engine().Clicks().size()));
    EXPECT_GE(engine().Clicks().size(), side.clickFrames.size());
}

TEST_F(EditorCleanupTest, HearCleanUpSwitchesThePlayingSoundAtTheSamePlace) {
    start();
    openSide();
    editor().Cleanup->RemoveRumble->click();
    ASSERT_EQ(engine().PlayRange(1000, 9000), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return engine().PlaybackPositionMs() > 1100; }, 5000));
    const int before = engine().PlaybackPositionMs();
    editor().HearCleanup->click();
    EXPECT_TRUE(engine().HearCleanup());
    EXPECT_EQ(engine().PlaybackState(), 1);
    EXPECT_GE(engine().PlaybackPositionMs(), before);
    editor().HearCleanup->click();
    EXPECT_FALSE(engine().HearCleanup());
    EXPECT_GE(engine().PlaybackPositionMs(), before);
    engine().StopPlayback();
}

TEST_F(EditorCleanupTest, TheHissIsLearnedFromTheSelectionUntilTakenBackOrANewSide) {
    start();
    openSide();
    main().Button3_Click(); // "Edit Visually"
    WaveformView& view = engine().waveformView();
    EXPECT_FALSE(editor().LearnHiss->isEnabled());
    EXPECT_TRUE(editor().HissSource->text().isEmpty());
    EXPECT_FALSE(editor().ForgetHiss->isVisible());

    // A selection too short to learn from leaves the button off; a longer one turns it on.
    view.SetSelection(true, 4000, 4050);
    EXPECT_FALSE(editor().LearnHiss->isEnabled());
    view.SetSelection(true, 6200, 4500); // dragged from right to left
    ASSERT_TRUE(editor().LearnHiss->isEnabled());
    editor().LearnHiss->click();
    int begin = 0, end = 0;
    ASSERT_TRUE(engine().NoiseSample(begin, end));
    EXPECT_EQ(begin, 4500);
    EXPECT_EQ(end, 6200);
    EXPECT_EQ(editor().HissSource->text(), QStringLiteral("Hiss from 0:04.500 to 0:06.200"));
    EXPECT_TRUE(editor().ForgetHiss->isVisible());
    // The stretch outlives the selection and a change of the group's choices.
    view.SetSelection(false, 0, 0);
    editor().Cleanup->ReduceHiss->click();
    EXPECT_TRUE(engine().Cleanup().dehiss);
    EXPECT_TRUE(engine().NoiseSample(begin, end));

    editor().ForgetHiss->click();
    EXPECT_FALSE(engine().NoiseSample(begin, end));
    EXPECT_TRUE(editor().HissSource->text().isEmpty());
    EXPECT_FALSE(editor().ForgetHiss->isVisible());

    // Learned again, then a new side: the stretch was the old side's.
    view.SetSelection(true, 1000, 2000);
    editor().LearnHiss->click();
    ASSERT_TRUE(engine().NoiseSample(begin, end));
    const std::shared_ptr<const LoadedSound> first = engine().loadedSound();
    sh.yesNoAnswers.enqueue(true); // yes, list the new side in place of this one
    openSide();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return engine().loadedSound() && engine().loadedSound() != first; }, 30000));
    EXPECT_FALSE(engine().NoiseSample(begin, end));
    EXPECT_TRUE(editor().HissSource->text().isEmpty());
}

TEST(WaveformMarks, AreKeptInOrderAndGoWithTheSound) {
    WaveformView view;
    WaveformWidget widget(view);
    widget.setMarks({900.0, 100.0, 500.0});
    EXPECT_EQ(widget.marks(), (std::vector<double>{100.0, 500.0, 900.0}));
    // The clicks of one sound are no marks of the next.
    view.setSound(0, nullptr);
    EXPECT_TRUE(widget.marks().empty());
}
