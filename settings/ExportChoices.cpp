#include "ExportChoices.h"

#include "MRegistry.h"

namespace wavelot {

namespace {
// The same place as the program's other stored values.
const QString AppName = QStringLiteral("Brindle\\Wavelot");
const QString Section = QStringLiteral("Config");

QString read(const QString& key) {
    const RegistryRead r = MRegistry::ReadSetting(AppName, Section, key, QString());
    return r.error ? QString() : r.value;
}

void write(const QString& key, const QString& value) {
    // Each write saves the whole store: only what changed is written.
    if (read(key) != value)
        (void)MRegistry::WriteSetting(AppName, Section, key, value);
}

int readNumber(const QString& key, int lowest, int highest, int fallback) {
    bool ok = false;
    const int v = read(key).toInt(&ok);
    return ok && v >= lowest && v <= highest ? v : fallback;
}

bool readFlag(const QString& key, bool fallback) {
    const QString v = read(key);
    if (v == QLatin1String("True"))
        return true;
    if (v == QLatin1String("False"))
        return false;
    return fallback;
}

QString flagText(bool on) {
    return on ? QStringLiteral("True") : QStringLiteral("False");
}
} // namespace

ExportChoices readExportChoices(const QString& dialog) {
    ExportChoices c;
    const QString p = dialog + QStringLiteral("Export");
    c.firstTrack = readNumber(p + QStringLiteral("FirstTrack"), 1, 999, c.firstTrack);
    c.replayGain = readFlag(p + QStringLiteral("ReplayGain"), c.replayGain);
    c.cueOfFiles = readFlag(p + QStringLiteral("CueOfFiles"), c.cueOfFiles);
    c.applyTags = readFlag(p + QStringLiteral("ApplyTags"), c.applyTags);
    c.artist = read(p + QStringLiteral("Artist"));
    c.album = read(p + QStringLiteral("Album"));
    c.year = read(p + QStringLiteral("Year"));
    c.genre = read(p + QStringLiteral("Genre"));
    c.picturePath = read(p + QStringLiteral("Picture"));
    c.opusBitrateKbps = readNumber(p + QStringLiteral("OpusKbps"), 6, 510, c.opusBitrateKbps);
    return c;
}

void storeExportChoices(const QString& dialog, const ExportChoices& c) {
    const QString p = dialog + QStringLiteral("Export");
    write(p + QStringLiteral("FirstTrack"), QString::number(c.firstTrack));
    write(p + QStringLiteral("ReplayGain"), flagText(c.replayGain));
    write(p + QStringLiteral("CueOfFiles"), flagText(c.cueOfFiles));
    write(p + QStringLiteral("ApplyTags"), flagText(c.applyTags));
    write(p + QStringLiteral("Artist"), c.artist);
    write(p + QStringLiteral("Album"), c.album);
    write(p + QStringLiteral("Year"), c.year);
    write(p + QStringLiteral("Genre"), c.genre);
    write(p + QStringLiteral("Picture"), c.picturePath);
    write(p + QStringLiteral("OpusKbps"), QString::number(c.opusBitrateKbps));
}

} // namespace wavelot
