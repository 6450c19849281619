// The real windows under a language file that gives every key a value of
// its own: every target shows its value, every added message is looked up.
#include <QAbstractButton>
#include <QAction>
#include <QDialogButtonBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabBar>
#include <QToolBar>

#include "browser/filelistmodel.h"
#include "browser/frmInfoFile.h"
#include "browser/frmInfoMPQ.h"
#include "browser/widgets.h"
#include "config/frmConfig.h"
#include "config/languages.h"
#include "mainwindow_fixture.h"
#include "support/testsupport.h"
#include "tools/frmMPQEmbedder.h"

namespace {

// "V:Section/Key", with the default's "%v" and "%n" kept so the readers'
// replacements show too.
QString UniqueValue(const LanguageRow& row) {
    const QString def = QString::fromUtf8(row.defaultText);
    // The placeholders follow in a fixed order, whatever their order in the default.
    // Message/Rename, whose default holds both, becomes "V:Message/Rename %v %n", and filled in
    // with two names it reads "V:Message/Rename a.txt b.txt".
    QString v = QStringLiteral("V:%1/%2").arg(QLatin1String(row.section), QLatin1String(row.key));
    if (def.contains("%v")) v += " %v";
    if (def.contains("%n")) v += " %n";
    return v;
}

// Each section once, its keys in the table's order.
QByteArray UniqueLanguageFile() {
    // The list keeps the sections in the order the table first names them; the map alone would
    // sort them by name. Rows of one section that stand apart in the table still end up under a
    // single heading.
    QStringList sections;
    QMap<QString, QByteArray> lines;
    for (const LanguageRow& row : LanguageTable()) {
        if (!sections.contains(row.section)) sections << row.section;
        lines[row.section] += QByteArray(row.key) + "=" + UniqueValue(row).toUtf8() + "\r\n";
    }
    QByteArray out;
    for (const QString& section : sections) out += "[" + section.toUtf8() + "]\r\n" + lines[section];
    return out;
}

// The text the control named by a target id shows now.
QString Shown(frmMain& w, const QString& id) {
    // An id without a dot, such as "frmMain", names a window: indexOf gives -1, left(-1) returns
    // the whole id, and the empty rest asks for the title. "frmMain.mnuNew" would split at the
    // first dot, so later dots stay in rest.
    const qsizetype dot = id.indexOf('.');
    const QString window = id.left(dot);
    const QString rest = dot < 0 ? QString() : id.mid(dot + 1);
    QWidget* win = window == "frmMain"          ? static_cast<QWidget*>(&w)
                   : window == "frmConfig"      ? static_cast<QWidget*>(w.ConfigDialog)
                   : window == "frmInfoMPQ"     ? static_cast<QWidget*>(w.InfoMPQDialog)
                   : window == "frmInfoFile"    ? static_cast<QWidget*>(w.InfoFileDialog)
                   : window == "frmMPQEmbedder" ? static_cast<QWidget*>(w.EmbedderDialog)
                                                : nullptr;
    // The texts in angle brackets cannot equal a "V:" value, so an id that leads nowhere fails the
    // comparison and shows itself in the test output.
    if (!win) return "<no window " + window + ">";
    if (rest.isEmpty()) return win->windowTitle();

    static const QRegularExpression header(R"(^lwMPQ\.ColumnHeaders\((\d)\)$)");
    static const QRegularExpression button(R"(^tbMenu\.Buttons\((\w+)\)\.(Caption|ToolTipText)$)");
    static const QRegularExpression tab(R"(^tabConfig\.Tabs\((\d)\)$)");
    // Column numbers in the ids count from 1 and model sections from 0: "lwMPQ.ColumnHeaders(2)"
    // reads section 1. The tabs below are shifted the same way.
    if (const auto m = header.match(rest); m.hasMatch())
        return w.lwModel->headerData(m.captured(1).toInt() - 1, Qt::Horizontal, Qt::DisplayRole).toString();
    if (const auto m = button.match(rest); m.hasMatch()) {
        QAction* a = w.tbButtons[m.captured(1)];
        // Caption and tooltip are read from the button the toolbar made for the action, not from
        // the action, so the check covers what is on screen.
        auto* b = qobject_cast<QAbstractButton*>(w.tbMenu->widgetForAction(a));
        if (!b) return "<no button>";
        return m.captured(2) == "Caption" ? b->text() : b->toolTip();
    }
    if (const auto m = tab.match(rest); m.hasMatch())
        return w.ConfigDialog->tabConfig->tabText(m.captured(1).toInt() - 1);

    // Only the window's own controls, not those of the dialogs it owns.
    for (QAction* a : win->findChildren<QAction*>(rest))
        return a->text();
    // A QMenu is a QWidget too, but none of the casts in the loop below would give its title, so
    // menus are looked up before it.
    for (QMenu* m : win->findChildren<QMenu*>(rest))
        return m->title();
    for (QWidget* c : win->findChildren<QWidget*>(rest)) {
        // findChildren also descends into dialogs parented to this window, where a control may
        // bear the same name; window() tells which top-level window a control really sits in.
        if (c->window() != win) continue;
        if (auto* l = qobject_cast<QLabel*>(c)) return l->text();
        if (auto* b = qobject_cast<QAbstractButton*>(c)) return b->text();
        if (auto* g = qobject_cast<QGroupBox*>(c)) return g->title();
    }
    return "<no control " + id + ">";
}

// Writes the language file and names it in the ini before the test calls Start(), so the window
// comes up with the "V:" texts already loaded. The ini gets the bare file name, while file holds
// the full path.
class UniqueLanguageTest : public MainWindowTest {
protected:
    QString file;
    void SetUp() override {
        file = programFolder() + "/Languages/unique.lng";
        ASSERT_TRUE(testsupport::WriteFile(file, UniqueLanguageFile()));
        WriteIni("Config", "Language", "unique.lng", ini());
    }
    // The loaded language is shared state read through Lang() and outlives the window, so the
    // built-in texts are put back for the next test.
    void TearDown() override { LoadLanguage(QString()); }
};

// Rows come in three kinds. One with a target is checked on the control it names; the other two
// are checked in the loaded language itself, through the member that row.text points to.
TEST_F(UniqueLanguageTest, EveryTargetOfTheRealWindowsShowsItsValue) {
    Start();
    for (const LanguageRow& row : LanguageTable()) {
        SCOPED_TRACE(std::string(row.section) + "/" + row.key);
        const QString value = UniqueValue(row);
        if (row.target) {
            EXPECT_EQ(Shown(*w, row.target), value) << row.target;
        } else if (row.pattern) {
            // Such a text is a list of parts separated by NUL characters, as in
            // "V:Filter/addfiles", NUL, "*.*". Splitting first makes the value match a whole part
            // and not just a piece of one.
            EXPECT_TRUE((Lang().*row.text).split(QChar(0)).contains(value));
        } else {
            EXPECT_EQ(Lang().*row.text, value);
        }
    }
}

// The added messages, dialog titles and prompts reach the user as the
// language gives them.
TEST_F(UniqueLanguageTest, CommandsAskAndReportInTheLoadedLanguage) {
    Start();
    const QString archive = dir.filePath("new.mpq");
    answers.saveAnswers = {archive};
    w->mnuNew_Click();
    ASSERT_EQ(w->ArchivePath, archive);
    // No answers are queued for Add and Find, so both prompts are cancelled, but answers.asked has
    // recorded them by then.
    w->mnuAdd_Click();
    w->mnuFind_Click();
    // The new archive is an empty file and lists nothing, so the row that the extract and rename
    // commands act on is put straight into the model.
    FileRow row;
    row.Tag = "a.txt";
    row.Text = "a.txt";
    w->lwModel->SetSorted(false);
    w->lwModel->Append({row});
    w->lwMPQ->SetRowSelected(0, true);
    w->mnuExtract_Click();
    // An empty new name brings the RenameEmpty message. The next call brings the question, with
    // the old name in place of %v and the new one in place of %n.
    w->lwMPQ_AfterLabelEdit(0, "");
    w->lwMPQ_AfterLabelEdit(0, "b.txt");  // answered No
    const std::vector<std::pair<QString, QString>> expected = {
        {"save", "V:Dialog/Save"},
        {"open", "V:Dialog/Open"},
        {"input", "V:Dialog/Find"},
        {"folder", "V:Dialog/ExtractFolder"},
        {"message", "V:Message/RenameEmpty"},
        {"message", "V:Message/Rename a.txt b.txt"},
    };
    // The loop indexes answers.asked by the expected count, so a shorter record has to stop the
    // test here.
    ASSERT_EQ(answers.asked.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(answers.asked[i].kind, expected[i].first);
        EXPECT_EQ(answers.asked[i].text, expected[i].second);
    }
    // Entry 1 is the dialog Add opened. The NUL is joined on as a QChar because a plain literal
    // would end at it.
    EXPECT_EQ(answers.asked[1].extra, QString("V:Filter/addfiles") + QChar(0) + "*.*");

    // A failure in the status bar: the archive is no archive.
    QFile::remove(archive);
    ASSERT_TRUE(testsupport::WriteFile(archive, "not an archive"));
    // With a folder answered, Extract gets past its prompt this time and fails on the archive,
    // whose path then fills the %v of OpenFailed.
    answers.folderAnswers = {dir.path()};
    w->mnuExtract_Click();
    EXPECT_EQ(w->StatusText(), "V:Message/OpenFailed " + archive);
}

// A recent item that holds a path keeps it through every language load;
// the placeholder follows the language.
TEST_F(UniqueLanguageTest, ARecentItemKeepsItsPathThroughALanguageLoad) {
    WriteIni("Recent", "1", "/maps/a.mpq", ini());
    Start();
    EXPECT_EQ(w->mnuRecents[1]->text(), "&1  /maps/a.mpq");
    LoadLanguage(QString());
    EXPECT_EQ(w->mnuRecents[1]->text(), "&1  /maps/a.mpq");
    // A label that did change proves the load took place, so the unchanged recent item above means
    // something.
    EXPECT_EQ(w->mnuNew->text(), "&Nuovo Archivio");

    w.reset();
    WriteIni("Recent", "1", "", ini());
    Start();
    EXPECT_EQ(w->mnuRecents[1]->text(), "V:Menu/NoRecents");
    LoadLanguage(QString());
    EXPECT_EQ(w->mnuRecents[1]->text(), "Nessun file recente");
}

// Qt's own buttons follow the language: Italian with the built-in texts,
// English with the English file.
TEST_F(MainWindowTest, QtsOwnButtonsFollowTheLanguage) {
    // This test uses the plain fixture, with no language named in the ini, so the window starts
    // with the built-in Italian texts.
    QDir().mkpath(programFolder() + "/Languages");
    ASSERT_TRUE(QFile::copy(QStringLiteral(KESTRUNE_SOURCE_DIR "/resources/Languages/English.lng"),
                            programFolder() + "/Languages/English.lng"));
    // Each call builds a new box, so its button texts come from the language loaded at that
    // moment.
    auto buttons = [] {
        QMessageBox box(QMessageBox::Question, "Kestrune", "?", QMessageBox::Yes | QMessageBox::No);
        return QStringList{box.button(QMessageBox::Yes)->text(), box.button(QMessageBox::No)->text()};
    };
    Start();
    EXPECT_EQ(buttons(), QStringList({QString::fromUtf8("&Sì"), "&No"}));
    LoadLanguage(programFolder() + "/Languages/English.lng");
    EXPECT_EQ(buttons(), QStringList({"&Yes", "&No"}));
    // Loading the built-in texts again shows that the English buttons do not stay behind.
    LoadLanguage(QString());
    EXPECT_EQ(buttons(), QStringList({QString::fromUtf8("&Sì"), "&No"}));
}

}  // namespace
