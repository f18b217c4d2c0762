// The main window's CD writer hand-off: the list file of the export folder and the delayed
// start of the writer programs.
#include "frmTrackListing.h"

#include "CdHandOff.h"
#include "FileListBox.h"
#include "Shell.h"
#include "WavelotApp.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

namespace wavelot {

namespace {

void writeListOfFile1(const FileListBox& file1) {
    QStringList names;
    for (int i = 0; i < file1.count(); ++i)
        names << file1.item(i)->text();
    writeCdList(cdListFilePath(), file1.Path(), names);
}

/// Starts a writer program, detached and without arguments; a program that is not there or
/// does not start is told in a short message, and the program goes on.
void startWriter(const QString& path) {
    if (shell().startProgram(path))
        return;
    const QString why = QFileInfo::exists(path) ? QStringLiteral("could not be started")
                                                : QStringLiteral("was not found");
    shell().showMessage(QStringLiteral("The CD writer program %1 %2.").arg(path, why),
                        QStringLiteral("Wavelot"));
}

} // namespace

void frmTrackListing::mnuAudioWriter_Click() {
    SharedState& s = sharedState();
    prepareCdList();
    switch (decideAudioHandOff(s.LastExportFormat, s.WavExportCdFormat != FlagClear)) {
    case AudioHandOff::StartAtOnce:
        startWriter(audioWriterPath());
        return;
    case AudioHandOff::ListThenStart:
        writeListOfFile1(*File1);
        Timer3->start();
        return;
    case AudioHandOff::RejectWavFormat:
        shell().showMessage(wavFormatRejection(), QStringLiteral("Wavelot"));
        QFile::remove(cdListFilePath());
        s.LastExportFormat.clear();
        return;
    }
}

void frmTrackListing::mnuDataWriter_Click() {
    prepareCdList();
    writeListOfFile1(*File1);
    Timer4->start();
}

void frmTrackListing::Timer3_Timer() {
    Timer3->stop();
    startWriter(audioWriterPath());
}

void frmTrackListing::Timer4_Timer() {
    Timer4->stop();
    startWriter(dataWriterPath());
}

} // namespace wavelot
