/*
 * Reads and writes the clean-up choices as text values in the configuration section. Reading
 * starts from the defaults of CleanupSettings, and a strength, frequency or amount that fails its
 * check costs just that one choice. The noise stretch is neither read nor written.
 */
#include "CleanupSettingsStore.h"

#include "CleanupOptions.h"
#include "StoredValues.h"

#include <QLocale>

#include <cmath>

namespace wavelot {

namespace {
QString read(const QString& key) {
    return readStoredValue(storedConfigSection(), key);
}
} // namespace

CleanupSettings storedCleanupSettings() {
    CleanupSettings s;
    s.declick = readStoredFlag(storedConfigSection(), QStringLiteral("Declick"), s.declick);
    s.rumble = readStoredFlag(storedConfigSection(), QStringLiteral("Rumble"), s.rumble);
    s.dehiss = readStoredFlag(storedConfigSection(), QStringLiteral("Dehiss"), s.dehiss);
    cleanupStrengthFromName(read(QStringLiteral("DeclickStrength")), s.strength);
    bool ok = false;
    const int hz = read(QStringLiteral("RumbleHz")).toInt(&ok);
    // The same three frequencies the group's list offers; a stored 25 leaves the default.
    if (ok && (hz == 10 || hz == 20 || hz == 30))
        s.rumbleHz = hz;
    const double db = QLocale::c().toDouble(read(QStringLiteral("HissDb")), &ok);
    if (ok && std::isfinite(db) && db >= 3.0 && db <= 30.0)
        s.hissDb = db;
    return s;
}

bool storeCleanupSettings(const CleanupSettings& s) {
    // HissDb is written in the C locale because it is read back so: 7.5 is stored with a point
    // whatever the user's locale.
    const std::pair<QString, QString> values[] = {
        {QStringLiteral("Declick"), storedFlagText(s.declick)},
        {QStringLiteral("DeclickStrength"), QLatin1String(cleanupStrengthName(s.strength))},
        {QStringLiteral("Rumble"), storedFlagText(s.rumble)},
        {QStringLiteral("RumbleHz"), QString::number(s.rumbleHz)},
        {QStringLiteral("Dehiss"), storedFlagText(s.dehiss)},
        {QStringLiteral("HissDb"), QLocale::c().toString(s.hissDb, 'g', 6)},
    };
    bool written = true;
    // A failed write does not stop the others, but makes the result false.
    for (const auto& [key, value] : values)
        if (!writeStoredValueIfChanged(storedConfigSection(), key, value))
            written = false;
    return written;
}

} // namespace wavelot
