// Track names from the clipboard: the line and trimming rules, and the editor driven the way
// the user drives it, with the clipboard scripted.
#include "AppFixture.h"

#include "TrackNames.h"
#include "TrackTable.h"
#include "frmEditTracks.h"
#include "frmTrackListing.h"

#include <QPlainTextEdit>
#include <QTest>

using namespace wavelot;
using namespace wavelot::testing;

TEST(NameLines, SplitAtCrLfAndLoneLfKeepingEmptyPieces) {
    const struct {
        const char* text;
        QStringList lines;
    } cases[] = {
        {"", {""}},
        {"One", {"One"}},
        {"One\r\nTwo\r\n", {"One", "Two", ""}},
        {"One\nTwo\n", {"One", "Two", ""}},
        {"One\r\n\r\nThree", {"One", "", "Three"}},
        {"One\n\nThree", {"One", "", "Three"}},
        {"Mixed\r\nbreaks\nhere", {"Mixed", "breaks", "here"}},
        // A lone CR is no line break; it stays in its line (and trimming takes it off the end).
        {"Old\rMac\r\nNext", {"Old\rMac", "Next"}},
        {"Doubled\r\r\nNext", {"Doubled\r", "Next"}},
        {"\n", {"", ""}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(splitNameLines(QString::fromUtf8(c.text)), c.lines) << c.text;
}

TEST(NameLines, AFinalLineBreakEndsTheLastName) {
    const std::pair<const char*, QStringList> cases[] = {
        {"One\nTwo\n", {"One", "Two"}},
        {"One\r\nTwo\r\n", {"One", "Two"}},
        {"One\nTwo", {"One", "Two"}},
        {"One\n\n", {"One", ""}},
        {"\n", {""}},
        {"", {""}},
    };
    for (const auto& [text, names] : cases)
        EXPECT_EQ(nameLines(QString::fromUtf8(text)), names) << text;
}

TEST(NameLines, TheBoxShowsTheSameLines) {
    const std::pair<const char*, const char*> cases[] = {
        {"One\r\nTwo\r\n", "One\nTwo\n"},
        {"One\nTwo", "One\nTwo"},
        {"Doubled\r\r\nNext\r", "Doubled\nNext"},
        {"\r\n\r\n", "\n\n"},
    };
    for (const auto& [clipboard, box] : cases) {
        const QString text = QString::fromUtf8(clipboard);
        EXPECT_EQ(textForNameBox(text), QString::fromUtf8(box)) << clipboard;
        QStringList trimmed;
        for (const QString& line : splitNameLines(text))
            trimmed << TrimToPrintable(line);
        EXPECT_EQ(splitNameLines(textForNameBox(text)), trimmed) << clipboard;
    }
}

TEST(NameLines, TrimToPrintableTakesOnlyWhatIsNotPrintableOffTheEnds) {
    const struct {
        const char16_t* text;
        const char16_t* trimmed;
    } cases[] = {
        {u"  Two spaces  ", u"  Two spaces  "},
        {u"\tTabbed\n", u"Tabbed"},
        {u"\uFEFFWith BOM\r", u"With BOM"},
        {u"\u200BZero width\u200B", u"Zero width"},
        {u"Line sep\u2028\u2029", u"Line sep"},
        {u"Café", u"Café"},
        {u"Ærø", u"Ærø"},
        {u"Ελληνικά", u"Ελληνικά"},
        {u"Привет мир", u"Привет мир"},
        {u"東京の夜", u"東京の夜"},
        {u"\tשלום\r", u"שלום"},
        {u"Emoji 🎵", u"Emoji 🎵"},
        {u"In\tthe\tmiddle", u"In\tthe\tmiddle"},
        {u"\u00A0no-break\u00A0", u"\u00A0no-break\u00A0"},
        {u"\t\r\n\uFEFF", u""},
        {u"", u""},
        {u"\x01\x7F"
         u"del\x7F",
         u"del"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TrimToPrintable(QString::fromUtf16(c.text)), QString::fromUtf16(c.trimmed))
            << QString::fromUtf16(c.text).toStdString();
}

class NamesTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
    }
    TrackTable& table() { return app->windows().frmTrackListing().trackTable(); }
    frmEditTracks& editor() { return app->windows().frmEditTracks(); }
    void listRows(int n) {
        for (int k = 1; k <= n; ++k)
            table().addRow(QStringLiteral("Side A_%1").arg(k), k * 1000, k * 1000 + 900);
    }
    QStringList titles() {
        QStringList out;
        for (int k = 1; k <= table().count(); ++k)
            out << table().row(k).text[TrackRow::Title];
        return out;
    }
    /// A command of the main window as the user gives it: with the main window active, then
    /// the editor comes up and becomes the active window.
    void fromMainWindow(void (frmTrackListing::*command)()) {
        frmTrackListing& listing = app->windows().frmTrackListing();
        listing.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&listing));
        (listing.*command)();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor()));
        QCoreApplication::processEvents();
    }
    /// "Paste Titles": the editor fills its box from the clipboard when it becomes active.
    void pasteTitles(const QString& clipboard) {
        sh.clipboard = clipboard;
        fromMainWindow(&frmTrackListing::Button8_Click);
    }
    /// Another window becomes active, then the editor again.
    void switchAwayAndBack() {
        app->windows().frmTrackListing().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&app->windows().frmTrackListing()));
        editor().activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&editor()));
        QCoreApplication::processEvents();
    }
};

TEST_F(NamesTest, PastedNamesTitleTheRowsTopToBottom) {
    const struct {
        const char16_t* clipboard;
        int rows;
        QStringList titles;
    } cases[] = {
        // Two names each ending in a line break on three rows: the last break ends the last
        // name and adds no empty one, so the third row keeps its title.
        {u"Intro\r\nOutro\r\n", 3, {"Intro", "Outro", "Side A_3"}},
        // The same from a Linux program, which breaks lines with LF alone.
        {u"Intro\nOutro\n", 3, {"Intro", "Outro", "Side A_3"}},
        // A blank line before the final break is a name of its own: an empty one.
        {u"Intro\nOutro\n\n", 3, {"Intro", "Outro", ""}},
        // Names that fill every row, with the usual final break.
        {u"A\nB\nC\n", 3, {"A", "B", "C"}},
        // Fewer lines than rows: the rest keep their titles.
        {u"First\nSecond", 5, {"First", "Second", "Side A_3", "Side A_4", "Side A_5"}},
        // A blank line in the middle is a blank title, not skipped.
        {u"One\r\n\r\nThree", 3, {"One", "", "Three"}},
        // Tabs, a byte-order mark and stray CRs come off the ends; spaces and letters stay.
        {u"\uFEFF\tCafé au lait\r\r\n  Ærø  \n\tΕλληνικά\t",
         3,
         {"Café au lait", "  Ærø  ", "Ελληνικά"}},
        // Leading track numbers are part of the title.
        {u"1. Start\n2 - Finish", 2, {"1. Start", "2 - Finish"}},
    };
    for (const auto& c : cases) {
        table().clear();
        listRows(c.rows);
        pasteTitles(QString::fromUtf16(c.clipboard));
        EXPECT_EQ(editor().boxText(), textForNameBox(QString::fromUtf16(c.clipboard)));
        editor().Command1_Click();
        EXPECT_EQ(titles(), c.titles) << QString::fromUtf16(c.clipboard).toStdString();
        EXPECT_FALSE(editor().isVisible());
        EXPECT_EQ(state().TrackNamesPasted, FlagClear);
    }
    EXPECT_TRUE(sh.messages.isEmpty());
}

TEST_F(NamesTest, AsManyNamesAsTickedRowsNameTheTickedRows) {
    const struct {
        const char* ticks; // one character a row: x ticked, . unticked
        const char* clipboard;
        QStringList titles;
    } cases[] = {
        // The lead-in and the run-out unticked: the three names go to the three tracks.
        {".xxx.", "One\nTwo\nThree\n", {"Side A_1", "One", "Two", "Three", "Side A_5"}},
        {".x.x", "One\r\nTwo", {"Side A_1", "One", "Side A_3", "Two"}},
        // Any other count: row k takes name k, ticked or not.
        {".xxx.", "One\nTwo\n", {"One", "Two", "Side A_3", "Side A_4", "Side A_5"}},
        {".xxx.", "1\n2\n3\n4\n", {"1", "2", "3", "4", "Side A_5"}},
        // Every row ticked, or none: row k takes name k.
        {"xxx", "One\nTwo\nThree", {"One", "Two", "Three"}},
        {"...", "One\nTwo", {"One", "Two", "Side A_3"}},
    };
    for (const auto& c : cases) {
        table().clear();
        const int rows = int(qstrlen(c.ticks));
        listRows(rows);
        for (int k = 1; k <= rows; ++k)
            table().setChecked(k, c.ticks[k - 1] == 'x');
        pasteTitles(QString::fromUtf8(c.clipboard));
        editor().Command1_Click();
        EXPECT_EQ(titles(), c.titles) << c.ticks << " " << c.clipboard;
        // Naming changes no tick.
        for (int k = 1; k <= rows; ++k)
            EXPECT_EQ(table().row(k).checked, c.ticks[k - 1] == 'x') << c.ticks << " " << k;
    }
}

TEST_F(NamesTest, MoreLinesThanRowsIgnoresTheRest) {
    listRows(10);
    QStringList twelve;
    for (int k = 1; k <= 12; ++k)
        twelve << QStringLiteral("Song %1").arg(k);
    pasteTitles(twelve.join(QStringLiteral("\r\n")));
    editor().Command1_Click();
    EXPECT_EQ(titles(), twelve.mid(0, 10));
}

TEST_F(NamesTest, ActivationRefillsOnlyWhilePasting) {
    listRows(2);
    pasteTitles(QStringLiteral("A\nB"));
    EXPECT_EQ(state().TrackNamesPasted, FlagSet);
    // Typed text is replaced from the clipboard when the editor is activated again.
    editor().Rich2->setPlainText(QStringLiteral("typed"));
    sh.clipboard = QStringLiteral("C\nD");
    switchAwayAndBack();
    EXPECT_EQ(editor().boxText(), QStringLiteral("C\nD"));

    // Cancel keeps the box and the flag; nothing is written.
    editor().Command2_Click();
    EXPECT_FALSE(editor().isVisible());
    EXPECT_EQ(state().TrackNamesPasted, FlagSet);
    EXPECT_EQ(titles(), (QStringList{"Side A_1", "Side A_2"}));

    // "Edit Track Name Collection" opens the editor for editing: no refill, and OK writes
    // nothing.
    sh.clipboard = QStringLiteral("E\nF");
    fromMainWindow(&frmTrackListing::mnuEditNames_Click);
    EXPECT_EQ(state().TrackNamesPasted, FlagClear);
    EXPECT_EQ(editor().boxText(), QStringLiteral("C\nD"));
    editor().Command1_Click();
    EXPECT_EQ(titles(), (QStringList{"Side A_1", "Side A_2"}));

    // The hidden "Paste Track Name Collection" pastes like the button.
    fromMainWindow(&frmTrackListing::mnuPasteTrackNames_Click);
    EXPECT_EQ(editor().boxText(), QStringLiteral("E\nF"));
    editor().Command1_Click();
    EXPECT_EQ(titles(), (QStringList{"E", "F"}));
}

TEST_F(NamesTest, ClearThenOkChangesNothingAndEndsPasting) {
    listRows(2);
    pasteTitles(QStringLiteral("A\nB"));
    editor().Command3_Click();
    EXPECT_TRUE(editor().boxText().isEmpty());
    editor().Command1_Click();
    EXPECT_EQ(titles(), (QStringList{"Side A_1", "Side A_2"}));
    EXPECT_FALSE(editor().isVisible());
    EXPECT_EQ(state().TrackNamesPasted, FlagClear);
}

TEST_F(NamesTest, EmptyTableIsToldAndKeepsPasting) {
    pasteTitles(QStringLiteral("A\nB"));
    editor().Command1_Click();
    ASSERT_EQ(sh.messages.size(), 1);
    EXPECT_EQ(sh.messages[0].text,
              QStringLiteral("There are not tracks listed - no action can be taken!"));
    EXPECT_FALSE(editor().isVisible());
    EXPECT_EQ(state().TrackNamesPasted, FlagSet);
}
