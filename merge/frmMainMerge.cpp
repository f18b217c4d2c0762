// The editor window's answer to the engine's MergeDone.
#include "frmMain.h"

#include "ActiveSoundEditor.h"
#include "ErrorCodes.h"
#include "MergeListing.h"
#include "Shell.h"
#include "TrackListing.h"
#include "TrackTable.h"
#include "WavelotApp.h"
#include "frmMerge.h"
#include "frmTrackListing.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>

namespace wavelot {

void frmMain::ActiveSoundEditor1_MergeDone() {
    m_status.text = EditorStatus::Idle;
    m_status.barShown = false;
    showStatus();
    frmTrackListing& listing = forms().frmTrackListing();
    frmMerge* dialog = forms().find<frmMerge>();
    if (m_engine->DurationMs() == 0) {
        // A file that could not be read or converted fails the whole merge: nothing is loaded
        // and nothing listed. The list stays as it was, so the file can be taken out and the
        // merge tried again. The second line says why in plain words.
        const int code = m_engine->LastErrorCode();
        const QString detail = m_engine->LastErrorDetail();
        shell().showMessage(QStringLiteral("Cannot merge file ") + m_engine->MergeFailedFile() +
                                QStringLiteral(" due to error ") + QString::number(code) +
                                QLatin1Char('\n') + (detail.isEmpty() ? errorReason(code) : detail),
                            QStringLiteral("Wavelot"));
        if (dialog) {
            dialog->show();
            dialog->raise();
        }
        return;
    }
    if (dialog && dialog->CheckFindTracks->isChecked()) {
        // Listed as a recording opened by itself: its tracks found with no settings, one row
        // each, cut and saved as any listing is.
        SharedState& s = sharedState();
        s.MergeMode = FlagClear;
        s.TrackBaseName = QStringLiteral("Merged Track");
        m_engine->waveformView().RemoveLine(-1);
        listing.trackTable().clear();
        const AutomaticListing found = listTracksAutomatically(s, listing.trackTable(), *m_engine);
        m_engine->waveformView().UpdateView();
        StatusText->setText(EditorStatus::Idle + QStringLiteral(". ") +
                            automaticThresholdMessage(found));
        dialog->List1->clear();
        return;
    }
    const QStringList positions =
        listMergedRecording(sharedState(), listing.trackTable(), *m_engine);
    listing.Combo1->clear();
    listing.Combo1->addItems(positions);
    if (dialog)
        dialog->List1->clear();
}

} // namespace wavelot
