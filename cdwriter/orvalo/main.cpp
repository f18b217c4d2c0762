// Orvalo: the CD writer program that Wavelot starts for audio CDs; it shows the
// files Wavelot listed in burn.dat and opens them in a burning program.
#include "WriterWindow.h"

#include <QApplication>
#include <QDir>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvalo"));
    wavelot::writer::WriterWindow window(wavelot::writer::audioCd(),
                                         QDir::tempPath() + QStringLiteral("/burn.dat"));
    window.show();
    return app.exec();
}
