// Every window of the program inside the free area of the screen, whatever the screen and its
// scale (the program's tests also run these under a 1280x1024 display at scale factor 2).
#include "AppFixture.h"

#include "Fixtures.h"
#include "TrackTable.h"
#include "WindowPlacement.h"
#include "frmEditTracks.h"
#include "frmHelp.h"
#include "frmMP3_Export.h"
#include "frmMain.h"
#include "frmMerge.h"
#include "frmOptions.h"
#include "frmPlayer.h"
#include "frmRemoveLine.h"
#include "frmStatus.h"
#include "frmTrackListing.h"
#include "frmTracks.h"
#include "frmWAV_Export.h"
#include "frnAbout.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHeaderView>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTreeView>

namespace wavelot::testing {
namespace {

class ScreenFitTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        // As the program does at start.
        qApp->installEventFilter(&fit);
    }
    void TearDown() override {
        qApp->removeEventFilter(&fit);
        AppTest::TearDown();
    }
    frmTrackListing& main() { return app->windows().frmTrackListing(); }
    /// Checks `w` is shown wholly inside the free area of its screen.
    void expectInside(QWidget& w, const char* name) {
        ASSERT_TRUE(w.isVisible()) << name;
        QApplication::processEvents();
        const QRect area = w.screen()->availableGeometry();
        EXPECT_TRUE(area.contains(w.frameGeometry()))
            << name << ": " << w.frameGeometry().x() << "," << w.frameGeometry().y() << " "
            << w.frameGeometry().width() << "x" << w.frameGeometry().height() << " in "
            << area.width() << "x" << area.height();
    }
    ScreenFit fit;
};

TEST_F(ScreenFitTest, EveryWindowComesUpInsideTheScreen) {
    start();
    expectInside(main(), "main window");
    // A table to open the editor, the player and the exports on.
    const QString side = work.filePath(QStringLiteral("side.wav"));
    ASSERT_TRUE(writeWav(side,
                         synthesize({{Segment::Music, 3000, 0.5, 330},
                                     {Segment::Silence, 2500},
                                     {Segment::Music, 3000, 0.4, 220}},
                                    22050, 1),
                         22050, 1));
    sh.fileAnswers.enqueue(side);
    main().mnuOpen_Click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return main().trackTable().count() > 0; }, 30000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !app->windows().frmStatus().isVisible(); }, 5000));

    main().Button3_Click();
    frmMain& editor = app->windows().frmMain();
    expectInside(editor, "editor");
    // Its buttons and check boxes wrap onto more lines rather than run off its edge.
    for (QAbstractButton* b : editor.findChildren<QAbstractButton*>()) {
        if (b->isVisible()) {
            EXPECT_TRUE(editor.rect().contains(QRect(b->mapTo(&editor, QPoint()), b->size())))
                << b->text().toStdString();
            EXPECT_GE(b->width(), b->sizeHint().width()) << b->text().toStdString();
        }
    }
    app->windows().frmMain().Button4_Click();
    expectInside(app->windows().frmHelp(), "quick guide");
    app->windows().frmHelp().close();
    app->windows().frmMain().Button11_Click();
    expectInside(app->windows().frmRemoveLine(), "remove-line dialog");
    app->windows().frmRemoveLine().hide();
    app->windows().frmMain().Button7_Click();

    main().Button1_Click();
    expectInside(app->windows().frmOptions(), "options");
    app->windows().frmOptions().hide();
    main().Button6_Click();
    expectInside(app->windows().frnAbout(), "about box");
    app->windows().frnAbout().hide();
    main().mnuSplitSize_Click();
    expectInside(app->windows().frmTracks(), "equal split dialog");
    app->windows().frmTracks().hide();
    main().mnuPreview_Click();
    expectInside(app->windows().frmPlayer(), "preview player");
    app->windows().frmPlayer().hide();
    main().mnuEditNames_Click();
    expectInside(app->windows().frmEditTracks(), "track names");
    app->windows().frmEditTracks().hide();

    sh.folderAnswers.enqueue(work.path());
    main().Button4_Click();
    expectInside(app->windows().frmWAV_Export(), "WAV export");
    app->windows().frmWAV_Export().hide();
    sh.folderAnswers.enqueue(work.path());
    main().Button2_Click();
    expectInside(app->windows().frmMP3_Export(), "MP3 export");
    app->windows().frmMP3_Export().hide();

    app->windows().frmStatus().showPopup();
    expectInside(app->windows().frmStatus(), "progress pop-up");

    sh.yesNoAnswers.enqueue(true);
    main().mnuMergeFiles_Click();
    expectInside(app->windows().frmMerge(), "merge dialog");
    app->windows().frmMerge().Button1_Click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ScreenFitTest, AWindowLargerThanTheScreenIsMadeToFitAndCentred) {
    start();
    const QRect area = main().screen()->availableGeometry();
    main().hide();
    // Larger than any screen, its minimum included, and placed off it.
    main().setMinimumSize(area.width() + 300, 200);
    main().resize(area.width() + 500, area.height() + 400);
    main().move(area.right() - 50, area.bottom() - 50);
    main().show();
    expectInside(main(), "main window");
    EXPECT_EQ(main().frameGeometry().width(), area.width());
    EXPECT_NEAR(main().frameGeometry().center().x(), area.center().x(), 1);
    // The buttons wrap rather than run off the window.
    for (QPushButton* b : main().findChildren<QPushButton*>()) {
        if (b->isVisible()) {
            EXPECT_TRUE(main().rect().contains(QRect(b->mapTo(&main(), QPoint()), b->size())))
                << b->text().toStdString();
        }
    }
    // One that fits but stands partly off the screen only moves in.
    QWidget other;
    other.resize(300, 200);
    other.move(area.left() - 100, area.bottom() - 50);
    other.show();
    expectInside(other, "a window partly off the screen");
    EXPECT_EQ(other.size(), QSize(300, 200));
}

TEST_F(ScreenFitTest, TheTitleColumnTakesTheTablesSpareWidth) {
    start();
    main().resize(1000, 500);
    main().show();
    QApplication::processEvents();
    QHeaderView* header = main().ListView->header();
    auto othersWidth = [&] {
        int w = 0;
        for (int c = 1; c < header->count(); ++c)
            w += header->sectionSize(c);
        return w;
    };
    const int before = header->sectionSize(0);
    EXPECT_EQ(before + othersWidth(), main().ListView->viewport()->width());
    main().resize(1200, 500);
    QApplication::processEvents();
    // The 200 pixels more all go to the titles.
    EXPECT_EQ(header->sectionSize(0), before + 200);
    EXPECT_EQ(header->sectionSize(0) + othersWidth(), main().ListView->viewport()->width());
}

TEST_F(ScreenFitTest, ThePopUpIsCutToItsRoundedOutlineWithoutATranslucentBackground) {
    start();
    frmStatus& popup = app->windows().frmStatus();
    popup.showPopup();
    ASSERT_TRUE(popup.isVisible());
    // Without a compositor a translucent window shows black where it is not painted.
    EXPECT_FALSE(popup.testAttribute(Qt::WA_TranslucentBackground));
    const QRegion mask = popup.mask();
    ASSERT_FALSE(mask.isEmpty());
    const QRect r = popup.rect();
    for (const QPoint& corner : {r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight()})
        EXPECT_FALSE(mask.contains(corner)) << corner.x() << "," << corner.y();
    EXPECT_TRUE(mask.contains(r.center()));
    EXPECT_TRUE(mask.contains(QPoint(r.center().x(), r.top() + 1)));
    // Everything the mask keeps is painted: white inside the grey outline.
    const QImage image = popup.grab().toImage();
    EXPECT_EQ(image.pixelColor(r.width() / 2, 4), QColor(Qt::white));
    // A run of files makes it larger: the outline follows.
    popup.setFixedSize(420, 130);
    EXPECT_TRUE(popup.mask().contains(QPoint(400, 65)));
    EXPECT_FALSE(popup.mask().contains(QPoint(419, 129)));
}

} // namespace
} // namespace wavelot::testing
