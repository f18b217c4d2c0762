#pragma once

#include <QString>

namespace wavelot {

/// The program's three stored values live under AppName "Brindle\Wavelot", Section "Config".
extern const QString ConfigAppName;
extern const QString ConfigSection;

/// Reads a stored value; any failure of the store reads as a missing value (empty text), so a
/// damaged settings file never keeps the program from starting. The next write repairs it.
QString readConfigIgnoringErrors(const QString& key);
/// Stores a value; a failure of the store is shown to the user.
void writeConfig(const QString& key, const QString& value);

} // namespace wavelot
