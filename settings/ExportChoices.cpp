/*
 * Keeps an export dialog's choices as separate stored values, one key for each field. Reading and
 * storing build the keys alike, from the dialog's name, "Export" and the field's name, so a key
 * changed in one function must change in the other or the choice is lost. The small helpers tie
 * every access to storedConfigSection().
 */
#include "ExportChoices.h"

#include "StoredValues.h"

namespace wavelot {

namespace {
QString read(const QString& key) {
    return readStoredValue(storedConfigSection(), key);
}
void write(const QString& key, const QString& value) {
    (void)writeStoredValueIfChanged(storedConfigSection(), key, value);
}
int readNumber(const QString& key, int lowest, int highest, int fallback) {
    return readStoredNumber(storedConfigSection(), key, lowest, highest, fallback);
}
bool readFlag(const QString& key, bool fallback) {
    return readStoredFlag(storedConfigSection(), key, fallback);
}
} // namespace

ExportChoices readExportChoices(const QString& dialog) {
    ExportChoices c;
    // For the dialog "Wav" the first key becomes "WavExportFirstTrack", which keeps it apart from
    // "Mp3ExportFirstTrack".
    const QString p = dialog + QStringLiteral("Export");
    // c still holds the struct's initial values here, so numbers and flags pass their own defaults
    // as the fallback.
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
    // Flags are written with storedFlagText, the counterpart of the readStoredFlag behind
    // readFlag.
    write(p + QStringLiteral("ReplayGain"), storedFlagText(c.replayGain));
    write(p + QStringLiteral("CueOfFiles"), storedFlagText(c.cueOfFiles));
    write(p + QStringLiteral("ApplyTags"), storedFlagText(c.applyTags));
    write(p + QStringLiteral("Artist"), c.artist);
    write(p + QStringLiteral("Album"), c.album);
    write(p + QStringLiteral("Year"), c.year);
    write(p + QStringLiteral("Genre"), c.genre);
    write(p + QStringLiteral("Picture"), c.picturePath);
    write(p + QStringLiteral("OpusKbps"), QString::number(c.opusBitrateKbps));
}

} // namespace wavelot
