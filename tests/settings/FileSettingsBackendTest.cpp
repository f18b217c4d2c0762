// The settings file store, through MRegistry as the program uses it and through its own
// interface: where the file lives, what it holds, damaged files, failures of the location.

#include "FileSettingsBackend.h"
#include "MRegistry.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cerrno>
#include <csignal>
#include <random>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace wavelot;

namespace {

const QString kApp = QStringLiteral("Brindle\\Wavelot");
const QString kSection = QStringLiteral("Config");
const QString kKeyPath = QStringLiteral("SOFTWARE\\Brindle\\Wavelot\\Config");

/// Remembers an environment variable and puts it back when the test ends.
class SavedVariable {
public:
    // The variable is read here, so the object must exist before the test changes it. The name is
    // kept as a pointer and not copied, which is enough for the string literals passed below.
    explicit SavedVariable(const char* name)
        : m_name(name), m_set(qEnvironmentVariableIsSet(name)), m_value(qgetenv(name)) {}
    ~SavedVariable() {
        if (m_set)
            qputenv(m_name, m_value);
        else
            qunsetenv(m_name);
    }

private:
    const char* m_name;
    // qgetenv gives an empty array both for an unset variable and for one set to empty text. This
    // flag lets the destructor unset the first and write back the second.
    bool m_set;
    QByteArray m_value;
};

class FileStore : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // The folder is named but not created, so a test can tell whether the store itself made
        // it.
        m_root = m_dir.filePath(QStringLiteral("config"));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root));
        setSettingsBackend(nullptr); // the program's own store
    }

    // The SOFTWARE part of the key has no folder of its own. Brindle and Wavelot become folders,
    // and the last part gets the ending .reg.
    QString settingsFile() const { return m_root + QStringLiteral("/Brindle/Wavelot/Config.reg"); }

    // A file that cannot be opened and an empty one both give an empty array, so existence has to
    // be checked separately.
    QByteArray fileText() const {
        QFile file(settingsFile());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Writes past the store, so damaged bytes reach the disk exactly as given. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    void putFileText(const QByteArray& text) const {
        ASSERT_TRUE(QDir().mkpath(QFileInfo(settingsFile()).path()));
        QFile file(settingsFile());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(text), text.size());
    }

    // No test stores the text "dflt", so getting it back means that the fallback was used.
    static RegistryRead read(const QString& key, const QString& fallback = QStringLiteral("dflt")) {
        return MRegistry::ReadSetting(kApp, kSection, key, fallback);
    }

    // Member initialisers run before SetUp, so the old values are saved before SetUp overwrites
    // XDG_CONFIG_HOME. Destruction runs in reverse order: the temporary folder goes first, then
    // both variables are put back.
    SavedVariable m_xdg{"XDG_CONFIG_HOME"};
    SavedVariable m_home{"HOME"};
    QTemporaryDir m_dir;
    QString m_root;
};

TEST_F(FileStore, AnyTextRoundTripsUnderAnyName) {
    const std::pair<QString, QString> values[] = {
        {QStringLiteral("SR"), QStringLiteral("800")},
        {QStringLiteral(" SR"), QStringLiteral("3000")},
        {QStringLiteral("SR "), QStringLiteral("  spaced  ")},
        {QStringLiteral("a=b"), QStringLiteral("x=y=z")},
        {QStringLiteral("#not a comment"), QStringLiteral("#")},
        {QStringLiteral("back\\slash"), QStringLiteral("C:\\Temp\\n\\")},
        {QStringLiteral("two\nlines"), QStringLiteral("one\ntwo\r\nthree\r")},
        {QStringLiteral("Grüße"), QStringLiteral("日本語 🎵 — ñ")},
        {QStringLiteral("tab\t"), QStringLiteral("\t\x01\x7f")},
        {QStringLiteral("nul"), QStringLiteral("a") + QChar(0) + QStringLiteral("b")},
        {QStringLiteral("sz:x=sz:"), QStringLiteral("=dword:1")},
        {QStringLiteral("E"), QString()},
    };
    // All values are written before the first is read back. If two names such as "SR", " SR" and
    // "SR " fell together in the file, the later write would replace the earlier one and the
    // second loop would see it.
    for (const auto& [name, value] : values)
        ASSERT_FALSE(MRegistry::WriteSetting(kApp, kSection, name, value)) << name.toStdString();
    for (const auto& [name, value] : values) {
        SCOPED_TRACE(name.toStdString());
        const RegistryRead back = read(name);
        EXPECT_FALSE(back.error);
        EXPECT_EQ(back.value, value);
    }

    // One line for each value and one comment: nothing in a text can start another line.
    const QByteArray text = fileText();
    // Twelve values and the comment make 13 line ends. A raw line break from the name "two\nlines"
    // or from its value would raise the count.
    EXPECT_EQ(text.count('\n'), qsizetype(std::size(values)) + 1);
    EXPECT_TRUE(QByteArrayView(text).isValidUtf8());
    // The line break at the front of the pattern ties the match to the start of a line, so the
    // whole name must be SR and not just its end.
    EXPECT_TRUE(text.contains("\nSR=sz:800\n"));
    // A space at the start of a name is written as the escape \x20, which keeps it visible and
    // apart from the plain SR line.
    EXPECT_TRUE(text.contains("\n\\x20SR=sz:3000\n"));
    // An empty text still leaves a line with its type, and this is what sets it apart from an
    // absent value.
    EXPECT_TRUE(text.contains("\nE=sz:\n"));
}

TEST_F(FileStore, SurroundingSpacesOfAppNameAndSectionAddressTheSameFile) {
    ASSERT_FALSE(MRegistry::WriteSetting(QStringLiteral(" Brindle\\Wavelot "),
                                         QStringLiteral("  Config "), "ST", "2000"));
    EXPECT_TRUE(QFileInfo::exists(settingsFile()));
    EXPECT_EQ(read("ST").value, QStringLiteral("2000"));
    // Only the application name and the section lose their surrounding spaces. The value name is
    // taken as given, so " ST" is another, absent value.
    EXPECT_EQ(read(" ST").value, QStringLiteral("dflt"));
}

TEST_F(FileStore, AbsentFileOrValueGivesTheDefaultAndCreatesNothing) {
    RegistryRead back = read("SR");
    EXPECT_FALSE(back.error);
    EXPECT_EQ(back.value, QStringLiteral("dflt"));
    EXPECT_FALSE(QFileInfo::exists(m_root)) << "a read must not create the folder";

    ASSERT_FALSE(MRegistry::WriteSetting(kApp, kSection, "SR", ""));
    back = read("SR");
    EXPECT_FALSE(back.error);
    EXPECT_EQ(back.value, QString()) << "a stored empty text is not the default";
    // Here the file exists and only the value is absent, while the first read above found no file
    // at all. Both must end in the default without an error.
    back = read("ST");
    EXPECT_FALSE(back.error);
    EXPECT_EQ(back.value, QStringLiteral("dflt"));
}

TEST_F(FileStore, ValuesOfOtherTypesKeepTheirTypeAndAreNotStrings) {
    FileSettingsBackend store;
    // The four bytes are the number 1 with the lowest byte first, and the file shows it in
    // decimal. The length must be given because the constructor would otherwise stop at the first
    // zero byte.
    ASSERT_EQ(store.setRawValue(kKeyPath, "VR", RegType::Dword, QByteArray("\x01\0\0\0", 4)), 0u);
    EXPECT_TRUE(fileText().contains("\nVR=dword:1\n"));

    RegistryRead back = read("VR");
    // The error number is 0x800407D0 plus the type of the stored value: a Dword is type 4, which
    // gives 0x800407D4.
    EXPECT_EQ(back.error.number, 0x800407D4u);
    EXPECT_EQ(back.error.message, QStringLiteral("Registry data not a string"));
    EXPECT_EQ(back.value, QStringLiteral("dflt"));

    // Any type and any bytes come back exactly, whatever else is written beside them.
    const QByteArray binary("\xff\0\n\\=\xc3(", 7);
    ASSERT_EQ(store.setRawValue(kKeyPath, "B", RegType::Binary, binary), 0u);
    ASSERT_EQ(store.setRawValue(kKeyPath, "Q", RegType::Qword, QByteArray(8, '\xff')), 0u);
    // The type is kept as a plain 32-bit number, even when it is none of the named ones. The two
    // zero bytes at the end of the data belong to it and must not be cut off.
    ASSERT_EQ(store.setRawValue(kKeyPath, "M", 0xFFFFFFFFu, QByteArray("a\0b\0\0", 5)), 0u);
    ASSERT_FALSE(MRegistry::WriteSetting(kApp, kSection, "SR", "800"));
    EXPECT_EQ(read("B").error.number, 0x800407D3u);
    EXPECT_EQ(read("Q").error.number, 0x800407DBu);
    EXPECT_EQ(read("M").error.number, 0x800407CFu); // the sum wraps as a 32-bit number

    SettingsBackend::KeyHandle key = 0;
    ASSERT_EQ(store.openKey(kKeyPath, key), 0u);
    quint32 type = 0;
    quint32 size = 0;
    QByteArray data;
    ASSERT_EQ(store.queryValueInfo(key, "B", type, size), 0u);
    EXPECT_EQ(type, RegType::Binary);
    // The size counts all stored bytes and does not stop at the zero in second place.
    EXPECT_EQ(size, 7u);
    ASSERT_EQ(store.queryValueData(key, "B", data), 0u);
    EXPECT_EQ(data, binary);
    ASSERT_EQ(store.queryValueData(key, "Q", data), 0u);
    EXPECT_EQ(data, QByteArray(8, '\xff'));
    ASSERT_EQ(store.queryValueData(key, "SR", data), 0u);
    EXPECT_EQ(data, QByteArray("800", 4)) << "a string keeps its terminating NUL";
    EXPECT_EQ(store.queryValueInfo(key, "none", type, size), SettingsStatus::NotFound);
    EXPECT_EQ(store.closeKey(key), 0u);
    // The store answers with errno values, and a handle is no longer valid once closeKey has taken
    // it.
    EXPECT_EQ(store.queryValueData(key, "B", data), quint32(EBADF)) << "closed key";

    // Writing a string over the number makes it a string again.
    ASSERT_FALSE(MRegistry::WriteSetting(kApp, kSection, "VR", "True"));
    back = read("VR");
    EXPECT_FALSE(back.error);
    EXPECT_EQ(back.value, QStringLiteral("True"));
}

// The fixed seed gives the same 4096 bytes on each run, so a failure can be repeated.
QByteArray garbage() {
    std::mt19937 random(20240611);
    QByteArray bytes;
    for (int i = 0; i < 4096; ++i)
        bytes += char(random() & 0xFF);
    return bytes;
}

// One file content and what SR and ST must read as from it. The text is a QByteArray because some
// rows hold zero bytes, which would end a plain C string early.
struct DamagedCase {
    const char* name;
    QByteArray text;
    const char* sr; // nullptr: reads as absent
    const char* st;
};

TEST_F(FileStore, DamagedLinesReadAsAbsentAndTheNextWriteRepairsTheFile) {
    // Chopping three bytes removes "00" and the line end, which leaves "ST=sz:15". That must read
    // as absent and not as 15: a last line without its line end counts as cut off.
    const QByteArray good = "# settings\nSR=sz:800\nST=sz:1500\n";
    // A bad line costs only itself, so ST after a broken SR still reads as 1500. The number
    // 4294967296 is one more than 32 bits can hold. Of a repeated name the last line counts: SR is
    // 800, not 1.
    const DamagedCase cases[] = {
        {"garbage", garbage(), nullptr, nullptr},
        {"garbage after a good line", "SR=sz:800\n" + garbage(), "800", nullptr},
        {"cut inside the last line", good.chopped(3), "800", nullptr},
        {"cut inside an escape", "SR=sz:800\nST=sz:15\\x3", "800", nullptr},
        {"not UTF-8", "SR=sz:caf\xe9\nST=sz:1500\n", nullptr, "1500"},
        {"broken escape", "SR=sz:8\\q0\nST=sz:1500\n", nullptr, "1500"},
        {"unknown type", "SR=text:800\nST=sz:1500\n", nullptr, "1500"},
        {"no type", "SR=800\nST=sz:1500\n", nullptr, "1500"},
        {"no name end", "SR\nST=sz:1500\n", nullptr, "1500"},
        {"raw control byte", "SR=sz:8\x01\nST=sz:1500\n", nullptr, "1500"},
        {"number too big", "SR=dword:4294967296\nST=sz:1500\n", nullptr, "1500"},
        {"empty file", "", nullptr, nullptr},
        {"only NULs", QByteArray(64, '\0'), nullptr, nullptr},
        // Not damage: another editor's line ends and byte order mark, a repeated name.
        {"CR LF and BOM", "\xEF\xBB\xBFSR=sz:800\r\nST=sz:1500\r\n", "800", "1500"},
        {"repeated name", "SR=sz:1\nST=sz:1500\nSR=sz:800\n", "800", "1500"},
    };
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        putFileText(c.text);
        for (const auto& [name, expected] : {std::pair("SR", c.sr), std::pair("ST", c.st)}) {
            const RegistryRead back = read(name);
            // Damage inside the file is not reported as an error. The value just falls back to the
            // default, unlike a file that cannot be opened.
            EXPECT_FALSE(back.error) << name;
            EXPECT_EQ(back.value, expected ? QString::fromUtf8(expected) : QStringLiteral("dflt"))
                << name;
        }

        // Writing an unrelated value makes the store rewrite the file, and the checks below look
        // at what survived of the old content.
        ASSERT_FALSE(MRegistry::WriteSetting(kApp, kSection, "VR", "True"));
        const QByteArray repaired = fileText();
        // With both values kept, as in the CR LF row, the file has 2 + 2 = 4 lines: the comment,
        // SR, ST and VR. The parser does not count the comment and finds 3. For the empty file the
        // numbers are 2 and 1.
        const qsizetype kept = (c.sr ? 1 : 0) + (c.st ? 1 : 0);
        EXPECT_TRUE(QByteArrayView(repaired).isValidUtf8());
        EXPECT_TRUE(repaired.endsWith('\n'));
        EXPECT_EQ(repaired.count('\n'), kept + 2) << "one comment, the kept values and VR";
        EXPECT_EQ(parseSettingsText(repaired).size(), size_t(kept + 1));
        EXPECT_EQ(read("VR").value, QStringLiteral("True"));
        if (c.sr) {
            EXPECT_EQ(read("SR").value, QString::fromUtf8(c.sr));
        }
        if (c.st) {
            EXPECT_EQ(read("ST").value, QString::fromUtf8(c.st));
        }
    }
}

// Hidden and system entries are listed too, so a leftover temporary file with a leading dot would
// show up.
QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System |
                                  QDir::NoDotAndDotDot);
}

// The 20 writes go round four names. V0 receives 0, 4, 8, 12 and at last 16, so V0 to V3 end as 16
// to 19.
TEST_F(FileStore, WritesReplaceTheFileWholeAndLeaveNothingBehind) {
    for (int i = 0; i < 20; ++i)
        ASSERT_FALSE(MRegistry::WriteSetting(kApp, kSection, QStringLiteral("V%1").arg(i % 4),
                                             QString::number(i)));
    EXPECT_EQ(folderEntries(QFileInfo(settingsFile()).path()), QStringList{"Config.reg"});
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(settingsFile()).constData(), &info), 0);
    // The mask drops the file type and keeps the permission bits. Only the owner may read and
    // write the file.
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(read(QStringLiteral("V%1").arg(i)).value, QString::number(16 + i));

    // A key opened for reading keeps what the file held then: the old file is never changed.
    FileSettingsBackend store;
    SettingsBackend::KeyHandle key = 0;
    ASSERT_EQ(store.openKey(kKeyPath, key), 0u);
    ASSERT_FALSE(MRegistry::WriteSetting(kApp, kSection, "V0", "new"));
    QByteArray data;
    ASSERT_EQ(store.queryValueData(key, "V0", data), 0u);
    // V0 was 16 when the key was opened, and the third byte is the terminating NUL. The value
    // "new", written meanwhile by MRegistry, must not show through the open key.
    EXPECT_EQ(data, QByteArray("16", 3));
    store.closeKey(key);
}

TEST_F(FileStore, FailedWriteKeepsTheOldFileAndLeavesNoTemporaryFile) {
    ASSERT_FALSE(MRegistry::WriteSetting(kApp, kSection, "SR", "800"));
    const QByteArray before = fileText();

    // Files may not grow past 1 KiB for a moment, so the new file cannot be written whole.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    // Only the soft limit is lowered. The hard limit stays as it was, so the process may raise the
    // soft one again without special rights.
    small.rlim_cur = 1024;
    // Growing a file past the limit raises SIGXFSZ, which ends the process by default. With the
    // signal ignored, the write fails with EFBIG instead and the store can report it.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is only stored here and checked after the limit is back. An ASSERT that returned
    // in between would leave the limit on for the tests that follow. The 4096 characters cannot
    // fit into 1024 bytes.
    const RegistryError written =
        MRegistry::WriteSetting(kApp, kSection, "ST", QString(4096, u'5'));
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(written.number, 0x800407D0u + EFBIG);
    // This message belongs to the step that sets the value: creating the key had succeeded, and
    // the failure came while the new file was written.
    EXPECT_EQ(written.message, QStringLiteral("Could not set key value"));
    EXPECT_EQ(fileText(), before);
    EXPECT_EQ(folderEntries(QFileInfo(settingsFile()).path()), QStringList{"Config.reg"});
    EXPECT_EQ(read("SR").value, QStringLiteral("800"));
}

TEST_F(FileStore, WritersInTwoThreadsLoseNoValue) {
    constexpr int kWrites = 25;
    // The prefixes keep the names of the two threads apart, so no write may replace another and
    // each value must still be there at the end.
    const auto writer = [this](QChar prefix) {
        FileSettingsBackend store(m_root); // each thread its own store, as two programs would
        // The key is opened and closed for each value, which gives the other thread many chances
        // to write in between. A store that wrote back an outdated copy of the file would drop the
        // other's values.
        for (int i = 0; i < kWrites; ++i) {
            SettingsBackend::KeyHandle key = 0;
            ASSERT_EQ(store.createKey(kKeyPath, key), 0u);
            ASSERT_EQ(store.setStringValue(key, prefix + QString::number(i), "x"), 0u);
            store.closeKey(key);
        }
    };
    std::thread first(writer, QChar(u'a'));
    std::thread second(writer, QChar(u'b'));
    first.join();
    second.join();
    // Both threads have been joined, so the file is final: 2 * 25 = 50 values. A single lost
    // update would make it fewer.
    EXPECT_EQ(parseSettingsText(fileText()).size(), size_t(2 * kWrites));
}

TEST_F(FileStore, UnusableLocationGivesTheSystemErrorOfTheStore) {
    // The configuration folder lies below a regular file: it cannot be created.
    QFile plain(m_dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    // The location changes twice in this test without another call of setSettingsBackend. The test
    // relies on the store looking at the variable again for later calls.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_dir.filePath("plain/config")));
    RegistryError written = MRegistry::WriteSetting(kApp, kSection, "SR", "800");
    EXPECT_EQ(written.number, 0x800407D0u + ENOTDIR);
    EXPECT_EQ(written.message, QStringLiteral("Could not open/create registry section"));
    RegistryRead back = read("SR");
    // A read reports an unusable location too. Only an absent file or value gives the default
    // without an error.
    EXPECT_EQ(back.error.number, 0x800407D0u + ENOTDIR);
    EXPECT_EQ(back.error.message, QStringLiteral("Could not open registry section"));

    // A folder where the settings file belongs.
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_root));
    // mkpath creates a folder called Config.reg, so the path exists but cannot be opened as a
    // file. The error already comes when the key is opened or created, before any value is set.
    ASSERT_TRUE(QDir().mkpath(settingsFile()));
    written = MRegistry::WriteSetting(kApp, kSection, "SR", "800");
    EXPECT_EQ(written.number, 0x800407D0u + EISDIR);
    EXPECT_EQ(written.message, QStringLiteral("Could not open/create registry section"));
    back = read("SR");
    EXPECT_EQ(back.error.number, 0x800407D0u + EISDIR);
    EXPECT_EQ(back.value, QStringLiteral("dflt"));
    EXPECT_EQ(folderEntries(QFileInfo(settingsFile()).path()), QStringList{"Config.reg"});
}

TEST_F(FileStore, FolderAndFileWithoutPermissionRefuseTheStore) {
    if (::geteuid() == 0)
        GTEST_SKIP() << "running as root: permissions do not stop writes";
    ASSERT_FALSE(MRegistry::WriteSetting(kApp, kSection, "SR", "800"));
    const QByteArray folder = QFile::encodeName(QFileInfo(settingsFile()).path());
    // Mode 0500 lets the owner list and enter the folder but create nothing in it, so no new file
    // can be put in place of the old one.
    ASSERT_EQ(::chmod(folder.constData(), 0500), 0);
    // The result is checked after the permissions are back. Leaving the test in between would keep
    // the folder locked, and the temporary folder could not be removed.
    const RegistryError written = MRegistry::WriteSetting(kApp, kSection, "SR", "900");
    ::chmod(folder.constData(), 0700);
    EXPECT_EQ(written.number, 0x800407D0u + EACCES);
    EXPECT_EQ(written.message, QStringLiteral("Could not open/create registry section"));
    EXPECT_EQ(read("SR").value, QStringLiteral("800"));

    // A settings file that cannot be read is a failure to open, not an absent key.
    const QByteArray file = QFile::encodeName(settingsFile());
    ASSERT_EQ(::chmod(file.constData(), 0), 0);
    const RegistryRead back = read("SR");
    ::chmod(file.constData(), 0600);
    EXPECT_EQ(back.error.number, 0x800407D0u + EACCES);
    EXPECT_EQ(back.error.message, QStringLiteral("Could not open registry section"));
}

TEST_F(FileStore, WithoutAnAbsoluteXdgConfigHomeTheStoreIsInHomeConfig) {
    const QString home = m_dir.filePath("home");
    ASSERT_TRUE(QDir().mkpath(home));
    qputenv("HOME", QFile::encodeName(home));
    const QString expected = home + "/.config/Brindle/Wavelot/Config.reg";
    // The cast gives the null pointer the same type as the two texts; without it the list has no
    // common element type. Null stands for an unset variable, and an empty or relative path must
    // be ignored in the same way.
    for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/config"}) {
        SCOPED_TRACE(xdg ? xdg : "unset");
        // Removes the file of the round before, so the existence check below proves the write of
        // this round.
        QFile::remove(expected);
        if (xdg)
            qputenv("XDG_CONFIG_HOME", xdg);
        else
            qunsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(FileSettingsBackend().configRoot(), home + "/.config");
        ASSERT_FALSE(MRegistry::WriteSetting(kApp, kSection, "SR", "1234"));
        EXPECT_TRUE(QFileInfo::exists(expected));
        EXPECT_EQ(read("SR").value, QStringLiteral("1234"));
    }
}

TEST_F(FileStore, KeyPathPartsNameFoldersInsideTheConfigurationFolderOnly) {
    const FileSettingsBackend store;
    // Inside a part, a dot becomes %2E, a slash %2F and a percent sign %25. So ".." is an ordinary
    // folder name that cannot climb, and escaping the percent sign keeps a name that already holds
    // "%2E" apart from one with a dot.
    const struct {
        const char* keyPath;
        QString file; // below the root; empty: no such key path
    } cases[] = {
        {"SOFTWARE\\Brindle\\Wavelot\\Config", "/Brindle/Wavelot/Config.reg"},
        {"software\\A", "/A.reg"},
        {"SOFTWARE\\..\\..\\up", "/%2E%2E/%2E%2E/up.reg"},
        {"SOFTWARE\\.\\a/b\\100%", "/%2E/a%2Fb/100%25.reg"},
        {"SOFTWARE\\x.reg\\y", "/x%2Ereg/y.reg"},
        {"SOFTWARE\\x", "/x.reg"},
        {"SOFTWARE\\a\\\\b", ""},
        {"SOFTWARE", ""},
        {"HARDWARE\\A", ""},
    };
    // The first part must be SOFTWARE in upper or lower case, and at least one part must follow.
    // An empty part, as between two backslashes in a row, makes the whole path invalid and gives
    // an empty result.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.keyPath);
        EXPECT_EQ(store.filePathFor(c.keyPath), c.file.isEmpty() ? QString() : m_root + c.file);
    }

    // Through MRegistry: each such name stays inside, and two look-alike keys stay apart.
    ASSERT_FALSE(MRegistry::WriteSetting("..\\..\\up", "a/b", "SR", "1"));
    ASSERT_FALSE(MRegistry::WriteSetting("B", "x", "SR", "2"));        // B/x.reg
    // Without the escaped dot this key would need B/x.reg as a folder, but the write before has
    // just made it a file.
    ASSERT_FALSE(MRegistry::WriteSetting("B\\x.reg", "y", "SR", "3")); // not below B/x.reg
    EXPECT_EQ(folderEntries(m_dir.path()), QStringList{"config"});
    EXPECT_EQ(MRegistry::ReadSetting("..\\..\\up", "a/b", "SR", "").value, QStringLiteral("1"));
    EXPECT_EQ(MRegistry::ReadSetting("B", "x", "SR", "").value, QStringLiteral("2"));
    EXPECT_EQ(MRegistry::ReadSetting("B\\x.reg", "y", "SR", "").value, QStringLiteral("3"));

    const RegistryError bad = MRegistry::WriteSetting("a\\\\b", kSection, "SR", "1");
    // The doubled backslash leaves an empty part in the key path, so there is no file for it and
    // the store answers EINVAL.
    EXPECT_EQ(bad.number, 0x800407D0u + EINVAL);
}

} // namespace
