#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <memory>

namespace wavelot {

/// Registry value type codes. The settings store keeps each value's type with it, so that a
/// value of another type than a string can be told apart when it is read.
namespace RegType {
constexpr quint32 None = 0;
constexpr quint32 String = 1;       ///< REG_SZ: text with a terminating NUL
constexpr quint32 ExpandString = 2; ///< REG_EXPAND_SZ
constexpr quint32 Binary = 3;       ///< REG_BINARY
constexpr quint32 Dword = 4;        ///< REG_DWORD: 32-bit little-endian number
constexpr quint32 DwordBigEndian = 5;
constexpr quint32 Link = 6;
constexpr quint32 MultiString = 7; ///< REG_MULTI_SZ
constexpr quint32 Qword = 11;      ///< REG_QWORD: 64-bit little-endian number
} // namespace RegType

/// System error codes a backend answers besides its own errno values. 0 is success; 2 is "no
/// such key or value", the one failure the settings logic treats as "not there".
namespace SettingsStatus {
constexpr quint32 Ok = 0;
constexpr quint32 NotFound = 2;
} // namespace SettingsStatus

/// The seam between MRegistry and the place the settings live: a registry-shaped store of key
/// paths ("SOFTWARE\Brindle\Wavelot\Config"), each holding named, typed values.
///
/// Every operation answers a system error code (0 on success). A key opened by createKey or
/// openKey stays open until closeKey; queries on a key opened for reading answer what the store
/// held when it was opened. Implementations must be safe to call from any one thread at a
/// time; the program uses the store on its user-interface thread only.
class SettingsBackend {
public:
    using KeyHandle = std::uint64_t;

    virtual ~SettingsBackend() = default;

    /// Creates the key path if it does not exist and opens it for writing.
    virtual quint32 createKey(const QString& keyPath, KeyHandle& key) = 0;
    /// Stores \p value as a string value (RegType::String, the text and a terminating NUL)
    /// under \p name in a key opened by createKey.
    virtual quint32 setStringValue(KeyHandle key, const QString& name, const QString& value) = 0;
    /// Opens an existing key path for reading. A key that does not exist answers
    /// SettingsStatus::NotFound; any other failure its own code.
    virtual quint32 openKey(const QString& keyPath, KeyHandle& key) = 0;
    /// The type and data size in bytes of the value \p name, without its data.
    virtual quint32 queryValueInfo(KeyHandle key, const QString& name, quint32& type,
                                   quint32& size) = 0;
    /// The data of the value \p name, exactly as stored (a string keeps its terminating NUL).
    virtual quint32 queryValueData(KeyHandle key, const QString& name, QByteArray& data) = 0;
    /// Closes a key opened by createKey or openKey.
    virtual quint32 closeKey(KeyHandle key) = 0;
};

/// The store MRegistry uses: the file store (FileSettingsBackend following
/// $XDG_CONFIG_HOME) unless another one was installed.
std::shared_ptr<SettingsBackend> settingsBackend();

/// Installs \p backend as the store for every later MRegistry call of the process; nullptr
/// goes back to the file store.
void setSettingsBackend(std::shared_ptr<SettingsBackend> backend);

} // namespace wavelot
