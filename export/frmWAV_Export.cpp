#include "frmWAV_Export.h"

#include "ActiveSoundEditor.h"
#include "CleanupGroup.h"
#include "EncoderSettings.h"
#include "ExportChoices.h"
#include "FileListBox.h"
#include "PictureCheck.h"
#include "Shell.h"
#include "TrackTagging.h"
#include "TrackTags.h"
#include "WavelotApp.h"
#include "WindowPlacement.h"
#include "frmMain.h"
#include "frmStatus.h"
#include "frmTrackListing.h"

#include <QCheckBox>
#include <QComboBox>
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
#include <QSpinBox>
#include <QVBoxLayout>

namespace wavelot {

namespace {
const QString ChoicesName = QStringLiteral("Wav");
constexpr int DefaultOpusKbps = 128;
} // namespace

frmWAV_Export::frmWAV_Export() {
    setObjectName(QStringLiteral("frmWAV_Export"));
    setWindowTitle(QStringLiteral("WAV Sample Rate Options..."));
    // A fixed dialog without close box, not in the task bar.
    setWindowFlags(Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Laid out to fit a small screen (640x512 at a scale of 2): the format and the Opus
    // bitrate beside the sample rates; the tags; the run's choices, the clean-up and the
    // buttons side by side.
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(SampleRateGroup);
    auto* formatColumn = new QVBoxLayout;
    formatColumn->addWidget(FormatGroup);
    OpusGroup = new QGroupBox(QStringLiteral("Opus bitrate: "), this);
    auto* opusLayout = new QVBoxLayout(OpusGroup);
    ComboOpusBitrate = new QComboBox(OpusGroup);
    for (int kbps : opusBitratesKbps())
        ComboOpusBitrate->addItem(QStringLiteral("%1 kbit/s").arg(kbps), kbps);
    ComboOpusBitrate->setCurrentIndex(int(opusBitratesKbps().indexOf(DefaultOpusKbps)));
    opusLayout->addWidget(ComboOpusBitrate);
    formatColumn->addWidget(OpusGroup);
    formatColumn->addStretch(1);
    top->addLayout(formatColumn, 1);
    layout->addLayout(top);

    // The same fields as the MP3 dialog's, for the formats that hold tags.
    TagGroup = new QGroupBox(QStringLiteral("Tags: "), this);
    const TagFieldControls tagFields = makeTagFieldControls(*TagGroup);
    txtArtist = tagFields.artist;
    txtAlb = tagFields.album;
    txtYear = tagFields.year;
    txtGenre = tagFields.genre;
    CommandPictureAdd = tagFields.add;
    CommandPictureRemove = tagFields.remove;
    Image1 = tagFields.picture;
    CheckApplyTags = new QCheckBox(QStringLiteral("Apply tags"), TagGroup);
    CheckApplyTags->setChecked(true);
    tagFields.grid->addWidget(CheckApplyTags, 3, 2); // under "Remove...", beside the genre
    layout->addWidget(TagGroup);

    // In the dialog's layout first, so that the clean-up group is made as the dialog's child.
    auto* bottom = new QHBoxLayout;
    layout->addLayout(bottom);
    bottom->addWidget(RunGroup);
    Cleanup = CleanupGroup::addTo(bottom);
    bottom->addStretch(1);
    auto* buttons = new QVBoxLayout;
    buttons->addStretch(1);
    CommandOK = new QPushButton(QStringLiteral("OK"), this);
    Cancel = new QPushButton(QStringLiteral("Cancel"), this);
    buttons->addWidget(CommandOK);
    buttons->addWidget(Cancel);
    bottom->addLayout(buttons);
    connect(CommandOK, &QPushButton::clicked, this, &frmWAV_Export::CommandOK_Click);
    connect(Cancel, &QPushButton::clicked, this, &frmWAV_Export::Cancel_Click);
    connect(CommandPictureAdd, &QPushButton::clicked, this,
            &frmWAV_Export::CommandPictureAdd_Click);
    connect(CommandPictureRemove, &QPushButton::clicked, this,
            &frmWAV_Export::CommandPictureRemove_Click);
    // After the format rule, which the base connected first.
    connect(ComboFormats, &QComboBox::currentIndexChanged, this, &frmWAV_Export::formatChanged);
    connect(CheckApplyTags, &QCheckBox::toggled, this, &frmWAV_Export::formatChanged);
    CommandOK->setDefault(true);
}

const QList<int>& frmWAV_Export::opusBitratesKbps() {
    static const QList<int> rates{64, 96, 128, 160, 192, 256};
    return rates;
}

int frmWAV_Export::selectedOpusBitrateKbps() const {
    const QVariant v = ComboOpusBitrate->currentData();
    return v.isValid() ? v.toInt() : DefaultOpusKbps;
}

void frmWAV_Export::Form_Load() {
    Option44100->setChecked(true);
    OptionStereo->setChecked(true);
    Option16bits->setChecked(true);
    const ExportChoices kept = readExportChoices(ChoicesName);
    txtArtist->setText(kept.artist);
    txtAlb->setText(kept.album);
    txtYear->setText(kept.year);
    txtGenre->setText(kept.genre);
    CheckApplyTags->setChecked(kept.applyTags);
    SpinFirstTrack->setValue(kept.firstTrack);
    CheckReplayGain->setChecked(kept.replayGain);
    CheckCueOfFiles->setChecked(kept.cueOfFiles);
    if (const int i = int(opusBitratesKbps().indexOf(kept.opusBitrateKbps)); i >= 0)
        ComboOpusBitrate->setCurrentIndex(i);
    // A kept picture that has gone or changed into something unusable is not offered again.
    if (!kept.picturePath.isEmpty() && checkPictureFile(kept.picturePath).usable())
        showPicture(kept.picturePath);
    fillFormats(0);
    formatChanged();
    sharedState().WavExportCdFormat = FlagClear;
    layout()->setSizeConstraint(QLayout::SetFixedSize);
    centreOnScreen(*this);
}

void frmWAV_Export::showEvent(QShowEvent* event) {
    ExportDialogBase::showEvent(event);
    // Another recording may have been loaded since FLAC's bits were chosen.
    refreshFlacBitsForSource();
}

void frmWAV_Export::formatChanged() {
    const int code = selectedFormatCode();
    // MP3 keeps its tags in the MP3 dialog; the WAV dialog writes its MP3 files without them.
    const bool holdsTags = formatHoldsTags(code) && code != FormatMp3;
    TagGroup->setEnabled(holdsTags);
    const bool tagged = holdsTags && CheckApplyTags->isChecked();
    SpinFirstTrack->setEnabled(tagged);
    CheckReplayGain->setEnabled(tagged);
    OpusGroup->setVisible(code == FormatOpus);
}

void frmWAV_Export::showPicture(const QString& path) {
    QImageReader reader(path);
    const QImage image = reader.read();
    if (image.isNull()) {
        m_picturePath.clear();
        Image1->clear();
        return;
    }
    m_picturePath = path;
    Image1->setPixmap(QPixmap::fromImage(image));
}

void frmWAV_Export::CommandPictureAdd_Click() {
    const QString chosen = shell().chooseOpenFile(QStringLiteral("Open File"), QString(),
                                                  pictureChooserFilter(), ChooserKind::Picture);
    if (chosen.isEmpty())
        return; // the picture chosen before stays
    const PictureCheck check = checkPictureFile(chosen);
    if (!check.usable()) {
        shell().showMessage(pictureRefusalText(check.problem), QStringLiteral("Wavelot"));
        return;
    }
    showPicture(chosen);
    if (m_picturePath.isEmpty())
        shell().showMessage(pictureRefusalText(QStringLiteral("the picture cannot be read")),
                            QStringLiteral("Wavelot"));
}

void frmWAV_Export::CommandPictureRemove_Click() {
    Image1->clear();
    m_picturePath.clear();
}

TrackTags frmWAV_Export::fieldTags() const {
    TrackTags tags;
    tags.artist = txtArtist->text();
    tags.album = txtAlb->text();
    tags.year = txtYear->text();
    tags.genre = txtGenre->text();
    return tags;
}

void frmWAV_Export::CommandOK_Click() {
    // Closing the program during the run deletes no window before this handler has returned.
    const Forms::DeletionHold hold(forms());
    SharedState& s = sharedState();
    const EncoderChoice picked = encoderChoice();
    const int code = picked.formatCode;
    const bool tagged = TagGroup->isEnabled() && CheckApplyTags->isChecked();

    // The picture goes into every file or the run does not start: the dialog stays open so
    // that another can be chosen.
    TrackTags common = fieldTags();
    if (tagged && !m_picturePath.isEmpty()) {
        QByteArray bytes;
        const PictureCheck check = checkPictureFile(m_picturePath, &bytes);
        if (!check.usable()) {
            shell().showMessage(pictureRefusalText(check.problem), QStringLiteral("Wavelot"));
            return;
        }
        common.picture = bytes;
        common.pictureMime = QString::fromLatin1(check.mimeType);
    }

    ExportChoices kept;
    kept.firstTrack = SpinFirstTrack->value();
    kept.replayGain = CheckReplayGain->isChecked();
    kept.cueOfFiles = CheckCueOfFiles->isChecked();
    kept.applyTags = CheckApplyTags->isChecked();
    kept.artist = txtArtist->text();
    kept.album = txtAlb->text();
    kept.year = txtYear->text();
    kept.genre = txtGenre->text();
    kept.picturePath = m_picturePath;
    kept.opusBitrateKbps = selectedOpusBitrateKbps();
    storeExportChoices(ChoicesName, kept);

    s.LastExportFormat = QStringLiteral("WAV");
    EncoderChoice choice = picked;
    choice.bitrateBps = selectedOpusBitrateKbps() * 1000;
    ActiveSoundEditor& engine = forms().frmMain().ActiveSoundEditor1();
    engine.SetCleanup(Cleanup->settings());
    const ExportShape shape = applyEncoderSettings(engine.encoderSettings(), choice);
    hide();
    engine.SetEngineOption(1);
    // The flag tells the CD writer hand-off what the dialog chose, whatever the format.
    s.WavExportCdFormat = cdFormatSelected() ? FlagSet : FlagClear;
    FileListBox& files = *forms().frmTrackListing().File1;
    if (s.MergeMode != FlagSet)
        files.setPath(s.TargetFolder);

    RunTagging tagging;
    if (tagged) {
        tagging.firstTrack = SpinFirstTrack->value();
        tagging.replayGain = CheckReplayGain->isChecked();
        tagging.makeTags = [common](const PlannedTrack& t, TrackTags& tags) -> RowOutcome {
            tags = common;
            tags.title = trackTagTitle(t.title, t.path);
            tags.trackNumber = t.trackNumber;
            tags.trackTotal = t.trackTotal;
            tags.replayGain = t.replayGain;
            return {};
        };
    }
    const auto run = runCheckedTracks(extensionForFormat(code), shape, false, tagging);
    if (!run)
        return; // the program is ending, or the user cancelled at the question
    if (frmStatus* popUp = forms().find<frmStatus>())
        forms().unload(popUp);
    reportRun(*run);
    writeRunListsOf(savedTracksOf(*run), s.TargetFolder, tagged ? txtAlb->text() : QString(),
                    tagged ? txtArtist->text() : QString());
    forms().frmTrackListing().File1->Refresh();
}

void frmWAV_Export::Cancel_Click() {
    forms().unload(this);
}

void frmWAV_Export::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        Cancel_Click();
        return;
    }
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        CommandOK_Click();
        return;
    }
    ExportDialogBase::keyPressEvent(event);
}

} // namespace wavelot
