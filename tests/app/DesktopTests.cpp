// The main window as a desktop program: its keys, a file dropped on it or named on the command
// line, the choosers' remembered folders and the recent recordings.
#include "AppFixture.h"

#include "ConfigValues.h"
#include "Fixtures.h"
#include "MRegistry.h"
#include "RememberedPlaces.h"
#include "TrackTable.h"
#include "frmMain.h"
#include "frmTrackListing.h"
#include "frmTracks.h"
#include "frnAbout.h"

#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTreeView>
#include <QUrl>

#include <csignal>

namespace wavelot::testing {
namespace {

const QString LoadTitle = QStringLiteral("Load an audio file");

class DesktopTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
    }
    frmTrackListing& main() { return app->windows().frmTrackListing(); }
    TrackTable& table() { return main().trackTable(); }

    /// Two tracks of tone with a gap, in `folder` under the work folder.
    QString makeWav(const QString& name, const QString& folder = QStringLiteral("sides")) {
        EXPECT_TRUE(QDir(work.path()).mkpath(folder));
        const QString path = work.path() + QLatin1Char('/') + folder + QLatin1Char('/') + name;
        EXPECT_TRUE(writeWav(path,
                             synthesize({{Segment::Music, 3000, 0.5, 330},
                                         {Segment::Silence, 2500},
                                         {Segment::Music, 3000, 0.4, 220}},
                                        22050, 1),
                             22050, 1));
        return path;
    }
    bool waitForRows() {
        return QTest::qWaitFor([&] { return table().count() > 0 || !sh.messages.isEmpty(); },
                               60000);
    }
    bool waitForSound(const QString& path) {
        return QTest::qWaitFor(
                   [&] {
                       return (table().count() > 0 && state().SoundFilePath == path) ||
                              !sh.messages.isEmpty();
                   },
                   60000) &&
               sh.messages.isEmpty();
    }
    void openByMenu(const QString& path) {
        sh.fileAnswers.enqueue(path);
        sh.yesNoAnswers.enqueue(true);
        main().mnuOpen_Click();
        ASSERT_TRUE(waitForSound(path));
    }
    void showActive() {
        main().show();
        main().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&main()));
    }
    /// Drops `urls` on the middle of the main window's table, as a file manager does.
    bool drop(const QList<QUrl>& urls) {
        QMimeData data;
        data.setUrls(urls);
        QWidget* target = main().ListView->viewport();
        const QPointF at = QPointF(target->width() / 2.0, target->height() / 2.0);
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&main(), &enter);
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&main(), &dropped);
        return dropped.isAccepted();
    }
};

TEST_F(DesktopTest, KeysOfTheMainWindowRunTheirCommands) {
    showActive();
    // Ctrl+O: the silence listing's file chooser (cancelled).
    QTest::keyClick(&main(), Qt::Key_O, Qt::ControlModifier);
    ASSERT_EQ(sh.chooserTitles, QStringList{LoadTitle});
    // Ctrl+Shift+O: the given-number dialog.
    QTest::keyClick(&main(), Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_TRUE(app->windows().frmTracks().isVisible());
    EXPECT_EQ(app->windows().frmTracks().purpose(), frmTracks::Purpose::GivenCount);
    app->windows().frmTracks().hide();
    showActive();
    // Ctrl+S, Ctrl+Shift+S and Ctrl+E on an empty table: their refusals.
    QTest::keyClick(&main(), Qt::Key_S, Qt::ControlModifier);
    QTest::keyClick(&main(), Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&main(), Qt::Key_E, Qt::ControlModifier);
    ASSERT_EQ(sh.messages.size(), 3);
    EXPECT_EQ(sh.messages[0].text, QStringLiteral("ERROR: There are no listed tracks  to save. "));
    EXPECT_EQ(sh.messages[1].text, QStringLiteral("ERROR: There are no listed tracks  to save. "));
    EXPECT_EQ(sh.messages[2].text, QStringLiteral("ERROR: There are no listed tracks  to edit. "));
    // F1: the about box; Ctrl+Q: Exit.
    QTest::keyClick(&main(), Qt::Key_F1);
    EXPECT_TRUE(app->windows().frnAbout().isVisible());
    showActive();
    EXPECT_EQ(quitCount, 0);
    QTest::keyClick(&main(), Qt::Key_Q, Qt::ControlModifier);
    EXPECT_EQ(quitCount, 1);
}

TEST_F(DesktopTest, ButtonsAndMenuEntriesCarryTheirKeys) {
    QStringList captions;
    for (QPushButton* b :
         {main().Button9, main().Button3, main().Button8, main().Button10, main().Button4,
          main().Button2, main().Button1, main().Button7, main().Button6}) {
        EXPECT_TRUE(b->text().contains(QLatin1Char('&'))) << b->text().toStdString();
        // Each Alt letter names one button.
        const QString key = b->text().mid(b->text().indexOf(QLatin1Char('&')) + 1, 1).toLower();
        EXPECT_FALSE(captions.contains(key)) << key.toStdString();
        captions << key;
    }
    // Every entry of the File menu has an Alt letter of its own.
    QStringList letters;
    for (QAction* a : main().mnuFile->actions()) {
        if (a->isSeparator())
            continue;
        const int amp = a->text().indexOf(QLatin1Char('&'));
        ASSERT_GE(amp, 0) << a->text().toStdString();
        const QString letter = a->text().mid(amp + 1, 1).toLower();
        EXPECT_FALSE(letters.contains(letter)) << a->text().toStdString();
        letters << letter;
    }
    QMap<QString, QString> keys;
    for (QAction* a : main().mnuFile->actions())
        if (!a->shortcut().isEmpty())
            keys[QString(a->text()).remove(QLatin1Char('&'))] =
                a->shortcut().toString(QKeySequence::PortableText);
    EXPECT_EQ(
        keys.value(QStringLiteral("Open File, Analyze via Silence between Tracks, then List")),
        QStringLiteral("Ctrl+O"));
    EXPECT_EQ(keys.value(QStringLiteral("Open File, Find a Given Number of Tracks, then List")),
              QStringLiteral("Ctrl+Shift+O"));
    EXPECT_EQ(keys.value(QStringLiteral("Save Tracks as WAV")), QStringLiteral("Ctrl+S"));
    EXPECT_EQ(keys.value(QStringLiteral("Save Tracks as MP3")), QStringLiteral("Ctrl+Shift+S"));
    EXPECT_EQ(keys.value(QStringLiteral("Exit")), QStringLiteral("Ctrl+Q"));
    // The editor's keys are told where the user looks for them.
    frmMain& editor = app->windows().frmMain();
    EXPECT_TRUE(editor.Button2->toolTip().contains(QStringLiteral("Space")));
    EXPECT_TRUE(editor.Button5->toolTip().contains(QStringLiteral("Space")));
    EXPECT_TRUE(editor.Button11->toolTip().contains(QStringLiteral("Ctrl+Z")));
    EXPECT_TRUE(editor.Button11->toolTip().contains(QStringLiteral("Ctrl+Shift+Z")));
    EXPECT_TRUE(editor.Button10->toolTip().contains(QStringLiteral("Ctrl+Z")));
}

TEST_F(DesktopTest, ADroppedSoundFileOpensBySilenceAsTheFileMenuDoes) {
    const QString first = makeWav(QStringLiteral("first side.wav"));
    const QString second = makeWav(QStringLiteral("second side.wav"));
    // Only one local file is taken.
    EXPECT_FALSE(drop({QUrl(QStringLiteral("https://example.invalid/side.wav"))}));
    EXPECT_FALSE(drop({QUrl::fromLocalFile(first), QUrl::fromLocalFile(second)}));
    EXPECT_FALSE(drop({QUrl::fromLocalFile(work.path())}));

    ASSERT_TRUE(drop({QUrl::fromLocalFile(first)}));
    ASSERT_TRUE(waitForSound(first));
    EXPECT_TRUE(sh.chooserTitles.isEmpty()); // no chooser: the drop chose the file
    EXPECT_TRUE(sh.questions.isEmpty());     // nothing was listed before
    EXPECT_EQ(table().count(), 2);
    EXPECT_EQ(state().MergeMode, FlagClear);

    // With a side listed, the re-load question comes first; No keeps the side.
    const int rows = table().count();
    sh.yesNoAnswers.enqueue(false);
    ASSERT_TRUE(drop({QUrl::fromLocalFile(second)}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return sh.questions.size() == 1; }, 5000));
    QTest::qWait(300);
    EXPECT_EQ(state().SoundFilePath, first);
    EXPECT_EQ(table().count(), rows);
    // And a No leaves nothing behind for the next chooser: it is shown as always.
    sh.yesNoAnswers.enqueue(true);
    main().mnuOpen_Click();
    EXPECT_EQ(sh.chooserTitles, QStringList{LoadTitle});
    // Yes opens the dropped file.
    sh.yesNoAnswers.enqueue(true);
    ASSERT_TRUE(drop({QUrl::fromLocalFile(second)}));
    ASSERT_TRUE(waitForSound(second));
}

TEST_F(DesktopTest, ChoosersOpenWhereTheyLastChoseAcrossARestart) {
    const QString side = makeWav(QStringLiteral("side.wav"), QStringLiteral("records/a"));
    QDir(work.path()).mkpath(QStringLiteral("covers"));
    QDir(work.path()).mkpath(QStringLiteral("out"));
    openByMenu(side);
    // A picture and a folder are chosen elsewhere: each kind keeps its own folder.
    sh.fileAnswers.enqueue(work.path() + QStringLiteral("/covers/front.png"));
    shell().chooseOpenFile(QStringLiteral("Open File"), QString(), QStringLiteral("x|*.png"),
                           ChooserKind::Picture);
    sh.folderAnswers.enqueue(work.path() + QStringLiteral("/out"));
    shell().chooseFolder(QStringLiteral("Please select target folder for track files..."));

    app.reset();
    start();
    sh.chooserFolders.clear();
    sh.yesNoAnswers.enqueue(true);
    main().mnuOpen_Click(); // cancelled
    shell().chooseOpenFile(QStringLiteral("Open File"), QString(), QStringLiteral("x|*.png"),
                           ChooserKind::Picture);
    shell().chooseFolder(QStringLiteral("Please select target folder for track files..."));
    EXPECT_EQ(sh.chooserFolders, (QStringList{work.path() + QStringLiteral("/records/a"),
                                              work.path() + QStringLiteral("/covers"),
                                              work.path() + QStringLiteral("/out")}));
    // The three values of the options and the editor are still where they were.
    EXPECT_EQ(readConfigIgnoringErrors(QStringLiteral("SR")), QStringLiteral("800"));
    EXPECT_EQ(readConfigIgnoringErrors(QStringLiteral("ST")), QStringLiteral("1500"));
    EXPECT_EQ(readConfigIgnoringErrors(QStringLiteral("VR")), QStringLiteral("True"));
    // A remembered folder that has gone opens the chooser in its own default.
    ASSERT_TRUE(QDir(work.path() + QStringLiteral("/covers")).removeRecursively());
    shell().chooseOpenFile(QStringLiteral("Open File"), QString(), QStringLiteral("x|*.png"),
                           ChooserKind::Picture);
    EXPECT_EQ(sh.chooserFolders.back(), QString());
}

TEST_F(DesktopTest, RecentFilesListTheLastTenRecordingsThatStillExist) {
    QStringList sides;
    for (int i = 1; i <= 12; ++i)
        sides << makeWav(QStringLiteral("side %1 & more.wav").arg(i));
    for (const QString& side : sides)
        openByMenu(side);
    openByMenu(sides[3]); // opened again: first, and only once
    ASSERT_TRUE(QFile::remove(sides[11]));

    // The list is made as the File menu opens.
    QMetaObject::invokeMethod(main().mnuFile, "aboutToShow");
    QStringList listed;
    for (QAction* a : main().mnuRecentFiles->actions())
        listed << a->data().toString();
    const QStringList expected = {sides[3], sides[10], sides[9], sides[8], sides[7],
                                  sides[6], sides[5],  sides[4], sides[2]};
    EXPECT_EQ(listed, expected);
    // Shown by name, numbered; the "&" of a name is shown as it is.
    EXPECT_EQ(main().mnuRecentFiles->actions().first()->text(),
              QStringLiteral("&1 side 4 && more.wav"));
    // The gone file is dropped from the store too: it stays gone after a restart.
    app.reset();
    start();
    EXPECT_EQ(storedRecentFiles(), expected);

    // Choosing one opens it as the File menu does: the question, then the load.
    QMetaObject::invokeMethod(main().mnuFile, "aboutToShow");
    openByMenu(sides[0]);
    QMetaObject::invokeMethod(main().mnuFile, "aboutToShow");
    sh.yesNoAnswers.enqueue(true);
    main().mnuRecentFiles->actions().at(1)->trigger();
    ASSERT_TRUE(waitForSound(sides[3]));
    EXPECT_EQ(storedRecentFiles().first(), sides[3]);
    EXPECT_EQ(storedRecentFiles().size(), RecentFileLimit);
}

TEST_F(DesktopTest, TheProgramOpensTheFileNamedOnItsCommandLine) {
    const QString side = makeWav(QStringLiteral("named side.wav"));
    app.reset();
    QProcess program;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir.path());
    program.setProcessEnvironment(env);
    // A relative name, as a shell hands it over.
    program.setWorkingDirectory(work.path() + QStringLiteral("/sides"));
    program.start(QStringLiteral(WAVELOT_PATH), {QStringLiteral("named side.wav")});
    ASSERT_TRUE(program.waitForStarted(10000));
    // The program has opened and loaded it once it is the first recent recording.
    const bool loaded =
        QTest::qWaitFor([&] { return storedRecentFiles().value(0) == side; }, 60000);
    ::kill(pid_t(program.processId()), SIGTERM);
    EXPECT_TRUE(program.waitForFinished(20000));
    EXPECT_TRUE(loaded) << program.readAllStandardError().toStdString();
}

} // namespace
} // namespace wavelot::testing
