#include "QtShell.h"
#include "WaveformWidget.h"
#include "WavelotApp.h"
#include "WindowPlacement.h"
#include "frmTrackListing.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>

namespace {

/// The recording named on the command line: a path, or a file: address as some file managers
/// hand over; empty when none was given.
QString recordingFromArguments(const QStringList& positional) {
    if (positional.isEmpty())
        return {};
    const QString given = positional.constFirst();
    const QUrl url(given);
    if (url.isLocalFile())
        return url.toLocalFile();
    return QFileInfo(given).absoluteFilePath();
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wavelot"));
    QApplication::setApplicationVersion(QStringLiteral("2.7"));
    QApplication::setDesktopFileName(QStringLiteral("wavelot"));
    // Closing the main window ends the program through its own unload handling.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Splits a long recording of a record side or tape into tracks."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(
        QStringLiteral("file"),
        QStringLiteral("A recording to open and list by the silence between its tracks."),
        QStringLiteral("[file]"));
    parser.process(application);
    const QString recording = recordingFromArguments(parser.positionalArguments());

    // No window comes up larger than the screen or partly off it.
    wavelot::ScreenFit screenFit;
    application.installEventFilter(&screenFit);

    wavelot::QtShell shell;
    wavelot::setShell(&shell);
    wavelot::registerWaveformWidget();

    int result = 0;
    {
        wavelot::WavelotApp app;
        app.start();
        // Opened once the event loop runs, as if chosen in the File menu.
        if (!recording.isEmpty())
            QTimer::singleShot(0, &app.windows().frmTrackListing(), [&app, recording] {
                app.windows().frmTrackListing().openRecording(recording);
            });
        result = QApplication::exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    wavelot::setShell(nullptr);
    return result;
}
