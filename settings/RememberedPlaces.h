#pragma once

#include <QString>
#include <QStringList>

namespace wavelot {

/// What a chooser is asked for; each kind opens in the folder last used for it.
enum class ChooserKind { SoundFile, Picture, ExportFolder };

/// The folder a chooser of `kind` last chose in (a file's folder, or the folder itself), kept
/// with the settings; empty when none was kept or the store cannot be read.
QString rememberedFolder(ChooserKind kind);
/// Keeps the folder of `chosen` (a file's folder, or the folder itself for ExportFolder) for
/// the next chooser of `kind`. The folders are a convenience: a store that cannot be written
/// leaves them as they were and says nothing.
void rememberChosen(ChooserKind kind, const QString& chosen);

/// How many recordings the File menu's "Recent Files" lists.
constexpr int RecentFileLimit = 10;

/// The stored recent recordings, the newest first, as stored (gone files included).
QStringList storedRecentFiles();
/// The stored recent recordings that still exist, the newest first; the gone ones are dropped
/// from the store too.
QStringList recentFiles();
/// Puts `path` first in the recent recordings (taking it out of where it stood), keeping at
/// most RecentFileLimit.
void addRecentFile(const QString& path);

} // namespace wavelot
