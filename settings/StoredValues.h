#pragma once

#include <QString>

namespace wavelot {

/// The section of the program's stored values, "Config", under AppName "Brindle\Wavelot".
const QString& storedConfigSection();

// The remembered choices of the windows, in a section of their own or in "Config", under the
// same AppName "Brindle\\Wavelot". Reads take any failure of the store as a missing value, as
// above.
QString readStoredValue(const QString& section, const QString& key);
/// A stored whole number from `lowest` to `highest`, else `fallback`.
int readStoredNumber(const QString& section, const QString& key, int lowest, int highest,
                     int fallback);
/// A stored "True" or "False", else `fallback`.
bool readStoredFlag(const QString& section, const QString& key, bool fallback);
/// "True" or "False", as flags are stored.
QString storedFlagText(bool on);
/// Stores a value only when it differs from the stored one (every write saves the whole
/// store); false when the store failed.
bool writeStoredValueIfChanged(const QString& section, const QString& key, const QString& value);

} // namespace wavelot
