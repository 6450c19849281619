// The configuration dialog: loading, the rule handlers, list files, the
// language page, the max-files box, OK and Cancel.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTest>

#include "config/languages.h"
#include "configdialog_fixture.h"

namespace {

// Keeps the order of the entries, so a comparison also checks which index stands for which entry.
QStringList Items(const QComboBox* box) {
    QStringList out;
    for (int i = 0; i < box->count(); ++i) out << box->itemText(i);
    return out;
}

// The captions differ from the built-in Italian ones: cmdCancel reads "Annulla" without this file
// and "Cancel" with it, so that one text tells which language is in force. RemoveFileList serves
// to show that the message table changes too, not just the dialog's captions.
const QByteArray kEnglish =
    "[Language]\r\nName=English\r\n[Configuration]\r\nConfiguration=Settings\r\n"
    "Cancel=Cancel\r\n[Message]\r\nRemoveFileList=Remove the list?\r\n";

// ---- loading ----

TEST_F(ConfigDialogTest, LoadingShowsTheStoredValuesOnTheFirstPage) {
    StoreRules({".mp3,0,0", ".WAV,3,1", ".bik,0,0"});
    Set("DefaultMaxFiles", "77");
    Set("Associate", "1");
    Set("Encrypt", "1");
    // An index into the two entries of cmbDefaultComp, where 1 is "Deflate". In cmbCompression,
    // which serves the rules, "Deflate" is 2, so the two numbers must not be mixed.
    Set("DefaultCompression", "1");
    // The stored number is a position in the list, not the level itself. "Default" takes position
    // 0 and "0 (none)" position 1, so 10 is the last entry, "9 (best compression)".
    Set("DefaultDeflateLevel", "10");
    Set("UseLists", "0");
    Set("AutoDetectFile", "0");
    Open();

    // The rules keep their stored order and only the list widget is sorted, so a list row is not a
    // rule index. The sort ignores case: by character code ".WAV" would come before ".bik".
    EXPECT_EQ(Rules(), QStringList({".mp3,0,0", ".WAV,3,1", ".bik,0,0"}));
    EXPECT_EQ(Texts(dlg->lstExtensions), QStringList({".bik", ".mp3", ".WAV"}));  // sorted
    EXPECT_EQ(dlg->txtMaxFiles->text(), "77");
    EXPECT_TRUE(dlg->chkAssociate->isChecked());
    EXPECT_TRUE(dlg->chkEncrypt->isChecked());
    EXPECT_FALSE(dlg->chkUse->isChecked());
    EXPECT_FALSE(dlg->chkAutoDetectFile->isChecked());
    EXPECT_EQ(dlg->cmbDefaultComp->currentText(), "Deflate");
    EXPECT_EQ(dlg->cmbDeflateLevel->currentText(), "9 (best compression)");
    EXPECT_EQ(Items(dlg->cmbCompression), QStringList({"None", "Standard", "Deflate", "Audio"}));
    EXPECT_EQ(Items(dlg->cmbDefaultComp), QStringList({"Standard", "Deflate"}));
    EXPECT_EQ(Items(dlg->cmbDeflateLevel),
              QStringList({"Default", "0 (none)", "1 (best speed)", "2", "3", "4", "5", "6", "7",
                           "8", "9 (best compression)"}));

    // No rule selected, "None" and "Normale" chosen, the audio frame hidden.
    EXPECT_EQ(dlg->SelectedRule(), -1);
    EXPECT_TRUE(dlg->cmbCompression->isEnabled());
    EXPECT_EQ(dlg->cmbCompression->currentIndex(), 0);
    EXPECT_TRUE(dlg->optAudio[0]->isChecked());
    EXPECT_TRUE(dlg->frmAudioComp->isHidden());
    // Pages count from 1 here, while tabText below counts from 0: tabText(3) is the caption of
    // page 4.
    EXPECT_EQ(dlg->SelectedTab(), 1);
    EXPECT_FALSE(dlg->picGeneral->isHidden());
    for (QWidget* page : {dlg->picCompression, dlg->picFileList, dlg->picLanguage})
        EXPECT_TRUE(page->isHidden()) << page->objectName().toStdString();
    // Building the dialog does not show it; the caller decides when.
    EXPECT_TRUE(dlg->isHidden());

    // Captions come from the language table, not the design.
    EXPECT_EQ(dlg->windowTitle(), "Configurazioni");
    EXPECT_EQ(dlg->tabConfig->tabText(3), "Lingua");
    EXPECT_EQ(dlg->optAudio[1]->text(), "Massima (dimensioni minime)");
}

// The two loops split the widgets into those that must fill themselves with the page colour and
// those that must keep their own look. The last check covers the list's Base role, which a
// careless palette change on a parent could pass down to it.
TEST_F(ConfigDialogTest, FramesOptionsAndCheckBoxesGetTheBackColourOthersKeepTheirs) {
    Open();
    const QColor back(252, 252, 254);
    for (QWidget* w : std::initializer_list<QWidget*>{
             dlg->frmDefault, dlg->picDefault, dlg->frmCustom, dlg->frmAudioComp, dlg->picAudioComp,
             dlg->picGeneral, dlg->picLanguage, dlg->optAudio[2], dlg->chkEncrypt, dlg->chkUse}) {
        EXPECT_EQ(w->palette().color(QPalette::Window), back) << w->objectName().toStdString();
        EXPECT_TRUE(w->autoFillBackground()) << w->objectName().toStdString();
    }
    for (QWidget* w : std::initializer_list<QWidget*>{dlg->lstExtensions, dlg->lvLanguages,
                                                      dlg->cmdOK, dlg->txtMaxFiles, dlg->tabConfig})
        EXPECT_FALSE(w->autoFillBackground()) << w->objectName().toStdString();
    EXPECT_NE(dlg->lstExtensions->palette().color(QPalette::Base), back);
}

// What is painted, not what the palette says: a check box or an option
// button fills its background with the role it paints with, and that has
// to be the page's colour, or it shows as a grey band on the page.
TEST_F(ConfigDialogTest, CheckBoxesAndOptionButtonsPaintThePageColour) {
    Open();
    // The dialog has to be visible, with the right page in front, for the widgets to get their
    // real size and place before they are grabbed.
    dlg->show();
    const QColor back(252, 252, 254);
    const struct {
        int tab;
        QWidget* widget;
    } cases[] = {
        {1, dlg->chkEncrypt}, {1, dlg->chkAssociate}, {2, dlg->optAudio[0]}, {2, dlg->optAudio[1]},
        {2, dlg->optAudio[2]}, {3, dlg->chkUse}, {3, dlg->chkAutoDetectFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.widget->objectName().toStdString());
        dlg->SelectTab(c.tab);
        // With no rule selected the audio frame is hidden, so it is shown by hand to let its
        // option buttons be laid out and painted.
        if (c.tab == 2) dlg->frmAudioComp->setVisible(true);
        // Lets the pending layout and show events run first; otherwise the grab could catch a
        // widget at a size it does not keep.
        QApplication::processEvents();
        // For a picture of 100 by 20 pixels the two points below are (98, 10) and (50, 0).
        const QImage painted = c.widget->grab().toImage();
        ASSERT_FALSE(painted.isNull());
        // Past the text, and in the gap at the top, only the background shows.
        for (const QPoint at : {QPoint(painted.width() - 2, painted.height() / 2),
                                QPoint(painted.width() / 2, 0)})
            EXPECT_EQ(painted.pixelColor(at).name(), back.name()) << at.x() << "," << at.y();
    }
    dlg->SelectTab(1);
    EXPECT_EQ(dlg->picGeneral->grab().toImage().pixelColor(2, 2).name(), back.name());  // the page itself
    dlg->hide();
}

TEST_F(ConfigDialogTest, TabsShowExactlyTheirPage) {
    Open();
    // In tab order, so page k is pages[k - 1].
    const std::array<QWidget*, 4> pages = {dlg->picGeneral, dlg->picCompression, dlg->picFileList,
                                           dlg->picLanguage};
    for (int k = 1; k <= 4; ++k) {
        dlg->SelectTab(k);
        // Checks all four pages after each switch, so a page left over from the tab before is
        // caught as well as one that fails to appear.
        for (int i = 0; i < 4; ++i) EXPECT_EQ(pages[i]->isHidden(), i != k - 1) << k;
    }
}

// ---- rules ----

TEST_F(ConfigDialogTest, AddPutsTheDotInFrontAndIgnoresAnExactDuplicate) {
    Open();
    AddRule("wav");
    // The two numbers are the type and the level shown when Add runs. After loading these are
    // "None" and the first option, hence ",0,0".
    EXPECT_EQ(Rules(), QStringList({".wav,0,0"}));
    EXPECT_EQ(dlg->txtExtension->text(), "");
    EXPECT_EQ(SelectedText(dlg->lstExtensions), "<none>");  // the new item is not selected

    AddRule(".wav");  // already there: nothing added, the box keeps it
    EXPECT_EQ(Rules(), QStringList({".wav,0,0"}));
    EXPECT_EQ(dlg->txtExtension->text(), ".wav");

    AddRule(".WAV");  // case counts: a second rule
    AddRule("");      // nothing
    EXPECT_EQ(Rules(), QStringList({".wav,0,0", ".WAV,0,0"}));
    EXPECT_EQ(Texts(dlg->lstExtensions).size(), 2);
}

// A rule is written as extension, type and level with commas between them, as in ".wav,0,0". An
// extension with a comma of its own would add a field and could not be read back as the same rule.
TEST_F(ConfigDialogTest, AnExtensionWithACommaIsRefused) {
    Open();
    AddRule("a,b");
    EXPECT_TRUE(Rules().isEmpty());
    EXPECT_EQ(dlg->lstExtensions->count(), 0);
    // The dot is put in front before the text is refused, so "a,b" comes back as ".a,b".
    EXPECT_EQ(dlg->txtExtension->text(), ".a,b");  // left for the user to correct
}

TEST_F(ConfigDialogTest, TypeAndOptionChosenWithNoRuleSelectedServeTheNextAdd) {
    StoreRules({".mp3,0,0"});
    Open();
    dlg->cmbCompression->setCurrentIndex(3);  // Audio
    // The frame follows the selected rule. With none selected, choosing Audio is remembered for
    // the next Add but does not bring the frame up.
    EXPECT_TRUE(dlg->frmAudioComp->isHidden());
    EXPECT_EQ(Rules(), QStringList({".mp3,0,0"}));
    AddRule(".ogg");  // "Normale" as after loading
    dlg->optAudio[2]->setChecked(true);
    AddRule(".flac");
    dlg->cmbCompression->setCurrentIndex(2);  // a level only goes with Audio
    AddRule(".txt");
    // Each rule holds what was chosen when it was added: .ogg the first option, .flac the third,
    // and .txt level 0 although the third option was still checked. The later choices leave the
    // earlier rules alone.
    EXPECT_EQ(Rules(), QStringList({".mp3,0,0", ".ogg,3,0", ".flac,3,2", ".txt,2,0"}));
}

// Selecting a rule copies its type and level into the controls, and a later change in the controls
// goes straight back into that rule. Loading the controls must not count as an edit, or moving
// from .wav to .mp3 would write one rule's values into the other.
TEST_F(ConfigDialogTest, SelectingARuleShowsItAndEditsChangeOnlyThatRule) {
    StoreRules({".mp3,0,0", ".wav,3,1", ".smk,2,0"});
    Open();

    Select(dlg->lstExtensions, ".wav");
    EXPECT_EQ(dlg->cmbCompression->currentIndex(), 3);
    EXPECT_TRUE(dlg->optAudio[1]->isChecked());
    EXPECT_FALSE(dlg->frmAudioComp->isHidden());

    Select(dlg->lstExtensions, ".mp3");  // type None: its level's option, no audio frame
    EXPECT_EQ(dlg->cmbCompression->currentIndex(), 0);
    EXPECT_TRUE(dlg->optAudio[0]->isChecked());
    EXPECT_TRUE(dlg->frmAudioComp->isHidden());

    // Rule .mp3 is still selected, so the type goes to 3 here and the level to 2 with the option
    // below: ".mp3,0,0" ends as ".mp3,3,2".
    dlg->cmbCompression->setCurrentIndex(3);
    EXPECT_FALSE(dlg->frmAudioComp->isHidden());
    dlg->optAudio[2]->setChecked(true);
    EXPECT_EQ(Rules(), QStringList({".mp3,3,2", ".wav,3,1", ".smk,2,0"}));

    // A selection cleared by the user shows "Standard", disabled.
    dlg->lstExtensions->clearSelection();
    EXPECT_FALSE(dlg->cmbCompression->isEnabled());
    EXPECT_EQ(dlg->cmbCompression->currentText(), "Standard");
    AddRule("new");
    // The disabled box still supplies the type for Add: "Standard" is index 1, and a type other
    // than Audio gets level 0.
    EXPECT_EQ(Rules().last(), ".new,1,0");
}

TEST_F(ConfigDialogTest, RemoveMovesTheLaterRulesDownAndLeavesNothingSelected) {
    StoreRules({".a,0,0", ".b,3,2", ".c,2,0", ".d,1,0"});
    Open();
    // Rule .b is Audio with the third option, so the controls now show 3 and 2. They keep these
    // values after the rule is gone, which is where the ",3,2" of .e comes from.
    Select(dlg->lstExtensions, ".b");
    dlg->cmdRemove_Click();
    EXPECT_EQ(Rules(), QStringList({".a,0,0", ".c,2,0", ".d,1,0"}));
    EXPECT_EQ(Texts(dlg->lstExtensions), QStringList({".a", ".c", ".d"}));
    EXPECT_EQ(dlg->SelectedRule(), -1);

    // Nothing selected: a type or option chosen now changes no rule, and
    // an added rule takes what is shown (the removed rule's type and level).
    AddRule(".e");
    dlg->cmbCompression->setCurrentIndex(1);
    dlg->optAudio[1]->setChecked(true);
    // No rule is selected, so this must take nothing out; removing by a stale index would shorten
    // the list below.
    dlg->cmdRemove_Click();
    EXPECT_EQ(Rules(), QStringList({".a,0,0", ".c,2,0", ".d,1,0", ".e,3,2"}));
}

TEST_F(ConfigDialogTest, ItemsOfTheSameExtensionFindTheFirstRule) {
    // Two stored rules of one extension: both items stand for the first.
    StoreRules({".x,1,0", ".x,2,0"});
    Open();
    Select(dlg->lstExtensions, ".x");
    // SelectedRule is an index into the rules in stored order, from 0, with -1 for none. It is
    // found by the text of the item, so equal texts cannot be told apart and both lead to index 0.
    EXPECT_EQ(dlg->SelectedRule(), 0);
    EXPECT_EQ(dlg->cmbCompression->currentIndex(), 1);
}

// ---- the max-files box ----

TEST_F(ConfigDialogTest, MaxFilesBoxTakesDigitsAndBackspaceOnly) {
    Open();
    dlg->txtMaxFiles->clear();
    // Each character goes through the filter on its own: 1, 2 and 3 stay, while the letters, the
    // minus, the dot and the space are dropped.
    QTest::keyClicks(dlg->txtMaxFiles, "1a-2.3 x");
    EXPECT_EQ(dlg->txtMaxFiles->text(), "123");
    QTest::keyClick(dlg->txtMaxFiles, Qt::Key_Backspace);
    EXPECT_EQ(dlg->txtMaxFiles->text(), "12");
    // The box holds "12" and has room for four more characters, so 3456 goes in and 78 is lost.
    QTest::keyClicks(dlg->txtMaxFiles, "345678");
    EXPECT_EQ(dlg->txtMaxFiles->text(), "123456");  // at most 6 characters

    // The clipboard shortcuts do nothing here.
    QApplication::clipboard()->setText("99");
    dlg->txtMaxFiles->clear();
    // Both usual paste shortcuts are tried with digits on the clipboard, so it is the shortcut
    // that is refused and not the text.
    QTest::keyClick(dlg->txtMaxFiles, Qt::Key_V, Qt::ControlModifier);
    QTest::keyClick(dlg->txtMaxFiles, Qt::Key_Insert, Qt::ShiftModifier);
    EXPECT_EQ(dlg->txtMaxFiles->text(), "");

    // The filter returns the code of a key it lets through and 0 for one it drops.
    for (int c : {int('0'), int('9'), 8}) EXPECT_EQ(MaxFilesKeyFilter(c), c);
    // '/' and ':' are the direct neighbours of '0' and '9' in the character table and catch a
    // range that is one too wide. The Arabic-Indic digit catches a test that takes any Unicode
    // digit.
    for (int c : {int('/'), int(':'), int('-'), int('.'), int('e'), 22, 3, 24, 0x0661 /* Arabic-Indic one */})
        EXPECT_EQ(MaxFilesKeyFilter(c), 0) << c;
}

// OK with a box that holds no count keeps the number in force.
TEST_F(ConfigDialogTest, OkWithNoCountInTheMaxFilesBoxKeepsThePreviousNumber) {
    // Empty text, text with a letter and zero in any length all count as no number. Leading zeros
    // are dropped, so "0012" is stored as "12". The box, the setting in force and the file must
    // agree after OK.
    const struct {
        const char* box;
        const char* stored;
    } cases[] = {{"", "500"}, {"abc", "500"}, {"0", "500"}, {"000", "500"}, {"12a", "500"},
                 {"0012", "12"}, {"999999", "999999"}};
    for (const auto& c : cases) {
        // Written afresh for each case, because OK stores its result: after "0012" the file would
        // hold 12.
        Set("DefaultMaxFiles", "500");
        Open();
        dlg->txtMaxFiles->setText(c.box);  // as pasted, unfiltered
        dlg->cmdOK_Click();
        EXPECT_EQ(Stored("DefaultMaxFiles"), c.stored) << c.box;
        EXPECT_EQ(Config().cfgDefaultMaxFiles, QString(c.stored).toInt()) << c.box;
        EXPECT_EQ(dlg->txtMaxFiles->text(), c.stored) << c.box;
    }
}

// ---- list files ----

TEST_F(ConfigDialogTest, ListFilesAreAddedOnceAndRemovedAfterYes) {
    Open();
    // Neither file is created, so adding a list does not depend on its being there. The two names
    // differ only in case and count as two lists.
    const QString a = dir.filePath("lists/a.txt"), upper = dir.filePath("lists/A.txt");
    // One answer for each click: a new path, the same path again, the path in another case, and an
    // empty one for a cancelled box.
    answers.openAnswers = {a, a, upper, ""};
    for (int i = 0; i < 4; ++i) dlg->cmdAddList_Click();
    EXPECT_EQ(Texts(dlg->lstFileLists), QStringList({a, upper}));
    ASSERT_EQ(answers.asked.size(), 4u);
    EXPECT_EQ(answers.asked[0].kind, "open");
    EXPECT_EQ(answers.asked[0].text, "Apri File");
    // Descriptions and patterns reach the prompt with null characters between them; the bar stands
    // in for them here because it can be read.
    EXPECT_EQ(answers.asked[0].extra,
              QString("File di testo (*.txt)|*.txt|Titti i files (*.*)|*.*").replace('|', QChar(0)));

    answers.asked.clear();
    dlg->lstFileLists->clearSelection();
    dlg->cmdDelList_Click();  // nothing selected: no question
    EXPECT_TRUE(answers.asked.empty());

    Select(dlg->lstFileLists, a);
    // The first answer keeps the list and the second removes it. Both clicks act on the same item,
    // so the selection has to survive a No.
    answers.messageAnswers = {Prompts::Answer::No, Prompts::Answer::Yes};
    dlg->cmdDelList_Click();
    EXPECT_EQ(Texts(dlg->lstFileLists), QStringList({a, upper}));
    dlg->cmdDelList_Click();
    EXPECT_EQ(Texts(dlg->lstFileLists), QStringList({upper}));
    ASSERT_EQ(answers.asked.size(), 2u);
    EXPECT_EQ(answers.asked[0].kind, "message");
    EXPECT_EQ(answers.asked[0].text, Lang().strMsgRemoveFileList);
    EXPECT_EQ(answers.asked[0].extra, "defaultNo");
}

// ---- the language page ----

class LanguageListTest : public ConfigDialogTest {
protected:
    // The folder holds three files that belong in the list and two that do not: one in a subfolder
    // and one with another ending. Nameless.lng has no name of its own and is listed under its
    // file name.
    void SetUp() override {
        ConfigDialogTest::SetUp();
        WriteLanguage("English.lng", "[Language]\r\nName=English\r\n");
        WriteLanguage("deutsch.lng", "[Language]\r\nName=Deutsch\r\n");
        WriteLanguage("Nameless.lng", "[Menu]\r\nFile=X\r\n");
        WriteLanguage("sub/Other.lng", "[Language]\r\nName=Sub folder\r\n");
        WriteLanguage("readme.txt", "[Language]\r\nName=Not a language\r\n");
    }
};

TEST_F(LanguageListTest, ListsTheFolderSortedAndSelectsTheStoredNameInAnyCase) {
    // An empty setting, a file that does not exist and a file that is only in a subfolder all fall
    // back to the built-in language.
    const struct {
        const char* stored;
        const char* selected;
    } cases[] = {{"", "Italiano (default)"},
                 {"English.lng", "English"},
                 {"ENGLISH.LNG", "English"},
                 {"Nameless.lng", "Nameless.lng"},
                 {"missing.lng", "Italiano (default)"},
                 {"Other.lng", "Italiano (default)"}};
    for (const auto& c : cases) {
        Set("Language", c.stored);
        Open();
        EXPECT_EQ(Texts(dlg->lvLanguages),
                  QStringList({"Deutsch", "English", "Italiano (default)", "Nameless.lng"}));
        EXPECT_EQ(SelectedText(dlg->lvLanguages), c.selected) << c.stored;
    }
    // The items come in the same sorted order as the list: index 1 is English and index 2 the
    // built-in Italian. The tag is the file name as spelled on disk, and empty for the built-in
    // language; it is what OK stores.
    const auto items = LanguageItems(programFolder());
    ASSERT_EQ(items.size(), 4u);
    EXPECT_EQ(items[1].tag, "English.lng");
    EXPECT_EQ(items[2].tag, "");
}

// The refusal rests on the file name alone, since all three files have a proper name inside. A
// backslash or a bar is an ordinary character in Unix file names, and the test relies on such a
// file system to create these files.
TEST_F(ConfigDialogTest, ALanguageFileTheLoaderWouldNotPickIsNotOffered) {
    WriteLanguage("Good.lng", "[Language]\r\nName=Good\r\n");
    WriteLanguage("bad\\name.lng", "[Language]\r\nName=Backslash\r\n");
    WriteLanguage("pipe|name.lng", "[Language]\r\nName=Pipe\r\n");
    Open();
    EXPECT_EQ(Texts(dlg->lvLanguages), QStringList({"Good", "Italiano (default)"}));
}

TEST_F(ConfigDialogTest, DoubleClickPreviewsCancelBringsTheStoredLanguageBack) {
    WriteLanguage("English.lng", kEnglish);
    StoreRules({".mp3,0,0", ".wav,3,1"});
    // Stored as 1 so that unchecking the box below is a real change for Cancel to undo.
    Set("Encrypt", "1");
    const QString list = dir.filePath("names.txt");
    testsupport::WriteFile(list, "war3map.j\r\n");
    Set("Count", "1", "Lists");
    Set("File1", list, "Lists");
    Open();
    ASSERT_EQ(dlg->cmdCancel->text(), "Annulla");

    Select(dlg->lvLanguages, "English");
    dlg->lvLanguages_DblClick();
    EXPECT_EQ(dlg->cmdCancel->text(), "Cancel");
    EXPECT_EQ(dlg->windowTitle(), "Settings");
    dlg->lvLanguages->clearSelection();
    dlg->lvLanguages_DblClick();  // nothing selected: the language stays
    EXPECT_EQ(dlg->cmdCancel->text(), "Cancel");

    // Edits of every kind, then Cancel.
    AddRule("ogg");
    Select(dlg->lstExtensions, ".mp3");
    dlg->cmdRemove_Click();
    Select(dlg->lstExtensions, ".wav");
    // Changing the type of a selected rule leaves its level alone, so .wav goes from 3,1 to 1,1.
    // Add differs here: it stores level 0 with a type other than Audio.
    dlg->cmbCompression->setCurrentIndex(1);
    answers.openAnswers = {dir.filePath("other.txt")};
    dlg->cmdAddList_Click();
    dlg->chkEncrypt->setChecked(false);
    dlg->txtMaxFiles->setText("5");
    dlg->SelectTab(4);
    // Edits take effect in Config() at once, before OK. Cancel therefore has to bring the old
    // values back and cannot just hide the dialog.
    ASSERT_EQ(Rules(), QStringList({".wav,1,1", ".ogg,0,0"}));

    // Cancel loads everything again from the settings file, so the checks below expect the state
    // after Open: no rule selected, "None" in an enabled type box, and the first page in front.
    dlg->cmdCancel_Click();
    EXPECT_EQ(Rules(), QStringList({".mp3,0,0", ".wav,3,1"}));
    EXPECT_EQ(Texts(dlg->lstExtensions), QStringList({".mp3", ".wav"}));
    EXPECT_EQ(dlg->SelectedRule(), -1);
    EXPECT_TRUE(dlg->cmbCompression->isEnabled());
    EXPECT_EQ(dlg->cmbCompression->currentIndex(), 0);
    EXPECT_EQ(Texts(dlg->lstFileLists), QStringList({list}));
    EXPECT_TRUE(dlg->chkEncrypt->isChecked());
    // DefaultMaxFiles was never stored here, so the built-in default returns.
    EXPECT_EQ(dlg->txtMaxFiles->text(), "1024");
    EXPECT_EQ(dlg->cmdCancel->text(), "Annulla");
    EXPECT_EQ(SelectedText(dlg->lvLanguages), "Italiano (default)");
    EXPECT_EQ(dlg->lvLanguages->count(), 2);
    EXPECT_EQ(dlg->SelectedTab(), 1);
    EXPECT_TRUE(dlg->isHidden());
    // Cancel hides a dialog that is already loaded again. The close box instead marks it as
    // unloaded.
    EXPECT_FALSE(dlg->Unloaded());
    EXPECT_EQ(Stored("ExtCount"), "2");  // nothing was stored
}

// ---- OK ----

TEST_F(ConfigDialogTest, OkStoresEveryValueInOrderAndAppliesTheLanguage) {
    WriteLanguage("English.lng", kEnglish);
    // Both lists exist when they are added, and gone.txt is deleted just before OK. It was added
    // first, so kept.txt has to move up and be stored as File1 with a count of 1.
    const QString kept = dir.filePath("kept.txt"), gone = dir.filePath("gone.txt");
    testsupport::WriteFile(kept, "a\r\n");
    testsupport::WriteFile(gone, "b\r\n");
    Open();
    dlg->cmbDefaultComp->setCurrentIndex(1);
    dlg->cmbDeflateLevel->setCurrentIndex(7);
    dlg->txtMaxFiles->setText("0012");
    dlg->chkEncrypt->setChecked(true);
    // Added while "None" is shown, so it stays ".wav,0,0"; the type and option chosen next go only
    // to .ogg.
    AddRule("wav");
    dlg->cmbCompression->setCurrentIndex(3);
    dlg->optAudio[2]->setChecked(true);
    AddRule(".ogg");
    Select(dlg->lvLanguages, "English");
    dlg->chkUse->setChecked(false);
    answers.openAnswers = {gone, kept};
    dlg->cmdAddList_Click();
    dlg->cmdAddList_Click();
    dlg->chkAutoDetectFile->setChecked(false);
    QFile::remove(gone);
    dlg->cmdOK_Click();

    // In the order in which OK must write the keys. The null value stands for the path of
    // kept.txt, which is known only at run time.
    const struct {
        const char* section;
        const char* key;
        const char* value;
    } expected[] = {{"Config", "DefaultCompression", "1"}, {"Config", "DefaultDeflateLevel", "7"},
                    {"Config", "DefaultMaxFiles", "12"},   {"Config", "Associate", "0"},
                    {"Config", "Encrypt", "1"},            {"Config", "ExtCount", "2"},
                    {"Config", "Ext1", ".wav,0,0"},        {"Config", "Ext2", ".ogg,3,2"},
                    {"Config", "Language", "English.lng"}, {"Config", "UseLists", "0"},
                    {"Lists", "File1", nullptr},           {"Lists", "Count", "1"},
                    {"Config", "AutoDetectFile", "0"}};
    // Read as raw text, because looking keys up one by one would not show their order.
    const QString file = QString::fromUtf8(testsupport::ReadFile(ini()));
    // The table switches between the sections, so each has its own last position. Starting at -1
    // also makes a missing key fail: indexOf gives -1, which is not greater than -1.
    qsizetype lastConfig = -1, lastLists = -1;
    for (const auto& e : expected) {
        const QString value = e.value ? QString(e.value) : kept;
        EXPECT_EQ(Stored(e.key, e.section), value) << e.key;
        // Each key is written after the one before it in its section.
        qsizetype& last = QString(e.section) == "Config" ? lastConfig : lastLists;
        // The line break in front and the equals sign behind match whole keys only; without the
        // break, "Count=" would be found inside "ExtCount=".
        const qsizetype at = file.indexOf("\n" + QString(e.key) + "=");
        EXPECT_GT(at, last) << e.key;
        last = at;
    }

    const ConfigState& s = Config();
    EXPECT_EQ(s.cfgDefaultCompression, 1);
    EXPECT_EQ(s.cfgDefaultDeflateLevel, 7);
    EXPECT_EQ(s.cfgDefaultMaxFiles, 12);
    EXPECT_TRUE(s.cfgEncrypt);
    EXPECT_EQ(s.cfgUseLists, 0);
    // Each path in this text ends with a line break, the last one included.
    EXPECT_EQ(s.cfgListFiles, kept + "\r\n");
    EXPECT_EQ(s.cfgAutoDetectFile, 0);
    EXPECT_EQ(Texts(dlg->lstFileLists), QStringList({kept}));
    EXPECT_EQ(dlg->cmdCancel->text(), "Cancel");
    EXPECT_EQ(Lang().strMsgRemoveFileList, "Remove the list?");
    EXPECT_EQ(dlg->StoredLanguage(), "English.lng");
    EXPECT_TRUE(dlg->isHidden());
    // OK keeps the dialog as it is for the next opening.
    EXPECT_EQ(SelectedText(dlg->lvLanguages), "English");
    EXPECT_EQ(Texts(dlg->lstExtensions), QStringList({".ogg", ".wav"}));
}

TEST_F(ConfigDialogTest, OkWithNoLanguageSelectedLeavesTheLanguageAlone) {
    WriteLanguage("English.lng", kEnglish);
    // Spelled unlike the file on disk. The language still loads, and OK with nothing selected must
    // keep this spelling and not write "English.lng".
    Set("Language", "english.lng");
    Open();
    ASSERT_EQ(dlg->cmdCancel->text(), "Cancel");
    dlg->lvLanguages->clearSelection();
    dlg->cmdOK_Click();
    EXPECT_EQ(Stored("Language"), "english.lng");
    EXPECT_EQ(dlg->cmdCancel->text(), "Cancel");

    Select(dlg->lvLanguages, "Italiano (default)");
    dlg->cmdOK_Click();
    // The built-in language is stored as an empty value; the key itself stays, or this would give
    // "<missing>".
    EXPECT_EQ(Stored("Language"), "");
    EXPECT_EQ(dlg->cmdCancel->text(), "Annulla");

    // A preview, then OK with nothing selected: the screen shows what is
    // stored, not the preview.
    Select(dlg->lvLanguages, "English");
    dlg->lvLanguages_DblClick();
    ASSERT_EQ(dlg->cmdCancel->text(), "Cancel");
    dlg->lvLanguages->clearSelection();
    dlg->cmdOK_Click();
    EXPECT_EQ(Stored("Language"), "");
    EXPECT_EQ(dlg->cmdCancel->text(), "Annulla");
    // The shared language table has to return as well, not just the dialog's own captions.
    EXPECT_EQ(Lang().strStatusReady, "Pronto");
}

TEST_F(ConfigDialogTest, EscPressesCancel) {
    StoreRules({".mp3,0,0"});
    Open();
    AddRule("ogg");
    // The added rule is gone and the dialog still counts as loaded, which together tell Cancel
    // from the close box: closing would keep the rule and set Unloaded.
    QTest::keyClick(dlg.get(), Qt::Key_Escape);
    EXPECT_EQ(Rules(), QStringList({".mp3,0,0"}));
    EXPECT_FALSE(dlg->Unloaded());
}

TEST_F(ConfigDialogTest, CloseBoxStoresNothingAndLeavesTheEditsInForceUntilReload) {
    StoreRules({".mp3,0,0"});
    Open();
    AddRule("ogg");
    dlg->chkEncrypt->setChecked(true);
    dlg->close();
    EXPECT_TRUE(dlg->Unloaded());
    // Edits are already in Config() and closing does not take them back, while the file still has
    // no Encrypt key.
    EXPECT_EQ(Rules(), QStringList({".mp3,0,0", ".ogg,0,0"}));
    EXPECT_EQ(Stored("Encrypt"), "<missing>");
    // Reads the settings file again, which drops the unsaved rule and check mark and marks the
    // dialog as loaded.
    dlg->Reload();
    EXPECT_FALSE(dlg->Unloaded());
    EXPECT_EQ(Rules(), QStringList({".mp3,0,0"}));
    EXPECT_FALSE(dlg->chkEncrypt->isChecked());
}

}  // namespace
