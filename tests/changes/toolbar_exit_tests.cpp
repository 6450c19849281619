// The toolbar's buttons, and what leaving the program clears away.
#include <QDesktopServices>
#include <QFileInfo>

#include "../props/props_support.h"
#include "app/registry.h"
#include "browser/frmInfoFile.h"
#include "browser/frmInfoMPQ.h"
#include "changes_fixture.h"
#include "config/languages.h"
#include "tools/mpqdraft.h"

using changes::OpenedUrls;

namespace {

class ToolbarTest : public ChangesTest {
protected:
    OpenedUrls opened;
    QString archive;

    void SetUp() override {
        ChangesTest::SetUp();
        QDesktopServices::setUrlHandler("file", &opened, "open");
        archive = NewArchive();
        Disk("src/a.txt", "a");
        w->AddFiles({"a.txt"}, Scratch("src"), "");
        ASSERT_GE(RowOf("a.txt"), 0);
        Select({"a.txt"});
        w->TempFolder = Scratch("temp/Kestrune");
        answers.asked.clear();
    }
    void TearDown() override { QDesktopServices::unsetUrlHandler("file"); }

    // Where the bridge to MPQDraft leaves the archive's path.
    QString MpqPathKey() const {
        for (const RegistryWrite& v : MpqDraftRegistryValues(archive))
            if (v.value == archive) return v.key;
        ADD_FAILURE() << "no value holds the archive";
        return {};
    }

    // Everything a command may have started, one word each.
    QStringList Started(bool infoMpqShown, bool infoFileShown) const {
        QStringList out;
        for (const ScriptedPrompts::Asked& a : answers.asked) {
            if (a.kind == "save" && a.text == Lang().strDlgSave) out << "new";
            else if (a.kind == "open" && a.extra == Lang().strFilterAllMPQ) out << "open";
            else if (a.kind == "open" && a.extra == Lang().strFilterAddFiles) out << "add";
            else if (a.kind == "folder" && a.text == Lang().strDlgExtractFolder) out << "extract";
            else if (a.kind == "message" && a.text == Lang().strMsgDelete) out << "delete";
            else out << "asked " + a.kind + ": " + a.text;
        }
        if (infoMpqShown) out << "infompq";
        if (infoFileShown) out << "infofile";
        if (!opened.urls.isEmpty()) out << "view";
        if (ReadRegValue(MpqPathKey()) == archive) out << "exe";
        if (ReadIni("Setting", "SortKey", ini(), "") != "") out << "exit";
        return out;
    }
};

// Each of the ten keys starts its own command and nothing else; a key the
// toolbar does not have starts nothing.
TEST_F(ToolbarTest, EachKeyStartsItsOwnCommand) {
    const char* const keys[] = {"new",  "open", "infompq",  "add", "extract", "delete",
                                "view", "infofile", "exe", "exit", "bogus"};
    for (const char* key : keys) {
        SCOPED_TRACE(key);
        if (QString(key) != "new") {  // a fresh window over the same archive
            w.reset();
            QFile::remove(ini());
            Start();
            ASSERT_TRUE(w->OpenArchive(archive));
            Select({"a.txt"});
            w->TempFolder = Scratch("temp/Kestrune");
        }
        answers.asked.clear();
        opened.urls.clear();
        WriteRegValue(MpqPathKey(), "");
        OkWhenShown<frmInfoMPQ> infoMpq(w->InfoMPQDialog);
        OkWhenShown<frmInfoFile> infoFile(w->InfoFileDialog);
        w->tbMenu_ButtonClick(key);
        const QStringList expected = QString(key) == "bogus" ? QStringList() : QStringList{key};
        EXPECT_EQ(Started(infoMpq.Shown(), infoFile.Shown()), expected);
    }
}

// At exit the temporary folder goes with its files and sub-folders; a link
// inside it goes as a link, and the folder it points to keeps its files.
TEST_F(ToolbarTest, TheTemporaryFolderIsRemovedAtExit) {
    const QString temp = Scratch("temp/Kestrune");
    Disk("temp/Kestrune/a.txt", "a");
    Disk("temp/Kestrune/sub/deeper/b.txt", "b");
    Disk("temp/Kestrune/.hidden", "h");
    const QString outside = Disk("elsewhere/keep.txt", "keep");
    ASSERT_TRUE(QFile::link(Scratch("elsewhere"), temp + "/sub/link"));
    ASSERT_TRUE(QFile::link(outside, temp + "/filelink"));
    w->TempFolder = temp;
    w->mnuExit_Click();
    EXPECT_FALSE(QFileInfo::exists(temp));
    EXPECT_FALSE(QFileInfo(temp + "/sub/link").isSymLink());
    EXPECT_EQ(testsupport::ReadFile(outside), "keep");
    EXPECT_TRUE(QFileInfo::exists(Scratch("elsewhere")));
}

}  // namespace
