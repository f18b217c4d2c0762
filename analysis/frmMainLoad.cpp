// The editor window's load, detection and equal-split handlers.
#include "frmMain.h"

#include "ActiveSoundEditor.h"
#include "ErrorCodes.h"
#include "Shell.h"
#include "TrackListing.h"
#include "TrackTable.h"
#include "WavelotApp.h"
#include "frmOptions.h"
#include "frmStatus.h"
#include "frmTrackListing.h"
#include "frmTracks.h"
#include "modPath.h"

#include <QCoreApplication>
#include <QLabel>
#include <QSlider>
#include <QTimer>

namespace wavelot {

namespace {
const QString MessageTitle = QStringLiteral("Wavelot");

/// A message that carries an engine code, with the reason in plain words on its second line.
QString withReason(const QString& message, int code, const QString& detail = {}) {
    // What ran out (memory, or the disk space of a folder) says more than the code's reason.
    return message + QLatin1Char('\n') + (detail.isEmpty() ? errorReason(code) : detail);
}

QString cannotLoadMessage(const QString& path, int code) {
    return withReason(QStringLiteral("Cannot load file ") + path +
                          QStringLiteral(" due to error ") + QString::number(code),
                      code);
}
} // namespace

void frmMain::mnuFileLoad_Click() {
    SharedState& s = sharedState();
    forms().frmOptions().chooseTemporaryFileStorage();
    // The file is chosen before anything is cleared: a cancelled choice keeps the table, the
    // recording and what the open command changed of the shared state. A load still running
    // is left alone as well.
    const std::optional<SharedState> before = forms().frmTrackListing().takeStateBeforeOpen();
    const bool running = m_engine->IsBusy();
    const QString chosen =
        shell().chooseOpenFile(QStringLiteral("Load an audio file"), QString(), SoundFileFilter());
    m_lastOpenChoseAFile = !chosen.isEmpty();
    if (chosen.isEmpty()) {
        if (running) {
            s.SoundFilePath = m_loadContext.soundFilePath;
            s.TrackBaseName = m_loadContext.trackBaseName;
            s.EqualTrackCount = m_loadContext.equalTrackCount;
            s.EqualSplitMode = m_loadContext.equalSplitMode;
            s.MergeMode = m_loadContext.mergeMode;
        } else if (before) {
            frmTrackListing::restoreStateBeforeOpen(*before);
        }
        return;
    }
    if (running) {
        stopLoading();
    } else {
        if (m_engine->DurationMs() > 0)
            forms().frmTrackListing().trackTable().clear();
        m_engine->ClearSound();
    }
    s.SoundFilePath = chosen;
    s.TrackBaseName = trackBaseNameFor(FileNameFromPath(s.SoundFilePath));
    // The reload of an earlier load must not run into this one.
    TimerReload->stop();
    m_engine->SetLoadMode(0);
    const int r = m_engine->LoadFromFile(s.SoundFilePath);
    if (r == 0) {
        m_loadContext = {s.SoundFilePath, s.TrackBaseName, s.EqualTrackCount, s.EqualSplitMode,
                         s.MergeMode};
        if (s.EqualSplitMode == FlagSet)
            return;
        mnuDetectSilencePortions_Click();
        return;
    }
    shell().showMessage(cannotLoadMessage(s.SoundFilePath, m_engine->LastErrorCode()),
                        MessageTitle);
}

void frmMain::ActiveSoundEditor1_LoadingDone(int success) {
    m_status.text = EditorStatus::Idle;
    m_status.barShown = false;
    showStatus();
    if (success == 0) {
        // Clear first: the message box runs an event loop, and nothing of the failed load may
        // arrive while it is up.
        const int code = m_engine->LastErrorCode();
        const QString detail = m_engine->LastErrorDetail();
        m_engine->ClearSound();
        forgetListing();
        // A file refused when the engine opened it gets the message of a refused load.
        shell().showMessage(
            isFileRefusal(code)
                ? cannotLoadMessage(sharedState().SoundFilePath, code)
                : withReason(
                      QStringLiteral("Cannot complete the operation due to the following error: ") +
                          QString::number(code),
                      code, detail),
            MessageTitle);
    }
    TimerReload->start();
}

void frmMain::stopLoading() {
    TimerReload->stop();
    DisplayTimer->stop();
    m_engine->ClearSound();
    forgetListing();
    m_status.text = EditorStatus::Idle;
    m_status.barShown = false;
    showStatus();
    if (forms().isLoaded<frmStatus>())
        forms().frmStatus().hide();
}

void frmMain::cancelLoading() {
    if (m_engine->IsBusy())
        stopLoading();
}

void frmMain::forgetListing() {
    forms().frmTrackListing().trackTable().clear();
    m_engine->waveformView().RemoveLine(-1);
}

void frmMain::TimerReload_Timer() {
    TimerReload->stop();
    if (m_engine->DurationMs() == 0) {
        // Nothing loaded; a load that started since is not this reload's to clear.
        if (!m_engine->IsBusy())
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
    // Without a sound there is nothing to list (the rows would run backwards).
    if (s.EqualSplitMode == FlagSet || m_engine->DurationMs() == 0)
        return;
    const frmOptions& options = forms().frmOptions();
    const auto request = detectionRequestFrom(options.thresholdText(), options.lengthText());
    if (!listTracksBySilence(s, forms().frmTrackListing().trackTable(), *m_engine,
                             options.splitPlacement(), request ? request->threshold : 0))
        shell().showMessage(tooManyPortionsMessage(s.SilencePortionCount), MessageTitle);
}

void frmMain::Command1_Click() {
    frmTracks& dialog = forms().frmTracks();
    const int n = dialog.Slider1->value();
    TrackTable& table = forms().frmTrackListing().trackTable();
    if (dialog.startedPurpose() == frmTracks::Purpose::EqualTracks) {
        splitIntoEqualTracks(n, sharedState(), table, *m_engine);
        return;
    }
    if (dialog.startedPurpose() == frmTracks::Purpose::Automatic) {
        // No settings: the recording's own levels choose the threshold, and the status line
        // says which, so that it can be taken into the options.
        const AutomaticListing listing = listTracksAutomatically(sharedState(), table, *m_engine);
        m_engine->waveformView().UpdateView();
        StatusText->setText(EditorStatus::Idle + QStringLiteral(". ") +
                            automaticThresholdStatus(listing));
        StatusText->setToolTip(automaticThresholdMessage(listing));

        return;
    }
    // A given number of tracks: the gaps between them are found, and a recording that does not
    // hold that many lists what it holds and says so.
    const TrackCountListing listing = listTracksByCount(n, sharedState(), table, *m_engine,
                                                        forms().frmOptions().splitPlacement());
    m_engine->waveformView().UpdateView();
    if (!listing.complete)
        shell().showMessage(trackCountShortfallMessage(n, listing.tracks, m_engine->DurationMs()),
                            MessageTitle);
}

} // namespace wavelot
