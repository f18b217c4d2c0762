// The texts of a take: its dropouts, why it ended, and a free name for the next one.
#include "Recorder.h"

#include <QDir>
#include <QFileInfo>

namespace wavelot {

namespace {

/// mm:ss.mmm of a frame position; the minutes grow past 59 on a long take.
QString timeText(int64_t frame, int sampleRate) {
    // The product is taken in 64 bits and the division drops the rest, so a time is cut, not
    // rounded: frame 2756250 at 44100 Hz gives 62500 ms, shown as 01:02.500. A rate of zero or
    // less gives 00:00.000.
    const int64_t ms = sampleRate > 0 ? frame * 1000 / sampleRate : 0;
    return QStringLiteral("%1:%2.%3")
        .arg(ms / 60000, 2, 10, QLatin1Char('0'))
        .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
        .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

} // namespace

QString dropoutText(const std::vector<Dropout>& dropouts, int sampleRate) {
    if (dropouts.empty())
        return QStringLiteral("no dropouts");
    QString text = dropouts.size() == 1 ? QStringLiteral("1 dropout, at ")
                                        : QStringLiteral("%1 dropouts, at ").arg(dropouts.size());
    for (size_t i = 0; i < dropouts.size(); ++i) {
        // The last of several is joined by "and", the ones before it by commas: "3 dropouts, at A,
        // B and C".
        if (i > 0)
            text += i + 1 == dropouts.size() ? QStringLiteral(" and ") : QStringLiteral(", ");
        text += timeText(dropouts[i].atFrame, sampleRate);
    }
    return text;
}

QString stopReasonText(StopReason reason) {
    switch (reason) {
    case StopReason::Stopped:
        return QStringLiteral("stopped");
    case StopReason::SilenceAfterSide:
        return QStringLiteral("silence after the side");
    case StopReason::TimeLimit:
        return QStringLiteral("time limit");
    case StopReason::DiskFull:
        return QStringLiteral("disk full");
    case StopReason::DeviceLost:
        return QStringLiteral("device lost");
    case StopReason::Failed:
        // Leaves the switch for the return below, which also answers for a value outside the enum.
        break;
    }
    return QStringLiteral("failed");
}

QString freeRecordingPath(const QString& folder, const QString& baseName, RecordingKind kind) {
    const QString ext =
        kind == RecordingKind::Flac ? QStringLiteral(".flac") : QStringLiteral(".wav");
    const QDir dir(folder);
    QString path = dir.filePath(baseName + ext);
    // exists() follows a symbolic link and is false for one whose target is gone, so links are
    // asked about separately; RecordingFile::create() would refuse such a name. With "side.wav"
    // and "side-2.wav" there, the answer is "side-3.wav". The name is free only at the moment of
    // looking; create() still refuses it if it has been taken since.
    for (int n = 2; QFileInfo::exists(path) || QFileInfo(path).isSymLink(); ++n)
        path = dir.filePath(QStringLiteral("%1-%2%3").arg(baseName).arg(n).arg(ext));
    return path;
}

} // namespace wavelot
