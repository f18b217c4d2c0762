#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>

namespace wavelot::writer {

/// The files Wavelot handed over: one full path a line of the list file, lines ended by CR LF
/// (a lone LF is taken too), in the system's file name encoding. Empty lines are skipped; a
/// missing or unreadable list gives no files.
QStringList readBurnList(const QString& listFile);

/// The list file a writer program was handed: its first argument, else the list file's own
/// place in the user's folder (where Wavelot writes it).
QString handedListFile(const QStringList& arguments);

/// One listed file as the writer shows it.
struct DiscFile {
    QString path;
    bool exists = false;
    int64_t bytes = 0;
    int64_t durationMs = -1; ///< -1 when the file holds no sound the decoders know
};
/// Looks at a file: its size and, through the sound decoders, its playing time.
DiscFile describeFile(const QString& path);

/// What a disc holds and how its use is measured.
struct DiscKind {
    QString title;      ///< the writer's window title
    bool audio = false; ///< audio CD: measured by playing time; data CD: by bytes
    int64_t capacity = 0;
};
/// An audio CD of 80 minutes.
DiscKind audioCd();
/// A data CD of 700 MB (360 000 sectors of 2048 bytes).
DiscKind dataCd();

/// The files' total in the kind's measure (ms or bytes); files without a duration add nothing
/// to an audio total.
int64_t discTotal(const DiscKind& kind, const QList<DiscFile>& files);
/// "mm:ss" (minutes unlimited) of a length in ms; "--:--" for an unknown one.
QString minutesText(int64_t ms);
/// A size as "12.3 MB" (1 MB = 1 048 576 bytes).
QString megabytesText(int64_t bytes);
/// The total against the capacity, e.g. "Total 62:10 of 80:00 (78 %)".
QString capacityLine(const DiscKind& kind, int64_t total);

/// A burning program found on this machine, and how it is handed the files.
struct Burner {
    QString name;    ///< as shown: "K3b", "Brasero", "Xfburn"
    QString program; ///< full path of the program file
    QStringList arguments(bool audio, const QStringList& files) const;
};
/// The known burning programs (k3b, brasero, xfburn) found on PATH, in that order.
QList<Burner> installedBurners();

} // namespace wavelot::writer
