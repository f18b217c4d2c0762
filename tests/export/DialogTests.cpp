// The export dialogs and the encoder chooser, driven through their controls and handlers.
#include "AppFixture.h"

#include "ActiveSoundEditor.h"
#include "EncoderChoice.h"
#include "EncoderSettings.h"
#include "ExportCheck.h"
#include "frmACMCodecs.h"
#include "frmMP3_Export.h"
#include "frmMain.h"
#include "frmWAV_Export.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>

using namespace wavelot;
using namespace wavelot::testing;

namespace {

// Base of the tests here: each one gets the application already started, reaches its dialogs
// through app->windows(), and then works the controls or calls the handlers directly.
class DialogTest : public AppTest {
protected:
    void SetUp() override {
        AppTest::SetUp();
        start();
    }
    // Leads to the editor control on the main window. The tests take their expected codec and
    // bitrate tables from its encoderSettings(), so expectations follow what the system offers
    // instead of a fixed list.
    ActiveSoundEditor& engine() { return app->windows().frmMain().ActiveSoundEditor1(); }
    /// Runs `act` on the encoder chooser as soon as it is up (it runs modally).
    void whenChooserOpens(std::function<void(frmACMCodecs&)> act) {
        // The call that opens the chooser does not return until the chooser closes, so the
        // reaction has to be armed beforehand and run from inside the modal event loop. A timer
        // can do that. Callers capture their locals by reference, so the opening call must follow
        // in the same scope.
        auto* poll = new QTimer(qApp);
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, poll, [poll, act, this] {
            frmACMCodecs* c = app->windows().find<frmACMCodecs>();
            if (!c || !c->isVisible())
                return;
            // Stopping comes before act, because act may let events run and a second tick would
            // then run it twice. deleteLater() keeps the timer, and with it the connection holding
            // this lambda, alive until act has returned.
            poll->stop();
            poll->deleteLater();
            act(*c);
        });
        poll->start();
    }
};

// A copy of the button states at one moment, so a test can compare them after the dialog has moved
// on.
struct Options {
    bool f48, f44, f22, f11, stereo, mono, b8, b16, b32;
};
// The values are matched to the fields of Options by position alone. All nine are bool, so the
// compiler would accept a swapped pair; keep both lists in the same order when adding a button.
Options checkedOf(const ExportDialogBase& d) {
    return {d.Option48000->isChecked(), d.Option44100->isChecked(),  d.Option22050->isChecked(),
            d.Option11025->isChecked(), d.OptionStereo->isChecked(), d.OptionMono->isChecked(),
            d.Option8bits->isChecked(), d.Option16bits->isChecked(), d.Option32Bits->isChecked()};
}

} // namespace

TEST_F(DialogTest, WavDialogStartsOnTheCdFormatWithItsFormatListAndCancelShown) {
    // The flag has to be set before the dialog is first requested. Opening uses it up: the dialog
    // comes up on 44100 Hz, stereo, 16 bits, and the flag is expected to read FlagClear
    // afterwards.
    state().WavExportCdFormat = FlagSet;
    frmWAV_Export& d = app->windows().frmWAV_Export();
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("WAV Sample Rate Options..."));
    const Options o = checkedOf(d);
    EXPECT_TRUE(o.f44 && o.stereo && o.b16);
    EXPECT_EQ(state().WavExportCdFormat, FlagClear);
    // List positions matter beyond this test: others here select formats by number, such as 0 for
    // WAV, 2 for WMA and 5 for the entry that opens the encoder chooser.
    ASSERT_EQ(d.ComboFormats->count(), 10);
    EXPECT_EQ(d.ComboFormats->currentText(), QStringLiteral("Microsoft WAV"));
    EXPECT_EQ(d.ComboFormats->itemText(2), QStringLiteral("Windows Media Audio (WMA)"));
    EXPECT_EQ(d.ComboFormats->itemText(8), QStringLiteral("FLAC"));
    EXPECT_EQ(d.ComboFormats->itemText(9), QStringLiteral("Opus"));
    EXPECT_TRUE(d.ComboFormats->isVisible());
    EXPECT_TRUE(d.Cancel->isVisible());
    EXPECT_TRUE(d.CommandOK->isVisible());
    EXPECT_TRUE(d.BitsGroup->isVisible());
    EXPECT_EQ(d.SampleRateGroup->title(), QStringLiteral("Sample Rate Settings: "));
    EXPECT_EQ(d.BitsGroup->title(), QStringLiteral("Bits per sample: "));
    EXPECT_EQ(d.Option32Bits->text(), QStringLiteral("32 bits"));

    // Escape is Cancel: the dialog is unloaded and the next one starts from the defaults.
    d.Option22050->setChecked(true);
    QTest::keyClick(&d, Qt::Key_Escape);
    EXPECT_FALSE(app->windows().isLoaded<frmWAV_Export>());
    // Asking windows() again loads a new form. The reference d belongs to the unloaded one and
    // must not be used from here on.
    EXPECT_TRUE(app->windows().frmWAV_Export().Option44100->isChecked());
}

TEST_F(DialogTest, FormatRuleOffersFlacItsBitsAndOpusItsOneRate) {
    frmWAV_Export& d = app->windows().frmWAV_Export();
    d.show();
    // Positions are looked up by text, so the test holds if the list is reordered. indexOf() gives
    // -1 for a missing name, which the assertions stop before it could clear the combo box.
    const int flac = int(outputFormatTexts().indexOf(QStringLiteral("FLAC")));
    const int opus = int(outputFormatTexts().indexOf(QStringLiteral("Opus")));
    ASSERT_GE(flac, 0);
    ASSERT_GE(opus, 0);
    // Both starting values are picked to show a change: FLAC must keep 22050 but raise 8 bits to
    // 16, and Opus must then move 22050 to 48000.
    d.Option22050->setChecked(true);
    d.Option8bits->setChecked(true);
    d.ComboFormats->setCurrentIndex(flac);
    EXPECT_TRUE(d.BitsGroup->isVisible());
    EXPECT_FALSE(d.Option8bits->isEnabled());
    EXPECT_TRUE(d.Option16bits->isChecked()); // 8 bits became 16
    EXPECT_TRUE(d.Option22050->isChecked() && d.Option22050->isEnabled());
    // Opus leaves 48000 as the one rate that can be chosen. Mono stays available, and the bits
    // group disappears altogether instead of being disabled.
    d.ComboFormats->setCurrentIndex(opus);
    EXPECT_TRUE(d.Option48000->isChecked());
    for (QRadioButton* o : {d.Option44100, d.Option22050, d.Option11025})
        EXPECT_FALSE(o->isEnabled());
    EXPECT_TRUE(d.OptionMono->isEnabled());
    EXPECT_FALSE(d.BitsGroup->isVisible());
    // Back on WAV every rate is offered again.
    d.ComboFormats->setCurrentIndex(0);
    for (QRadioButton* o : {d.Option48000, d.Option44100, d.Option22050, d.Option11025})
        EXPECT_TRUE(o->isEnabled());
}

TEST_F(DialogTest, FormatRuleEnablesWhatEachFormatCanUse) {
    frmWAV_Export& d = app->windows().frmWAV_Export();
    d.show();
    // One row is a starting state, a format to pick and the state expected afterwards. monoEnabled
    // serves twice: the 8-bit button is expected to be enabled exactly when the mono button is.
    struct Case {
        QRadioButton* frequencyBefore;
        bool monoBefore;
        int format;         // list position
        bool f44, f22, f11; // checked after
        bool lowRatesEnabled, monoEnabled, bitsShown, mono;
    };
    // The two WMA rows differ on purpose. Starting at 11025 the choice moves to 44100, while 22050
    // stays checked even though both low rates become disabled. The remaining rows keep the rate
    // and channel choice they started with.
    const Case cases[] = {
        {d.Option11025, true, 2, true, false, false, false, false, false, false}, // WMA
        {d.Option22050, true, 2, false, true, false, false, false, false, false}, // WMA
        {d.Option22050, true, 1, false, true, false, true, true, false, true},    // MP3
        {d.Option11025, false, 3, false, false, true, true, true, false, false},  // OGG
        {d.Option11025, true, 4, false, false, true, true, true, false, true},    // AAC
        {d.Option22050, false, 6, false, true, false, true, true, true, false},   // AIFF
        {d.Option11025, true, 7, false, false, true, true, true, true, true},     // AU
        {d.Option44100, true, 0, true, false, false, true, true, true, true},     // WAV
    };
    for (const Case& c : cases) {
        // Going back to WAV between rows matters: a combo box emits no change signal when set to
        // the index it already has, so the second WMA row would otherwise not trigger the rule.
        // For the last row, WAV itself, the index stays put and the settings must simply survive.
        d.ComboFormats->setCurrentIndex(0);
        c.frequencyBefore->setChecked(true);
        (c.monoBefore ? d.OptionMono : d.OptionStereo)->setChecked(true);
        // Every row starts at 8 bits, so a format that forces 16 shows up at the end of the loop.
        // MP3, OGG and AAC keep the 8-bit button checked although the group is hidden.
        d.Option8bits->setChecked(true);
        d.ComboFormats->setCurrentIndex(c.format);
        const Options o = checkedOf(d);
        const std::string what = d.ComboFormats->currentText().toStdString();
        EXPECT_EQ(o.f44, c.f44) << what;
        EXPECT_EQ(o.f22, c.f22) << what;
        EXPECT_EQ(o.f11, c.f11) << what;
        EXPECT_TRUE(d.Option44100->isEnabled()) << what;
        EXPECT_TRUE(d.Option48000->isEnabled()) << what;
        EXPECT_EQ(d.Option22050->isEnabled(), c.lowRatesEnabled) << what;
        EXPECT_EQ(d.Option11025->isEnabled(), c.lowRatesEnabled) << what;
        EXPECT_EQ(d.OptionMono->isEnabled(), c.monoEnabled) << what;
        EXPECT_EQ(d.Option8bits->isEnabled(), c.monoEnabled) << what;
        EXPECT_EQ(o.mono, c.mono) << what;
        EXPECT_EQ(d.BitsGroup->isVisible(), c.bitsShown) << what;
        EXPECT_TRUE(d.SampleRateGroup->isVisible()) << what;
        // WMA is the one format in the table that overrides the choice, to 16 bits and stereo; the
        // mono rows prove the stereo part.
        if (c.format == 2) {
            EXPECT_TRUE(o.b16) << what;
            EXPECT_TRUE(o.stereo) << what;
        } else {
            EXPECT_TRUE(o.b8) << what;
        }
    }
}

TEST_F(DialogTest, EncoderChooserOkHandsItsChoiceToTheOpenerAndCancelLeavesIt) {
    AcmSettings& acm = engine().encoderSettings().AcmSettings();
    acm.EnumerateAcmCodecs();
    if (acm.AcmCodecCount() < 2)
        GTEST_SKIP() << "fewer than two WAV codecs on this system";
    // Looks for a codec other than the preselected one at 0, with at least two formats, so that
    // neither choice can be mistaken for a default. With format counts of 3, 1 and 4, codec 1 is
    // passed over and codec 2 is taken.
    int codec = -1;
    for (int i = 1; i < acm.AcmCodecCount() && codec < 0; ++i)
        if (acm.AcmFormatCount(i) >= 2)
            codec = i;
    ASSERT_GE(codec, 1) << "no codec after the first with two formats";

    frmWAV_Export& d = app->windows().frmWAV_Export();
    d.show();
    QStringList shownFormats;
    QString caption;
    // Armed before the format is selected, because that selection blocks until the chooser is
    // closed. The checks inside run while it is open.
    whenChooserOpens([&](frmACMCodecs& c) {
        caption = c.windowTitle();
        EXPECT_TRUE(c.isModal());
        EXPECT_EQ(c.ComboCodecs->count(), acm.AcmCodecCount());
        EXPECT_EQ(c.ComboCodecs->currentIndex(), 0);
        c.ComboCodecs->setCurrentIndex(codec);
        // The click handler is called directly, and after it the format list must hold the chosen
        // codec's formats with the first one selected.
        c.ComboCodecs_Click();
        for (int i = 0; i < c.ComboCodecFormats->count(); ++i)
            shownFormats << c.ComboCodecFormats->itemText(i);
        EXPECT_EQ(c.ComboCodecFormats->currentIndex(), 0);
        c.ComboCodecFormats->setCurrentIndex(1);
        c.CommandOK->click();
    });
    d.ComboFormats->setCurrentIndex(5); // returns when the modal chooser is closed
    EXPECT_EQ(caption, QStringLiteral("Choose an encoder and a format"));
    EXPECT_EQ(d.m_ACMCodec, codec);
    EXPECT_EQ(d.m_ACMCodecFormat, 1);
    EXPECT_FALSE(d.SampleRateGroup->isVisible());
    // Compared as whole lists, so order and number count too: the position in the list is what the
    // dialog stores as m_ACMCodecFormat.
    QStringList expected;
    for (int i = 0; i < acm.AcmFormatCount(codec); ++i)
        expected << acm.AcmFormatName(codec, i);
    EXPECT_EQ(shownFormats, expected);
    // The form is gone after OK, so the selection seen at the second opening cannot be left over
    // from the first form.
    EXPECT_FALSE(app->windows().isLoaded<frmACMCodecs>());

    // Chosen again: the chooser shows the current choice; Cancel keeps it.
    int shownCodec = -1, shownFormat = -1;
    whenChooserOpens([&](frmACMCodecs& c) {
        shownCodec = c.ComboCodecs->currentIndex();
        shownFormat = c.ComboCodecFormats->currentIndex();
        // Selects a different codec before cancelling. Without that, a Cancel that copied the
        // selection back would go unnoticed.
        c.ComboCodecs->setCurrentIndex(0);
        c.ComboCodecs_Click();
        c.CommandCancel->click();
    });
    // The combo box already stands at 5, so selecting it again would emit nothing; calling the
    // handler stands for the user picking the same entry.
    d.ComboFormats_Click();
    EXPECT_EQ(shownCodec, codec);
    EXPECT_EQ(shownFormat, 1);
    EXPECT_EQ(d.m_ACMCodec, codec);
    EXPECT_EQ(d.m_ACMCodecFormat, 1);
}

TEST_F(DialogTest, Mp3BitrateListsFollowTheFrequencyAndReturnTo128) {
    frmMP3_Export& d = app->windows().frmMP3_Export();
    d.show();
    EXPECT_EQ(d.windowTitle(), QStringLiteral("MP3 Sample Rate & ID Tag Options..."));
    const Mp3Settings& mp3 = engine().encoderSettings().Mp3Settings();
    ASSERT_GT(mp3.Mp3BitrateCount(44100), 0) << "no bitrate table";
    EXPECT_EQ(d.ComboFormats->currentText(), QStringLiteral("MP3"));
    EXPECT_FALSE(d.ComboFormats->isVisible());
    EXPECT_FALSE(d.BitsGroup->isVisible());
    EXPECT_TRUE(d.Check1->isChecked());
    EXPECT_EQ(d.Combo1->currentText(), QStringLiteral("128 Kpbs"));
    EXPECT_EQ(d.ComboOutputCBR->currentText(), QStringLiteral("128000"));

    // Checks both lists against the engine's table, entry by entry. They run in parallel: 128000
    // in ComboOutputCBR sits at the same position as "128 Kpbs" in Combo1. A failed ASSERT leaves
    // just this lambda, not the test.
    auto expectLists = [&](int frequency) {
        const int n = mp3.Mp3BitrateCount(frequency);
        ASSERT_EQ(d.ComboOutputCBR->count(), n) << frequency;
        ASSERT_EQ(d.Combo1->count(), n) << frequency;
        for (int i = 0; i < n; ++i) {
            const int bps = mp3.Mp3BitrateAt(frequency, i);
            EXPECT_EQ(d.ComboOutputCBR->itemText(i), QString::number(bps)) << frequency;
            EXPECT_EQ(d.Combo1->itemText(i), QString::number(bps / 1000) + QStringLiteral(" Kpbs"))
                << frequency;
        }
        EXPECT_EQ(state().Mp3FrequencyHz, frequency);
    };
    // inList128 tells whether 128000 is an actual entry. The 11025 table ends at 64000, so there
    // the combo shows 128000 as text while its current index is -1.
    const struct {
        QRadioButton* option;
        int frequency;
        bool inList128;
    } cases[] = {
        {d.Option22050, 22050, true}, {d.Option11025, 11025, false}, {d.Option48000, 48000, true}};
    for (const auto& c : cases) {
        // click() is used because it emits clicked(), which setChecked() does not.
        c.option->click();
        expectLists(c.frequency);
        EXPECT_EQ(d.Combo1->currentText(), QStringLiteral("128 Kpbs")) << c.frequency;
        EXPECT_EQ(d.ComboOutputCBR->currentText(), QStringLiteral("128000")) << c.frequency;
        EXPECT_EQ(d.ComboOutputCBR->currentIndex() >= 0, c.inList128) << c.frequency;
    }
    EXPECT_EQ(mp3.Mp3BitrateAt(11025, mp3.Mp3BitrateCount(11025) - 1), 64000);

    // Kept apart from the loop because 44100 behaves differently: it selects the first entry of
    // its table and does not return to 128.
    d.Option44100->click();
    expectLists(44100);
    EXPECT_EQ(d.Combo1->currentIndex(), 0);
    EXPECT_EQ(d.ComboOutputCBR->currentText(), QString::number(mp3.Mp3BitrateAt(44100, 0)));

    // A click on an entry chooses the same position in the numeric list.
    const int last = d.Combo1->count() - 1;
    d.Combo1->setCurrentIndex(last);
    d.Combo1_Click();
    EXPECT_EQ(d.ComboOutputCBR->currentIndex(), last);
    EXPECT_EQ(d.ComboOutputCBR->currentText(), QStringLiteral("320000"));
    // Typed text that names no entry chooses none.
    d.Combo1->setEditText(QStringLiteral("999 Kpbs"));
    EXPECT_EQ(d.ComboOutputCBR->currentIndex(), -1);
    d.Combo1->setEditText(QStringLiteral("192 Kpbs"));
    EXPECT_EQ(d.ComboOutputCBR->currentText(), QStringLiteral("192000"));

    // Coming back to the dialog: 128 kbit/s again, the tag fields kept.
    d.txtArtist->setText(QStringLiteral("The Band"));
    d.Form_Activate();
    EXPECT_EQ(d.Combo1->currentText(), QStringLiteral("128 Kpbs"));
    EXPECT_EQ(d.ComboOutputCBR->currentText(), QStringLiteral("128000"));
    EXPECT_EQ(d.txtArtist->text(), QStringLiteral("The Band"));
}

TEST_F(DialogTest, Mp3TagFieldsKeepTheirLimitsAndThePictureBoxShowsWhatIsEmbedded) {
    frmMP3_Export& d = app->windows().frmMP3_Export();
    d.show();
    // Typed as key events, so the limit meets each digit as a user would enter it: the fifth is
    // dropped and 1977 remains.
    QTest::keyClicks(d.txtYear, QStringLiteral("19771"));
    EXPECT_EQ(d.txtYear->text(), QStringLiteral("1977"));
    d.txtGenre->setText(QString(300, QLatin1Char('g')));
    EXPECT_EQ(d.txtGenre->text().size(), 250);
    EXPECT_EQ(d.txtArtist->maxLength(), 250);
    EXPECT_EQ(d.txtAlb->maxLength(), 250);
    EXPECT_EQ(d.CommandPictureAdd->text(), QStringLiteral("Add..."));
    EXPECT_EQ(d.Command1->text(), QStringLiteral("Remove..."));

    if (!haveTool("ffmpeg"))
        GTEST_SKIP() << "needs ffmpeg to make a picture";
    const QString picture = work.path() + QStringLiteral("/cover.jpg");
    ASSERT_TRUE(makePicture(picture));
    // Queued paths answer the file chooser, one for each opening. A click with nothing queued
    // counts as the user cancelling.
    sh.fileAnswers.enqueue(picture);
    d.CommandPictureAdd->click();
    EXPECT_EQ(sh.chooserTitles.back(), QStringLiteral("Open File"));
    EXPECT_EQ(sh.chooserFilters.back(),
              QStringLiteral("Supported graphic formats (*.bmp;*.gif;*.jpg;*.jpeg;*.png)|"
                             "*.bmp;*.gif;*.jpg;*.jpeg;*.png"));
    EXPECT_EQ(state().TagPicturePath, picture);
    EXPECT_FALSE(d.Image1->pixmap().isNull());

    // Cancelled: no picture will be embedded, and none is shown.
    d.CommandPictureAdd->click();
    EXPECT_TRUE(state().TagPicturePath.isEmpty());
    EXPECT_TRUE(d.Image1->pixmap().isNull());

    // A file that is no picture is refused with the message the run would give.
    const QString text = work.path() + QStringLiteral("/notes.jpg");
    // The name ends in .jpg but the content is plain text, so a refusal has to come from the
    // bytes. The file is closed before the click so that they are on disk when it is read.
    QFile f(text);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("no picture here");
    f.close();
    sh.fileAnswers.enqueue(text);
    d.CommandPictureAdd->click();
    EXPECT_TRUE(state().TagPicturePath.isEmpty());
    // Exactly one message also proves that the successful add and the cancelled one before it
    // raised none.
    ASSERT_EQ(sh.messages.size(), 1);
    EXPECT_EQ(sh.messages[0].text,
              QStringLiteral("The picture cannot be used: it is not a JPEG, PNG, GIF or BMP "
                             "picture"));

    // The refusal left no picture, so one is added again to give the remove button something to
    // clear.
    sh.fileAnswers.enqueue(picture);
    d.CommandPictureAdd->click();
    d.Command1->click();
    EXPECT_TRUE(state().TagPicturePath.isEmpty());
    EXPECT_TRUE(d.Image1->pixmap().isNull());

    // Cancel unloads the dialog with its engine: the next one starts empty.
    d.txtArtist->setText(QStringLiteral("Someone"));
    d.Command2->click();
    EXPECT_FALSE(app->windows().isLoaded<frmMP3_Export>());
    EXPECT_TRUE(app->windows().frmMP3_Export().txtArtist->text().isEmpty());
}
