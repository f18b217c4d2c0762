/*
 * Keeps the recording window's last settings in the "Record" section of the settings store and
 * picks the folder to propose. Both directions go through the small helpers at the top, so loading
 * and saving must agree on the key names and on how a value is written. Range and choice checks
 * happen on loading; saving writes what it is given.
 */
#include "RecordChoices.h"

#include "StoredValues.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <initializer_list>

namespace wavelot {

namespace {
const QString Section = QStringLiteral("Record");

QString read(const QString& key) {
    return readStoredValue(Section, key);
}

void write(const QString& key, const QString& value) {
    (void)writeStoredValueIfChanged(Section, key, value);
}

/// The stored number when it is one of `allowed`, else `fallback`.
int readChoice(const QString& key, std::initializer_list<int> allowed, int fallback) {
    // An unparsable text gives 0 with ok false, so ok is tested together with the match. A stored
    // rate of 22050 parses but is not in the list, so the fallback is returned.
    bool ok = false;
    const int v = read(key).toInt(&ok);
    for (int a : allowed)
        if (ok && v == a)
            return v;
    return fallback;
}

int readRange(const QString& key, int low, int high, int fallback) {
    return readStoredNumber(Section, key, low, high, fallback);
}

bool readFlag(const QString& key, bool fallback) {
    return readStoredFlag(Section, key, fallback);
}
} // namespace

RecordChoices loadRecordChoices() {
    // The freshly built struct supplies the fallbacks, so the defaults live in one place, the
    // struct's own initializers.
    RecordChoices c;
    c.device = read(QStringLiteral("Device"));
    c.rate = readChoice(QStringLiteral("Rate"), {44100, 48000, 96000}, c.rate);
    c.bits = readChoice(QStringLiteral("Bits"), {16, 24}, c.bits);
    c.channels = readChoice(QStringLiteral("Channels"), {1, 2}, c.channels);
    c.folder = read(QStringLiteral("Folder"));
    // Anything but exactly "WAV", a missing value included, means FLAC.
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
    write(QStringLiteral("StopOnSilence"), storedFlagText(c.stopOnSilence));
    write(QStringLiteral("SilenceSeconds"), QString::number(c.silenceSeconds));
    write(QStringLiteral("StopAtLimit"), storedFlagText(c.stopAtLimit));
    write(QStringLiteral("LimitMinutes"), QString::number(c.limitMinutes));
}

QString proposedFolder(const RecordChoices& choices) {
    // The stored folder may have been removed or its disk unplugged since the last take, so it has
    // to exist as a folder now.
    if (!choices.folder.isEmpty() && QFileInfo(choices.folder).isDir())
        return choices.folder;
    const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
    if (!music.isEmpty() && QFileInfo(music).isDir())
        return music;
    return QDir::homePath();
}

} // namespace wavelot
