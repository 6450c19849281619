// The ".mpq" association that OK writes or deletes, read back from the
// registry store.
#include <QCheckBox>

#include "app/program.h"
#include "config/association.h"
#include "configdialog_fixture.h"

namespace {

// In the paths that follow, a trailing backslash names the data of the key itself, while a path
// without one, such as the NullFile entry, names a value inside the key.
const QString kRoot = "HKEY_CLASSES_ROOT\\";

class AssociationTest : public ConfigDialogTest {
protected:
    // Opens the dialog on first use only, so a test can call Open() itself and change other
    // controls before pressing OK. Later calls reuse the same dialog, even though OK has hidden
    // it.
    void Ok(bool associate) {
        if (!dlg) Open();
        dlg->chkAssociate->setChecked(associate);
        dlg->cmdOK_Click();
    }
    // True when something is stored at path (deleting it tells).
    static bool Present(const QString& path) { return DeleteRegValue(path); }
};

TEST_F(AssociationTest, TickedOkWritesTheEightEntriesEveryTime) {
    const QString exe = ProgramFilePath();
    const struct {
        const char* path;
        QString data;
    } expected[] = {
        {".mpq\\", "Mpq.Archive"},
        {".mpq\\ShellNew\\", ""},
        {".mpq\\ShellNew\\NullFile", ""},
        {"Mpq.Archive\\", "MPQ Archive"},
        {"Mpq.Archive\\DefaultIcon\\", programFolder() + "/MPQFile.ico"},
        {"Mpq.Archive\\shell\\", ""},
        {"Mpq.Archive\\shell\\open\\", ""},
        {"Mpq.Archive\\shell\\open\\command\\", "\"" + exe + "\" \"%1\""},
    };
    Ok(true);
    Ok(true);  // the second time changes nothing
    EXPECT_EQ(Stored("Associate"), "1");
    EXPECT_TRUE(answers.asked.empty());
    for (const auto& e : expected) EXPECT_EQ(ReadRegValue(kRoot + e.path), e.data) << e.path;

    const auto entries = AssociationEntries(programFolder(), exe);
    // Must be an ASSERT, as the loop below uses the same index for both lists. It also fixes the
    // order of the entries, not just their content.
    ASSERT_EQ(entries.size(), std::size(expected));
    for (size_t i = 0; i < entries.size(); ++i) EXPECT_EQ(entries[i].path, kRoot + expected[i].path);

    // Moved: the icon and the command name the new place.
    ASSERT_TRUE(WriteAssociation("/opt/moved", "/opt/moved/kestrune"));
    EXPECT_EQ(ReadRegValue(kRoot + "Mpq.Archive\\DefaultIcon\\"), "/opt/moved/MPQFile.ico");
    EXPECT_EQ(ReadRegValue(kRoot + "Mpq.Archive\\shell\\open\\command\\"),
              "\"/opt/moved/kestrune\" \"%1\"");
}

TEST_F(AssociationTest, UntickedOkDeletesEveryEntry) {
    Ok(false);  // never associated: every delete fails quietly, OK goes on
    // This setting is stored after the association step, so its presence shows that OK was not cut
    // short.
    EXPECT_EQ(Stored("AutoDetectFile"), "1");
    Ok(true);
    Ok(false);
    EXPECT_EQ(Stored("Associate"), "0");
    for (const QString& path : AssociationDeletePaths())
        EXPECT_FALSE(Present(path)) << path.toStdString();
}

TEST_F(AssociationTest, AnotherProgramsExtensionKeyIsKept) {
    Ok(true);
    ASSERT_TRUE(WriteRegValue(kRoot + ".mpq\\", "Other.Archive"));
    Ok(false);
    // The extension key now names another type, so it stays along with its ShellNew part, while
    // the program's own Mpq.Archive key is still deleted.
    EXPECT_EQ(ReadRegValue(kRoot + ".mpq\\"), "Other.Archive");
    EXPECT_TRUE(Present(kRoot + ".mpq\\ShellNew\\NullFile"));
    EXPECT_FALSE(Present(kRoot + "Mpq.Archive\\"));

    // The type name is matched without regard to case.
    ASSERT_TRUE(WriteRegValue(kRoot + ".mpq\\", "MPQ.ARCHIVE"));
    Ok(false);
    EXPECT_FALSE(Present(kRoot + ".mpq\\"));
}

TEST_F(AssociationTest, AFailingWriteIsReportedOnceAndOkGoesOn) {
    // A plain file stands where the store would need a folder, so the registry file below it
    // cannot be created. Eight entries would be written, yet one message is expected.
    testsupport::WriteFile(dir.filePath("blocker"), "not a folder");
    SetRegistryStoreFile(dir.filePath("blocker/registry.dat"));
    Open();
    dlg->chkAutoDetectFile->setChecked(false);
    Ok(true);
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0].kind, "message");
    EXPECT_EQ(Stored("Associate"), "1");
    EXPECT_EQ(Stored("AutoDetectFile"), "0");  // the steps after the association
    EXPECT_EQ(Config().cfgAutoDetectFile, 0);
    EXPECT_TRUE(dlg->isHidden());
}

TEST_F(AssociationTest, AnExecutablePathWithAQuoteWritesNothing) {
    // The command wraps the path in quotes, so a quote inside it would end the path early. The
    // extension key is the first entry in the list, and its absence shows that the path is checked
    // before anything is written.
    EXPECT_FALSE(WriteAssociation(programFolder(), "/opt/odd\"name/kestrune"));
    EXPECT_FALSE(Present(kRoot + ".mpq\\"));
}

}  // namespace
