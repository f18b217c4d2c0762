#pragma once

#include <QString>

namespace wavelot {

/// The outcome of a settings operation: number 0 is success, anything else an error with its
/// message.
struct RegistryError {
    quint32 number = 0;
    QString message;
    explicit operator bool() const { return number != 0; }
};

/// What ReadSetting answers: the stored text (or the caller's default), and the error, if any.
/// On an error the value is the caller's default.
struct RegistryRead {
    QString value;
    RegistryError error;
};

/// The program's settings store: string values under the key path
/// "SOFTWARE\<AppName>\<Section>" of the current SettingsBackend.
///
/// AppName and Section lose their surrounding spaces (U+0020 only) when the path is built; the
/// value name Key is used as given. All three must hold more than spaces.
namespace MRegistry {

constexpr quint32 ErrAppNameEmpty = 0x800403E8;
constexpr quint32 ErrSectionEmpty = 0x800403E9;
constexpr quint32 ErrKeyEmpty = 0x800403EA;
/// Base of the errors that carry a system error code or a value's type code.
constexpr quint32 ErrSystemBase = 0x800407D0;

/// Stores \p Value as the string value \p Key, creating the key path if needed.
RegistryError WriteSetting(const QString& AppName, const QString& Section, const QString& Key,
                           const QString& Value);

/// The string value \p Key, or \p Default when the key path or the value does not exist or its
/// data cannot be fetched. A value of another type is the error "Registry data not a string".
RegistryRead ReadSetting(const QString& AppName, const QString& Section, const QString& Key,
                         const QString& Default);

/// The key path both operations use: "SOFTWARE\" + AppName + "\" + Section, both trimmed of
/// surrounding spaces.
QString keyPath(const QString& AppName, const QString& Section);

} // namespace MRegistry

} // namespace wavelot
