#include "CleanupSettingsStore.h"

#include "CleanupOptions.h"
#include "MRegistry.h"

#include <QLocale>

#include <cmath>

namespace wavelot {

namespace {
// The same place as the program's other stored values.
const QString AppName = QStringLiteral("Brindle\\Wavelot");
const QString Section = QStringLiteral("Config");
const QString True = QStringLiteral("True");
const QString False = QStringLiteral("False");

QString read(const QString& key) {
    const RegistryRead r = MRegistry::ReadSetting(AppName, Section, key, QString());
    return r.error ? QString() : r.value;
}

void readFlag(const QString& key, bool& flag) {
    const QString v = read(key);
    if (v == True)
        flag = true;
    else if (v == False)
        flag = false;
}
} // namespace

CleanupSettings storedCleanupSettings() {
    CleanupSettings s;
    readFlag(QStringLiteral("Declick"), s.declick);
    readFlag(QStringLiteral("Rumble"), s.rumble);
    readFlag(QStringLiteral("Dehiss"), s.dehiss);
    cleanupStrengthFromName(read(QStringLiteral("DeclickStrength")), s.strength);
    bool ok = false;
    const int hz = read(QStringLiteral("RumbleHz")).toInt(&ok);
    if (ok && (hz == 10 || hz == 20 || hz == 30))
        s.rumbleHz = hz;
    const double db = QLocale::c().toDouble(read(QStringLiteral("HissDb")), &ok);
    if (ok && std::isfinite(db) && db >= 3.0 && db <= 30.0)
        s.hissDb = db;
    return s;
}

bool storeCleanupSettings(const CleanupSettings& s) {
    const std::pair<QString, QString> values[] = {
        {QStringLiteral("Declick"), s.declick ? True : False},
        {QStringLiteral("DeclickStrength"), QLatin1String(cleanupStrengthName(s.strength))},
        {QStringLiteral("Rumble"), s.rumble ? True : False},
        {QStringLiteral("RumbleHz"), QString::number(s.rumbleHz)},
        {QStringLiteral("Dehiss"), s.dehiss ? True : False},
        {QStringLiteral("HissDb"), QLocale::c().toString(s.hissDb, 'g', 6)},
    };
    bool written = true;
    for (const auto& [key, value] : values)
        if (read(key) != value && MRegistry::WriteSetting(AppName, Section, key, value))
            written = false;
    return written;
}

} // namespace wavelot
