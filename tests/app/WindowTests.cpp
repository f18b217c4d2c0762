// The main window, the editor window, the options dialog and the program's start and end,
// driven through their handlers with a scripted shell.
#include "AppFixture.h"

#include "CdHandOff.h"

#include "ActiveSoundEditor.h"
#include "FileSettingsBackend.h"
#include "MRegistry.h"
#include "TrackTable.h"
#include "frmMain.h"
#include "frmOptions.h"
#include "frmStatus.h"
#include "frmTrackListing.h"
#include "frmTracks.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTest>
#include <QTreeView>
#include <QWindow>

using namespace wavelot;
using namespace wavelot::testing;

namespace {
// A failed read comes back as "<error>", so it cannot pass for an expected value or for the empty
// text that a missing value gives. That is why an isEmpty() check on the result also proves that
// the read itself worked.
QString stored(const QString& key) {
    const RegistryRead r = MRegistry::ReadSetting(QStringLiteral("Brindle\\Wavelot"),
                                                  QStringLiteral("Config"), key, QString());
    return r.error ? QStringLiteral("<error>") : r.value;
}
// Writes to the same place that stored() reads. The program picks values up while it starts, so a
// test calls this before start(), or before app.reset() and a second start().
void store(const QString& key, const QString& value) {
    MRegistry::WriteSetting(QStringLiteral("Brindle\\Wavelot"), QStringLiteral("Config"), key,
                            value);
}
} // namespace

// Only the auto zoom value is written back during a clean start. The threshold 800 appears in the
// dialog while its key "SR" stays empty in the store, because that value is written by the
// dialog's OK.
TEST_F(AppTest, StartOnCleanSettingsUsesDefaultsAndStoresAutoZoom) {
    start();
    frmOptions& options = app->windows().frmOptions();
    EXPECT_EQ(options.Text1->text(), QStringLiteral("800"));
    EXPECT_EQ(options.Combo2->currentText(), QStringLiteral("1500"));
    EXPECT_EQ(options.Combo2->count(), 10);
    EXPECT_TRUE(options.OptionTempFile->isChecked());
    EXPECT_TRUE(options.Option1->isChecked());
    // The expected index is taken from the sound editor, not written as a number, since the list
    // of output devices depends on the machine.
    EXPECT_EQ(options.ComboOutputDevices->currentIndex(),
              app->windows().frmMain().ActiveSoundEditor1().GetPlaybackDevice());
    EXPECT_EQ(state().AutoZoom, QStringLiteral("True"));
    EXPECT_TRUE(app->windows().frmMain().Check1->isChecked());
    EXPECT_EQ(stored(QStringLiteral("VR")), QStringLiteral("True"));
    EXPECT_TRUE(stored(QStringLiteral("SR")).isEmpty());
    EXPECT_FALSE(app->windows().frmMain().isVisible());
    EXPECT_TRUE(app->windows().frmTrackListing().isVisible());
    EXPECT_EQ(app->windows().frmTrackListing().windowTitle(), QStringLiteral("Wavelot v2.7"));
    EXPECT_TRUE(sh.messages.isEmpty());
}

// All three values differ from the defaults 800, 1500 and "True", so a start that ignored the
// store would fail here.
TEST_F(AppTest, StoredValuesAreApplied) {
    store(QStringLiteral("SR"), QStringLiteral("3000"));
    store(QStringLiteral("ST"), QStringLiteral("3500"));
    store(QStringLiteral("VR"), QStringLiteral("False"));
    start();
    EXPECT_EQ(app->windows().frmOptions().Text1->text(), QStringLiteral("3000"));
    EXPECT_EQ(app->windows().frmOptions().Combo2->currentText(), QStringLiteral("3500"));
    EXPECT_EQ(state().AutoZoom, QStringLiteral("False"));
    EXPECT_FALSE(app->windows().frmMain().Check1->isChecked());
}

// Runs the program three times over one settings store: with no value, with the value chosen in
// the first run, and with an unknown text. Each run must read the store afresh.
TEST_F(AppTest, SplitPlacementChoiceIsShownStoredAndKeptOverARestart) {
    start();
    frmOptions& options = app->windows().frmOptions();
    app->windows().frmTrackListing().Button1_Click(); // "Config"
    ASSERT_TRUE(options.isVisible());
    ASSERT_EQ(options.ComboSplitAt->count(), 2);
    EXPECT_EQ(options.ComboSplitAt->itemText(0), QStringLiteral("1.5 seconds into each silence"));
    EXPECT_EQ(options.ComboSplitAt->itemText(1), QStringLiteral("The middle of each silence"));
    // No stored value: the default.
    EXPECT_EQ(options.ComboSplitAt->currentIndex(), 0);
    EXPECT_EQ(options.splitPlacement(), SplitPlacement::IntoSilence);
    // The new group sits below the Part's visible groups, inside the dialog.
    QGroupBox* group = nullptr;
    QGroupBox* length = nullptr;
    // The groups are found by their titles, which must match to the character, including the colon
    // and the trailing space. The assertion after the loop stops the test before a null pointer is
    // used.
    for (QGroupBox* g : options.findChildren<QGroupBox*>()) {
        if (g->title() == QStringLiteral("Split lines at: "))
            group = g;
        if (g->title() == QStringLiteral("Silence Min Length: "))
            length = g;
    }
    ASSERT_TRUE(group && length);
    EXPECT_TRUE(group->isVisible());
    EXPECT_GT(group->geometry().top(), length->geometry().bottom());
    EXPECT_LE(group->geometry().bottom(), options.height());
    EXPECT_TRUE(options.ComboSplitAt->isVisibleTo(&options));

    // Choosing an entry and pressing OK stores a word, not the index: entry 1 becomes "middle" and
    // entry 0 becomes "start".
    options.ComboSplitAt->setCurrentIndex(1);
    QTest::mouseClick(options.CommandOK, Qt::LeftButton);
    EXPECT_EQ(stored(QStringLiteral("SL")), QStringLiteral("middle"));

    // The reference to the options dialog belongs to the old program object and must not be used
    // past this point, so the lines below ask the new one for its windows.
    app.reset();
    start();
    EXPECT_EQ(app->windows().frmOptions().splitPlacement(), SplitPlacement::Middle);
    EXPECT_EQ(app->windows().frmOptions().ComboSplitAt->currentText(),
              QStringLiteral("The middle of each silence"));

    // A text the program never writes means the default.
    store(QStringLiteral("SL"), QStringLiteral("sideways"));
    app.reset();
    start();
    EXPECT_EQ(app->windows().frmOptions().splitPlacement(), SplitPlacement::IntoSilence);
    // OK saves the choice now shown, so the unknown text "sideways" is replaced by "start", the
    // word for the default entry.
    app->windows().frmOptions().CommandOK_Click();
    EXPECT_EQ(stored(QStringLiteral("SL")), QStringLiteral("start"));
}

// A text other than "True" or "False" is neither applied nor corrected: the state stays empty, the
// box stays unchecked and "yes" remains in the store. The unknown length 1234 leaves the list at
// 1500.
TEST_F(AppTest, OtherAutoZoomTextChangesNothing) {
    store(QStringLiteral("VR"), QStringLiteral("yes"));
    store(QStringLiteral("ST"), QStringLiteral("1234")); // no such entry
    start();
    EXPECT_TRUE(state().AutoZoom.isEmpty());
    EXPECT_FALSE(app->windows().frmMain().Check1->isChecked());
    EXPECT_EQ(stored(QStringLiteral("VR")), QStringLiteral("yes"));
    EXPECT_EQ(app->windows().frmOptions().Combo2->currentText(), QStringLiteral("1500"));
    // Activating the editor window must not fill in the missing choice either.
    app->windows().frmMain().Form_Activate();
    EXPECT_TRUE(state().AutoZoom.isEmpty());
}

TEST_F(AppTest, DamagedOrMistypedSettingsDoNotStopTheStart) {
    FileSettingsBackend backend;
    // Puts raw bytes with a type number where the program expects text. The explicit length 4 is
    // needed because the bytes include zeros, and without it the array would end at the first one.
    ASSERT_EQ(backend.setRawValue(QStringLiteral("SOFTWARE\\Brindle\\Wavelot\\Config"),
                                  QStringLiteral("SR"), 4, QByteArray("\x10\0\0\0", 4)),
              0u);
    QFile file(settingsFile());
    // Appending keeps the mistyped value in the file and adds broken bytes after it, so one start
    // meets both kinds of damage. It must use the defaults and show no message.
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("\xff\xfe garbage without end");
    file.close();
    start();
    EXPECT_EQ(app->windows().frmOptions().Text1->text(), QStringLiteral("800"));
    EXPECT_EQ(state().AutoZoom, QStringLiteral("True"));
    EXPECT_TRUE(sh.messages.isEmpty());
    // The next write replaces the damaged file with a good one.
    app->windows().frmOptions().CommandOK_Click();
    EXPECT_EQ(stored(QStringLiteral("SR")), QStringLiteral("800"));
    EXPECT_EQ(stored(QStringLiteral("VR")), QStringLiteral("True"));
}

// A valid 900 is saved first, which gives the refusals below a known stored value to leave alone.
TEST_F(AppTest, OptionsOkRefusesAThresholdThatIsNoWholeNumberUpTo32767) {
    const QString refusal =
        QStringLiteral("The silence threshold must be a whole number from 0 to 32767.");
    start();
    frmTrackListing& main = app->windows().frmTrackListing();
    main.Button1_Click();
    frmOptions& options = app->windows().frmOptions();
    options.Text1->setText(QStringLiteral("900"));
    QTest::mouseClick(options.CommandOK, Qt::LeftButton);
    EXPECT_FALSE(options.isVisible());
    EXPECT_EQ(stored(QStringLiteral("SR")), QStringLiteral("900"));
    EXPECT_EQ(stored(QStringLiteral("ST")), QStringLiteral("1500"));

    // The texts cover different ways to fail: 32768 is one above the limit, "1e3" and "+5" are
    // numbers in a form that is not accepted, and the empty and blank texts do not count as 0.
    for (const char* text : {"abc", "-5", "99999", "32768", "2.5", "", "  ", "1e3", "+5", "12ab"}) {
        sh.messages.clear();
        main.Button1_Click();
        options.Text1->setText(QString::fromLatin1(text));
        // Entry 0 is 500, while 1500 is stored. If OK wrote the length before it checked the
        // threshold, "ST" would change to 500, so the check proves that a refusal saves nothing at
        // all.
        options.Combo2->setCurrentIndex(0);
        QTest::mouseClick(options.CommandOK, Qt::LeftButton);
        ASSERT_EQ(sh.messages.size(), 1) << text;
        EXPECT_EQ(sh.messages[0].text, refusal);
        EXPECT_TRUE(options.isVisible()) << text;
        EXPECT_EQ(stored(QStringLiteral("SR")), QStringLiteral("900")) << text;
        EXPECT_EQ(stored(QStringLiteral("ST")), QStringLiteral("1500")) << text;
    }
    sh.messages.clear();
    // The accepted texts include both ends of the range, leading zeros and a leading blank. They
    // are stored unchanged, so "0800" does not become "800". The length is 500 because entry 0 is
    // still selected from the loop above.
    for (const char* text : {"0", "32767", "0800", " 42"}) {
        options.Text1->setText(QString::fromLatin1(text));
        EXPECT_TRUE(options.CommandOK_Click()) << text;
        EXPECT_FALSE(options.isVisible()) << text;
        EXPECT_EQ(stored(QStringLiteral("SR")), QString::fromLatin1(text)); // as typed
        EXPECT_EQ(stored(QStringLiteral("ST")), QStringLiteral("500"));
    }
    EXPECT_TRUE(sh.messages.isEmpty());

    // Cancel forgets the edits: the next access loads the dialog from the store.
    main.Button1_Click();
    frmOptions& shown = app->windows().frmOptions();
    EXPECT_TRUE(shown.isVisible());
    shown.Text1->setText(QStringLiteral("42000"));
    shown.CommandCancel_Click();
    // Cancel leaves the deletion of the dialog pending, and no event loop runs here to carry it
    // out, so it is delivered by hand. References to the dialog are invalid afterwards. The next
    // access builds a new one, which shows the stored " 42" and not 42000.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(app->windows().isLoaded<frmOptions>());
    EXPECT_EQ(app->windows().frmOptions().Text1->text(), QStringLiteral(" 42"));
}

// The start does not check the stored threshold; it shows "abc" as it is. The check comes when a
// command is about to use the value, and the command then ends before the file chooser.
TEST_F(AppTest, AStoredThresholdIsShownAsStoredAndAnUnusableOneStopsTheOpen) {
    store(QStringLiteral("SR"), QStringLiteral("abc"));
    start();
    frmOptions& options = app->windows().frmOptions();
    EXPECT_EQ(options.Text1->text(), QStringLiteral("abc"));
    EXPECT_FALSE(options.isVisible());

    // The OK run before the load refuses it: the dialog comes up, no file is asked for.
    app->windows().frmTrackListing().mnuOpen_Click();
    ASSERT_EQ(sh.messages.size(), 1);
    EXPECT_EQ(sh.messages[0].text,
              QStringLiteral("The silence threshold must be a whole number from 0 to 32767."));
    EXPECT_TRUE(options.isVisible());
    EXPECT_TRUE(sh.chooserTitles.isEmpty());
    EXPECT_EQ(stored(QStringLiteral("SR")), QStringLiteral("abc"));

    // So does the equal split, before it sets its mode.
    sh.messages.clear();
    app->windows().frmTracks().CommandOK_Click();
    EXPECT_EQ(sh.messages.size(), 1);
    EXPECT_EQ(state().EqualSplitMode, FlagClear);
    EXPECT_TRUE(sh.chooserTitles.isEmpty());

    // Corrected, the open goes on to the file chooser.
    options.Text1->setText(QStringLiteral("800"));
    // Opening runs the dialog's OK by itself, so the corrected 800 is saved and the dialog hidden
    // without a click on its button.
    app->windows().frmTrackListing().mnuOpen_Click();
    EXPECT_EQ(sh.chooserTitles.size(), 1);
    EXPECT_FALSE(options.isVisible());
    EXPECT_EQ(stored(QStringLiteral("SR")), QStringLiteral("800"));
}

TEST_F(AppTest, AutoZoomChoicesWriteTheStoredValue) {
    start();
    frmOptions& options = app->windows().frmOptions();
    // This choice is stored at once, without OK, and also unchecks the editor's box. The lines
    // below go the other way, from the box to the store and the shared state.
    options.Option2_Click();
    EXPECT_EQ(stored(QStringLiteral("VR")), QStringLiteral("False"));
    EXPECT_FALSE(app->windows().frmMain().Check1->isChecked());
    app->windows().frmMain().Check1->setChecked(true); // as a click on the editor's box
    EXPECT_EQ(stored(QStringLiteral("VR")), QStringLiteral("True"));
    EXPECT_EQ(state().AutoZoom, QStringLiteral("True"));
}

// The three commands run in a row and their messages are compared in that order. The texts must
// match exactly, with the double space before "to" and the space at the end.
TEST_F(AppTest, EmptyTableIsRefusedBySaveAndEditCommands) {
    start();
    frmTrackListing& main = app->windows().frmTrackListing();
    main.mnuSaveWAVTracks_Click();
    main.Button2_Click();
    main.Button3_Click();
    ASSERT_EQ(sh.messages.size(), 3);
    EXPECT_EQ(sh.messages[0].text, QStringLiteral("ERROR: There are no listed tracks  to save. "));
    EXPECT_EQ(sh.messages[1].text, QStringLiteral("ERROR: There are no listed tracks  to save. "));
    EXPECT_EQ(sh.messages[2].text, QStringLiteral("ERROR: There are no listed tracks  to edit. "));
    EXPECT_FALSE(app->windows().frmMain().isVisible());
}

TEST_F(AppTest, ReloadQuestionAnsweredNoLeavesEverythingUntouched) {
    start();
    frmTrackListing& main = app->windows().frmTrackListing();
    // One row is enough to make the table count as loaded, which triggers the question. The answer
    // has to be queued before the click, because the handler needs it before it returns.
    main.trackTable().addRow(QStringLiteral("Kept_1"), 300, 5000);
    state().TrackBaseName = QStringLiteral("Kept_");
    state().SplitLineCount = 3;
    sh.yesNoAnswers.enqueue(false);
    main.mnuOpen_Click();
    ASSERT_EQ(sh.questions.size(), 1);
    EXPECT_EQ(sh.questions[0].title, QStringLiteral("Conformation..."));
    EXPECT_EQ(sh.questions[0].text, QStringLiteral("A file is allready loaded and listed.\n"
                                                   "Want to re-load with new file?  "));
    EXPECT_TRUE(sh.chooserTitles.isEmpty());
    EXPECT_EQ(main.trackTable().count(), 1);
    EXPECT_EQ(state().TrackBaseName, QStringLiteral("Kept_"));

    // The equal-split dialog asks the same and closes on No.
    frmTracks& tracks = app->windows().frmTracks();
    // Moving the slider updates both the text box and the shared track count at once, before OK is
    // pressed.
    tracks.Slider1->setValue(5);
    EXPECT_EQ(tracks.Text1->text(), QStringLiteral("5"));
    EXPECT_EQ(state().EqualTrackCount, 5);
    sh.yesNoAnswers.enqueue(false);
    tracks.CommandOK_Click();
    // Answering No leaves the dialog's deletion pending, so it is delivered here before isLoaded()
    // is asked. The reference to the dialog is invalid from then on.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(app->windows().isLoaded<frmTracks>());
    EXPECT_EQ(state().EqualSplitMode, FlagClear);
    EXPECT_TRUE(sh.chooserTitles.isEmpty());
    EXPECT_EQ(main.trackTable().count(), 1);
}

TEST_F(AppTest, EscapeOnTheMainWindowOrPopupRequestsCancel) {
    start();
    QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QCoreApplication::sendEvent(&app->windows().frmTrackListing(), &escape);
    EXPECT_EQ(state().CancelRequested, FlagSet);
    // The flag is cleared between the two key presses, so the second check can only pass if the
    // popup sets it too.
    state().CancelRequested = FlagClear;
    QCoreApplication::sendEvent(&app->windows().frmStatus(), &escape);
    EXPECT_EQ(state().CancelRequested, FlagSet);
}

TEST_F(AppTest, ExitUnloadsEveryWindowAndEndsTheProgram) {
    start();
    // Asking for the window is enough to load it, so that the exit has one more window to unload.
    // No pending events are delivered after the exit, so the windows must be gone when the handler
    // returns, and the end must be counted once, not once per window.
    app->windows().frmTracks();
    app->windows().frmTrackListing().mnuExit_Click();
    EXPECT_EQ(quitCount, 1);
    EXPECT_FALSE(app->windows().isLoaded<frmTrackListing>());
    EXPECT_FALSE(app->windows().isLoaded<frmMain>());
    EXPECT_FALSE(app->windows().isLoaded<frmOptions>());
    EXPECT_FALSE(app->windows().isLoaded<frmTracks>());
}

TEST_F(AppTest, ClosingTheMainWindowDeletesTheCdListAndEnds) {
    const QString list = cdListFilePath();
    // The list must exist before the close, otherwise its absence afterwards would prove nothing.
    ASSERT_TRUE(writeCdList(list, work.path(), {QStringLiteral("a.mp3")}).written);
    start();
    app->windows().frmTrackListing().close();
    EXPECT_FALSE(QFile::exists(list));
    EXPECT_EQ(quitCount, 1);
    EXPECT_FALSE(app->windows().isLoaded<frmMain>());
}

TEST_F(AppTest, ProgressPopupFollowsTheStatusAndHidesAtIdle) {
    start();
    frmMain& editor = app->windows().frmMain();
    editor.ActiveSoundEditor1_LoadingStarted();
    EXPECT_EQ(editor.status().text, QStringLiteral("Status: Loading... 0%"));
    frmStatus& popup = app->windows().frmStatus();
    EXPECT_TRUE(popup.isVisible());
    editor.ActiveSoundEditor1_LoadingPercent(0); // same percentage: ignored
    EXPECT_EQ(editor.status().text, QStringLiteral("Status: Loading... 0%"));
    // A change of phase may lower the percentage: 37 while loading is followed by 12 while
    // analyzing, and the status must show the later one.
    editor.ActiveSoundEditor1_LoadingPercent(37);
    editor.ActiveSoundEditor1_WaveAnalysisPercent(12);
    EXPECT_EQ(editor.status().text, QStringLiteral("Status: Analyzing waveform... 12%"));
    // The bar under the text shows the percentage the text gives.
    EXPECT_EQ(editor.status().percentage, 12.0f);
    // The popup copies the status into its label and bar when its timer fires. Calling the handler
    // directly avoids waiting for that.
    popup.Timer1_Timer();
    EXPECT_EQ(popup.Label1->text(), QStringLiteral("Status: Analyzing waveform... 12%"));
    EXPECT_EQ(popup.ProgressBar1->value(), 12);
    editor.ActiveSoundEditor1_WaveAnalysisDone();
    EXPECT_EQ(editor.status().text, QStringLiteral("Status: Idle"));
    EXPECT_FALSE(editor.status().barShown);
    // The status turns idle at once but the popup hides a little later, so the test lets events
    // run for up to a second. The popup is hidden, not deleted, and the export below brings it
    // back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !popup.isVisible(); }, 1000));
    editor.ActiveSoundEditor1_ExportPercent(5);
    editor.ActiveSoundEditor1_ExportPercent(5);
    EXPECT_EQ(editor.status().text, QStringLiteral("Status: Exporting... 5%"));
    EXPECT_TRUE(popup.isVisible());
}

TEST_F(AppTest, MainWindowButtonsKeepTheirCaptionsWholeAtAnyWidth) {
    start();
    frmTrackListing& main = app->windows().frmTrackListing();
    const QList<QPushButton*> buttons = {main.Button9,  main.Button3, main.Button8,
                                         main.Button10, main.Button4, main.Button2,
                                         main.Button1,  main.Button7, main.Button6};
    // Checks the buttons in list order and compares each one only with the button before it, so
    // the list must follow their order on screen. Pending events are handled first, so that the
    // layout is finished before anything is measured.
    auto captionsWhole = [&](const char* when) {
        QCoreApplication::processEvents();
        // An empty rectangle intersects nothing, so the first button passes the overlap check.
        QRect previous;
        for (QPushButton* b : buttons) {
            // Positions are converted to window coordinates here, so they can be compared with the
            // window and with each other. The row check further down uses geometry(), which is
            // already relative to the parent.
            const QRect r(b->mapTo(&main, QPoint(0, 0)), b->size());
            // The caption as drawn: the "&" of its Alt key is an underline, not a character.
            const int caption =
                b->fontMetrics().horizontalAdvance(QString(b->text()).remove(QLatin1Char('&')));
            EXPECT_GE(r.width(), b->sizeHint().width()) << when << ": " << b->text().toStdString();
            EXPECT_GT(r.width(), caption) << when << ": " << b->text().toStdString();
            // Inside the window and inside the row that holds it, so none is clipped.
            EXPECT_TRUE(main.rect().contains(r)) << when << ": " << b->text().toStdString();
            EXPECT_TRUE(b->parentWidget()->rect().contains(b->geometry()))
                << when << ": " << b->text().toStdString();
            EXPECT_FALSE(r.intersects(previous)) << when << ": " << b->text().toStdString();
            previous = r;
        }
    };
    // The narrowest the window lets itself be made: one row.
    main.resize(100, main.height());
    EXPECT_EQ(main.width(), main.minimumWidth());
    captionsWhole("at the minimum width");
    EXPECT_EQ(main.Button9->y(), main.Button6->y());

    // Made narrower by the window system all the same: the buttons wrap onto more rows.
    main.windowHandle()->resize(420, main.height());
    QCoreApplication::processEvents();
    ASSERT_EQ(main.width(), 420);
    captionsWhole("at 420 pixels");
    EXPECT_GT(main.Button6->y(), main.Button9->y());
    // The last row must end above the track list, so the extra rows take their own space and do
    // not cover it.
    EXPECT_LT(main.Button6->geometry().bottom(), main.ListView->y());
}
