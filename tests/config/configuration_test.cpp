// Loading and storing the configuration state of sections "Config" and "Lists".
#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <functional>

#include "app/ini.h"
#include "config/configuration.h"
#include "support/testsupport.h"

namespace {

// Writes settings text into an ini file in a temporary folder, loads it with LoadConfiguration and
// checks the resulting state; other tests go the opposite way through StoreConfiguration or
// WriteFirstRunRules and examine the keys left in the file. Loading is expected to repair or skip
// bad values rather than fail, and to drop list files that no longer exist. Stored bypasses the
// loader to show the raw text of a key, which is how leftovers and renumbering become visible. The
// tests share nothing but the fixture's helpers, since each run gets its own folder.
class ConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }

    QString Ini() const { return dir_.filePath("Kestrune.ini"); }
    QString Path(const QString& name) const { return dir_.filePath(name); }
    // ASSERT_TRUE needs a function returning void, and on failure it leaves this helper, not the
    // test that called it.
    void WriteSettings(const QByteArray& text) const {
        ASSERT_TRUE(testsupport::WriteFile(Ini(), text));
    }
    // The default "<missing>" keeps an absent key apart from one stored with an empty value.
    QString Stored(const QString& section, const QString& key) const {
        return ReadIni(section, key, Ini(), "<missing>");
    }

    QTemporaryDir dir_;
};

// Neither the file nor its folder exists. Most numbers fall back to 0, but UseLists and
// AutoDetectFile start switched on and the file limit is 1024.
TEST_F(ConfigurationTest, NoSettingsFileGivesEveryDefault) {
    const StoredConfiguration c = LoadConfiguration(Path("none/Kestrune.ini"));
    EXPECT_TRUE(c.state.cfgExtensions.empty());
    EXPECT_EQ(c.state.cfgDefaultCompression, 0);
    EXPECT_EQ(c.state.cfgDefaultDeflateLevel, 0);
    EXPECT_EQ(c.state.cfgDefaultMaxFiles, 1024);
    EXPECT_FALSE(c.state.cfgEncrypt);
    EXPECT_EQ(c.state.cfgUseLists, 1);
    EXPECT_EQ(c.state.cfgAutoDetectFile, 1);
    EXPECT_EQ(c.state.cfgListFiles, "");
    EXPECT_TRUE(c.listFiles.isEmpty());
    EXPECT_EQ(c.associate, 0);
    EXPECT_EQ(c.language, "");
}

// One stored value and the number it must load as.
struct ValueCase {
    const char* key;
    const char* stored;  // nullptr: key missing
    int expected;
};

// Maps an ini key to the loaded member as an int, so that one table can cover them all. ExtCount
// yields the number of rules actually loaded, not the number in the file. An unknown key fails the
// test and returns -999, which no case expects.
int Field(const StoredConfiguration& c, const QString& key) {
    if (key == "DefaultMaxFiles") return c.state.cfgDefaultMaxFiles;
    if (key == "DefaultCompression") return c.state.cfgDefaultCompression;
    if (key == "DefaultDeflateLevel") return c.state.cfgDefaultDeflateLevel;
    if (key == "Encrypt") return c.state.cfgEncrypt ? 1 : 0;
    if (key == "Associate") return c.associate;
    if (key == "UseLists") return c.state.cfgUseLists;
    if (key == "AutoDetectFile") return c.state.cfgAutoDetectFile;
    if (key == "ExtCount") return static_cast<int>(c.state.cfgExtensions.size());
    ADD_FAILURE() << "unknown key " << key.toStdString();
    return -999;
}

// A value out of range takes the default and is not clamped to the nearest limit: deflate level 11
// gives 0, not 10, and AutoDetectFile=-1 gives 1, not 0. Numbers must be wholly decimal, so "12x"
// and "0x10" are rejected, while "0012" is 12 and not octal. A file limit of 0 is refused too.
TEST_F(ConfigurationTest, MalformedValuesTakeTheirDefault) {
    const ValueCase cases[] = {
        {"DefaultMaxFiles", nullptr, 1024},
        {"DefaultMaxFiles", "abc", 1024},
        {"DefaultMaxFiles", "12x", 1024},
        {"DefaultMaxFiles", "1.5", 1024},
        {"DefaultMaxFiles", "", 1024},
        {"DefaultMaxFiles", "0", 1024},
        {"DefaultMaxFiles", "-5", 1024},
        {"DefaultMaxFiles", "99999999999", 1024},
        {"DefaultMaxFiles", "0x10", 1024},
        {"DefaultMaxFiles", "0012", 12},
        {"DefaultMaxFiles", "200000", 200000},
        {"DefaultCompression", "2", 0},
        {"DefaultCompression", "-1", 0},
        {"DefaultCompression", "Deflate", 0},
        {"DefaultCompression", "1", 1},
        {"DefaultDeflateLevel", "11", 0},
        {"DefaultDeflateLevel", "-1", 0},
        {"DefaultDeflateLevel", "10", 10},
        {"Encrypt", "2", 0},
        {"Encrypt", "yes", 0},
        {"Encrypt", "1", 1},
        {"Associate", "5", 0},
        {"Associate", "1", 1},
        {"UseLists", "2", 1},
        {"UseLists", "", 1},
        {"UseLists", "0", 0},
        {"AutoDetectFile", "-1", 1},
        {"AutoDetectFile", "0", 0},
        {"ExtCount", "-1", 0},
        {"ExtCount", "seven", 0},
        {"ExtCount", "40000", 0},
    };
    for (const ValueCase& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=" + (c.stored ? c.stored : "<missing>"));
        // Ext1 is there for the ExtCount cases: if 40000 were accepted as a count, this rule would
        // load and the result would be 1 instead of 0.
        QByteArray text = "[Config]\r\nExt1=.wav,3,1\r\n";
        if (c.stored) text += QByteArray(c.key) + "=" + c.stored + "\r\n";
        WriteSettings(text);
        EXPECT_EQ(Field(LoadConfiguration(Ini()), c.key), c.expected);
    }
}

// The listed file exists, so the empty result comes from the negative count and not from dropping
// a vanished file.
TEST_F(ConfigurationTest, NegativeListCountReadsNoList) {
    ASSERT_TRUE(testsupport::WriteFile(Path("a.txt"), "x"));
    WriteSettings(("[Lists]\r\nCount=-3\r\nFile1=" + Path("a.txt") + "\r\n").toUtf8());
    EXPECT_TRUE(LoadConfiguration(Ini()).listFiles.isEmpty());
}

// A rule needs a non-empty extension and three parts, or it is skipped. The two numbers are then
// checked separately, and a bad one becomes 0 without touching the other: ".x,9,1" loads as 0 and
// 1, ".x,3,7" as 3 and 0.
TEST_F(ConfigurationTest, RulesAreParsedSkippedOrRepaired) {
    struct RuleCase {
        const char* stored;
        bool kept;
        const char* extension;
        int compression, level;
    };
    const RuleCase cases[] = {
        {".wav,3,1", true, ".wav", 3, 1},
        {".wav,3,1,9", true, ".wav", 3, 1},  // a fourth part is ignored
        {"wav,1,0", true, "wav", 1, 0},      // no dot added
        {".WAV,2,2", true, ".WAV", 2, 2},    // case kept
        {".smk,0,2", true, ".smk", 0, 2},    // a level on a non-audio rule stays
        {".x,9,1", true, ".x", 0, 1},        // type out of range
        {".x,3,7", true, ".x", 3, 0},        // level out of range
        {".x,-1,-1", true, ".x", 0, 0},
        {".x,a,b", true, ".x", 0, 0},
        {".x,70000,1", true, ".x", 0, 1},    // not a 16-bit number
        {".wav,3", false, "", 0, 0},
        {".wav", false, "", 0, 0},
        {",3,1", false, "", 0, 0},
        {"", false, "", 0, 0},
    };
    for (const RuleCase& c : cases) {
        SCOPED_TRACE(c.stored);
        // The rule sits between two good ones, so a skip must close the gap.
        WriteSettings(QByteArray("[Config]\r\nExtCount=3\r\nExt1=.a,1,0\r\nExt2=") + c.stored +
                      "\r\nExt3=.b,2,0\r\n");
        const auto rules = LoadConfiguration(Ini()).state.cfgExtensions;
        // This has to be fatal, because front, back and rules[1] below rely on the size. A skipped
        // rule leaves .a and .b side by side.
        ASSERT_EQ(rules.size(), c.kept ? 3u : 2u);
        EXPECT_EQ(rules.front().Extension, ".a");
        EXPECT_EQ(rules.back().Extension, ".b");
        if (c.kept) {
            EXPECT_EQ(rules[1].Extension, c.extension);
            EXPECT_EQ(rules[1].Compression, c.compression);
            EXPECT_EQ(rules[1].Level, c.level);
        }
    }
}

// The count is an upper limit on the keys read, and absent keys within it add no empty rules: 9
// with two stored rules gives 2.
TEST_F(ConfigurationTest, CountsBeyondTheStoredKeysAndLeftoverKeys) {
    // ExtCount above the stored rules reads what is there; Ext3 beyond the
    // count is a leftover of a longer list and is not read.
    WriteSettings("[Config]\r\nExtCount=1\r\nExt1=.a,1,0\r\nExt3=.c,1,0\r\n");
    EXPECT_EQ(LoadConfiguration(Ini()).state.cfgExtensions.size(), 1u);
    WriteSettings("[Config]\r\nExtCount=9\r\nExt1=.a,1,0\r\nExt2=.b,1,0\r\n");
    EXPECT_EQ(LoadConfiguration(Ini()).state.cfgExtensions.size(), 2u);
}

// Storing builds the text anew from extension, type and level, so anything the loader ignored is
// lost at the next store.
TEST_F(ConfigurationTest, FourthPartIsNotWrittenBack) {
    WriteSettings("[Config]\r\nExtCount=1\r\nExt1=.wav,3,1,junk\r\n");
    StoreConfiguration(Ini(), LoadConfiguration(Ini()));
    EXPECT_EQ(Stored("Config", "Ext1"), ".wav,3,1");
}

// The check for existing files happens at both loading and storing. listFiles and cfgListFiles
// must agree: the text form is the same paths, each followed by a line break, the last one
// included.
TEST_F(ConfigurationTest, ListFilesThatVanishedAreDropped) {
    const QString a = Path("a.txt"), gone = Path("gone.txt"), c = Path("c list.txt");
    ASSERT_TRUE(testsupport::WriteFile(a, "x"));
    ASSERT_TRUE(testsupport::WriteFile(c, "x"));
    WriteSettings(("[Lists]\r\nCount=3\r\nFile1=" + a + "\r\nFile2=" + gone + "\r\nFile3=" + c +
                   "\r\n")
                      .toUtf8());

    StoredConfiguration loaded = LoadConfiguration(Ini());
    EXPECT_EQ(loaded.listFiles, QStringList({a, c}));
    EXPECT_EQ(loaded.state.cfgListFiles, a + "\r\n" + c + "\r\n");
    // Loading drops it from the state but leaves the file alone.
    EXPECT_EQ(Stored("Lists", "File2"), gone);

    // At storing, a file deleted meanwhile goes too and the rest are renumbered.
    ASSERT_TRUE(QFile::remove(a));
    // One path was deleted after loading and one never existed, so only the middle entry may
    // survive and it moves up to File1.
    loaded.listFiles = {a, c, gone};
    // The return value holds what was really stored, which can be less than what was passed in.
    const StoredConfiguration stored = StoreConfiguration(Ini(), loaded);
    EXPECT_EQ(stored.listFiles, QStringList({c}));
    EXPECT_EQ(stored.state.cfgListFiles, c + "\r\n");
    EXPECT_EQ(Stored("Lists", "Count"), "1");
    EXPECT_EQ(Stored("Lists", "File1"), c);

    // Count is now 1, so whatever the old File2 and File3 keys hold must not come back.
    EXPECT_EQ(LoadConfiguration(Ini()).listFiles, QStringList({c}));
}

// The file starts out absent, so what is found afterwards was written by this one call.
TEST_F(ConfigurationTest, FirstRunRulesAreWrittenAsTheTable) {
    WriteFirstRunRules(Ini());
    EXPECT_EQ(Stored("Config", "ExtCount"), "7");
    const char* const expected[] = {".bik,0,0", ".smk,0,0", ".mp3,0,0", ".mpq,0,0",
                                    ".w3m,0,0", ".w3x,0,0", ".wav,3,1"};
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(Stored("Config", "Ext" + QString::number(i + 1)), expected[i]) << i + 1;
    EXPECT_EQ(Stored("Config", "Ext8"), "<missing>");

    // Written in table order: ExtCount first, then Ext1..Ext7.
    const QString text = QString::fromUtf8(testsupport::ReadFile(Ini()));
    // The pattern wants a word directly followed by an equals sign at the start of a line, which
    // passes over the section header. Comparing the full list also proves that no other setting is
    // written, so those still load as defaults.
    QStringList keys;
    for (const auto& m : QRegularExpression("^(\\w+)=", QRegularExpression::MultilineOption)
                             .globalMatch(text))
        keys << m.captured(1);
    EXPECT_EQ(keys, QStringList({"ExtCount", "Ext1", "Ext2", "Ext3", "Ext4", "Ext5", "Ext6",
                                 "Ext7"}));

    const auto rules = LoadConfiguration(Ini()).state.cfgExtensions;
    ASSERT_EQ(rules.size(), 7u);
    // Keys count from 1 and the vector from 0, so Ext7 is rules[6].
    EXPECT_EQ(rules[6].Extension, ".wav");
    EXPECT_EQ(rules[6].Compression, 3);
    EXPECT_EQ(rules[6].Level, 1);
}

// The single settings all differ from their defaults, so a key that was not written or not read
// would show: 12 against 1024, UseLists 0 against 1.
TEST_F(ConfigurationTest, StoreThenLoadRoundTrips) {
    ASSERT_TRUE(testsupport::WriteFile(Path("list1.txt"), "x"));
    ASSERT_TRUE(testsupport::WriteFile(Path("list2.txt"), "x"));
    StoredConfiguration v;
    // ".wav" and "WAV" are both kept as typed; storing neither merges rules nor evens out dots and
    // case.
    v.state.cfgExtensions = {{".wav", 3, 2}, {"WAV", 0, 0}, {".bin", 2, 0}, {".txt", 1, 0}};
    v.state.cfgDefaultCompression = 1;
    v.state.cfgDefaultDeflateLevel = 10;
    v.state.cfgDefaultMaxFiles = 12;
    v.state.cfgEncrypt = true;
    v.state.cfgUseLists = 0;
    v.state.cfgAutoDetectFile = 0;
    v.associate = 1;
    v.language = "English.lng";
    v.listFiles = {Path("list1.txt"), Path("list2.txt")};

    // Left over from a longer list: stays in the file, never read.
    WriteSettings("[Config]\r\nExt5=.old,1,0\r\n");
    // cfgListFiles is left unset in v, so the text checked after loading must be derived from
    // listFiles.
    StoreConfiguration(Ini(), v);

    const StoredConfiguration back = LoadConfiguration(Ini());
    ASSERT_EQ(back.state.cfgExtensions.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(back.state.cfgExtensions[i].Extension, v.state.cfgExtensions[i].Extension);
        EXPECT_EQ(back.state.cfgExtensions[i].Compression, v.state.cfgExtensions[i].Compression);
        EXPECT_EQ(back.state.cfgExtensions[i].Level, v.state.cfgExtensions[i].Level);
    }
    EXPECT_EQ(back.state.cfgDefaultCompression, 1);
    EXPECT_EQ(back.state.cfgDefaultDeflateLevel, 10);
    EXPECT_EQ(back.state.cfgDefaultMaxFiles, 12);
    EXPECT_TRUE(back.state.cfgEncrypt);
    EXPECT_EQ(back.state.cfgUseLists, 0);
    EXPECT_EQ(back.state.cfgAutoDetectFile, 0);
    EXPECT_EQ(back.associate, 1);
    // No such file is in the temporary folder, so the language name is passed through without the
    // check that list files get.
    EXPECT_EQ(back.language, "English.lng");
    EXPECT_EQ(back.listFiles, v.listFiles);
    EXPECT_EQ(back.state.cfgListFiles, v.listFiles.join("\r\n") + "\r\n");

    // Storing changes the keys it owns and keeps the rest of the file. The new ExtCount of 4 is
    // what hides this fifth rule from the loader.
    EXPECT_EQ(Stored("Config", "Ext5"), ".old,1,0");
    EXPECT_EQ(Stored("Config", "DefaultMaxFiles"), "12");
    EXPECT_EQ(Stored("Config", "Encrypt"), "1");
}

// The two counted lists are written in opposite ways: ExtCount goes before its rules, while Count
// goes after the File keys. Language is written even though it was never set here.
TEST_F(ConfigurationTest, StoreWritesInItsOrder) {
    ASSERT_TRUE(testsupport::WriteFile(Path("l.txt"), "x"));
    StoredConfiguration v;
    v.state.cfgExtensions = {{".a", 1, 0}, {".b", 2, 0}};
    v.listFiles = {Path("l.txt")};
    StoreConfiguration(Ini(), v);

    // On a fresh file every key is appended as it is written.
    const QString text = QString::fromUtf8(testsupport::ReadFile(Ini()));
    // Collects section headers with their brackets and otherwise the first word of a line, so the
    // list shows both the order of the keys and the section each belongs to.
    QStringList lines;
    for (const auto& m :
         QRegularExpression("^(\\[\\w+\\]|\\w+)", QRegularExpression::MultilineOption)
             .globalMatch(text))
        lines << m.captured(1);
    EXPECT_EQ(lines, QStringList({"[Config]", "DefaultCompression", "DefaultDeflateLevel",
                                  "DefaultMaxFiles", "Associate", "Encrypt", "ExtCount", "Ext1",
                                  "Ext2", "Language", "UseLists", "AutoDetectFile", "[Lists]",
                                  "File1", "Count"}));
}

}  // namespace
