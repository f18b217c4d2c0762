#include "QtShell.h"
#include "WaveformWidget.h"
#include "WavelotApp.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Wavelot"));
    QApplication::setApplicationVersion(QStringLiteral("2.7"));
    // Closing the main window ends the program through its own unload handling.
    QApplication::setQuitOnLastWindowClosed(false);

    wavelot::QtShell shell;
    wavelot::setShell(&shell);
    wavelot::registerWaveformWidget();

    int result = 0;
    {
        wavelot::WavelotApp app;
        app.start();
        result = QApplication::exec();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    wavelot::setShell(nullptr);
    return result;
}
