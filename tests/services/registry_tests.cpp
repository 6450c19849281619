/*
 * Tests a registry-like store kept in a single file, where values are written, read and deleted by
 * a path of root key, sub-keys and value name. The store location is shared by the whole process,
 * so the fixture points it at a file in its own temporary folder before a test and puts the
 * earlier path back afterwards. Several tests also look at the raw bytes of that file, to see what
 * reached the disk and not just what a read returns. File type names are then resolved through the
 * same store.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "app/paths.h"
#include "app/registry.h"
#include "support/testsupport.h"

using testsupport::ReadFile;

namespace {

// Each test gets a store of its own.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Has to be read before the switch, which replaces the path it returns.
        previous_ = RegistryStoreFile();
        SetRegistryStoreFile(Store());
    }
    // Runs before dir_ is destroyed, and also undoes a switch that a test made itself.
    void TearDown() override { SetRegistryStoreFile(previous_); }
    QString Store() const { return dir_.path() + "/registry.dat"; }

    QTemporaryDir dir_;
    QString previous_;
};

TEST_F(RegistryTest, DefaultValuesAndNamedValues) {
    // A path that ends in a backslash names the default value of a key. Without it, the last part
    // is the name of a value.
    ASSERT_TRUE(WriteRegValue("HKEY_CLASSES_ROOT\\.mpq\\", "Mpq.Archive"));
    ASSERT_TRUE(WriteRegValue("HKEY_CLASSES_ROOT\\.mpq\\ShellNew\\NullFile", ""));
    ASSERT_TRUE(WriteRegValue("HKEY_CURRENT_USER\\Software\\Team MoPaQ\\MPQDraft for Windows\\MPQ",
                              "/maps/a.w3x"));
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {
        {"HKEY_CLASSES_ROOT\\.mpq\\", "Mpq.Archive"},
        {"hkcr\\.MPQ\\", "Mpq.Archive"},  // short root, any case
        {"HKEY_CLASSES_ROOT\\.mpq", ""},  // the value ".mpq" under the root, not the key
        {"HKEY_CLASSES_ROOT\\.mpq\\ShellNew\\", ""},  // created above NullFile, no default
        {"HKEY_CLASSES_ROOT\\.mpq\\shellnew\\NULLFILE", ""},
        {"HKCU\\software\\team mopaq\\mpqdraft for windows\\mpq", "/maps/a.w3x"},
        {"HKEY_LOCAL_MACHINE\\Software\\Team MoPaQ\\MPQDraft for Windows\\MPQ", ""},
        {"HKEY_CLASSES_ROOT\\.zzz\\", ""},
        {"HKEY_CLASSES_ROOT\\.mpq\\Missing\\Deeper\\", ""},
    };
    // A missing key, a missing value and an empty value all read as "", so a read cannot tell them
    // apart.
    for (const auto& c : cases) EXPECT_EQ(ReadRegValue(c.path), c.expected) << c.path;
}

TEST_F(RegistryTest, OverwriteKeepsOneValue) {
    ASSERT_TRUE(WriteRegValue("HKCU\\Software\\K\\Name", "one"));
    // The long root name and the other letter case still name the same value, so this replaces
    // "one".
    ASSERT_TRUE(WriteRegValue("HKEY_CURRENT_USER\\SOFTWARE\\k\\NAME", "two"));
    EXPECT_EQ(ReadRegValue("HKCU\\Software\\K\\Name"), "two");
    // A read would not reveal a stale record, so the raw file is searched: the new text occurs
    // once and the old one is gone.
    EXPECT_EQ(ReadFile(Store()).count("two"), 1);
    EXPECT_EQ(ReadFile(Store()).count("one"), 0);
}

TEST_F(RegistryTest, BadPathsAndTypesFail) {
    // The less obvious cases are "HKCU\", the default value of a root itself, and "HKCU\a\\b\",
    // which has an empty key name in the middle.
    for (const char* path : {"HKEY_USERS\\x\\", "Software\\x\\", "HKCUX\\a\\", "", "HKCU",
                             "HKCU\\a\\\\b\\", "HKCU\\"}) {
        EXPECT_FALSE(WriteRegValue(path, "v")) << path;
        EXPECT_EQ(ReadRegValue(path), "") << path;
        EXPECT_FALSE(DeleteRegValue(path)) << path;
    }
    // A refused type must leave no trace, so the value still reads as empty until the REG_SZ write
    // below.
    EXPECT_FALSE(WriteRegValue("HKCU\\a\\b", "5", "REG_DWORD"));
    EXPECT_EQ(ReadRegValue("HKCU\\a\\b"), "");
    EXPECT_TRUE(WriteRegValue("HKCU\\a\\b", "5", "REG_SZ"));
    EXPECT_EQ(ReadRegValue("HKCU\\a\\b"), "5");
}

TEST_F(RegistryTest, DeleteRefusesKeyWithSubKeysAndChangesNothing) {
    ASSERT_TRUE(WriteRegValue("HKCR\\Mpq.Archive\\", "MPQ Archive"));
    ASSERT_TRUE(WriteRegValue("HKCR\\Mpq.Archive\\shell\\open\\command\\", "kestrune \"%1\""));
    // Comparing whole file contents shows that refused deletes leave every byte as it was.
    const QByteArray before = ReadFile(Store());

    EXPECT_FALSE(DeleteRegValue("HKCR\\Mpq.Archive\\"));
    // shell has no value of its own and exists only as the parent of open, yet it counts as a key
    // with sub-keys.
    EXPECT_FALSE(DeleteRegValue("HKCR\\Mpq.Archive\\shell\\"));
    EXPECT_FALSE(DeleteRegValue("HKCR\\Nothing\\"));
    EXPECT_FALSE(DeleteRegValue("HKCR\\Mpq.Archive\\NoValue"));
    EXPECT_EQ(ReadFile(Store()), before);

    // Bottom up, the way the association is removed.
    EXPECT_TRUE(DeleteRegValue("HKCR\\Mpq.Archive\\shell\\open\\command\\"));
    // open has no value and by now no sub-key. This succeeds only because deleting command left
    // its parent in place.
    EXPECT_TRUE(DeleteRegValue("HKCR\\Mpq.Archive\\SHELL\\open\\"));
    EXPECT_TRUE(DeleteRegValue("HKCR\\Mpq.Archive\\shell\\"));
    EXPECT_TRUE(DeleteRegValue("HKEY_CLASSES_ROOT\\Mpq.Archive\\"));
    EXPECT_EQ(ReadRegValue("HKCR\\Mpq.Archive\\"), "");
    EXPECT_FALSE(DeleteRegValue("HKCR\\Mpq.Archive\\"));
}

TEST_F(RegistryTest, DeleteValueLeavesKey) {
    ASSERT_TRUE(WriteRegValue("HKCR\\.mpq\\", "Mpq.Archive"));
    ASSERT_TRUE(WriteRegValue("HKCR\\.mpq\\Content Type", "application/x-mpq"));
    EXPECT_TRUE(DeleteRegValue("HKCR\\.mpq\\content type"));
    // The value is already gone, so the second delete reports false.
    EXPECT_FALSE(DeleteRegValue("HKCR\\.mpq\\Content Type"));
    EXPECT_EQ(ReadRegValue("HKCR\\.mpq\\Content Type"), "");
    EXPECT_EQ(ReadRegValue("HKCR\\.mpq\\"), "Mpq.Archive");
}

TEST_F(RegistryTest, AnyTextSurvivesAReloadFromAnotherFile) {
    // The store is text with one record per line and tabs between fields. Written unescaped, the
    // line break and the tabs here would split the value, and the percent signs could be read back
    // as escapes.
    const QString tricky = QString::fromUtf8("a\tb\r\nc %41%%\\ [x] = \"q\" é€ K\tV\t");
    ASSERT_TRUE(WriteRegValue("HKCU\\Software\\Kestrune\\Tricky", tricky));
    // The key name holds the literal characters %0A. Its percent sign is escaped as %25, so the
    // file contains %250A and a reload gives %0A back, not a line break.
    ASSERT_TRUE(WriteRegValue("HKCU\\Software\\Kestrune\\%0A name\\", "default"));
    ASSERT_TRUE(WriteRegValue("HKCU\\Software\\Kestrune\\Empty\\", ""));
    ASSERT_TRUE(WriteRegValue("HKCR\\.w3x\\", "WarCraft3.Map"));

    // The file alone carries the store: copy it and read it from there.
    const QString copy = dir_.path() + "/copy.dat";
    // The copy is complete only if each write has reached the file by the time WriteRegValue
    // returns.
    ASSERT_TRUE(QFile::copy(Store(), copy));
    SetRegistryStoreFile(copy);
    EXPECT_EQ(ReadRegValue("HKCU\\Software\\Kestrune\\Tricky"), tricky);
    EXPECT_EQ(ReadRegValue("HKCU\\Software\\Kestrune\\%0a NAME\\"), "default");
    EXPECT_EQ(ReadRegValue("HKCR\\.w3x\\"), "WarCraft3.Map");
    // An empty key is a key: it has no sub-keys, so it can be deleted.
    EXPECT_TRUE(DeleteRegValue("HKCU\\Software\\Kestrune\\Empty\\"));
    // The key names' first spelling is kept.
    EXPECT_TRUE(ReadFile(copy).contains("Software\\Kestrune\\%250A name"));
}

TEST_F(RegistryTest, UnusableStoreFailsWithoutHarm) {
    SetRegistryStoreFile(dir_.path());  // a folder, not a store
    EXPECT_FALSE(WriteRegValue("HKCU\\a\\", "v"));
    EXPECT_EQ(ReadRegValue("HKCU\\a\\"), "");
    EXPECT_FALSE(DeleteRegValue("HKCU\\a\\"));
    // A store full of junk reads as far as it makes sense.
    SetRegistryStoreFile(Store());
    // The V line named orphan follows a K line with an unknown root, so it must not attach to any
    // key. The empty field after the last V stands for the default value, which is why "HKCU\ok\"
    // reads "fine".
    ASSERT_TRUE(testsupport::WriteFile(Store(), "garbage\nK\tHKEY_NOWHERE\\x\nV\torphan\tv\n"
                                                "K\tHKEY_CURRENT_USER\\ok\nV\t\tfine\n\x01\x02\n"));
    EXPECT_EQ(ReadRegValue("HKCU\\ok\\"), "fine");
    EXPECT_EQ(ReadRegValue("HKCU\\x\\orphan"), "");
    // A write to such a store must keep the entries that could be read.
    ASSERT_TRUE(WriteRegValue("HKCU\\ok\\more", "1"));
    EXPECT_EQ(ReadRegValue("HKCU\\ok\\"), "fine");
}

TEST_F(RegistryTest, DefaultStoreLivesInUserConfiguration) {
    // A null path selects the default location. The test only asks for its name and writes nothing
    // there.
    SetRegistryStoreFile(QString());
    EXPECT_TRUE(RegistryStoreFile().endsWith("/Kestrune/registry.dat")) << RegistryStoreFile().toStdString();
}

// ---- GetFileTypeName -------------------------------------------------------

TEST_F(RegistryTest, FileTypeNameFromStoreThenExtension) {
    // The lookup takes two steps: the default value of ".mpq" gives the class Mpq.Archive, and the
    // default value of that class gives the name to show.
    ASSERT_TRUE(WriteRegValue("HKCR\\.mpq\\", "Mpq.Archive"));
    ASSERT_TRUE(WriteRegValue("HKCR\\Mpq.Archive\\", "MPQ Archive"));
    ASSERT_TRUE(WriteRegValue("HKCR\\.nod\\", "NoDefault.Class"));
    ASSERT_TRUE(WriteRegValue("HKCR\\NoDefault.Class\\Other", "x"));
    ASSERT_TRUE(WriteRegValue("HKCR\\.txt\\", "txtfile"));
    ASSERT_TRUE(WriteRegValue("HKCR\\txtfile\\", "Text Document"));
    ASSERT_TRUE(WriteRegValue("HKCR\\.blank\\", ""));

    EXPECT_EQ(GetFileTypeName("/maps/a.MPQ"), "MPQ Archive");
    EXPECT_EQ(GetFileTypeName("a.txt"), "Text Document");
    EXPECT_EQ(GetFileTypeName("a.nod"), "");  // a class without a name: no fallback
    EXPECT_EQ(GetFileTypeName("x.zzz"), "File zzz");
    // An empty class counts as no class, so the name is built from the extension, unlike a.nod,
    // whose class exists but has no name.
    EXPECT_EQ(GetFileTypeName("x.blank"), "File blank");
    EXPECT_EQ(GetFileTypeName("readme"), "File ");
    EXPECT_EQ(GetFileTypeName("/x.y/readme"), "File y/readme");
}

TEST_F(RegistryTest, FileTypeNameOfAnExtensionTheStoreDoesNotKnow) {
    // Nothing has been written to the store in this test, so both names come from the extension
    // alone.
    EXPECT_EQ(GetFileTypeName("/pics/a.png"), "File png");
    EXPECT_EQ(GetFileTypeName("units\\footman.mdx"), "File mdx");
}

}  // namespace
