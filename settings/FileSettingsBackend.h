#pragma once

#include "SettingsBackend.h"
#include "SettingsFileText.h"

#include <QByteArray>
#include <QString>

#include <map>
#include <mutex>
#include <vector>

namespace wavelot {

/// The settings store of the Linux program: one small text file per key path under the user's
/// configuration folder.
///
/// Location: the key path "SOFTWARE\Brindle\Wavelot\Config" is the file
/// "<root>/Brindle/Wavelot/Config.reg": the "SOFTWARE" root is dropped, the other parts are
/// folders, the last part names the file. <root> is $XDG_CONFIG_HOME, looked up at every call
/// (unset, empty or not absolute: $HOME/.config), or the folder given to the constructor. In a
/// part, "%", "/" and NUL are written as %25, %2F and %00, "." and ".." as %2E and %2E%2E, and
/// a part ending in ".reg" has that dot written as %2E, so no part leaves the root and no
/// folder can take a file's name.
///
/// Format: UTF-8 lines ending in "\n"; lines starting with "#" are comments. Each value is
///   name=sz:text        a string (RegType::String); the terminating NUL is implied
///   name=dword:1234     a 4-byte RegType::Dword, as a decimal number
///   name=qword:1234     an 8-byte RegType::Qword, as a decimal number
///   name=<type>:bytes   any other type code (or data of another size) with its exact data
/// Text and bytes escape "\" as \\, newline \n, carriage return \r, tab \t, NUL \0, other
/// control bytes and bytes that are not UTF-8 as \xHH. A name also escapes "=" as \=, a
/// leading "#" as \#, and leading or trailing spaces as \x20, so " SR" and "SR" stay two
/// values and any text round-trips.
///
/// Damaged files: a line that is not complete (no final newline, as in a cut file), not UTF-8,
/// or does not parse is ignored: reads answer as if that value were absent, and the next write
/// replaces the file by a good one holding every value that could still be read. When a name
/// appears twice, the last line holds. Writes go to a hidden temporary file in the same folder
/// (mode 0600) that is renamed over the old one, under a lock on the folder, so a reader never
/// sees half a file and two programs writing at once lose no value. Missing folders are made
/// with mode 0700.
class FileSettingsBackend final : public SettingsBackend {
public:
    /// \p configRoot empty: follow $XDG_CONFIG_HOME at each call.
    explicit FileSettingsBackend(QString configRoot = QString());

    quint32 createKey(const QString& keyPath, KeyHandle& key) override;
    quint32 setStringValue(KeyHandle key, const QString& name, const QString& value) override;
    quint32 openKey(const QString& keyPath, KeyHandle& key) override;
    quint32 queryValueInfo(KeyHandle key, const QString& name, quint32& type,
                           quint32& size) override;
    quint32 queryValueData(KeyHandle key, const QString& name, QByteArray& data) override;
    quint32 closeKey(KeyHandle key) override;

    /// Stores a value of any type with exactly \p data (for instance a RegType::Dword of four
    /// little-endian bytes), creating the key path if needed. Answers a system error code.
    quint32 setRawValue(const QString& keyPath, const QString& name, quint32 type,
                        const QByteArray& data);

    /// The configuration folder in use now.
    QString configRoot() const;
    /// The file that holds \p keyPath, or an empty text when the path is not under "SOFTWARE".
    QString filePathFor(const QString& keyPath) const;

private:
    struct OpenKey {
        QString filePath;
        QString keyPath;
        bool forWriting = false;
        std::vector<StoredValue> values; // what a key opened for reading answers
    };

    quint32 storeValue(const OpenKey& key, StoredValue value);
    const StoredValue* findValue(KeyHandle key, const QString& name) const;

    QString m_configRoot;
    mutable std::mutex m_mutex;
    std::map<KeyHandle, OpenKey> m_keys;
    KeyHandle m_nextKey = 1;
};

} // namespace wavelot
