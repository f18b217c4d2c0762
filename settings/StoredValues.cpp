/*
 * Reads and writes the program's stored settings as text through MRegistry, with the number and
 * flag readers and the compare-before-write all built on readStoredValue, which turns a failed
 * read into an empty text.
 */
#include "StoredValues.h"

#include "MRegistry.h"

namespace wavelot {

namespace {
const QString AppName = QStringLiteral("Brindle\\Wavelot");
} // namespace

const QString& storedConfigSection() {
    static const QString section = QStringLiteral("Config");
    return section;
}

QString readStoredValue(const QString& section, const QString& key) {
    const RegistryRead r = MRegistry::ReadSetting(AppName, section, key, QString());
    return r.error ? QString() : r.value;
}

int readStoredNumber(const QString& section, const QString& key, int lowest, int highest,
                     int fallback) {
    bool ok = false;
    const int v = readStoredValue(section, key).toInt(&ok);
    // Out-of-range numbers are not clamped: with 0 to 10 allowed, "12" gives the fallback, not 10.
    return ok && v >= lowest && v <= highest ? v : fallback;
}

bool readStoredFlag(const QString& section, const QString& key, bool fallback) {
    const QString v = readStoredValue(section, key);
    if (v == QLatin1String("True"))
        return true;
    if (v == QLatin1String("False"))
        return false;
    return fallback;
}

QString storedFlagText(bool on) {
    return on ? QStringLiteral("True") : QStringLiteral("False");
}

bool writeStoredValueIfChanged(const QString& section, const QString& key, const QString& value) {
    // A missing key reads as empty, so an empty value for it counts as unchanged and writes
    // nothing.
    if (readStoredValue(section, key) == value)
        return true;
    return !MRegistry::WriteSetting(AppName, section, key, value);
}

} // namespace wavelot
