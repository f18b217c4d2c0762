/*
 * Builds the MP3 export dialog and keeps its bitrate lists, picture and tag fields in step.
 * Choosing a frequency refills two lists in the same order: Combo1 shows the bitrates as text, and
 * the hidden ComboOutputCBR holds them in bits per second, so one index serves both. The frequency
 * and the picture's path live in the shared state, from where tagFields takes the path. The
 * bitrates come from the main window's engine, not from the dialog's own. Form_Load sets the
 * starting choices once the constructor has made the controls.
 */
#include "frmMP3_Export.h"

#include "ActiveSoundEditor.h"
#include "CleanupGroup.h"
#include "EncoderSettings.h"
#include "ExportChoices.h"
#include "Shell.h"
#include "TagEditor.h"
#include "WavelotApp.h"
#include "WindowPlacement.h"
#include "frmMain.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace wavelot {

namespace {
const QString Bitrate128 = QStringLiteral("128000");
// Has to be spelled exactly as shownBitrate builds it, or makeCurrent does not find the entry in
// the list.
const QString Bitrate128Shown = QStringLiteral("128 Kpbs");

/// "128000" is shown as "128 Kpbs".
QString shownBitrate(const QString& bps) {
    // Drops the last three digits, so "56000" becomes "56 Kpbs"; a rate that is not a whole
    // thousand would be shown rounded down.
    return bps.left(bps.size() - 3) + QStringLiteral(" Kpbs");
}

/// Makes `text` current: its entry when the list holds it, else the bare text.
void makeCurrent(QComboBox& combo, const QString& text) {
    // Keeps Combo1_Change from running while the text is set; setBitrateTexts128 sets both lists
    // itself.
    const QSignalBlocker quiet(&combo);
    const int i = combo.findText(text);
    // An index of -1 clears the edit text, so the bare text has to be set after it.
    combo.setCurrentIndex(i);
    if (i < 0)
        combo.setEditText(text);
}
} // namespace

frmMP3_Export::frmMP3_Export() : m_engine(new ActiveSoundEditor(this)) {
    setObjectName(QStringLiteral("frmMP3_Export"));
    setWindowTitle(QStringLiteral("MP3 Sample Rate & ID Tag Options..."));
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    m_engine->SetTagOnlyMode(true);

    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(SampleRateGroup);

    auto* bitrateGroup = new QGroupBox(QStringLiteral("Available MP3 Bitrate / Kbps: "), this);
    auto* bitrateLayout = new QVBoxLayout(bitrateGroup);
    Combo1 = new QComboBox(bitrateGroup);
    Combo1->setEditable(true);
    Combo1->setInsertPolicy(QComboBox::NoInsert);
    bitrateLayout->addWidget(Combo1);
    NoteLabel = new QLabel(
        QStringLiteral("NOTE: the software may automatically change the Frequency, of the created "
                       "file, if the combo of Frequency and Channels do not support the Kbps "
                       "selected."),
        bitrateGroup);
    NoteLabel->setWordWrap(true);
    NoteLabel->setMaximumWidth(220);
    bitrateLayout->addWidget(NoteLabel);
    bitrateLayout->addStretch(1);
    top->addWidget(bitrateGroup);
    layout->addLayout(top);

    auto* tagGroup = new QGroupBox(QStringLiteral("MP3 ID Tag Settings: "), this);
    const TagFieldControls tagFields = makeTagFieldControls(*tagGroup);
    txtArtist = tagFields.artist;
    txtAlb = tagFields.album;
    txtYear = tagFields.year;
    txtGenre = tagFields.genre;
    CommandPictureAdd = tagFields.add;
    Command1 = tagFields.remove;
    Image1 = tagFields.picture;
    // Laid out to fit a small screen (640x512 at a scale of 2): "Apply MP3 ID Tags" with the
    // fields it applies, as the WAV dialog's "Apply tags"; the run's choices, the clean-up and
    // the buttons side by side.
    Check1 = new QCheckBox(QStringLiteral("Apply MP3 ID Tags"), tagGroup);
    Check1->setChecked(true);
    tagFields.grid->addWidget(Check1, 3, 2); // under "Remove...", beside the genre
    layout->addWidget(tagGroup);

    // In the dialog's layout first, so that the clean-up group is made as the dialog's child.
    auto* bottom = new QHBoxLayout;
    layout->addLayout(bottom);
    bottom->addWidget(RunGroup);
    Cleanup = CleanupGroup::addTo(bottom);
    bottom->addStretch(1);
    auto* buttons = new QVBoxLayout;
    buttons->addStretch(1);
    Command2 = new QPushButton(QStringLiteral("Cancel"), this);
    CommandOK = new QPushButton(QStringLiteral("OK"), this);
    buttons->addWidget(Command2);
    buttons->addWidget(CommandOK);
    bottom->addLayout(buttons);

    // Outside the visible dialog: the numeric bitrate list, the output-format list, the bits
    // per sample (inside the sample-rate group), "Refresh Bit-Rate" and the engine's view.
    ComboOutputCBR = new QComboBox(this);
    ComboOutputCBR->setEditable(true);
    ComboOutputCBR->hide();
    FormatGroup->hide();
    BitsGroup->setParent(nullptr);
    BitsGroup->setParent(this); // out of the layout; shown or hidden it stays unseen
    BitsGroup->setGeometry(-1000, -1000, 10, 10);
    Command3 = new QPushButton(QStringLiteral("Refresh Bit-Rate"), this);
    Command3->hide();
    PictureHidden = new QWidget(this);
    PictureHidden->setGeometry(0, 0, 64, 32);
    PictureHidden->hide();

    // `toggled` is sent by the button that goes off as well as by the one that goes on; the test
    // on `on` makes one change of frequency refill the lists once.
    connect(Option48000, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Option48000_Click();
    });
    connect(Option44100, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Option44100_Click();
    });
    connect(Option22050, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Option22050_Click();
    });
    connect(Option11025, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            Option11025_Click();
    });
    // An entry picked from the list and typed text arrive by different signals; both end in
    // setting the index of ComboOutputCBR.
    connect(Combo1, &QComboBox::activated, this, &frmMP3_Export::Combo1_Click);
    connect(Combo1, &QComboBox::editTextChanged, this, &frmMP3_Export::Combo1_Change);
    connect(Command3, &QPushButton::clicked, this, &frmMP3_Export::Command3_Click);
    connect(CommandPictureAdd, &QPushButton::clicked, this,
            &frmMP3_Export::CommandPictureAdd_Click);
    connect(Command1, &QPushButton::clicked, this, &frmMP3_Export::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &frmMP3_Export::Command2_Click);
    connect(CommandOK, &QPushButton::clicked, this, &frmMP3_Export::CommandOK_Click);
    // Numbers and ReplayGain are tags: they go with "Apply MP3 ID Tags".
    connect(Check1, &QCheckBox::toggled, this, [this](bool on) {
        SpinFirstTrack->setEnabled(on);
        CheckReplayGain->setEnabled(on);
    });
    CommandOK->setDefault(true);
}

frmMP3_Export::~frmMP3_Export() = default;

void frmMP3_Export::Form_Load() {
    Option44100->setChecked(true);
    // The count tells whether the toggle has run: setChecked sends no signal for a button that is
    // already on, and the lists would then stay empty.
    if (Combo1->count() == 0) // already checked: the toggle did not run the refresh
        Option44100_Click();
    OptionStereo->setChecked(true);
    Option16bits->setChecked(true);
    fillFormats(1); // "MP3"
    // The choices kept under "Mp3" replace the starting values of the run's controls.
    const ExportChoices kept = readExportChoices(QStringLiteral("Mp3"));
    SpinFirstTrack->setValue(kept.firstTrack);
    CheckReplayGain->setChecked(kept.replayGain);
    CheckCueOfFiles->setChecked(kept.cueOfFiles);
    m_engine->AttachWindow(this);
    m_engine->SetEngineOption(1);
    m_engine->waveformView().CreateView(PictureHidden, 0, 0, PictureHidden->width(),
                                        PictureHidden->height());
    // Option44100_Click has selected the first bitrate of the list; this puts 128 kbps in its
    // place, in both lists.
    setBitrateTexts128();
    // The layout now holds the dialog at its size hint, so the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    centreOnScreen(*this);
}

void frmMP3_Export::changeEvent(QEvent* event) {
    ExportDialogBase::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

void frmMP3_Export::Form_Activate() {
    setBitrateTexts128();
}

// Sets the same rate in both lists, each in its own form. If the frequency has no such bitrate,
// both indexes are -1 and the bare texts "128000" and "128 Kpbs" stand in the edit fields.
void frmMP3_Export::setBitrateTexts128() {
    makeCurrent(*ComboOutputCBR, Bitrate128);
    makeCurrent(*Combo1, Bitrate128Shown);
}

// Refills both lists for one frequency, then selects either the first entry or 128 kbps. Of the
// frequency buttons, 44100 Hz asks for the first entry and the other three for 128 kbps.
void frmMP3_Export::refreshBitrates(int frequency, bool selectFirst) {
    // Clearing a list and adding its first item change the current text; without the blockers
    // Combo1_Change would run while the two lists differ in length.
    const QSignalBlocker quietShown(Combo1);
    const QSignalBlocker quietNumbers(ComboOutputCBR);
    ComboOutputCBR->clear();
    Combo1->clear();
    SharedState& s = sharedState();
    // Stored first, because the count and each bitrate below are asked for by this shared value.
    s.Mp3FrequencyHz = frequency;
    const Mp3Settings& mp3 = forms().frmMain().ActiveSoundEditor1().encoderSettings().Mp3Settings();
    const int n = mp3.Mp3BitrateCount(s.Mp3FrequencyHz);
    for (int i = 0; i < n; ++i) {
        const QString bps = QString::number(mp3.Mp3BitrateAt(s.Mp3FrequencyHz, i));
        // Both lists get their item in the same pass. An item added to one alone, or a list sorted
        // by itself, would make Combo1_Click select the wrong number.
        ComboOutputCBR->addItem(bps);
        Combo1->addItem(shownBitrate(bps));
    }
    if (!selectFirst) {
        setBitrateTexts128();
        return;
    }
    // With no bitrates at this frequency nothing is selected in either list.
    ComboOutputCBR->setCurrentIndex(n > 0 ? 0 : -1);
    Combo1->setCurrentIndex(n > 0 ? 0 : -1);
}

void frmMP3_Export::Option48000_Click() {
    refreshBitrates(48000, false);
}
void frmMP3_Export::Option44100_Click() {
    refreshBitrates(44100, true);
}
void frmMP3_Export::Option22050_Click() {
    refreshBitrates(22050, false);
}
void frmMP3_Export::Option11025_Click() {
    refreshBitrates(11025, false);
}

void frmMP3_Export::Command3_Click() {
    refreshBitrates(selectedFrequency(), false);
}

void frmMP3_Export::Combo1_Click() {
    const QSignalBlocker quiet(ComboOutputCBR);
    // The lists run in parallel, so the index is carried over as it is: the third text selects the
    // third number.
    ComboOutputCBR->setCurrentIndex(Combo1->currentIndex());
}

void frmMP3_Export::Combo1_Change() {
    // Typed text selects the entry it names, or none.
    const QSignalBlocker quiet(ComboOutputCBR);
    // findText compares the whole text, so "128 Kpbs" selects its number while "128" alone matches
    // nothing and gives -1.
    ComboOutputCBR->setCurrentIndex(Combo1->findText(Combo1->currentText()));
}

void frmMP3_Export::CommandPictureAdd_Click() {
    SharedState& s = sharedState();
    // Cleared before the chooser opens, so that a cancelled or refused choice leaves no picture,
    // not even the one chosen before.
    s.TagPicturePath.clear();
    const QString chosen = shell().chooseOpenFile(QStringLiteral("Open File"), QString(),
                                                  pictureChooserFilter(), ChooserKind::Picture);
    if (chosen.isEmpty()) {
        // No picture will be embedded, so the box shows none.
        Image1->clear();
        return;
    }
    // The check that the tag itself makes: a picture the tag could not carry is refused now.
    const QString problem = TagEditor::PictureProblem(chosen);
    QImageReader reader(chosen);
    // Decoded only when the tag's check has no objection. A file that passes the check but cannot
    // be decoded is refused too, and the message then gives the reader's reason.
    const QImage image = problem.isEmpty() ? reader.read() : QImage();
    if (image.isNull()) {
        Image1->clear();
        shell().showMessage(pictureRefusalText(problem.isEmpty() ? reader.errorString() : problem),
                            QStringLiteral("Wavelot"));
        return;
    }
    // Set only after the check and the decoding, so the path and the picture shown belong
    // together. The path is kept, not the image, and writeTrackTags hands it to the tag editor, so
    // the file has to stay in place until the tag is made.
    s.TagPicturePath = chosen;
    Image1->setPixmap(QPixmap::fromImage(image));
}

// The box and the path have to be cleared together; with the path left, tagFields would still pass
// on a picture that is no longer shown.
void frmMP3_Export::Command1_Click() {
    Image1->clear();
    sharedState().TagPicturePath.clear();
}

void frmMP3_Export::Command2_Click() {
    forms().unload(this);
}

void frmMP3_Export::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Command2_Click();
        // Returns at once, so that the base class does not handle a key for a dialog that has just
        // been unloaded.
        return;
    }
    // The main Enter key and the one on the keypad have different codes, so both are tested.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        CommandOK_Click();
        return;
    }
    ExportDialogBase::keyPressEvent(event);
}

// Collects the fields as typed; control characters are dropped later, when the tags are written.
// Track number, total and ReplayGain keep their defaults here, which write no frames, so the
// caller fills them in for each track. Whether "Apply MP3 ID Tags" is checked is not looked at.
TagFields frmMP3_Export::tagFields() const {
    TagFields fields;
    fields.year = txtYear->text();
    fields.artist = txtArtist->text();
    fields.album = txtAlb->text();
    fields.genre = txtGenre->text();
    fields.picturePath = sharedState().TagPicturePath;
    return fields;
}

} // namespace wavelot
