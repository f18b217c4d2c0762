/*
 * Turns a handed-over list file into the figures the writer's window shows, and finds the burning
 * programs that can take the files. readBurnList gives the paths, describeFile looks at each one,
 * and discTotal adds them up in the measure of the DiscKind for capacityLine to print. The
 * functions keep no state, so the list can be read again at will.
 */
#include "DiscList.h"

#include "AudioDecoder.h"
#include "CdHandOff.h"

#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

namespace wavelot::writer {

QStringList readBurnList(const QString& listFile) {
    QFile file(listFile);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QStringList paths;
    // A list that ends in a line break leaves an empty last piece, which is skipped below.
    for (QByteArray line : file.readAll().split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.isEmpty())
            paths << QFile::decodeName(line);
    }
    return paths;
}

QString handedListFile(const QStringList& arguments) {
    // Argument 0 is the program itself; value(1) gives an empty text when there is no further one.
    const QString given = arguments.value(1);
    return given.isEmpty() ? cdListFilePath() : given;
}

DiscFile describeFile(const QString& path) {
    DiscFile f;
    f.path = path;
    const QFileInfo info(path);
    f.exists = info.isFile();
    if (!f.exists)
        return f;
    f.bytes = info.size();
    const OpenedAudio opened = openAudioFile(QFile::encodeName(path).toStdString());
    if (opened.error == 0) {
        const AudioFormat& format = opened.decoder->format();
        // Multiplying first keeps the milliseconds: 441000 frames at 44100 Hz give 10000 ms.
        // Without both figures the duration stays -1.
        if (format.sampleRate > 0 && format.estimatedFrames > 0)
            f.durationMs = format.estimatedFrames * 1000 / format.sampleRate;
    }
    return f;
}

DiscKind audioCd() {
    return {QStringLiteral("Orvalo - Audio CD Writer"), true, int64_t(80) * 60 * 1000};
}

DiscKind dataCd() {
    return {QStringLiteral("Quenfel - Data/ MP3 CD Writer"), false, int64_t(360000) * 2048};
}

int64_t discTotal(const DiscKind& kind, const QList<DiscFile>& files) {
    int64_t total = 0;
    // An unknown duration is -1 and would shorten the total, so it is raised to 0.
    for (const DiscFile& f : files)
        total += kind.audio ? std::max<int64_t>(f.durationMs, 0) : f.bytes;
    return total;
}

QString minutesText(int64_t ms) {
    if (ms < 0)
        return QStringLiteral("--:--");
    // Rounds to the nearest second before splitting, so 59600 ms is "01:00".
    const int64_t seconds = (ms + 500) / 1000;
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

QString megabytesText(int64_t bytes) {
    return QStringLiteral("%1 MB").arg(double(bytes) / (1024.0 * 1024.0), 0, 'f', 1);
}

QString capacityLine(const DiscKind& kind, int64_t total) {
    // Adding half the capacity rounds to the nearest percent: 3730000 of 4800000 ms is 77.7 and
    // shows as 78.
    const int percent =
        kind.capacity > 0 ? int((total * 100 + kind.capacity / 2) / kind.capacity) : 0;
    const QString used = kind.audio ? minutesText(total) : megabytesText(total);
    const QString room = kind.audio ? minutesText(kind.capacity) : QStringLiteral("700 MB");
    return QStringLiteral("Total %1 of %2 (%3 %)").arg(used, room).arg(percent);
}

QStringList Burner::arguments(bool audio, const QStringList& files) const {
    // Each program opens a new project of the right kind with the files in it.
    QStringList args;
    // The names must match those in installedBurners; one without a branch here, such as Xfburn,
    // gets the files alone.
    if (name == QLatin1String("K3b"))
        args << (audio ? QStringLiteral("--audiocd") : QStringLiteral("--datacd"));
    else if (name == QLatin1String("Brasero"))
        args << (audio ? QStringLiteral("--audio") : QStringLiteral("--data"));
    return args + files;
}

QList<Burner> installedBurners() {
    QList<Burner> found;
    const std::pair<const char*, const char*> known[] = {
        {"K3b", "k3b"}, {"Brasero", "brasero"}, {"Xfburn", "xfburn"}};
    for (const auto& [name, program] : known) {
        const QString path = QStandardPaths::findExecutable(QString::fromLatin1(program));
        if (!path.isEmpty())
            found.append({QString::fromLatin1(name), path});
    }
    return found;
}

} // namespace wavelot::writer
