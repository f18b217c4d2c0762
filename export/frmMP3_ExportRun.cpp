// The MP3 run: the tracks, then the tags of the files just written, then the Artist/Album
// folders.
#include "frmMP3_Export.h"

#include "ActiveSoundEditor.h"
#include "FileListBox.h"
#include "Shell.h"
#include "TrackTable.h"
#include "WavelotApp.h"
#include "frmMain.h"
#include "frmStatus.h"
#include "frmStatus2.h"
#include "frmTrackListing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QProgressBar>

#include <algorithm>

namespace wavelot {

void frmMP3_Export::CommandOK_Click() {
    // Closing the program during the run deletes no window before this handler has returned.
    const Forms::DeletionHold hold(forms());
    SharedState& s = sharedState();
    s.LastExportFormat = QStringLiteral("MP3");
    EncoderChoice choice = encoderChoice();
    choice.mp3Run = true;
    choice.mp3BitrateBps = mp3BitrateFromText(ComboOutputCBR->currentText());
    frmTrackListing& listing = forms().frmTrackListing();
    listing.Combo2->clear();
    ActiveSoundEditor& engine = forms().frmMain().ActiveSoundEditor1();
    ExportShape shape = applyEncoderSettings(engine.encoderSettings(), choice);
    hide();
    engine.SetEngineOption(1);
    if (s.MergeMode == FlagSet && shape.frequency != 0)
        shape.frequency = s.Mp3FrequencyHz;
    const auto run = runCheckedTracks(extensionForFormat(choice.formatCode), shape, true);
    if (!run)
        return; // the program is ending
    listing.Combo2->addItems(run->writtenFiles);
    if (frmStatus* popUp = forms().find<frmStatus>())
        forms().unload(popUp);
    if (!Check1->isChecked()) {
        s.CancelRequested = FlagClear;
        return;
    }

    m_engine->SetEngineOption(1);
    frmStatus2& tagPopUp = forms().frmStatus2();
    tagPopUp.showPopup();
    tagPopUp.ProgressBar1->setMaximum(25);
    listing.File1->setPath(s.TargetFolder);
    const TaggingResult tagged = tagWrittenFiles(
        run->writtenFiles, *m_engine, s, shell(),
        [&tagPopUp](int counter) {
            QProgressBar& bar = *tagPopUp.ProgressBar1;
            bar.setValue(std::min(counter, bar.maximum())); // full from the 25th file on
            bar.repaint();
        },
        [this] { WriteTrackTags(); });
    forms().unload(&tagPopUp);
    if (tagged.stoppedOnLoadFailure)
        return;
    OrganizeArtistAlbumFolders();
    s.CancelRequested = FlagClear;
}

void frmMP3_Export::WriteTrackTags() {
    forms().frmMain().ActiveSoundEditor1().SetEngineOption(1);
    if (!Check1->isChecked())
        return;
    writeTrackTags(m_engine->tagEditor(), tagFields(), sharedState().TagTitle);
}

void frmMP3_Export::OrganizeArtistAlbumFolders() {
    if (!Check1->isChecked())
        return;
    frmTrackListing& listing = forms().frmTrackListing();
    QStringList written;
    for (int i = 0; i < listing.Combo2->count(); ++i)
        written << listing.Combo2->itemText(i);
    const FolderStepResult result = organizeArtistAlbumFolders(
        written, sharedState().TargetFolder, txtArtist->text(), txtAlb->text(), shell());
    // The CD writer hand-off lists the album folder, where the files now are.
    if (result.outcome == FolderStepResult::Done && result.albumFolderReady)
        listing.File1->setPath(result.albumFolder);
}

} // namespace wavelot
