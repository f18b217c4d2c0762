// The MP3 run: the tracks, each with its tag from the moment it has a name, then the
// Artist/Album folders.
#include "frmMP3_Export.h"

#include "ActiveSoundEditor.h"
#include "CleanupGroup.h"
#include "ExportChoices.h"
#include "FileListBox.h"
#include "Shell.h"
#include "TagEditor.h"
#include "TrackTable.h"
#include "WavelotApp.h"
#include "frmMain.h"
#include "frmStatus.h"
#include "frmTrackListing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QLineEdit>
#include <QSpinBox>

namespace wavelot {

void frmMP3_Export::CommandOK_Click() {
    // Closing the program during the run deletes no window before this handler has returned.
    const Forms::DeletionHold hold(forms());
    SharedState& s = sharedState();
    // A picture that cannot be embedded is refused before anything is written; the dialog
    // stays open so that another can be chosen.
    const bool tagsApplied = Check1->isChecked();
    if (tagsApplied && !s.TagPicturePath.isEmpty()) {
        if (const QString problem = TagEditor::PictureProblem(s.TagPicturePath);
            !problem.isEmpty()) {
            shell().showMessage(pictureRefusalText(problem), QStringLiteral("Wavelot"));
            return;
        }
    }
    {
        ExportChoices kept = readExportChoices(QStringLiteral("Mp3"));
        kept.firstTrack = SpinFirstTrack->value();
        kept.replayGain = CheckReplayGain->isChecked();
        kept.cueOfFiles = CheckCueOfFiles->isChecked();
        storeExportChoices(QStringLiteral("Mp3"), kept);
    }
    s.LastExportFormat = QStringLiteral("MP3");
    EncoderChoice choice = encoderChoice();
    choice.mp3Run = true;
    choice.mp3BitrateBps = mp3BitrateFromText(ComboOutputCBR->currentText());
    frmTrackListing& listing = forms().frmTrackListing();
    listing.Combo2->clear();
    ActiveSoundEditor& engine = forms().frmMain().ActiveSoundEditor1();
    engine.SetCleanup(Cleanup->settings());
    ExportShape shape = applyEncoderSettings(engine.encoderSettings(), choice);
    hide();
    engine.SetEngineOption(1);
    if (s.MergeMode == FlagSet && shape.frequency != 0)
        shape.frequency = s.Mp3FrequencyHz;

    // Each MP3 file gets its tag before it takes its name: a file under its name is whole and
    // tagged, whatever happens to the run.
    RunTagging tagging;
    if (tagsApplied && choice.formatCode == FormatMp3) {
        m_engine->SetEngineOption(1);
        tagging.firstTrack = SpinFirstTrack->value();
        tagging.replayGain = CheckReplayGain->isChecked();
        tagging.makeTag = [this, &s](const PlannedTrack& t, QByteArray& tag) -> RowOutcome {
            s.TagTitle = trackTagTitle(t.title, t.path);
            TagEditor& tags = m_engine->tagEditor();
            tags.InitTags();
            forms().frmMain().ActiveSoundEditor1().SetEngineOption(1);
            TagFields fields = tagFields();
            fields.trackNumber = t.trackNumber;
            fields.trackTotal = t.trackTotal;
            fields.replayGain = t.replayGain;
            if (const TagOutcome o = writeTrackTags(tags, fields, s.TagTitle); o.error)
                return {o.error, o.cause};
            if (const int r = tags.RenderTags(2, 0, tag); r != 0)
                return {r, QStringLiteral("the tag cannot be made")};
            return {};
        };
    }
    const auto run = runCheckedTracks(extensionForFormat(choice.formatCode), shape, true, tagging);
    if (!run)
        return; // the program is ending, or the user cancelled at the question
    listing.Combo2->addItems(run->writtenFiles);
    if (frmStatus* popUp = forms().find<frmStatus>())
        forms().unload(popUp);
    reportRun(*run);
    std::vector<SavedTrack> saved = savedTracksOf(*run);
    if (!tagsApplied) {
        writeRunListsOf(saved, s.TargetFolder, QString(), QString());
        s.CancelRequested = FlagClear;
        return;
    }
    listing.File1->setPath(s.TargetFolder);
    m_folderStep = {};
    OrganizeArtistAlbumFolders();
    // The lists go where the files are now: into the album folder when they were moved.
    QString listFolder = s.TargetFolder;
    if (m_folderStep.outcome == FolderStepResult::Done && !m_folderStep.moved.isEmpty()) {
        listFolder = m_folderStep.albumFolder;
        for (SavedTrack& t : saved)
            if (!m_folderStep.left.contains(t.path))
                t.path = m_folderStep.albumFolder + QFileInfo(t.path).fileName();
    }
    writeRunListsOf(saved, listFolder, txtAlb->text(), txtArtist->text());
    listing.File1->Refresh(); // with the lists
    s.CancelRequested = FlagClear;
}

TagOutcome frmMP3_Export::WriteTrackTags() {
    forms().frmMain().ActiveSoundEditor1().SetEngineOption(1);
    if (!Check1->isChecked())
        return {};
    return writeTrackTags(m_engine->tagEditor(), tagFields(), sharedState().TagTitle);
}

void frmMP3_Export::OrganizeArtistAlbumFolders() {
    if (!Check1->isChecked())
        return;
    frmTrackListing& listing = forms().frmTrackListing();
    QStringList written;
    for (int i = 0; i < listing.Combo2->count(); ++i)
        written << listing.Combo2->itemText(i);
    m_folderStep = organizeArtistAlbumFolders(written, sharedState().TargetFolder,
                                              txtArtist->text(), txtAlb->text(), shell());
    const FolderStepResult& result = m_folderStep;
    // The CD writer hand-off lists the album folder, where the files now are.
    if (result.outcome == FolderStepResult::Done && result.albumFolderReady)
        listing.File1->setPath(result.albumFolder);
}

} // namespace wavelot
