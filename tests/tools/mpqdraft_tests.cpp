// The MPQDraft bridge: the registry values it leaves for the tool, and the
// tool started from the program folder.
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "app/registry.h"
#include "support/testsupport.h"
#include "tools/mpqdraft.h"

namespace {

// Checks the two steps of the bridge: registry values written for the tool, then the tool started
// from a folder given by the caller. MpqDraftRegistryValues works out the values from the
// archive's path; RunMpqDraft leaves them in the registry and returns 0 when the tool ran and -1
// when it could not be started. The archive reaches the tool through the registry and not as an
// argument. Shell scripts play the tool and leave a marker file to show that they ran.
const QString kWizards = QStringLiteral("HKEY_CURRENT_USER\\Software\\Team MoPaQ\\MPQDraft for Windows\\");

// A stand-in for the tool: it notes how many arguments it got.
bool WriteStandIn(const QString& folder) {
    const QString program = folder + "/MPQDraft.exe";
    // $0 is the script's own path, so the marker lands beside it whatever the working directory
    // is; the quotes keep a folder with blanks in one piece.
    return testsupport::WriteFile(program, "#!/bin/sh\nprintf '%s\\n' \"$#\" > \"$(dirname \"$0\")/marker\"\n") &&
           QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

TEST(MpqDraft, TheEightValuesNameTheArchiveInOrder) {
    // A key comes before the values inside it; a name ending in a backslash is the key itself,
    // written with an empty text. The directory keeps its closing slash.
    const std::vector<RegistryWrite> expected = {
        {"HKEY_CURRENT_USER\\Software\\Team MoPaQ\\", ""},
        {kWizards, ""},
        {kWizards + "Patch Wizard\\", ""},
        {kWizards + "Patch Wizard\\MPQ Directory", "/work/"},
        {kWizards + "SEMPQ Wizard\\", ""},
        {kWizards + "SEMPQ Wizard\\Custom Name", "Kestrune"},
        {kWizards + "SEMPQ Wizard\\MPQ Path", "/work/patch.mpq"},
        {kWizards + "SEMPQ Wizard\\SEMPQ Path", "/work/patch.mpq.exe"},
    };
    EXPECT_EQ(MpqDraftRegistryValues("/work/patch.mpq"), expected);
}

TEST(MpqDraft, WritesTheValuesThenRunsTheToolFromAFolderWithBlanks) {
    QTemporaryDir dir;
    const QString folder = dir.path() + "/Program Files/Kestrune";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(WriteStandIn(folder));
    const QString archive = dir.path() + "/my maps/demo.mpq";
    // A value that is none of the eight, to show that they are written without clearing the key.
    ASSERT_TRUE(WriteRegValue(kWizards + "SEMPQ Wizard\\Other", "left by the tool"));

    for (int run = 0; run < 2; ++run) {
        // Without this the marker of the first run would pass for that of the second.
        QFile::remove(folder + "/marker");
        EXPECT_EQ(RunMpqDraft(archive, folder), 0);
        EXPECT_EQ(testsupport::ReadFile(folder + "/marker"), "0\n");  // no arguments
        for (const RegistryWrite& w : MpqDraftRegistryValues(archive))
            EXPECT_EQ(ReadRegValue(w.key), w.value) << w.key.toStdString();
    }
    // A value that was not written reads as empty: the directory belongs under Patch Wizard.
    EXPECT_EQ(ReadRegValue(kWizards + "SEMPQ Wizard\\MPQ Directory"), "");
    EXPECT_EQ(ReadRegValue(kWizards + "Patch Wizard\\MPQ Directory"), dir.path() + "/my maps/");
    EXPECT_EQ(ReadRegValue(kWizards + "SEMPQ Wizard\\Other"), "left by the tool");
}

TEST(MpqDraft, AToolThatCannotRunLeavesOnlyTheValues) {
    QTemporaryDir dir;
    struct Case {
        const char* what;
        QByteArray bytes;  // empty: no tool at all
        QFile::Permissions perms;
    };
    // No file, a script without execute permission, and an executable file the system cannot run.
    // The explicit length of 5 keeps the zero byte, at which a plain string would end.
    const Case cases[] = {
        {"missing", {}, {}},
        {"not executable", "#!/bin/sh\ntouch \"$(dirname \"$0\")/marker\"\n", QFile::ReadOwner | QFile::WriteOwner},
        {"a Windows program", QByteArray("MZ\x90\x00\x03", 5) + QByteArray(200, '\0'),
         QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString folder = dir.path() + QStringLiteral("/p%1").arg(n++);
        ASSERT_TRUE(QDir().mkpath(folder));
        if (!c.bytes.isEmpty()) {
            ASSERT_TRUE(testsupport::WriteFile(folder + "/MPQDraft.exe", c.bytes));
            ASSERT_TRUE(QFile::setPermissions(folder + "/MPQDraft.exe", c.perms));
        }
        const QString archive = folder + "/a.mpq";
        EXPECT_EQ(RunMpqDraft(archive, folder), -1);
        EXPECT_FALSE(QFile::exists(folder + "/marker"));
        // The archive path differs from case to case, so a match proves that this run wrote the
        // values although the tool did not start.
        EXPECT_EQ(ReadRegValue(kWizards + "SEMPQ Wizard\\MPQ Path"), archive);
    }
}

}  // namespace
