/*
 * Reads and writes string settings through whichever backend is current. Both operations check the
 * names first, build the key path, open a key, act on it and let a guard close it. A failing write
 * gives an error, while a read falls back to the caller's default and treats a missing section or
 * value as no error at all. The backend pointer is shared by the whole program and guarded by its
 * own mutex.
 */
#include "MRegistry.h"

#include "FileSettingsBackend.h"
#include "SettingsBackend.h"

#include <mutex>

namespace wavelot {

namespace {

std::mutex g_backendMutex;
std::shared_ptr<SettingsBackend> g_backend; // nullptr: the file store

/// Removes surrounding U+0020 spaces only, as the names are trimmed when the path is built.
QString trimSpaces(const QString& text) {
    // For "  Config " begin stops at 2 and end at 8, which leaves 6 characters. A text of spaces
    // alone comes out empty, which checkNames relies on.
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text.at(begin) == u' ')
        ++begin;
    while (end > begin && text.at(end - 1) == u' ')
        --end;
    return text.mid(begin, end - begin);
}

RegistryError error(quint32 number, const char* message) {
    return RegistryError{number, QString::fromLatin1(message)};
}

/// The argument errors, checked in the order AppName, Section, Key before the store is touched.
RegistryError checkNames(const QString& appName, const QString& section, const QString& key) {
    if (trimSpaces(appName).isEmpty())
        return error(MRegistry::ErrAppNameEmpty, "AppName may not be empty");
    if (trimSpaces(section).isEmpty())
        return error(MRegistry::ErrSectionEmpty, "Section may not be empty");
    if (trimSpaces(key).isEmpty())
        return error(MRegistry::ErrKeyEmpty, "Key may not be empty");
    return {};
}

/// Closes an opened key when the operation leaves, whatever the path; a failing close is
/// ignored so that the error met before it reaches the caller.
class OpenKeyGuard {
public:
    // Holds just a reference, so the caller's shared pointer must outlive the guard; both
    // operations declare it first.
    OpenKeyGuard(SettingsBackend& backend, SettingsBackend::KeyHandle key)
        : m_backend(backend), m_key(key) {}
    ~OpenKeyGuard() { static_cast<void>(m_backend.closeKey(m_key)); }
    OpenKeyGuard(const OpenKeyGuard&) = delete;
    OpenKeyGuard& operator=(const OpenKeyGuard&) = delete;

private:
    SettingsBackend& m_backend;
    SettingsBackend::KeyHandle m_key;
};

} // namespace

// Makes the file store on first use. The caller gets its own share, so a backend replaced in the
// middle of an operation lives until that operation ends.
std::shared_ptr<SettingsBackend> settingsBackend() {
    std::lock_guard lock(g_backendMutex);
    if (!g_backend)
        g_backend = std::make_shared<FileSettingsBackend>();
    return g_backend;
}

// Passing null brings the file store back at the next call of settingsBackend.
void setSettingsBackend(std::shared_ptr<SettingsBackend> backend) {
    std::lock_guard lock(g_backendMutex);
    g_backend = std::move(backend);
}

namespace MRegistry {

QString keyPath(const QString& AppName, const QString& Section) {
    // A backslash inside AppName stays and adds a level: "Brindle\Wavelot" with "Config" gives
    // "SOFTWARE\Brindle\Wavelot\Config".
    return QStringLiteral("SOFTWARE\\") + trimSpaces(AppName) + u'\\' + trimSpaces(Section);
}

RegistryError WriteSetting(const QString& AppName, const QString& Section, const QString& Key,
                           const QString& Value) {
    if (RegistryError bad = checkNames(AppName, Section, Key))
        return bad;

    const std::shared_ptr<SettingsBackend> backend = settingsBackend();
    SettingsBackend::KeyHandle key = 0;
    if (const quint32 code = backend->createKey(keyPath(AppName, Section), key))
        return error(ErrSystemBase + code, "Could not open/create registry section");

    const OpenKeyGuard guard(*backend, key);
    if (const quint32 code = backend->setStringValue(key, Key, Value))
        return error(ErrSystemBase + code, "Could not set key value");
    return {};
}

RegistryRead ReadSetting(const QString& AppName, const QString& Section, const QString& Key,
                         const QString& Default) {
    if (RegistryError bad = checkNames(AppName, Section, Key))
        return {Default, bad};

    const std::shared_ptr<SettingsBackend> backend = settingsBackend();
    SettingsBackend::KeyHandle key = 0;
    if (const quint32 code = backend->openKey(keyPath(AppName, Section), key)) {
        // A section that was never written is the normal state at a first start, so it yields the
        // default without an error.
        if (code == SettingsStatus::NotFound)
            return {Default, {}};
        return {Default, error(ErrSystemBase + code, "Could not open registry section")};
    }

    const OpenKeyGuard guard(*backend, key);
    quint32 type = RegType::None;
    quint32 size = 0;
    // Any failure here counts as a missing value, not as an error.
    if (backend->queryValueInfo(key, Key, type, size) != SettingsStatus::Ok)
        return {Default, {}};
    // Here the value's type code, not a system error, is added to the base.
    if (type != RegType::String)
        return {Default, error(ErrSystemBase + type, "Registry data not a string")};
    // The value exists but holds no bytes, so the answer is an empty text and not the default.
    if (size == 0)
        return {QString(), {}};

    QByteArray data;
    if (backend->queryValueData(key, Key, data) != SettingsStatus::Ok)
        return {Default, {}};
    // The stored text ends in its terminating NUL, which the size counts.
    const qsizetype textBytes = std::min<qsizetype>(data.size(), qsizetype(size)) - 1;
    // "44100" arrives as 6 bytes and gives 5 of text. If the data comes back empty the count is
    // -1, which max turns into 0; fromUtf8 would take a negative length as "up to the NUL".
    return {QString::fromUtf8(data.constData(), std::max<qsizetype>(textBytes, 0)), {}};
}

} // namespace MRegistry

} // namespace wavelot
