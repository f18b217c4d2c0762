// The editor window's answers to the engine's progress events.
#include "frmMain.h"

#include "WavelotApp.h"
#include "frmStatus.h"

#include "ActiveSoundEditor.h"

#include <QLabel>
#include <QProgressBar>
#include <QTimer>

namespace wavelot {

void frmMain::progress(ProgressEvent event, int percent) {
    const bool popUp = applyProgressEvent(m_status, event, percent);
    showStatus();
    // Reports that arrive while the program is ending bring up no window again.
    if (popUp && forms().isLoaded(this))
        forms().frmStatus().showPopup();
}

void frmMain::showStatus() {
    StatusText->setText(m_status.text);
    StatusBar->setValue(qRound(m_status.percentage));
    StatusBar->setVisible(m_status.barShown);
    // Paint now, so the display follows even while the program is kept busy.
    StatusText->repaint();
    if (m_status.barShown)
        StatusBar->repaint();
}

void frmMain::ActiveSoundEditor1_LoadingStarted() {
    progress(ProgressEvent::LoadingStarted);
}
void frmMain::ActiveSoundEditor1_LoadingPercent(int percent) {
    progress(ProgressEvent::LoadingPercent, percent);
}
void frmMain::ActiveSoundEditor1_WaveAnalysisStarted() {
    progress(ProgressEvent::WaveAnalysisStarted);
}
void frmMain::ActiveSoundEditor1_WaveAnalysisPercent(int percent) {
    progress(ProgressEvent::WaveAnalysisPercent, percent);
}
void frmMain::ActiveSoundEditor1_WaveAnalysisDone() {
    progress(ProgressEvent::WaveAnalysisDone);
    DisplayTimer->start();
}
void frmMain::ActiveSoundEditor1_ExportStarted() {
    progress(ProgressEvent::ExportStarted);
}
void frmMain::ActiveSoundEditor1_ExportPercent(int percent) {
    progress(ProgressEvent::ExportPercent, percent);
}

void frmMain::DisplayTimer_Timer() {
    DisplayTimer->stop();
    m_engine->waveformView().DisplayRange(0, -1);
}

} // namespace wavelot
