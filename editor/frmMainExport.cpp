// The editor window's export commands and its answer to the end of each exported file.
#include "frmMain.h"

#include "ActiveSoundEditor.h"
#include "ErrorCodes.h"
#include "ExportDialogBase.h"
#include "Shell.h"
#include "WavelotApp.h"
#include "frmMP3_Export.h"
#include "frmTracks.h"
#include "frmWAV_Export.h"

#include <QLabel>
#include <QProgressBar>
#include <QSlider>

namespace wavelot {

namespace {
QWidget& wavDialog() {
    return forms().frmWAV_Export();
}
QWidget& mp3Dialog() {
    return forms().frmMP3_Export();
}
} // namespace

void frmMain::Command2_Click() {
    startExport(&wavDialog);
}

void frmMain::Command3_Click() {
    startExport(&mp3Dialog);
}

void frmMain::startExport(QWidget& (*dialog)()) {
    SharedState& s = sharedState();
    s.TargetFolder.clear();
    ChooseTargetFolder();
    if (s.TargetFolder.isEmpty()) {
        shell().showMessage(QStringLiteral("Canceled action."), QStringLiteral("Wavelot"));
        return;
    }
    s.EqualTrackCount = int16_t(forms().frmTracks().Slider1->value());
    s.RecordingLengthMs = m_engine->DurationMs();
    s.EqualTrackLengthMs = s.EqualTrackCount != 0 ? s.RecordingLengthMs / s.EqualTrackCount : 0;
    // Shown without blocking: the main window stays usable while the dialog is open.
    QWidget& d = dialog();
    d.show();
    d.raise();
    d.activateWindow();
}

void frmMain::ChooseTargetFolder() {
    const QString chosen =
        shell().chooseFolder(QStringLiteral("Please select target folder for track files..."));
    if (chosen.isEmpty())
        return;
    sharedState().TargetFolder = chosen + QLatin1Char('/');
}

void frmMain::requestStop() {
    sharedState().CancelRequested = FlagSet;
    if (m_engine->IsExporting())
        m_engine->CancelExport();
    cancelLoading();
}

void frmMain::setExportRun(bool active, const QString& runText) {
    m_exportRunActive = active;
    m_status.runText = active ? runText : QString();
}

void frmMain::ActiveSoundEditor1_ExportDone(int error) {
    m_status.text = EditorStatus::Idle;
    m_status.barShown = false;
    showStatus();
    // A run reports its failures together when it ends; a file cancelled because the
    // program is ending is no failure to report.
    if (error != 0 && error != ErrCancelled && !m_exportRunActive)
        shell().showMessage(exportFailedText(error), QStringLiteral("Wavelot"));
}

} // namespace wavelot
