// Orvalo: the CD writer program that Wavelot starts for audio CDs; it shows the
// files Wavelot listed in its list file (the first argument, else burn.dat in the
// user's own folder) and opens them in a burning program.
#include "WriterWindow.h"

#include <QApplication>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Orvalo"));
    wavelot::writer::WriterWindow window(
        wavelot::writer::audioCd(), wavelot::writer::handedListFile(QApplication::arguments()));
    window.show();
    return app.exec();
}
