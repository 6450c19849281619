/*
 * Drives frmMain through start-up, opening and closing states, the recent list, languages and
 * exit, then compares widgets, the list model and the settings file. Stored values go into the ini
 * file before Start, since constructing the window is what reads them; values written at exit are
 * read back after a direct call to Form_Unload. Sizes are stored in twips and shown in pixels, so
 * the checks convert with the window's own DPI.
 */
#include <QAction>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QRegularExpression>
#include <QScreen>
#include <QMenu>
#include <QStatusBar>
#include <QToolBar>

#include "about/frmCredits.h"
#include "app/program.h"
#include "browser/filelistmodel.h"
#include "browser/frmInfoFile.h"
#include "browser/frmInfoMPQ.h"
#include "config/frmConfig.h"
#include "tools/frmMPQEmbedder.h"
#include "browser/twips.h"
#include "config/languages.h"
#include "mainwindow_fixture.h"
#include "support/testsupport.h"

namespace {

std::vector<QAction*> ArchiveMenuItems(frmMain& w) {
    return {w.mnuClose, w.mnuSelectAll, w.mnuDeselectAll, w.mnuReverse, w.mnuFind,
            w.mnuFindNext, w.mnuAdd, w.mnuAddDir, w.mnuExtract, w.mnuDelete,
            w.mnuRename, w.mnuRefresh, w.mnuMakeEXE};
}
const char* const kArchiveButtons[] = {"infompq", "add", "extract", "delete",
                                       "view", "infofile", "exe"};

TEST_F(MainWindowTest, FirstRunWritesTheSevenRulesInOrderAndUsesDefaults) {
    Start();
    EXPECT_TRUE(w->FirstRun());
    const QString text = QString::fromUtf8(testsupport::ReadFile(ini()));
    const QStringList expected = {"ExtCount=7",    "Ext1=.bik,0,0", "Ext2=.smk,0,0",
                                  "Ext3=.mp3,0,0", "Ext4=.mpq,0,0", "Ext5=.w3m,0,0",
                                  "Ext6=.w3x,0,0", "Ext7=.wav,3,1"};
    // Searching from the previous hit checks order as well as presence: a line that is missing or
    // comes too early gives -1, which is below at.
    qsizetype at = 0;
    for (const QString& line : expected) {
        const qsizetype found = text.indexOf(line, at);
        ASSERT_GE(found, at) << line.toStdString();
        at = found;
    }
    EXPECT_TRUE(w->mnuTools->isChecked());
    EXPECT_TRUE(w->mnuStatus->isChecked());
    EXPECT_TRUE(w->mnuClassicStyle->isChecked());
    EXPECT_FALSE(w->mnuExplorerStyle->isChecked());
    EXPECT_TRUE(w->mnuArrange[0]->isChecked());
    EXPECT_EQ(w->lwModel->SortKey(), 0);
    EXPECT_EQ(w->lwModel->SortOrder(), 0);
    EXPECT_FALSE(w->ExplorerStyle);
}

TEST_F(MainWindowTest, ASecondStartIsNoFirstRun) {
    Start();
    w->Form_Unload();
    // Without the reset, Start would construct the second window while the first still exists, as
    // make_unique runs before the assignment.
    w.reset();
    Start();
    EXPECT_FALSE(w->FirstRun());
}

TEST_F(MainWindowTest, NoArchiveStateDisablesTheArchiveCommands) {
    Start();
    EXPECT_EQ(w->windowTitle(), "Kestrune");
    for (QAction* a : ArchiveMenuItems(*w)) EXPECT_FALSE(a->isEnabled()) << a->objectName().toStdString();
    for (const char* key : kArchiveButtons) EXPECT_FALSE(w->tbButtons[key]->isEnabled()) << key;
    for (QAction* a : {w->mnuNew, w->mnuOpen, w->mnuExit, w->mnuConfig, w->mnuMPQEm, w->mnuAbout})
        EXPECT_TRUE(a->isEnabled());
    for (const char* key : {"new", "open", "exit"}) EXPECT_TRUE(w->tbButtons[key]->isEnabled());
}

TEST_F(MainWindowTest, ArchiveOpenStateEnablesAllButFindNext) {
    Start();
    // No archive file is needed: the path is set by hand and the state change takes the title from
    // it.
    w->ArchivePath = "/maps/x.mpq";
    w->EnterArchiveOpenState();
    EXPECT_EQ(w->windowTitle(), "Kestrune - /maps/x.mpq");
    for (QAction* a : ArchiveMenuItems(*w))
        EXPECT_EQ(a->isEnabled(), a != w->mnuFindNext) << a->objectName().toStdString();
    for (const char* key : kArchiveButtons) EXPECT_TRUE(w->tbButtons[key]->isEnabled()) << key;
    // Close goes back and keeps the search text.
    w->FindText = "foo";
    // Switched on by hand so that closing has something to turn off.
    w->mnuFindNext->setEnabled(true);
    w->mnuClose_Click();
    EXPECT_EQ(w->ArchivePath, "");
    EXPECT_EQ(w->FindText, "foo");
    EXPECT_FALSE(w->mnuFindNext->isEnabled());
}

TEST_F(MainWindowTest, SettingsAreWrittenAtExit) {
    Start();
    // Slots count from 1 to 4, as the keys in the Recent section do.
    w->RecentFiles[1] = "/maps/a.mpq";
    w->mnuTools_Click();  // hide the toolbar
    w->Form_Unload();
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } expected[] = {
        {"Setting", "ToolBar", "0"},  {"Setting", "StatusBar", "1"},
        {"Setting", "SortKey", "0"},  {"Setting", "SortOrder", "0"},
        {"Setting", "ExplorerStyle", "0"}, {"Setting", "Splitter", "3000"},
        {"Recent", "1", "/maps/a.mpq"}, {"Recent", "2", ""},
        {"Recent", "3", ""},          {"Recent", "4", ""},
    };
    // The fallback "missing" tells an absent key from an empty one, which matters for Recent 2 to
    // 4: they must be present and empty.
    for (const auto& e : expected)
        EXPECT_EQ(ReadIni(e.section, e.key, ini(), "missing"), e.value) << e.key;
    const double dpi = w->logicalDpiX();
    EXPECT_NEAR(ReadIni("Setting", "Width", ini(), "0").toDouble(),
                PixelsToTwips(w->width(), dpi), 1.0);
    EXPECT_NE(ReadIni("Setting", "Left", ini(), "missing"), "missing");
}

TEST_F(MainWindowTest, StoredSettingsAreRestored) {
    Setting("Width", "9000");
    Setting("Height", "6000");
    Setting("ToolBar", "0");
    Setting("StatusBar", "0");
    Setting("SortKey", "3");
    Setting("SortOrder", "1");
    WriteIni("Recent", "2", "/maps/b.mpq", ini());
    Start();
    const double dpi = w->logicalDpiX();
    // At 96 DPI a pixel is 15 twips, so 9000 by 6000 twips is 600 by 400 pixels.
    EXPECT_EQ(w->width(), TwipsToPixels(9000, dpi));
    EXPECT_EQ(w->height(), TwipsToPixels(6000, dpi));
    EXPECT_FALSE(w->mnuTools->isChecked());
    // isHidden reports the toolbar's own state; isVisible would also depend on the window being
    // shown.
    EXPECT_TRUE(w->tbMenu->isHidden());
    EXPECT_FALSE(w->mnuStatus->isChecked());
    EXPECT_TRUE(w->statusBar()->isHidden());
    EXPECT_EQ(w->lwModel->SortKey(), 3);
    EXPECT_EQ(w->lwModel->SortOrder(), 1);
    EXPECT_TRUE(w->mnuArrange[3]->isChecked());
    // Slot 2 alone: item 2 shows it, item 1 stays the placeholder.
    EXPECT_TRUE(w->mnuRecents[2]->isEnabled());
    EXPECT_TRUE(w->mnuRecents[2]->isVisible());
    EXPECT_EQ(w->mnuRecents[2]->text(), "&2  /maps/b.mpq");
    EXPECT_FALSE(w->mnuRecents[1]->isEnabled());
    EXPECT_EQ(w->mnuRecents[1]->text(), "Nessun file recente");
}

TEST_F(MainWindowTest, BadStoredValuesFallBackToDefaults) {
    Setting("Width", "wide");
    Setting("Height", "-");
    Setting("SortKey", "9");
    Setting("SortOrder", "x");
    Setting("ToolBar", "yes");
    Start();
    const double dpi = w->logicalDpiX();
    EXPECT_EQ(w->width(), TwipsToPixels(8400, dpi));
    EXPECT_EQ(w->height(), TwipsToPixels(5000, dpi));
    EXPECT_EQ(w->lwModel->SortKey(), 0);
    EXPECT_EQ(w->lwModel->SortOrder(), 0);
    EXPECT_TRUE(w->mnuTools->isChecked());
}

TEST_F(MainWindowTest, RecentListMovesAPathToTheTop) {
    struct Case {
        std::array<QString, 4> before;
        QString opened;
        std::array<QString, 4> after;
    };
    // The opened path goes to slot 1 and the others move down to fill its old slot: opening C
    // moves A and B, while D stays. A new path such as E pushes out the last one. Paths differing
    // only in letter case count as two.
    const Case cases[] = {
        {{"A", "B", "C", "D"}, "C", {"C", "A", "B", "D"}},
        {{"A", "B", "C", "D"}, "E", {"E", "A", "B", "C"}},
        {{"A", "B", "C", "D"}, "D", {"D", "A", "B", "C"}},
        {{"A", "", "", ""}, "B", {"B", "A", "", ""}},
        {{"c:/x.mpq", "", "", ""}, "C:/X.MPQ", {"C:/X.MPQ", "c:/x.mpq", "", ""}},
    };
    Start();
    for (const Case& c : cases) {
        for (int i = 0; i < 4; ++i) w->RecentFiles[i + 1] = c.before[i];
        w->AddRecentFile(c.opened);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(w->RecentFiles[i + 1], c.after[i]) << c.opened.toStdString() << " slot " << i + 1;
    }
    EXPECT_EQ(w->mnuRecents[1]->text(), "&1  C:/X.MPQ");
    EXPECT_TRUE(w->mnuRecents[2]->isEnabled());
}

TEST_F(MainWindowTest, ItalianCaptionsByDefault) {
    Start();
    EXPECT_EQ(w->mnuFile->title(), "&File");
    EXPECT_EQ(w->mnuNew->text(), "&Nuovo Archivio");
    EXPECT_EQ(w->mnuInfo->title(), "&?");
    EXPECT_EQ(w->tbButtons["new"]->text(), "Nuovo");
    EXPECT_EQ(w->lwModel->headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "Nome");
}

// MPQFile.ico on every window, the About box's picture included.
TEST_F(MainWindowTest, EveryWindowShowsTheProgramsIcon) {
    Start();
    const QImage expected = ProgramIcon().pixmap(32, 32).toImage();
    // Two null images would compare equal, so an icon that failed to load has to be caught before
    // the loop.
    ASSERT_FALSE(expected.isNull());
    // The element type is spelled out because pointers to different window classes give no single
    // type to deduce.
    for (QWidget* window : std::initializer_list<QWidget*>{
             w.get(), w->ConfigDialog, w->InfoMPQDialog, w->InfoFileDialog, w->EmbedderDialog})
        EXPECT_EQ(window->windowIcon().pixmap(32, 32).toImage(), expected) << window->objectName().toStdString();
    frmCredits about;
    EXPECT_EQ(about.imgTitle->pixmap().toImage(), expected);
}

TEST_F(MainWindowTest, UnwritableSettingsFileLeavesTheProgramRunning) {
    w = std::make_unique<frmMain>(
        frmMain::Options{programFolder(), dir.path() + "/no/such/folder/Kestrune.ini", {}, false});
    w->Form_Unload();  // nothing to write to, nothing breaks
    // With no file to read, the start counts as a first run even though none can be created.
    EXPECT_TRUE(w->FirstRun());
}

}  // namespace

namespace {

// Started with the English language file, no Italian text is left on the
// main window; with the setting empty every text is the Italian one.
TEST_F(MainWindowTest, StoredLanguageIsAppliedAtStartUp) {
    // QFile::copy does not create folders, so the target folder has to exist first.
    QDir().mkpath(programFolder() + "/Languages");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUNE_SOURCE_DIR "/resources/Languages/English.lng"),
                            programFolder() + "/Languages/English.lng"));
    WriteIni("Config", "Language", "english.LNG", ini());  // letter case does not matter
    Start();
    QStringList texts;
    for (QAction* a : w->findChildren<QAction*>())
        if (a->isVisible()) texts << a->text() << a->toolTip();  // hidden recent items keep their design text
    for (int c = 0; c < FileListModel::kColumns; ++c)
        texts << w->lwModel->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    EXPECT_TRUE(texts.contains("&Open Archive...") || texts.contains("&Open archive..."))
        << texts.join(" | ").toStdString();
    for (const LanguageRow& row : LanguageTable()) {
        // Rows without a target are skipped before the pointer is used, and rows for other windows
        // are left out because the test covers the main window.
        if (!row.target || !QString::fromLatin1(row.target).startsWith("frmMain.")) continue;
        const QString italian = QString::fromUtf8(row.defaultText);
        if (italian == "&File") continue;  // the same word in both
        // QStringList::contains compares whole strings, so an Italian word inside a longer English
        // text is no failure.
        EXPECT_FALSE(texts.contains(italian)) << row.target << " still shows " << row.defaultText;
    }
    // Status bar text is not among the collected strings; it is compared with the language file
    // directly, and the fallback "?" would expose a missing key.
    EXPECT_EQ(Lang().strStatusReady, ReadIni("StatusBar", "Ready", programFolder() + "/Languages/English.lng", "?"));
}

TEST_F(MainWindowTest, LanguageNameLeadingOutOfTheFolderGivesTheBuiltInTexts) {
    QDir().mkpath(dir.path() + "/outside");
    testsupport::WriteFile(dir.path() + "/outside/evil.lng", "[Menu]\r\nFile=EVIL\r\n");
    WriteIni("Config", "Language", "../outside/evil.lng", ini());
    Start();
    EXPECT_EQ(w->mnuFile->title(), "&File");
}

}  // namespace

namespace {

TEST_F(MainWindowTest, GeometryLeftAloneIsStoredBackUnchanged) {
    // 5000 twips is no whole number of pixels at 96 DPI; rounding must not
    // make the stored size drift at every exit.
    Setting("Width", "8400");
    Setting("Height", "5000");
    Start();
    w->Form_Unload();
    // Height 5000 is 333.3 pixels at 15 twips each; 333 pixels converted back would store 4995.
    // Width 8400 is exactly 560 pixels and would survive the round trip anyway.
    EXPECT_EQ(ReadIni("Setting", "Height", ini(), ""), "5000");
    EXPECT_EQ(ReadIni("Setting", "Width", ini(), ""), "8400");
}

TEST_F(MainWindowTest, AbsurdStoredGeometryIsCheckedBeforeUseAndStoredBackPlain) {
    // One value per run, with the other keys left to their defaults. The table covers huge,
    // negative and merely too large numbers, written with and without exponents.
    const struct {
        const char* key;
        const char* value;
    } cases[] = {
        {"Width", "1e300"}, {"Width", "1e10"},  {"Width", "-8400"},  {"Width", "900000"},
        {"Height", "1e300"}, {"Height", "-1"}, {"Height", "900000"}, {"Left", "1e300"},
        {"Left", "-1e10"},  {"Top", "1e10"},   {"Top", "-9e99"},    {"Splitter", "1e300"},
        {"Splitter", "-1e10"}, {"SortKey", "1e300"}, {"SortOrder", "-1e300"},
    };
    // Rejects empty text, exponents such as 1e+10 and words such as nan or inf; an optional minus
    // sign, digits and an optional fraction pass.
    const QRegularExpression plain(QStringLiteral("^-?[0-9]+(\\.[0-9]+)?$"));
    for (const auto& c : cases) {
        // Form_Unload of the previous pass filled the file with values, so it is removed to leave
        // the new one alone.
        QFile::remove(ini());
        Setting(c.key, c.value);
        Start();
        const QRect desk = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_LE(w->width(), desk.width()) << c.key << "=" << c.value;
        EXPECT_LE(w->height(), desk.height()) << c.key << "=" << c.value;
        // Partly on the desktop is enough: intersects asks for an overlap, not for the whole
        // window to fit.
        EXPECT_TRUE(desk.intersects(QRect(w->pos(), w->size()))) << c.key << "=" << c.value;
        EXPECT_LE(w->lwModel->SortKey(), 5);
        w->Form_Unload();
        for (const char* key : {"Width", "Height", "Left", "Top", "Splitter", "SortKey", "SortOrder"}) {
            const QString stored = ReadIni("Setting", key, ini(), "");
            EXPECT_TRUE(plain.match(stored).hasMatch()) << c.key << "=" << c.value << ": " << key << "=" << stored.toStdString();
            // fabs applies the limit to both signs, as Left, Top and Splitter were given negative
            // values too.
            EXPECT_LE(std::fabs(stored.toDouble()), kMaxStoredTwips) << key << "=" << stored.toStdString();
        }
        w.reset();
    }
    // Whole values carry no decimal point and 1440000 stays in digits, where Qt's default number
    // format would give 1.44e+06. Fractions such as 0.25 are kept.
    const struct {
        double twips;
        const char* text;
    } texts[] = {{8400, "8400"}, {1440000, "1440000"}, {-120, "-120"}, {8400.5, "8400.5"}, {0.25, "0.25"}};
    for (const auto& t : texts) EXPECT_EQ(TwipsText(t.twips), t.text);
}

}  // namespace
