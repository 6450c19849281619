// The main window's side of the tools and the About box: the Embedder
// loaded hidden with the loaded language, the menu commands that show the
// dialogs, and the make-executable command.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "about/frmCredits.h"
#include "app/registry.h"
#include "browser/mainwindow_fixture.h"
#include "config/languages.h"
#include "tools/frmMPQEmbedder.h"

namespace {

// Checks how the main window keeps and opens its tool dialogs, and what its make-executable
// command passes on. The language file and setting the window is to read are written before Start.
// The commands that show a dialog do not return until it closes, so a zero timer set beforehand
// does the looking and clicking from inside the dialog's event loop; it must also close the
// dialog, or the test would hang.
class ToolsHostTest : public MainWindowTest {};

TEST_F(ToolsHostTest, TheEmbedderIsLoadedHiddenWithTheLoadedLanguage) {
    ASSERT_TRUE(testsupport::WriteFile(programFolder() + "/Languages/Test.lng",
                                       "[MPQEmbedder]\r\nNoFile=No file open.\r\nClose=Close\r\n"));
    // The setting names the file without its folder; it is looked for under Languages in the
    // program folder.
    WriteIni("Config", "Language", "Test.lng", ini());
    Start();
    ASSERT_NE(w->EmbedderDialog, nullptr);
    EXPECT_FALSE(w->EmbedderDialog->isVisible());
    EXPECT_EQ(w->EmbedderDialog->lblMessage->text(), "No file open.");
    EXPECT_EQ(w->EmbedderDialog->cmdClose->text(), "Close");
    EXPECT_FALSE(w->EmbedderDialog->cmdAddMPQ->isEnabled());
    // Puts the built-in texts back, since the loaded language outlives this test's window.
    LoadLanguage(QString());
}

TEST_F(ToolsHostTest, TheEmbedderKeepsItsStateBetweenOpenings) {
    Start();
    const QString exe = programFolder() + "/game.exe";
    ASSERT_TRUE(testsupport::WriteFile(exe, "MZ and nothing else"));
    bool shown = false;
    for (int opening = 0; opening < 2; ++opening) {
        QTimer::singleShot(0, w.get(), [&, opening] {
            shown = w->EmbedderDialog->isVisible() && QApplication::activeModalWidget() == w->EmbedderDialog;
            // The file is chosen during the first opening alone. The second pass still finds it,
            // with Add enabled, because closing hides the dialog and keeps its state.
            if (opening == 0) {
                answers.openAnswers.push_back(exe);
                w->EmbedderDialog->cmdBrowse->click();
            }
            w->EmbedderDialog->cmdClose->click();
        });
        w->mnuMPQEm_Click();
        EXPECT_TRUE(shown);
        EXPECT_FALSE(w->EmbedderDialog->isVisible());
        EXPECT_EQ(w->EmbedderDialog->txtFile->text(), exe);
        EXPECT_TRUE(w->EmbedderDialog->cmdAddMPQ->isEnabled());
    }
}

TEST_F(ToolsHostTest, TheAboutBoxIsMadeAtEachOpeningAndGoneAfter) {
    Start();
    for (int opening = 0; opening < 2; ++opening) {
        QPointer<frmCredits> seen;
        QTimer::singleShot(0, w.get(), [&] {
            seen = qobject_cast<frmCredits*>(QApplication::activeModalWidget());
            if (seen) QTest::mouseClick(seen->picCredits, Qt::LeftButton);
            else if (QApplication::activeModalWidget()) QApplication::activeModalWidget()->close();
        });
        w->mnuAbout_Click();
        // The box deletes itself through a posted event, which has to be delivered before looking
        // for what is left.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(seen.isNull());
        EXPECT_TRUE(w->findChildren<frmCredits*>().isEmpty());
    }
}

TEST_F(ToolsHostTest, MakeExeHandsTheOpenArchiveToTheTool) {
    Start();
    const QString program = programFolder() + "/MPQDraft.exe";
    // A shell script under the tool's name: its first line and the execute permission set below
    // let it run whatever its extension.
    ASSERT_TRUE(testsupport::WriteFile(program, "#!/bin/sh\ntouch \"$(dirname \"$0\")/marker\"\n"));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    w->ArchivePath = programFolder() + "/maps/demo.w3x";
    w->tbMenu_ButtonClick("exe");
    // Looked for right after the click, so the command has to wait until the tool has finished.
    EXPECT_TRUE(QFile::exists(programFolder() + "/marker"));
    const QString sempq = "HKEY_CURRENT_USER\\Software\\Team MoPaQ\\MPQDraft for Windows\\SEMPQ Wizard\\";
    EXPECT_EQ(ReadRegValue(sempq + "MPQ Path"), w->ArchivePath);
    // The ending is added to the full name, which gives demo.w3x.exe.
    EXPECT_EQ(ReadRegValue(sempq + "SEMPQ Path"), w->ArchivePath + ".exe");
}

}  // namespace
