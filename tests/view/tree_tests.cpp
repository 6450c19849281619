// The folder tree: built from names, on real archives, clicks, the pop-up
// menu and virtual folders.
#include <QMenu>
#include <QProgressBar>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "../browser/mainwindow_fixture.h"
#include "browser/filelistmodel.h"
#include "browser/foldertree.h"
#include "browser/listing.h"
#include "config/configuration.h"
#include "config/languages.h"
#include "view_support.h"

namespace {

// ---- the tree from names ----

TEST(FolderTreeNodes, FoldersFromNamesCaseFoldedParentsFirst) {
    // A node holds its key, its text and its parent's key. The key is the upper-cased path with
    // the final backslash, so "A\d.txt" finds "A\" already there and adds nothing, and "e.txt" has
    // no folder.
    const std::vector<FolderNode> nodes = FolderTreeNodes({"a\\b\\c.txt", "A\\d.txt", "e.txt"});
    EXPECT_EQ(nodes, (std::vector<FolderNode>{{"A\\", "a", ""}, {"A\\B\\", "b", "A\\"}}));
    // Spelled as first met; siblings in the order they are met.
    EXPECT_EQ(FolderTreeNodes({"Units\\Human\\Peasant.mdx", "units\\orc\\Grunt.mdx", "war3map.j"}),
              (std::vector<FolderNode>{{"UNITS\\", "Units", ""},
                                       {"UNITS\\HUMAN\\", "Human", "UNITS\\"},
                                       {"UNITS\\ORC\\", "orc", "UNITS\\"}}));
}

TEST(FolderTreeNodes, OddNamesGiveTheirNodesAndNothingElse) {
    // Each backslash closes one folder, even if nothing stands before it. In a name with a doubled
    // backslash the second one closes an empty folder under "A\", whose key is the parent's key
    // plus one more backslash and whose text is empty.
    const struct {
        const char* name;
        std::vector<FolderNode> nodes;
    } cases[] = {
        {"plain.txt", {}},
        {"", {}},
        {"x\\", {{"X\\", "x", ""}}},                                      // trailing "\"
        {"a\\\\b.txt", {{"A\\", "a", ""}, {"A\\\\", "", "A\\"}}},       // doubled "\"
        {"\\lead.txt", {{"\\", "", ""}}},                                  // leading "\"
        {"\\\\", {{"\\", "", ""}, {"\\\\", "", "\\"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(FolderTreeNodes({c.name}), c.nodes) << c.name;

    // Upper case keeps every key exactly as long as its prefix.
    const QString sharp = QString::fromUtf8("straße\\ﬁle\\x");
    const auto nodes = FolderTreeNodes({sharp});
    ASSERT_EQ(nodes.size(), 2u);
    // "straße\" has 7 characters. A full upper-casing would turn "ß" into "SS" and make the key 8
    // long, so that it no longer matched the prefix of the name.
    EXPECT_EQ(nodes[0].key.size(), 7);
    EXPECT_EQ(nodes[1].key.size(), 11);  // "ﬁ" stays one character
    EXPECT_EQ(nodes[1].text, QString::fromUtf8("ﬁle"));

    // 259 bytes of folders: one node per level, each under the one before.
    QString deep;
    while (deep.size() + 2 <= 259) deep += "d\\";
    // The loop stops at 258 characters, since another pair would pass 259. At two characters a
    // level that makes 129 nodes.
    const auto levels = FolderTreeNodes({deep});
    EXPECT_EQ(levels.size(), static_cast<size_t>(deep.size() / 2));
    // Starts at 1 because the first level has no node above it.
    for (size_t i = 1; i < levels.size(); ++i) EXPECT_EQ(levels[i].parentKey, levels[i - 1].key);
}

TEST(FolderTree, SmallPieces) {
    LoadLanguage(QString());  // the built-in texts
    // An empty folder name would give a node without visible text, so the caption puts a
    // placeholder in its place. The key is not touched by this.
    EXPECT_EQ(NodeCaption(""), "(senza nome)");
    EXPECT_EQ(NodeCaption("data"), "data");
    EXPECT_EQ(VirtualFolderKey("", "New"), "NEW\\");
    EXPECT_EQ(VirtualFolderKey("A\\", "New"), "A\\NEW\\");
    // The length counts the closing backslash: 257 + 1 = 258 still fits, 259 does not.
    EXPECT_TRUE(VirtualFolderFits(QString(257, 'a') + "\\"));
    EXPECT_FALSE(VirtualFolderFits(QString(258, 'a') + "\\"));
    // The buttons are Qt's values: 1 left, 2 right, 4 middle. The menu needs all three conditions
    // at once: the right button, a selected node, and a node under the pointer.
    const struct {
        int button;
        bool selected, underPointer, shows;
    } popup[] = {
        {2, true, true, true},   {2, false, true, false}, {2, true, false, false},
        {1, true, true, false},  {4, true, true, false},
    };
    for (const auto& p : popup)
        EXPECT_EQ(ShowsTreePopup(p.button, p.selected, p.underPointer), p.shows) << p.button;
}

// ---- the tree of a real archive ----

class FolderTreeTest : public MainWindowTest {
protected:
    QString archive;

    void SetUp() override {
        // a\b\c.txt, A\d.txt and e.txt, made by smpq from a folder tree.
        const QString src = dir.path() + "/src";
        // Where file names are case-sensitive, "a" and "A" are two folders on disk. The tree must
        // still merge them into one node.
        ASSERT_TRUE(testsupport::WriteFile(src + "/a/b/c.txt", "abc"));
        ASSERT_TRUE(testsupport::WriteFile(src + "/A/d.txt", "dddddd"));
        ASSERT_TRUE(testsupport::WriteFile(src + "/e.txt", "ee"));
        archive = dir.path() + "/tree.mpq";
        // Starts at a value that is not success, so a tool that never ran cannot pass for one that
        // ended with 0. The paths given to it are relative to the source folder, which keeps the
        // temporary directory out of the stored names.
        int code = -1;
        testsupport::Run("smpq", {"-c", "-A", archive, "a/b/c.txt", "A/d.txt", "e.txt"}, &code, src);
        ASSERT_EQ(code, 0);
        Start();
        // Without configured list files, the names shown depend on the archive and not on the
        // settings of the machine.
        Config().cfgListFiles.clear();
        // The style is set before any archive is opened, so that OpenArchive() in the tests fills
        // the tree as well as the list.
        w->mnuExplorerStyle_Click();
    }

    QTreeWidgetItem* Root() const { return w->tvMPQ->topLevelItem(0); }
    static QString Key(const QTreeWidgetItem* n) { return n->data(0, kNodeKeyRole).toString(); }
    // Compares the whole key exactly, so callers must pass it in upper case with its final
    // backslash. The result is null if no node has it, and pointers from it do not outlive a
    // rebuild of the tree.
    QTreeWidgetItem* Node(const QString& key) const {
        for (QTreeWidgetItemIterator it(w->tvMPQ); *it; ++it)
            if (Key(*it) == key) return *it;
        return nullptr;
    }
    // A row's text is the full stored name, folders included. Sorting the names makes the
    // comparison independent of the order in which the archive lists them.
    QStringList Listed() const {
        QStringList names;
        for (int i = 0; i < w->lwModel->rowCount(); ++i) {
            const QString name = w->lwModel->Row(i).Text;
            if (!name.startsWith('(')) names << name;  // leave the archive's own files out
        }
        names.sort();
        return names;
    }
};

TEST_F(FolderTreeTest, OpenBuildsRootAndFoldersAndListsTheTopLevel) {
    ASSERT_TRUE(w->OpenArchive(archive));
    ASSERT_EQ(w->tvMPQ->topLevelItemCount(), 1);
    QTreeWidgetItem* root = Root();
    EXPECT_EQ(Key(root), UpperCaseKey(archive));
    EXPECT_EQ(root->text(0), archive);
    EXPECT_EQ(root->data(0, kNodeImageRole).toString(), "mpqfile");
    EXPECT_EQ(root->data(0, kNodeSelectedImageRole).toString(), "");
    EXPECT_TRUE(root->isExpanded());
    EXPECT_TRUE(w->tvMPQ->selectedItems().isEmpty());  // no node selected

    ASSERT_EQ(root->childCount(), 1);
    QTreeWidgetItem* a = root->child(0);
    EXPECT_EQ(Key(a), "A\\");
    // The node is spelled like the first name met, and the order of names in the archive is not
    // fixed here, so both spellings are right.
    EXPECT_TRUE(a->text(0) == "a" || a->text(0) == "A") << a->text(0).toStdString();
    EXPECT_FALSE(a->isExpanded());
    EXPECT_EQ(a->data(0, kNodeImageRole).toString(), "close");
    EXPECT_EQ(a->data(0, kNodeSelectedImageRole).toString(), "open");
    ASSERT_EQ(a->childCount(), 1);
    EXPECT_EQ(Key(a->child(0)), "A\\B\\");
    EXPECT_EQ(a->child(0)->text(0), "b");
    EXPECT_EQ(a->child(0)->childCount(), 0);

    EXPECT_EQ(Listed(), QStringList{"e.txt"});
    EXPECT_EQ(w->StatusText(), "Pronto");
    EXPECT_FALSE(w->pbStatus->isVisible());
    for (const QString& key : {UpperCaseKey(archive), QString("A\\"), QString("A\\B\\")})
        EXPECT_TRUE(w->NodeExists(key)) << key.toStdString();
    // Keys are full paths, so the inner folder is known as "A\B\" and not by its own name.
    EXPECT_FALSE(w->NodeExists("B\\"));

    // The total is the flat listing's.
    const std::int64_t total = w->UncompressedTotal;
    w->mnuClassicStyle_Click();
    EXPECT_EQ(w->UncompressedTotal, total);
    EXPECT_GE(total, 3 + 6 + 2);
}

TEST_F(FolderTreeTest, ClickingNodesListsTheirFolders) {
    ASSERT_TRUE(w->OpenArchive(archive));
    viewtest::ShowWindow(*w);
    QTreeWidgetItem* a = Node("A\\");
    ASSERT_NE(a, nullptr);
    // A node under a collapsed parent has no rectangle on screen, so the folder must be open
    // before the click position is taken.
    a->setExpanded(true);
    // A real click on the node, as the user gives it.
    const QRect r = w->tvMPQ->visualItemRect(Node("A\\B\\"));
    QTest::mouseClick(w->tvMPQ->viewport(), Qt::LeftButton, {}, r.center());
    EXPECT_EQ(Listed(), QStringList{"a\\b\\c.txt"});
    w->tvMPQ_NodeClick(a);
    // A folder lists the files directly in it. "a\b\c.txt" also begins with this folder,
    // differently spelled, but belongs to the one below.
    EXPECT_EQ(Listed(), QStringList{"A\\d.txt"});
    w->tvMPQ_NodeClick(Root());
    EXPECT_EQ(Listed(), QStringList{"e.txt"});
    EXPECT_EQ(w->tvMPQ->topLevelItemCount(), 1);  // the tree is not changed
    EXPECT_EQ(Root()->childCount(), 1);
}

TEST_F(FolderTreeTest, OddNamesNeverGiveNodesThatCannotBeClicked) {
    const QString odd = dir.path() + "/odd.mpq";
    std::string deep;
    while (deep.size() + 2 <= 250) deep += "d\\";
    // The loop ends at 250 characters, which is 125 folders, and the file name adds 5 more.
    deep += "f.txt";  // 255 bytes
    ASSERT_TRUE(viewtest::MakeArchive(
        odd, {"x\\", "a\\\\b.txt", "\\lead.txt", deep, "top.txt", "caf\xC3\xA9\\m.txt"}));
    ASSERT_TRUE(w->OpenArchive(odd));
    QSet<QString> keys;
    int nodes = 0;
    for (QTreeWidgetItemIterator it(w->tvMPQ); *it; ++it, ++nodes) {
        EXPECT_FALSE((*it)->text(0).isEmpty()) << Key(*it).toStdString();
        EXPECT_FALSE(keys.contains(Key(*it))) << "twice: " << Key(*it).toStdString();
        keys.insert(Key(*it));
        // Clicking while the iterator is under way works because a click refills the list and
        // leaves the tree's nodes in place.
        w->tvMPQ_NodeClick(*it);  // every node lists without failing
    }
    for (const char* key : {"X\\", "A\\", "A\\\\", "\\", "D\\", "CAFÉ\\"})
        EXPECT_TRUE(keys.contains(QString::fromUtf8(key))) << key;
    EXPECT_EQ(Node("A\\\\")->text(0), "(senza nome)");
    EXPECT_EQ(Node("\\")->parent(), Root());
    // The root, "X\", the pair "A\" and "A\\", the lone backslash, 125 levels of "D\", and the
    // accented folder. The file "top.txt" adds none.
    EXPECT_EQ(nodes, 1 + 1 + 2 + 1 + 125 + 1);
    w->tvMPQ_NodeClick(Node("A\\\\"));
    // The file belongs to the unnamed folder and keeps its doubled backslash, so the click must go
    // by the node's key and not by its caption.
    EXPECT_EQ(Listed(), QStringList{"a\\\\b.txt"});
}

TEST_F(FolderTreeTest, AnArchiveWithoutSlotsGivesTheRootAlone) {
    const QString junk = dir.path() + "/junk.mpq";
    // A file of one repeated byte holds no archive. Opening it still succeeds and gives a root, so
    // success here does not mean that there is anything to list.
    ASSERT_TRUE(testsupport::WriteFile(junk, QByteArray(4096, 'j')));
    // A marker text: finding it again afterwards shows that an archive with nothing to list leaves
    // the status line alone.
    w->SetStatusText("before");
    ASSERT_TRUE(w->OpenArchive(junk));
    ASSERT_EQ(w->tvMPQ->topLevelItemCount(), 1);
    EXPECT_EQ(Root()->childCount(), 0);
    EXPECT_TRUE(Root()->isExpanded());
    EXPECT_EQ(w->lwModel->rowCount(), 0);
    EXPECT_EQ(w->StatusText(), "before");
    EXPECT_EQ(w->windowTitle(), "Kestrune - " + junk);
    // No path, or no file: false and nothing changes.
    EXPECT_FALSE(w->BuildFolderTree(""));
    // A directory is not a file, so this must fail before the tree is cleared. The root of the
    // archive opened above has to be there still.
    EXPECT_FALSE(w->BuildFolderTree(dir.path()));
    EXPECT_EQ(w->tvMPQ->topLevelItemCount(), 1);
}

// ---- the pop-up menu ----

TEST_F(FolderTreeTest, PopUpOnARightReleaseOverANodeWhileOneIsSelected) {
    ASSERT_TRUE(w->OpenArchive(archive));
    viewtest::ShowWindow(*w);
    QWidget* vp = w->tvMPQ->viewport();
    const QPoint overRoot = w->tvMPQ->visualItemRect(Root()).center();
    // A point near the lower edge, below the few nodes of this tree. The next line makes sure that
    // no node has come to lie there.
    const QPoint empty(5, vp->height() - 3);
    ASSERT_EQ(w->tvMPQ->itemAt(empty), nullptr);
    // The menu must open without blocking, or the release would not return to this test. It is
    // hidden again each time, so that one call's result cannot be taken for the next one's.
    auto rightClick = [&](QPoint at, Qt::MouseButton b = Qt::RightButton) {
        QTest::mousePress(vp, b, {}, at);
        QTest::mouseRelease(vp, b, {}, at);
        const bool shown = w->mnuExplorerPopup->isVisible();
        w->mnuExplorerPopup->hide();
        return shown;
    };
    EXPECT_FALSE(rightClick(overRoot)) << "no node selected";
    Node("A\\")->setSelected(true);
    // The pointer is over the root while another node is selected. The two conditions are
    // separate: the node under the pointer need not be the selected one.
    EXPECT_TRUE(rightClick(overRoot));
    // The right button did not select the node under the pointer.
    EXPECT_EQ(w->tvMPQ->selectedItems(), QList<QTreeWidgetItem*>{Node("A\\")});
    EXPECT_FALSE(rightClick(empty));
    w->tvMPQ->clearSelection();
    Node("A\\")->setSelected(true);
    // A node is selected and another is under the pointer, so the button alone is what keeps the
    // menu away.
    EXPECT_FALSE(rightClick(overRoot, Qt::MiddleButton));
}

// ---- virtual folders ----

TEST_F(FolderTreeTest, VirtualFoldersUnderTheSelectedNode) {
    ASSERT_TRUE(w->OpenArchive(archive));
    QTreeWidgetItem* a = Node("A\\");
    a->setSelected(true);
    // Answers are queued before the call, because the handler asks for the name while it runs.
    answers.inputAnswers = {"New"};
    w->mnuPopupCreateDir_Click();
    ASSERT_FALSE(answers.asked.empty());
    EXPECT_EQ(answers.asked.back().kind, "input");
    EXPECT_EQ(answers.asked.back().text, Lang().strMsgCreateDir);
    EXPECT_EQ(answers.asked.back().extra, "");
    QTreeWidgetItem* made = Node("A\\NEW\\");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->parent(), a);
    EXPECT_EQ(made->text(0), "New");
    EXPECT_EQ(made->data(0, kNodeImageRole).toString(), "close");
    EXPECT_EQ(made->data(0, kNodeSelectedImageRole).toString(), "open");
    // The new folder leaves selection and expansion as they were, so a further folder would again
    // go under the same parent.
    EXPECT_FALSE(made->isSelected());
    EXPECT_FALSE(a->isExpanded());
    EXPECT_TRUE(w->NodeExists("A\\NEW\\"));

    // The same name in any case, an empty answer, a cancel, a name too long
    // for any file under it: nothing.
    const int children = a->childCount();
    // "new" and "NEW" both fold to the existing key "A\NEW\". The last answer would give a key of
    // 2 + 300 + 1 = 303 characters, beyond the 258 that fit.
    for (const QString& answer : {QString("new"), QString("NEW"), QString(), QString(300, 'z')}) {
        answers.inputAnswers = {answer};
        w->mnuPopupCreateDir_Click();
        EXPECT_EQ(a->childCount(), children) << answer.size();
    }
    w->mnuPopupCreateDir_Click();  // no answer queued: cancelled
    EXPECT_EQ(a->childCount(), children);

    // Under the root the key has no root part; a click lists nothing.
    w->tvMPQ->clearSelection();
    // The root's own key is the archive's path, but stored names do not begin with it. The child's
    // key is therefore "X\" alone, or it would match no file later.
    Root()->setSelected(true);
    answers.inputAnswers = {"x"};
    w->mnuPopupCreateDir_Click();
    ASSERT_NE(Node("X\\"), nullptr);
    EXPECT_EQ(Node("X\\")->parent(), Root());
    w->tvMPQ_NodeClick(Node("X\\"));
    EXPECT_EQ(w->lwModel->rowCount(), 0);

    // A refresh rebuilds the tree from the stored names alone.
    w->mnuRefresh_Click();
    EXPECT_EQ(Node("X\\"), nullptr);
    EXPECT_EQ(Node("A\\NEW\\"), nullptr);
    EXPECT_FALSE(w->NodeExists("X\\"));
    EXPECT_TRUE(w->NodeExists("A\\B\\"));
}

TEST_F(FolderTreeTest, TheKeyIndexFollowsTheTreeWhoeverChangesIt) {
    ASSERT_TRUE(w->OpenArchive(archive));
    ASSERT_TRUE(w->NodeExists("A\\B\\"));
    w->mnuClose_Click();
    EXPECT_FALSE(w->NodeExists("A\\B\\"));
    EXPECT_FALSE(w->NodeExists(UpperCaseKey(archive)));

    // File > New puts its own root in; folders made under it find it.
    const QString made = dir.path() + "/new.mpq";
    answers.saveAnswers = {made};
    w->mnuNew_Click();
    ASSERT_EQ(w->tvMPQ->topLevelItemCount(), 1);
    EXPECT_TRUE(w->NodeExists(UpperCaseKey(made)));
    // The second answer differs in case only and folds to the same "MAPS\", so one child is left.
    // Nothing is selected by the test itself, yet the folders must land under the new root.
    answers.inputAnswers = {"Maps", "maps"};
    w->mnuPopupCreateDir_Click();
    w->mnuPopupCreateDir_Click();
    EXPECT_EQ(Root()->childCount(), 1);
    EXPECT_EQ(Key(Root()->child(0)), "MAPS\\");
    EXPECT_FALSE(Root()->isExpanded());
    // Every node carries its key where the drop looks for it.
    for (QTreeWidgetItemIterator it(w->tvMPQ); *it; ++it)
        EXPECT_FALSE((*it)->data(0, Qt::UserRole).toString().isEmpty());
}

}  // namespace
