#pragma once

#include "SettingsBackend.h"

#include <QByteArray>
#include <QString>

#include <vector>

namespace wavelot {

/// One named, typed value of a settings file.
struct StoredValue {
    QString name;
    quint32 type = RegType::None;
    QByteArray data;
};

/// The text of a settings file holding \p values (the format is described with
/// FileSettingsBackend).
QByteArray formatSettingsText(const QString& keyPath, const std::vector<StoredValue>& values);
/// The values read back from a settings file's text; damaged lines are left out.
std::vector<StoredValue> parseSettingsText(const QByteArray& text);

/// Puts \p value into \p values: it replaces the value of the same name, or comes last.
void putSettingsValue(std::vector<StoredValue>& values, StoredValue value);

} // namespace wavelot
