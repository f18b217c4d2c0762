/*
 * Binds the program's settings to one fixed application name and section. A failed write is shown
 * to the user, while a read passes on what readStoredValue answers and reports nothing here.
 */
#include "ConfigValues.h"

#include "MRegistry.h"
#include "Shell.h"
#include "StoredValues.h"

namespace wavelot {

const QString ConfigAppName = QStringLiteral("Brindle\\Wavelot");
const QString ConfigSection = QStringLiteral("Config");

namespace {
// The number appears in upper-case hexadecimal, so ErrKeyEmpty reads 800403EA.
void reportStoreError(const RegistryError& error) {
    shell().showMessage(QStringLiteral("The settings could not be saved or read: %1 (error %2)")
                            .arg(error.message)
                            .arg(QString::number(error.number, 16).toUpper()),
                        QStringLiteral("Wavelot"));
}
} // namespace

QString readConfigIgnoringErrors(const QString& key) {
    return readStoredValue(ConfigSection, key);
}

void writeConfig(const QString& key, const QString& value) {
    if (const RegistryError e = MRegistry::WriteSetting(ConfigAppName, ConfigSection, key, value))
        reportStoreError(e);
}

} // namespace wavelot
