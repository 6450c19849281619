/*
 * Runs the Find and selection commands of the main window on short lists of names and on a real
 * archive, and compares the numbers of the selected rows. Find takes its text from a scripted
 * answer, keeps it in FindText and selects the first match from the top; Find next goes on behind
 * the current row. The current row thus carries the search from one call to the next, apart from
 * the selection.
 */
#include <QAction>
#include <QItemSelectionModel>
#include <gtest/gtest.h>

#include "../browser/mainwindow_fixture.h"
#include "browser/filelistmodel.h"
#include "browser/widgets.h"
#include "config/configuration.h"

namespace {

class FindTest : public MainWindowTest {
protected:
    void SetUp() override {
        Start();
        Config().cfgListFiles.clear();
        // Rows stay in the order they were added, so the tests can name them by number.
        w->lwModel->SetSorted(false);
    }
    void AddRows(const QStringList& names) {
        std::vector<FileRow> rows;
        for (const QString& n : names) {
            FileRow r;
            r.Tag = n.toUtf8();
            r.Text = n;
            rows.push_back(r);
        }
        w->lwModel->Append(std::move(rows));
    }
    std::vector<int> Selected() const { return w->lwMPQ->SelectedRows(); }
    void Select(std::initializer_list<int> rows) {
        // Adds to the selection, so Select({0, 2}) leaves both rows selected.
        for (int r : rows) w->lwMPQ->SetRowSelected(r, true);
    }
    void Find(const QString& answer) {
        // Queued before the click, because the command asks for the text before it returns.
        answers.inputAnswers.push_back(answer);
        w->mnuFind_Click();
    }
};

using Indexes = std::vector<int>;

TEST_F(FindTest, FindAndFindNextWalkTheMatchesOnce) {
    AddRows({"war3map.j", "units\\human\\footman.mdx", "readme.txt", "Units\\Human\\FOOTMAN.blp"});
    // Rows that do not match, selected beforehand to show that a hit replaces the selection.
    Select({0, 2});
    // Matches rows 1 and 3: case is ignored and the text may stand anywhere in the path.
    Find("Foot");
    EXPECT_EQ(Selected(), Indexes{1});
    EXPECT_EQ(w->lwMPQ->CurrentRow(), 1);  // the hit is current: Find next goes on after it
    EXPECT_EQ(w->FindText, "Foot");
    EXPECT_TRUE(w->mnuFindNext->isEnabled());
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0].kind, "input");
    EXPECT_EQ(answers.asked[0].text, "Trova:");
    EXPECT_EQ(answers.asked[0].extra, "");

    w->mnuFindNext_Click();
    EXPECT_EQ(Selected(), Indexes{3});
    w->mnuFindNext_Click();  // past the last match: nothing, no wrap
    EXPECT_EQ(Selected(), Indexes{});
    w->mnuFindNext_Click();
    EXPECT_EQ(Selected(), Indexes{});
    EXPECT_EQ(answers.asked.size(), 1u);  // no message either

    // The next Find proposes the last text.
    Find("readme");
    EXPECT_EQ(answers.asked.back().extra, "Foot");
    // Row 2 lies above the last hit, row 3, so Find starts at the top and not at the current row.
    EXPECT_EQ(Selected(), Indexes{2});
}

TEST_F(FindTest, AQuestionMarkStandsForOneCharacter) {
    // "unit" alone has no character left for the question mark, while "units\\a.blp" matches with
    // its "s".
    AddRows({"readme.txt", "unit1.txt", "unit", "units\\a.blp"});
    Find("unit?");
    EXPECT_EQ(Selected(), Indexes{1});
    w->mnuFindNext_Click();
    EXPECT_EQ(Selected(), Indexes{3});
}

TEST_F(FindTest, NoMatchLeavesNothingSelected) {
    AddRows({"a.txt", "b.txt"});
    Select({0, 1});
    Find("zzz");
    EXPECT_EQ(Selected(), Indexes{});
    EXPECT_EQ(w->FindText, "zzz");
    EXPECT_EQ(answers.asked.size(), 1u);
}

TEST_F(FindTest, CancellingStoresAnEmptyTextAndFindsTheFirstRow) {
    AddRows({"a.txt", "b.txt"});
    ASSERT_FALSE(w->mnuFindNext->isEnabled());
    // An empty text matches every row, so the first one is selected although the box was
    // cancelled.
    w->mnuFind_Click();  // no answer scripted: the box is cancelled
    EXPECT_EQ(w->FindText, "");
    EXPECT_FALSE(w->mnuFindNext->isEnabled());
    EXPECT_EQ(Selected(), Indexes{0});

    Find("b");
    EXPECT_TRUE(w->mnuFindNext->isEnabled());
    Find("");  // confirmed empty
    EXPECT_EQ(w->FindText, "");
    EXPECT_TRUE(w->mnuFindNext->isEnabled());  // left as it was
    EXPECT_EQ(Selected(), Indexes{0});
}

TEST_F(FindTest, FindNextWithoutACurrentRowStartsAtTheTop) {
    AddRows({"a.txt", "b.txt", "ab.txt"});
    // Set directly, without Find, so no hit has made a row current.
    w->FindText = "b";
    w->lwMPQ->selectionModel()->clearCurrentIndex();
    w->mnuFindNext_Click();
    EXPECT_EQ(Selected(), Indexes{1});
    w->mnuFindNext_Click();
    EXPECT_EQ(Selected(), Indexes{2});
}

TEST_F(FindTest, SelectionCommands) {
    AddRows({"1", "2", "3", "4", "5", "6"});
    // NoUpdate makes row 3 current without selecting it.
    w->lwMPQ->selectionModel()->setCurrentIndex(w->lwModel->index(3, 0), QItemSelectionModel::NoUpdate);
    Select({1, 4});
    w->mnuReverse_Click();
    // Rows 1 and 4 were selected out of 0 to 5; the other four take their place.
    EXPECT_EQ(Selected(), (Indexes{0, 2, 3, 5}));
    w->mnuSelectAll_Click();
    EXPECT_EQ(Selected(), (Indexes{0, 1, 2, 3, 4, 5}));
    w->mnuReverse_Click();
    EXPECT_EQ(Selected(), Indexes{});
    w->mnuSelectAll_Click();
    w->mnuDeselectAll_Click();
    EXPECT_EQ(Selected(), Indexes{});
    EXPECT_EQ(w->lwMPQ->CurrentRow(), 3);  // none of them moves the current row
}

TEST_F(FindTest, AnEmptyListOnlyStoresTheText) {
    w->mnuSelectAll_Click();
    w->mnuReverse_Click();
    w->mnuDeselectAll_Click();
    EXPECT_EQ(Selected(), Indexes{});
    Find("abc");
    EXPECT_EQ(w->FindText, "abc");
    // Find next is enabled by a text that is not empty, whether or not a row matches.
    EXPECT_TRUE(w->mnuFindNext->isEnabled());
    w->mnuFindNext_Click();
    EXPECT_EQ(Selected(), Indexes{});
}

TEST_F(FindTest, FindInARealArchiveListing) {
    ASSERT_TRUE(w->OpenArchive(testsupport::Fixture("normalMap.w3x")));
    ASSERT_GT(w->lwModel->rowCount(), 1);
    EXPECT_FALSE(w->mnuFindNext->isEnabled());  // opening does not enable it
    Find("WAR3MAPUNITS");
    // Fatal, because the next line reads element 0, which an empty selection does not have.
    ASSERT_EQ(Selected().size(), 1u);
    EXPECT_EQ(w->lwModel->Row(Selected()[0]).Text, "war3mapUnits.doo");
    Find("imported\\tc");  // the folder part counts
    ASSERT_EQ(Selected().size(), 1u);
    EXPECT_EQ(w->lwModel->Row(Selected()[0]).Text, "war3mapImported\\tcBox.mdx");
    // Close disables Find next; the text survives.
    w->mnuClose_Click();
    EXPECT_FALSE(w->mnuFindNext->isEnabled());
    EXPECT_EQ(w->FindText, "imported\\tc");
}

}  // namespace
