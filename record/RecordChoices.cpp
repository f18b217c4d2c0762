#include "RecordChoices.h"

#include "MRegistry.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <initializer_list>

namespace wavelot {

namespace {
const QString AppName = QStringLiteral("Brindle\\Wavelot");
const QString Section = QStringLiteral("Record");

QString read(const QString& key) {
    const RegistryRead r = MRegistry::ReadSetting(AppName, Section, key, QString());
    return r.error ? QString() : r.value;
}

void write(const QString& key, const QString& value) {
    (void)MRegistry::WriteSetting(AppName, Section, key, value);
}

/// The stored number when it is one of `allowed`, else `fallback`.
int readChoice(const QString& key, std::initializer_list<int> allowed, int fallback) {
    bool ok = false;
    const int v = read(key).toInt(&ok);
    for (int a : allowed)
        if (ok && v == a)
            return v;
    return fallback;
}

int readRange(const QString& key, int low, int high, int fallback) {
    bool ok = false;
    const int v = read(key).toInt(&ok);
    return ok && v >= low && v <= high ? v : fallback;
}

bool readFlag(const QString& key, bool fallback) {
    const QString v = read(key);
    if (v == QLatin1String("True"))
        return true;
    if (v == QLatin1String("False"))
        return false;
    return fallback;
}

QString flag(bool b) {
    return b ? QStringLiteral("True") : QStringLiteral("False");
}
} // namespace

RecordChoices loadRecordChoices() {
    RecordChoices c;
    c.device = read(QStringLiteral("Device"));
    c.rate = readChoice(QStringLiteral("Rate"), {44100, 48000, 96000}, c.rate);
    c.bits = readChoice(QStringLiteral("Bits"), {16, 24}, c.bits);
    c.channels = readChoice(QStringLiteral("Channels"), {1, 2}, c.channels);
    c.folder = read(QStringLiteral("Folder"));
    c.wav = read(QStringLiteral("Kind")) == QLatin1String("WAV");
    c.stopOnSilence = readFlag(QStringLiteral("StopOnSilence"), c.stopOnSilence);
    c.silenceSeconds = readRange(QStringLiteral("SilenceSeconds"), 1, 600, c.silenceSeconds);
    c.stopAtLimit = readFlag(QStringLiteral("StopAtLimit"), c.stopAtLimit);
    c.limitMinutes = readRange(QStringLiteral("LimitMinutes"), 1, 24 * 60, c.limitMinutes);
    return c;
}

void saveRecordChoices(const RecordChoices& c) {
    write(QStringLiteral("Device"), c.device);
    write(QStringLiteral("Rate"), QString::number(c.rate));
    write(QStringLiteral("Bits"), QString::number(c.bits));
    write(QStringLiteral("Channels"), QString::number(c.channels));
    write(QStringLiteral("Folder"), c.folder);
    write(QStringLiteral("Kind"), c.wav ? QStringLiteral("WAV") : QStringLiteral("FLAC"));
    write(QStringLiteral("StopOnSilence"), flag(c.stopOnSilence));
    write(QStringLiteral("SilenceSeconds"), QString::number(c.silenceSeconds));
    write(QStringLiteral("StopAtLimit"), flag(c.stopAtLimit));
    write(QStringLiteral("LimitMinutes"), QString::number(c.limitMinutes));
}

QString proposedFolder(const RecordChoices& choices) {
    if (!choices.folder.isEmpty() && QFileInfo(choices.folder).isDir())
        return choices.folder;
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir())
        return music;
    return QDir::homePath();
}

} // namespace wavelot
