#include "RememberedPlaces.h"

#include "MRegistry.h"

#include <QDir>
#include <QFileInfo>

namespace wavelot {

namespace {
// The same place as the program's other stored values.
const QString AppName = QStringLiteral("Brindle\\Wavelot");
const QString Section = QStringLiteral("Config");

QString folderKey(ChooserKind kind) {
    switch (kind) {
    case ChooserKind::SoundFile:
        return QStringLiteral("SoundFolder");
    case ChooserKind::Picture:
        return QStringLiteral("PictureFolder");
    case ChooserKind::ExportFolder:
        return QStringLiteral("ExportFolder");
    }
    return {};
}

QString recentKey(int index) {
    return QStringLiteral("Recent%1").arg(index + 1);
}

QString read(const QString& key) {
    const RegistryRead r = MRegistry::ReadSetting(AppName, Section, key, QString());
    return r.error ? QString() : r.value;
}

void write(const QString& key, const QString& value) {
    // A failed write keeps the old value; nothing depends on it but a convenience.
    (void)MRegistry::WriteSetting(AppName, Section, key, value);
}

void storeRecentFiles(const QStringList& files) {
    // Each path in a value of its own, so that no character of a name is taken for a separator;
    // the slots beyond the list are emptied, which reads as absent.
    for (int i = 0; i < RecentFileLimit; ++i)
        write(recentKey(i), i < files.size() ? files[i] : QString());
}
} // namespace

QString rememberedFolder(ChooserKind kind) {
    const QString folder = read(folderKey(kind));
    // A folder that has gone since would open the chooser somewhere arbitrary.
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void rememberChosen(ChooserKind kind, const QString& chosen) {
    if (chosen.isEmpty())
        return;
    const QFileInfo info(chosen);
    const QString folder = kind == ChooserKind::ExportFolder
                               ? QDir::cleanPath(info.absoluteFilePath())
                               : info.absolutePath();
    if (folder != read(folderKey(kind)))
        write(folderKey(kind), folder);
}

QStringList storedRecentFiles() {
    QStringList files;
    for (int i = 0; i < RecentFileLimit; ++i) {
        const QString path = read(recentKey(i));
        if (!path.isEmpty())
            files << path;
    }
    return files;
}

QStringList recentFiles() {
    const QStringList stored = storedRecentFiles();
    QStringList existing;
    for (const QString& path : stored)
        if (QFileInfo(path).isFile())
            existing << path;
    if (existing != stored)
        storeRecentFiles(existing);
    return existing;
}

void addRecentFile(const QString& path) {
    if (path.isEmpty())
        return;
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const QStringList stored = storedRecentFiles();
    QStringList files = stored;
    files.removeAll(absolute);
    files.prepend(absolute);
    while (files.size() > RecentFileLimit)
        files.removeLast();
    if (files != stored)
        storeRecentFiles(files);
}

} // namespace wavelot
