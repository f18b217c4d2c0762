// The main window's CD writer hand-off: the list file of the export folder and the delayed
// start of the writer programs.
#include "frmTrackListing.h"

#include "CdHandOff.h"
#include "FileListBox.h"
#include "Shell.h"
#include "WavelotApp.h"

#include <QFileInfo>
#include <QTimer>

namespace wavelot {

namespace {

/// Writes the list of File1's files; when it cannot be written whole the user is told and
/// false comes back, so no writer is started on a list that is missing or cut short.
bool writeListOfFile1(const FileListBox& file1) {
    QStringList names;
    for (int i = 0; i < file1.count(); ++i)
        names << file1.item(i)->text();
    const CdListResult result = writeCdList(cdListFilePath(), file1.Path(), names);
    if (!result.written)
        shell().showMessage(listNotWrittenMessage(result.error), QStringLiteral("Wavelot"));
    return result.written;
}

/// Starts a writer program, detached, handing it the list file when one was written; a
/// program that is not there or does not start is told in a short message, and the program
/// goes on.
void startWriter(const QString& path, const QStringList& arguments) {
    if (shell().startProgram(path, arguments))
        return;
    const QString why = QFileInfo::exists(path) ? QStringLiteral("could not be started")
                                                : QStringLiteral("was not found");
    shell().showMessage(QStringLiteral("The CD writer program %1 %2.").arg(path, why),
                        QStringLiteral("Wavelot"));
}

} // namespace

void frmTrackListing::mnuAudioWriter_Click() {
    SharedState& s = sharedState();
    removeCdList();
    switch (decideAudioHandOff(s.LastExportFormat, s.WavExportCdFormat != FlagClear)) {
    case AudioHandOff::StartAtOnce:
        startWriter(audioWriterPath(), {});
        return;
    case AudioHandOff::ListThenStart:
        if (writeListOfFile1(*File1))
            Timer3->start();
        return;
    case AudioHandOff::RejectWavFormat:
        shell().showMessage(wavFormatRejection(), QStringLiteral("Wavelot"));
        removeCdList();
        s.LastExportFormat.clear();
        return;
    }
}

void frmTrackListing::mnuDataWriter_Click() {
    removeCdList();
    if (writeListOfFile1(*File1))
        Timer4->start();
}

void frmTrackListing::Timer3_Timer() {
    Timer3->stop();
    startWriter(audioWriterPath(), {cdListFilePath()});
}

void frmTrackListing::Timer4_Timer() {
    Timer4->stop();
    startWriter(dataWriterPath(), {cdListFilePath()});
}

} // namespace wavelot
