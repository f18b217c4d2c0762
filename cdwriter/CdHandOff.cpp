#include "CdHandOff.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

namespace wavelot {

QString cdListFilePath() {
    return QDir::tempPath() + QStringLiteral("/burn.dat");
}

QString audioWriterPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Orvalo");
}

QString dataWriterPath() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/Quenfel");
}

void prepareCdList() {
    QDir().mkpath(QDir::tempPath());
    QFile::remove(cdListFilePath());
}

bool writeCdList(const QString& listFile, const QString& folder, const QStringList& names) {
    QFile file(listFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    QByteArray text;
    for (const QString& name : names)
        text += QFile::encodeName(folder + QLatin1Char('/') + name) + "\r\n";
    const bool written = file.write(text) == text.size();
    file.close();
    return written && file.error() == QFileDevice::NoError;
}

AudioHandOff decideAudioHandOff(const QString& lastExportFormat, bool wavExportCdFormat) {
    const QString mp3 = QStringLiteral("MP3");
    const QString wav = QStringLiteral("WAV");
    if (lastExportFormat != wav && lastExportFormat != mp3)
        return AudioHandOff::StartAtOnce;
    if (lastExportFormat == mp3 || wavExportCdFormat)
        return AudioHandOff::ListThenStart;
    return AudioHandOff::RejectWavFormat;
}

QString wavFormatRejection() {
    return QStringLiteral("INFO: The CD Writer only supports the writing of 44100 freq, stereo, "
                          "16-bit sample rate.\r\n\r\n"
                          "ERROR: Cancelled this action. due to wrong WAV sample rate.");
}

} // namespace wavelot
