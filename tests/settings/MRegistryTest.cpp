// MRegistry's own logic over a scripted store: argument checks, the key path, how each answer
// of the store becomes a result, and that an opened key is closed on every path.

#include "MRegistry.h"
#include "SettingsBackend.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <map>

using namespace wavelot;

namespace {

/// A store that answers what the test scripts and records every call.
class ScriptedBackend final : public SettingsBackend {
public:
    // Each code is the answer of one call, with 0 for success. A test sets the code before it
    // calls MRegistry, so it can make exactly one step fail.
    quint32 createCode = 0;
    quint32 setCode = 0;
    quint32 openCode = 0;
    quint32 infoCode = 0;
    quint32 dataCode = 0;
    quint32 closeCode = 0;
    // Holds the raw bytes as a store gives them, so a text normally includes its terminating NUL.
    std::map<QString, std::pair<quint32, QByteArray>> values; // name -> type, data

    QStringList calls;
    QString lastPath;
    // Goes up with each successful create or open and down with each close. Zero at the end means
    // that the keys were closed exactly as often as they were opened.
    int openKeys = 0;

    quint32 createKey(const QString& keyPath, KeyHandle& key) override {
        calls << QStringLiteral("create");
        lastPath = keyPath;
        if (createCode == 0) {
            // Create hands out 7 and open hands out 9. The other methods check the number they
            // receive, so a value set through a read key, or queried through a write key, fails
            // the test.
            key = 7;
            ++openKeys;
        }
        return createCode;
    }
    quint32 setStringValue(KeyHandle key, const QString& name, const QString& value) override {
        calls << QStringLiteral("set");
        EXPECT_EQ(key, 7u);
        if (setCode == 0)
            values[name] = {RegType::String, value.toUtf8() + '\0'};
        return setCode;
    }
    quint32 openKey(const QString& keyPath, KeyHandle& key) override {
        calls << QStringLiteral("open");
        lastPath = keyPath;
        if (openCode == 0) {
            key = 9;
            ++openKeys;
        }
        return openCode;
    }
    quint32 queryValueInfo(KeyHandle key, const QString& name, quint32& type,
                           quint32& size) override {
        calls << QStringLiteral("info");
        EXPECT_EQ(key, 9u);
        // A scripted failure comes before the lookup, so a value that exists can be made to fail
        // as well.
        if (infoCode != 0)
            return infoCode;
        const auto found = values.find(name);
        if (found == values.end())
            return SettingsStatus::NotFound;
        type = found->second.first;
        size = quint32(found->second.second.size());
        return 0;
    }
    quint32 queryValueData(KeyHandle key, const QString& name, QByteArray& data) override {
        calls << QStringLiteral("data");
        EXPECT_EQ(key, 9u);
        if (dataCode != 0)
            return dataCode;
        // at() throws for an unknown name. MRegistry must therefore ask queryValueInfo first and
        // stop when that answers NotFound.
        data = values.at(name).second;
        return 0;
    }
    quint32 closeKey(KeyHandle key) override {
        calls << QStringLiteral("close");
        EXPECT_TRUE(key == 7u || key == 9u);
        // The key counts as closed even when closeCode reports a failure, so a second attempt to
        // close it would bring the counter below zero.
        --openKeys;
        return closeCode;
    }
};

class MRegistryLogic : public ::testing::Test {
protected:
    void SetUp() override {
        m_store = std::make_shared<ScriptedBackend>();
        setSettingsBackend(m_store);
    }
    // Takes the scripted store out again, so that it does not stay in use for later tests in the
    // same program.
    void TearDown() override { setSettingsBackend(nullptr); }

    std::shared_ptr<ScriptedBackend> m_store;
};

// The three names passed in and the error they must raise, which is the same for writing and
// reading.
struct NamesCase {
    const char* appName;
    const char* section;
    const char* key;
    quint32 number;
    const char* message;
};

// The first name that is empty after removing surrounding spaces decides the error.
const NamesCase kNameCases[] = {
    {"", "", "", 0x800403E8, "AppName may not be empty"},
    {"   ", "Config", "SR", 0x800403E8, "AppName may not be empty"},
    {"Brindle\\Wavelot", "", "", 0x800403E9, "Section may not be empty"},
    {"Brindle\\Wavelot", " ", "SR", 0x800403E9, "Section may not be empty"},
    {"Brindle\\Wavelot", "Config", "", 0x800403EA, "Key may not be empty"},
    {"Brindle\\Wavelot", "Config", "    ", 0x800403EA, "Key may not be empty"},
};

TEST_F(MRegistryLogic, EmptyNamesRaiseTheirErrorBeforeTheStoreIsTouched) {
    for (const NamesCase& c : kNameCases) {
        SCOPED_TRACE(testing::Message()
                     << "'" << c.appName << "' '" << c.section << "' '" << c.key << "'");
        const RegistryError written = MRegistry::WriteSetting(c.appName, c.section, c.key, "x");
        EXPECT_TRUE(written);
        EXPECT_EQ(written.number, c.number);
        EXPECT_EQ(written.message, QString::fromLatin1(c.message));

        const RegistryRead read = MRegistry::ReadSetting(c.appName, c.section, c.key, "dflt");
        EXPECT_EQ(read.error.number, c.number);
        EXPECT_EQ(read.error.message, QString::fromLatin1(c.message));
        // The default comes back together with the error, so a caller that looks only at the value
        // still gets something usable.
        EXPECT_EQ(read.value, QStringLiteral("dflt"));
    }
    // One store serves the whole loop, so this single check covers the write and the read of all
    // cases.
    EXPECT_TRUE(m_store->calls.isEmpty()) << m_store->calls.join(u',').toStdString();
}

TEST_F(MRegistryLogic, OnlySpacesAreTrimmedAndOnlyFromAppNameAndSection) {
    ASSERT_FALSE(MRegistry::WriteSetting("  Brindle\\Wavelot ", " Config  ", " SR ", "800"));
    EXPECT_EQ(m_store->lastPath, QStringLiteral("SOFTWARE\\Brindle\\Wavelot\\Config"));
    // The spaces around the value name survive, while those around the application name and the
    // section are gone from the path.
    EXPECT_EQ(m_store->values.count(QStringLiteral(" SR ")), 1u); // the value name as given

    // A tab is not a space: the name is not empty and stays part of the path.
    ASSERT_FALSE(MRegistry::WriteSetting("\tBrindle", "Config", "\t", "1"));
    EXPECT_EQ(m_store->lastPath, QStringLiteral("SOFTWARE\\\tBrindle\\Config"));
}

struct StoreFailureCase {
    const char* name;
    bool write;
    // A pointer to a member: it names the code field of the scripted store that this row sets, so
    // one loop can make any of the steps fail.
    quint32 ScriptedBackend::*code;
    quint32 value;
    // Where an error is raised, it is 0x800407D0 plus the code of the store: 5 gives 0x800407D5
    // and 20, which is hexadecimal 14, gives 0x800407E4.
    quint32 number; // 0: no error, the default comes back
    const char* message;
    const char* calls;
    const char* readValue; // what a read answers
};

// Open code 2 means that the key is absent and gives the default without an error; the other open
// codes are errors. Failures of info and data also end in the default without an error. A failed
// close changes nothing: the write still succeeds and the read still gives 800.
const StoreFailureCase kFailureCases[] = {
    {"create fails", true, &ScriptedBackend::createCode, 5, 0x800407D5,
     "Could not open/create registry section", "create", nullptr},
    {"set fails", true, &ScriptedBackend::setCode, 112, 0x800407D0 + 112, "Could not set key value",
     "create,set,close", nullptr},
    {"close fails after write", true, &ScriptedBackend::closeCode, 6, 0, "", "create,set,close",
     nullptr},
    {"key missing", false, &ScriptedBackend::openCode, 2, 0, "", "open", "dflt"},
    {"open denied", false, &ScriptedBackend::openCode, 5, 0x800407D5,
     "Could not open registry section", "open", "dflt"},
    {"open fails otherwise", false, &ScriptedBackend::openCode, 20, 0x800407E4,
     "Could not open registry section", "open", "dflt"},
    {"info fails", false, &ScriptedBackend::infoCode, 234, 0, "", "open,info,close", "dflt"},
    {"data fails", false, &ScriptedBackend::dataCode, 234, 0, "", "open,info,data,close", "dflt"},
    {"close fails after read", false, &ScriptedBackend::closeCode, 6, 0, "", "open,info,data,close",
     "800"},
};

TEST_F(MRegistryLogic, StoreFailuresBecomeTheirErrorsAndOpenedKeysAreClosed) {
    for (const StoreFailureCase& c : kFailureCases) {
        SCOPED_TRACE(c.name);
        // Called by hand to get a fresh store for each row. Otherwise the failure code and the
        // recorded calls of the row before would still be there.
        SetUp();
        m_store->values[QStringLiteral("SR")] = {RegType::String, QByteArray("800", 4)};
        (*m_store).*(c.code) = c.value;

        RegistryError error;
        QString value;
        if (c.write) {
            error = MRegistry::WriteSetting("Brindle\\Wavelot", "Config", "SR", "900");
        } else {
            const RegistryRead read =
                MRegistry::ReadSetting("Brindle\\Wavelot", "Config", "SR", "dflt");
            error = read.error;
            value = read.value;
        }
        EXPECT_EQ(error.number, c.number);
        EXPECT_EQ(error.message, QString::fromLatin1(c.message));
        EXPECT_EQ(bool(error), c.number != 0);
        // The exact order is compared. After a failed create or open there is no key, so no close
        // may follow; after a failure in a later step the close must still come.
        EXPECT_EQ(m_store->calls.join(u','), QString::fromLatin1(c.calls));
        EXPECT_EQ(m_store->openKeys, 0);
        if (!c.write) {
            EXPECT_EQ(value, QString::fromLatin1(c.readValue));
        }
    }
}

struct StoredDataCase {
    const char* name;
    quint32 type;
    QByteArray data;
    quint32 number;
    QString value;
};

// For types other than String the error is 0x800407D0 plus the type, so MultiString, type 7, gives
// 0x800407D7. None is type 0 and gives 0x800407D0 itself, which is still an error because it is
// not zero.
TEST_F(MRegistryLogic, ReadAnswersTextOfStringValuesAndRejectsOtherTypes) {
    // The sizes are given so that the terminating NUL is part of the data: "True" has 5 bytes.
    // Reading drops the last byte whatever it is, so "abc" without a NUL gives "ab", and data of
    // size 0 must give an empty text.
    const StoredDataCase cases[] = {
        {"text with NUL", RegType::String, QByteArray("True", 5), 0, QStringLiteral("True")},
        {"empty text", RegType::String, QByteArray("", 1), 0, QString()},
        {"size 0", RegType::String, QByteArray(), 0, QString()},
        {"UTF-8 text", RegType::String, QStringLiteral("Grüße").toUtf8() + '\0', 0,
         QStringLiteral("Grüße")},
        // The last byte counts as the terminating NUL even when it is not one.
        {"no NUL", RegType::String, QByteArray("abc"), 0, QStringLiteral("ab")},
        {"dword", RegType::Dword, QByteArray("\1\0\0\0", 4), 0x800407D4, QStringLiteral("dflt")},
        {"expand string", RegType::ExpandString, QByteArray("x", 2), 0x800407D2,
         QStringLiteral("dflt")},
        {"binary", RegType::Binary, QByteArray("\xff", 1), 0x800407D3, QStringLiteral("dflt")},
        {"multi string", RegType::MultiString, QByteArray("a\0\0", 3), 0x800407D7,
         QStringLiteral("dflt")},
        {"qword", RegType::Qword, QByteArray(8, '\0'), 0x800407DB, QStringLiteral("dflt")},
        {"none", RegType::None, QByteArray(), 0x800407D0, QStringLiteral("dflt")},
    };
    for (const StoredDataCase& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        m_store->values[QStringLiteral("VR")] = {c.type, c.data};
        const RegistryRead read =
            MRegistry::ReadSetting("Brindle\\Wavelot", "Config", "VR", "dflt");
        EXPECT_EQ(read.error.number, c.number);
        EXPECT_EQ(read.error.message,
                  c.number ? QStringLiteral("Registry data not a string") : QString());
        EXPECT_EQ(read.value, c.value);
        // Rejecting a value for its type must close the key as well.
        EXPECT_EQ(m_store->openKeys, 0);
    }
}

TEST_F(MRegistryLogic, MissingValueGivesTheDefault) {
    const RegistryRead read = MRegistry::ReadSetting("Brindle\\Wavelot", "Config", "ST", "d");
    EXPECT_FALSE(read.error);
    EXPECT_EQ(read.value, QStringLiteral("d"));
    // The data is not asked for once info has answered NotFound, and the key is still closed.
    EXPECT_EQ(m_store->calls.join(u','), QStringLiteral("open,info,close"));
}

} // namespace
