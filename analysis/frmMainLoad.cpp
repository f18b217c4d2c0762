// The editor window's load, detection and equal-split handlers.
#include "frmMain.h"

#include "ActiveSoundEditor.h"
#include "Shell.h"
#include "TrackListing.h"
#include "TrackTable.h"
#include "WavelotApp.h"
#include "frmOptions.h"
#include "frmTrackListing.h"
#include "frmTracks.h"
#include "modPath.h"

#include <QCoreApplication>
#include <QSlider>
#include <QTimer>

namespace wavelot {

namespace {
const QString MessageTitle = QStringLiteral("Wavelot");
}

void frmMain::mnuFileLoad_Click() {
    SharedState& s = sharedState();
    if (m_engine->DurationMs() > 0)
        forms().frmTrackListing().trackTable().clear();
    forms().frmOptions().chooseTemporaryFileStorage();
    m_engine->ClearSound();
    s.SoundFilePath =
        shell().chooseOpenFile(QStringLiteral("Load an audio file"), QString(), SoundFileFilter());
    if (s.SoundFilePath.isEmpty())
        return;
    s.TrackBaseName = trackBaseNameFor(FileNameFromPath(s.SoundFilePath));
    m_engine->SetLoadMode(0);
    const int r = m_engine->LoadFromFile(s.SoundFilePath);
    if (r == 0) {
        if (s.EqualSplitMode == FlagSet)
            return;
        mnuDetectSilencePortions_Click();
        return;
    }
    shell().showMessage(QStringLiteral("Cannot load file ") + s.SoundFilePath +
                            QStringLiteral(" due to error ") +
                            QString::number(m_engine->LastErrorCode()),
                        MessageTitle);
}

void frmMain::ActiveSoundEditor1_LoadingDone(int success) {
    m_status.text = EditorStatus::Idle;
    m_status.barShown = false;
    showStatus();
    if (success == 0) {
        shell().showMessage(
            QStringLiteral("Cannot complete the operation due to the following error: ") +
                QString::number(m_engine->LastErrorCode()),
            MessageTitle);
        m_engine->ClearSound();
    }
    TimerReload->start();
}

void frmMain::TimerReload_Timer() {
    TimerReload->stop();
    if (m_engine->DurationMs() == 0) {
        m_engine->ClearSound();
        return;
    }
    QCoreApplication::processEvents();
    m_engine->waveformView().RefreshWaveform();
    QCoreApplication::processEvents();
    if (sharedState().EqualSplitMode == FlagSet)
        Command1_Click();
}

void frmMain::mnuDetectSilencePortions_Click() {
    const frmOptions& options = forms().frmOptions();
    // A threshold beyond 16 bits makes the request fail, and the failure is ignored: no
    // detection, no table.
    const auto request = detectionRequestFrom(options.thresholdText(), options.lengthText());
    if (!request)
        return;
    m_engine->DetectSilence(request->threshold, request->minimumLengthMs, 1);
}

void frmMain::ActiveSoundEditor1_SilenceDetectionDone() {
    SharedState& s = sharedState();
    if (s.EqualSplitMode == FlagSet)
        return;
    if (!listTracksBySilence(s, forms().frmTrackListing().trackTable(), *m_engine))
        shell().showMessage(tooManyPortionsMessage(s.SilencePortionCount), MessageTitle);
}

void frmMain::Command1_Click() {
    splitIntoEqualTracks(forms().frmTracks().Slider1->value(), sharedState(),
                         forms().frmTrackListing().trackTable(), *m_engine);
}

} // namespace wavelot
