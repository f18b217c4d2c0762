// The File menu's cue sheet commands: the window side of saving the split points as a sheet
// and of listing a recording by one.
#include "CueCommands.h"

#include "ActiveSoundEditor.h"
#include "CueListing.h"
#include "Shell.h"
#include "TrackTable.h"
#include "WavelotApp.h"
#include "frmMP3_Export.h"
#include "frmMain.h"
#include "frmOptions.h"
#include "frmTrackListing.h"
#include "frmWAV_Export.h"

#include <QLineEdit>

#include <utility>

namespace wavelot {

namespace {
const QString MessageTitle = QStringLiteral("Wavelot");
const QString CueFilter = QStringLiteral("Cue sheets (*.cue)|*.cue|All files (*)|*");

/// The sheet of an "Open Cue Sheet, then List" whose recording is loading: it lists the tracks
/// when that load ends. It belongs to the engine and is replaced by the next such open. It
/// lets go of the sheet, listing nothing, when the load that ends is not its own: another load
/// has started since (its own start is the first after it was made), another recording or a
/// merge is open, a listing mode is set, or a detection waits behind the load (an open by
/// silence that took the place of this one before its start was seen); and when the load
/// fails.
class CueListingAfterLoad : public QObject {
public:
    CueListingAfterLoad(ActiveSoundEditor& engine, OpenedCueSheet opened)
        : QObject(&engine), m_engine(engine), m_opened(std::move(opened)) {
        setObjectName(QStringLiteral("CueListingAfterLoad"));
        connect(&engine, &ActiveSoundEditor::LoadingStarted, this, [this] {
            if (std::exchange(m_started, true)) {
                m_replaced = true;
                deleteLater();
            }
        });
        connect(&engine, &ActiveSoundEditor::LoadingDone, this, &CueListingAfterLoad::loaded);
    }

private:
    void loaded(int success) {
        deleteLater();
        SharedState& s = sharedState();
        if (!success || !m_started || m_replaced || s.SoundFilePath != m_opened.recordingPath ||
            s.MergeMode == FlagSet || s.EqualSplitMode == FlagSet || m_engine.IsBusy())
            return;
        QString error;
        if (!listTracksFromCue(m_opened.sheet, s, forms().frmTrackListing().trackTable(), m_engine,
                               error))
            shell().showMessage(QStringLiteral("The cue sheet %1 does not fit its recording:\n")
                                        .arg(m_opened.sheetPath) +
                                    error,
                                MessageTitle);
    }

    ActiveSoundEditor& m_engine;
    OpenedCueSheet m_opened;
    bool m_started = false;
    bool m_replaced = false; ///< another load has started since
};
} // namespace

void saveSplitPointsAsCueSheet() {
    frmTrackListing& listing = forms().frmTrackListing();
    const TrackTable& table = listing.trackTable();
    const SharedState& s = sharedState();
    if (table.count() == 0) {
        shell().showMessage(QStringLiteral("ERROR: There are no listed tracks  to save. "),
                            MessageTitle);
        return;
    }
    if (s.MergeMode == FlagSet) {
        shell().showMessage(QStringLiteral("A merged sound is not one recording on the disk: a "
                                           "cue sheet cannot name it. Save the tracks instead."),
                            MessageTitle);
        return;
    }
    const int32_t duration = forms().frmMain().ActiveSoundEditor1().DurationMs();
    const CueRows rows = cueRowsFromTable(table, duration);
    if (rows.entries.empty() || !rows.problem.isEmpty()) {
        shell().showMessage(rows.entries.empty()
                                ? QStringLiteral("No track is ticked: the cue sheet lists the "
                                                 "ticked tracks.")
                                : rows.problem,
                            MessageTitle);
        return;
    }
    const QString path = shell().chooseSaveFile(QStringLiteral("Save Split Points as Cue Sheet"),
                                                defaultCuePathFor(s.SoundFilePath), CueFilter,
                                                QStringLiteral("cue"));
    if (path.isEmpty())
        return;
    QString album, artist;
    // The tag fields of the save dialogs, the MP3 dialog's first (its tags came first), each
    // field from the WAV Save dialog when the MP3 dialog leaves it empty.
    if (const frmMP3_Export* mp3 = forms().find<frmMP3_Export>()) {
        const TagFields fields = mp3->tagFields();
        album = fields.album.trimmed();
        artist = fields.artist.trimmed();
    }
    if (const frmWAV_Export* wav = forms().find<frmWAV_Export>()) {
        if (album.isEmpty())
            album = wav->txtAlb->text().trimmed();
        if (artist.isEmpty())
            artist = wav->txtArtist->text().trimmed();
    }
    QString cause;
    if (!writeTextFileWhole(
            path, cueSheetForTable(s.SoundFilePath, path, album, artist, table, duration), cause))
        shell().showWarning(QStringLiteral("Cannot save the cue sheet %1:\n%2").arg(path, cause),
                            MessageTitle);
}

void openCueSheetThenList() {
    frmTrackListing& listing = forms().frmTrackListing();
    if (!listing.confirmReload())
        return;
    // Nothing changes until the sheet has been read and its recording found.
    const QString sheetPath = shell().chooseOpenFile(QStringLiteral("Open a cue sheet"), QString(),
                                                     CueFilter, ChooserKind::SoundFile);
    if (sheetPath.isEmpty()) {
        listing.takeStateBeforeOpen();
        return;
    }
    OpenedCueSheet opened;
    QString error;
    if (!readCueSheetFile(sheetPath, opened, error)) {
        listing.takeStateBeforeOpen();
        shell().showMessage(
            QStringLiteral("Cannot open the cue sheet %1:\n%2").arg(sheetPath, error),
            MessageTitle);
        return;
    }
    frmMain& editor = forms().frmMain();
    frmOptions& options = forms().frmOptions();
    options.chooseTemporaryFileStorage();
    // Options the dialog refuses stop the open before anything is reset, as for every open.
    if (!options.CommandOK_Click())
        return;
    SharedState& s = sharedState();
    s.startOverReset(false);
    // The open of every recording, with the sheet's recording as the chosen file; the mode of
    // the equal split keeps it from starting a detection, and is cleared again at once so that
    // no split follows the load.
    ActiveSoundEditor& engine = editor.ActiveSoundEditor1();
    for (QObject* earlier : engine.findChildren<QObject*>(QStringLiteral("CueListingAfterLoad"),
                                                          Qt::FindDirectChildrenOnly))
        delete earlier;
    s.EqualSplitMode = FlagSet;
    shell().setPendingSoundFile(opened.recordingPath);
    editor.mnuFileLoad_Click();
    shell().setPendingSoundFile(QString());
    s.EqualSplitMode = FlagClear;
    if (engine.IsBusy() && s.SoundFilePath == opened.recordingPath)
        new CueListingAfterLoad(engine, std::move(opened));
}

} // namespace wavelot
