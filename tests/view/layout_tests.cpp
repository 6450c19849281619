// Layout, splitter, view styles, bars, sorting and the persisted view.
#include <QAction>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <QTreeWidget>

#include "../browser/mainwindow_fixture.h"
#include "app/paths.h"
#include "browser/numbertexts.h"
#include "browser/filelistmodel.h"
#include "browser/layout.h"
#include "browser/twips.h"
#include "browser/widgets.h"
#include "view_support.h"

namespace {

// ---- the layout as a function ----

TEST(ComputeLayout, EveryBarCombinationInBothStyles) {
    // All lengths here are in twips. The two panel widths add up to the scale width, 5600 + 2800 =
    // 8400, as they do for the status bar of a window this wide.
    LayoutInput in;
    in.scaleWidth = 8400;
    in.scaleHeight = 5000;
    in.toolbarTop = 0;
    in.toolbarHeight = 420;
    in.statusHeight = 300;
    in.panel1Width = 5600;
    in.panel2Width = 2800;
    in.treeWidth = 3135;
    // Expected top and height of the band between the bars. A shown toolbar takes 420 from the top
    // and a shown status bar 300 from the bottom, so with both the height is 5000 - 420 - 300 =
    // 4280.
    const struct {
        bool toolbar, status;
        double top, height;
    } bands[] = {
        {true, true, 420, 4280},
        {false, true, 0, 4700},
        {true, false, 420, 4580},
        {false, false, 0, 5000},
    };
    for (const auto& b : bands) {
        for (const bool explorer : {false, true}) {
            SCOPED_TRACE(testing::Message() << "toolbar " << b.toolbar << " status " << b.status
                                            << " explorer " << explorer);
            in.toolbarShown = b.toolbar;
            in.statusShown = b.status;
            in.explorerStyle = explorer;
            const Layout l = ComputeLayout(in);
            // The tree gets the same rectangle in both styles, even in classic style where the
            // list is laid over the full width. Showing or hiding it is not part of this function.
            EXPECT_EQ(l.tree, (TwipsRect{0, b.top, 3135, b.height}));
            if (explorer) {
                // The splitter sits between tree and list without a gap: 3135 + 50 = 3185 for the
                // list's left edge, and 8400 - 3185 = 5215 for its width.
                EXPECT_EQ(l.list, (TwipsRect{3185, b.top, 5215, b.height}));
                ASSERT_TRUE(l.splitter.has_value());
                EXPECT_EQ(*l.splitter, (TwipsRect{3135, b.top, 50, b.height}));
            } else {
                EXPECT_EQ(l.list, (TwipsRect{0, b.top, 8400, b.height}));
                EXPECT_FALSE(l.splitter.has_value());  // left where it is
            }
            if (b.status) {
                ASSERT_TRUE(l.progress.has_value());
                // The left edge is the width of panel 1. The status bar starts at 5000 - 300 =
                // 4700, so the progress bar begins 25 below that and ends at 4725 + 255 = 4980, 20
                // above the bottom.
                EXPECT_EQ(*l.progress, (TwipsRect{5600, 4725, 2800, 255}));
            } else {
                EXPECT_FALSE(l.progress.has_value());  // keeps its last place
            }
        }
    }
}

// With a client area of 0 by 0 nothing is left for the band. The function still returns
// rectangles, and a caller has to ask Valid() before it applies them.
TEST(ComputeLayout, AMinimisedWindowGivesRectanglesThatAreNotApplied) {
    LayoutInput in;
    in.scaleWidth = 0;
    in.scaleHeight = 0;
    in.toolbarHeight = 420;
    in.statusHeight = 300;
    in.explorerStyle = true;
    const Layout l = ComputeLayout(in);
    EXPECT_FALSE(l.list.Valid());
    EXPECT_FALSE(l.tree.Valid());
}

// The new position is left + x and must lie strictly between 2000 and scale - 2000. At scale 8400,
// 3000 - 1000 = 2000 is refused and 2001 accepted, while 6400 is refused and 6399 accepted. At
// scale 4001 both limits exclude 2001, and at 4002.5 the upper one is 2002.5, so 2001 passes. An
// offset of 0 still counts as a move.
TEST(DragSplitter, MovesOnlyStrictlyInsideTheMargins) {
    const struct {
        double left, x, scale;
        bool moves;
    } cases[] = {
        {3000, 0, 8400, true},      {3000, -1000, 8400, false}, {3000, -999, 8400, true},
        {3000, 3400, 8400, false},  {3000, 3399, 8400, true},   {3000, 9000, 8400, false},
        {2000, 1, 4000, false},     {2000, 1, 4001, false},     {2000, 1, 4002.5, true},
    };
    for (const auto& c : cases) {
        const auto m = DragSplitter(c.left, c.x, c.scale);
        EXPECT_EQ(m.has_value(), c.moves) << c.left << " + " << c.x << " in " << c.scale;
        // A refused move returns no value at all, so there is nothing to compare. For an accepted
        // one, 3000 + 0 at scale 8400 gives a list that starts at 3050 and is 8400 - 3000 - 50 -
        // 10 = 5340 wide.
        if (m) {
            const double n = c.left + c.x;
            EXPECT_EQ(m->splitterLeft, n);
            EXPECT_EQ(m->treeWidth, n);
            EXPECT_EQ(m->listLeft, n + 50);
            EXPECT_EQ(m->listWidth, c.scale - n - 50 - 10);  // 10 short of the edge
        }
    }
}

TEST(StatusPanels, TwoThirdsForTheTextTheRestForTheProgressBar) {
    const StatusPanels p = StatusPanelWidths(8400);
    EXPECT_EQ(p.panel1, 5600);
    EXPECT_EQ(p.panel2, 2800);
    // Two thirds of 100 is not a whole number. Whatever the rounding gives panel 1, panel 2 must
    // take exactly the rest, or the panels would leave a gap or overlap.
    EXPECT_EQ(StatusPanelWidths(100).panel1 + StatusPanelWidths(100).panel2, 100);
}

TEST(PlaceOnScreens, OffScreenWindowsComeBackToTheNearestScreen) {
    const QList<QRect> screens = {QRect(0, 0, 1920, 1080), QRect(1920, 0, 1280, 1024)};
    // A window that shows enough of itself stays untouched, even across two screens. Otherwise it
    // moves by the shortest way into the nearest screen: from x 9000 to 1920 + 1280 - 800 = 2400,
    // from y 3000 to 1080 - 600 = 480. If it is larger than that screen, its top left corner goes
    // to the screen's corner and the size is kept.
    const struct {
        QRect stored, placed;
    } cases[] = {
        {QRect(100, 100, 800, 600), QRect(100, 100, 800, 600)},      // on screen 1
        {QRect(1800, 50, 800, 600), QRect(1800, 50, 800, 600)},      // across both
        {QRect(-760, 100, 800, 600), QRect(0, 100, 800, 600)},       // 40 pixels seen: too few
        {QRect(-5000, -5000, 800, 600), QRect(0, 0, 800, 600)},      // far up-left
        {QRect(9000, 300, 800, 600), QRect(2400, 300, 800, 600)},    // right of screen 2
        {QRect(500, 3000, 800, 600), QRect(500, 480, 800, 600)},     // below screen 1
        {QRect(-3000, 0, 4000, 3000), QRect(-3000, 0, 4000, 3000)},  // covers screen 1
        {QRect(5000, 5000, 3000, 2000), QRect(1920, 0, 3000, 2000)}, // larger than the nearest
    };
    for (const auto& c : cases) EXPECT_EQ(PlaceOnScreens(c.stored, screens), c.placed) << c.stored.x();
    // With no screens there is nothing to measure against, so the stored rectangle comes back
    // unchanged.
    EXPECT_EQ(PlaceOnScreens(QRect(-9000, 0, 10, 10), {}), QRect(-9000, 0, 10, 10));
}

// ---- the layout on the window ----

class ViewWindowTest : public MainWindowTest {
protected:
    // The expected pixels are worked out from the window's own resolution, so the tests hold on
    // any display. At 96 dpi a pixel is 15 twips, and 3000 twips are 200 pixels.
    double dpi() const { return w->logicalDpiX(); }
    int px(double twips) const { return TwipsToPixels(twips, dpi()); }
    // This rectangle is in window coordinates, while the tree, splitter and list are measured
    // inside the central widget. That is why their expected top is 0 and not the height of the
    // bars above.
    QRect central() const { return w->centralWidget()->geometry(); }
    // QRect::bottom() is the last row inside the rectangle, so the row below the menu bar is one
    // further down.
    int clientTop() const { return w->menuWidget()->geometry().bottom() + 1; }
};

TEST_F(ViewWindowTest, TreeSplitterAndListFillTheAreaBetweenTheBars) {
    Start();
    viewtest::ShowWindow(*w);
    for (const bool explorer : {true, false}) {
        explorer ? w->mnuExplorerStyle_Click() : w->mnuClassicStyle_Click();
        for (int combo = 0; combo < 4; ++combo) {
            // Bit 0 of the counter stands for the toolbar and bit 1 for the status bar, so 0 to 3
            // run through the four combinations.
            const bool toolbar = combo & 1, status = combo & 2;
            // The menu handlers toggle, so they may run only when the bar is in the wrong state. A
            // hidden state equal to the wanted shown state means just that: hidden is true and
            // shown is wanted, or the reverse.
            if (w->tbMenu->isHidden() == toolbar) w->mnuTools_Click();
            if (w->statusBar()->isHidden() == status) w->mnuStatus_Click();
            SCOPED_TRACE(testing::Message() << "explorer " << explorer << " toolbar " << toolbar
                                            << " status " << status);
            ASSERT_EQ(w->mnuTools->isChecked(), toolbar);
            ASSERT_EQ(w->mnuStatus->isChecked(), status);
            const QRect band = central();
            // The band starts below the toolbar, or at the client area's top.
            EXPECT_EQ(band.top() - clientTop(), toolbar ? w->tbMenu->height() : 0);
            // Without a status bar the band must reach the window's bottom edge. The + 1 turns the
            // last row into the first one below.
            EXPECT_EQ(band.bottom() + 1, status ? w->statusBar()->y() : w->height());
            const QRect list = w->lwMPQ->geometry();
            const QRect tree = w->tvMPQ->geometry();
            EXPECT_EQ(list.top(), 0);
            EXPECT_EQ(list.height(), band.height());
            EXPECT_EQ(list.right(), band.width() - 1);  // ends at the window's right edge
            EXPECT_EQ(tree.top(), 0);
            EXPECT_EQ(tree.height(), band.height());
            EXPECT_EQ(w->tvMPQ->isHidden(), !explorer);
            if (explorer) {
                EXPECT_EQ(tree.left(), 0);
                EXPECT_EQ(tree.width(), px(3000));  // the default splitter
                EXPECT_EQ(w->lblSplitter->x(), tree.right() + 1);
                // Each edge is converted from twips by itself, not added up from rounded widths.
                // At 96 dpi 3050 twips are 203.3 pixels, so the list starts at 203, three pixels
                // after the tree's 200.
                EXPECT_EQ(list.left(), px(3050));
                EXPECT_EQ(w->lblSplitter->height(), band.height());
            } else {
                EXPECT_EQ(list.left(), 0);
            }
            if (status) {
                // Over panel 2: two thirds in, inside the status bar.
                const QRect pb = w->pbStatus->geometry();
                const QRect bar = w->statusBar()->geometry();
                // The split is worked out and rounded in twips first and converted to pixels
                // afterwards, the same order as for the panels. Dividing the pixel width by three
                // could land one pixel away.
                EXPECT_EQ(pb.left(), px(std::round(PixelsToTwips(w->width(), dpi()) * 2 / 3)));
                EXPECT_EQ(pb.right(), w->width() - 1);
                EXPECT_TRUE(bar.contains(pb)) << pb.y() << " in " << bar.y() << "+" << bar.height();
            }
        }
    }
}

TEST_F(ViewWindowTest, TheProgressBarKeepsItsPlaceWhileTheStatusBarIsHidden) {
    Start();
    viewtest::ShowWindow(*w);
    const QRect before = w->pbStatus->geometry();
    w->mnuStatus_Click();
    ASSERT_TRUE(w->statusBar()->isHidden());
    // While the status bar is hidden the layout gives no rectangle for the progress bar, so this
    // resize must leave it alone. The 40 extra pixels matter later: two thirds of them shift panel
    // 2 once the bar is shown again.
    w->resize(w->width() + 40, w->height() + 30);
    QApplication::processEvents();
    EXPECT_EQ(w->pbStatus->geometry(), before);
    w->mnuStatus_Click();
    EXPECT_NE(w->pbStatus->geometry(), before);  // the new width moves panel 2
}

TEST_F(ViewWindowTest, DraggingTheSplitterWithTheMouse) {
    // This width leaves the drag well inside both margins: the splitter starts at 3000 and the
    // upper limit is about 8400 - 2000 = 6400.
    Setting("Width", "8400");
    Start();
    w->mnuExplorerStyle_Click();
    viewtest::ShowWindow(*w);
    const int tree0 = w->tvMPQ->width();
    ASSERT_EQ(tree0, px(3000));
    // The left button held: each move goes by x from the bar's left edge.
    QTest::mousePress(w->lblSplitter, Qt::LeftButton, {}, QPoint(1, 10));
    // The position is relative to the splitter, which has itself moved after each event. The same
    // point, 11, therefore moves it again: three times 11 makes 33. The press at 1 is not
    // subtracted, and the release adds nothing.
    for (int i = 0; i < 3; ++i)
        viewtest::SendMouse(w->lblSplitter, QEvent::MouseMove, QPoint(11, 10), 0, Qt::LeftButton);
    QTest::mouseRelease(w->lblSplitter, Qt::LeftButton, {}, QPoint(11, 10));
    EXPECT_EQ(w->tvMPQ->width(), tree0 + 33);
    EXPECT_EQ(w->lblSplitter->x(), tree0 + 33);
    EXPECT_EQ(w->lwMPQ->x(), w->lblSplitter->geometry().right() + 1);
    // After a drag the list ends 10 twips short of the right edge...
    const double scale = PixelsToTwips(w->width(), dpi());
    // Ten twips are less than a pixel at 96 dpi, yet the gap shows: 8400 twips are 560 pixels, and
    // 8390 come to 559.
    EXPECT_EQ(w->lwMPQ->geometry().right() + 1, px(scale - 10));
    EXPECT_LT(w->lwMPQ->geometry().right() + 1, w->width());
    // ... until the next layout.
    w->resize(w->width() + 15, w->height());
    QApplication::processEvents();
    EXPECT_EQ(w->lwMPQ->geometry().right() + 1, w->width());
    // The resize closes the gap at the right edge but takes the dragged tree width over, so a
    // layout must not fall back to the stored or designed width.
    EXPECT_EQ(w->tvMPQ->width(), tree0 + 33);

    // Without the left button, or with another button too, nothing moves.
    const QRect tree = w->tvMPQ->geometry();
    // The last argument is the set of buttons held during the move. Only the left button alone
    // counts, so none, the right one, and left with right are all refused.
    viewtest::SendMouse(w->lblSplitter, QEvent::MouseMove, QPoint(40, 10), 0, 0);
    viewtest::SendMouse(w->lblSplitter, QEvent::MouseMove, QPoint(40, 10), 0, Qt::RightButton);
    viewtest::SendMouse(w->lblSplitter, QEvent::MouseMove, QPoint(40, 10), 0,
                        Qt::LeftButton | Qt::RightButton);
    EXPECT_EQ(w->tvMPQ->geometry(), tree);
}

TEST_F(ViewWindowTest, SplitterLimitsRefuseTheMoveWithoutClamping) {
    Setting("Width", "8400");
    Start();
    w->mnuExplorerStyle_Click();
    viewtest::ShowWindow(*w);
    // The handler is called directly, in twips, because mouse events come in whole pixels and
    // could miss the exact limits. Each offset is the wanted position minus 3000, where the
    // splitter stands.
    const double scale = PixelsToTwips(w->width(), dpi());
    const int tree0 = w->tvMPQ->width();
    w->lblSplitter_MouseMove(1, 0, 2000 - 3000, 0);           // exactly 2000
    w->lblSplitter_MouseMove(1, 0, scale - 2000 - 3000, 0);   // exactly scale width - 2000
    w->lblSplitter_MouseMove(1, 0, -2500, 0);                 // beyond
    EXPECT_EQ(w->tvMPQ->width(), tree0);
    // This lands on scale - 2001, one twip inside the right limit. It also shows that the refused
    // moves before it left the splitter at 3000, since the offset is counted from there.
    w->lblSplitter_MouseMove(1, 0, scale - 2001 - 3000, 0);   // just inside
    EXPECT_EQ(w->tvMPQ->width(), px(scale - 2001));

    // A window too narrow for both margins never moves the splitter.
    w->resize(px(4000), w->height());
    QApplication::processEvents();
    // The width is read again after the resize, so that the check covers the four moves alone and
    // not what the resize did.
    const int tree1 = w->tvMPQ->width();
    for (const double x : {-1.0, 0.0, 1.0, -1000.0}) w->lblSplitter_MouseMove(1, 0, x, 0);
    EXPECT_EQ(w->tvMPQ->width(), tree1);
}

TEST_F(ViewWindowTest, StoredSplitterOutsideItsLimits) {
    // Explorer style: the tree keeps its designed width and the splitter
    // goes back to its edge, which is what is stored at exit.
    Setting("Splitter", "900");
    Setting("ExplorerStyle", "1");
    Start();
    EXPECT_EQ(w->tvMPQ->width(), px(3135));
    // Form_Unload() writes the settings, so the ini file can be read only after it. The window
    // object itself still exists until the reset below.
    w->Form_Unload();
    EXPECT_EQ(ReadIni("Setting", "Splitter", ini(), ""), "3135");
    w.reset();
    // Classic style: the stored value stays on the splitter and goes back.
    QFile::remove(ini());
    // Removing the ini file dropped the stored style as well, so this start falls back to classic
    // style, where the splitter is not laid out and the odd value survives.
    Setting("Splitter", "900");
    Start();
    w->Form_Unload();
    EXPECT_EQ(ReadIni("Setting", "Splitter", ini(), ""), "900");
}

TEST_F(ViewWindowTest, StylesSetTheirMarksAndShowOrHideTheTree) {
    Start();
    for (int round = 0; round < 2; ++round) {  // the same style twice runs the same steps
        // trigger() goes through the action, which may flip its own check mark before the handler
        // runs. The second round shows that the mark ends up set even if it was set already.
        w->mnuExplorerStyle->trigger();
        EXPECT_TRUE(w->ExplorerStyle);
        EXPECT_TRUE(w->mnuExplorerStyle->isChecked());
        EXPECT_FALSE(w->mnuClassicStyle->isChecked());
        EXPECT_FALSE(w->tvMPQ->isHidden());
    }
    for (int round = 0; round < 2; ++round) {
        w->mnuClassicStyle->trigger();
        EXPECT_FALSE(w->ExplorerStyle);
        EXPECT_TRUE(w->mnuClassicStyle->isChecked());
        EXPECT_FALSE(w->mnuExplorerStyle->isChecked());
        EXPECT_TRUE(w->tvMPQ->isHidden());
    }
    // With no archive open a switch lists nothing and stays in that state.
    EXPECT_EQ(w->lwModel->rowCount(), 0);
    EXPECT_EQ(w->tvMPQ->topLevelItemCount(), 0);
    EXPECT_EQ(w->windowTitle(), "Kestrune");
    EXPECT_FALSE(w->mnuClose->isEnabled());
}

TEST_F(ViewWindowTest, StyleSwitchListsTheOpenArchiveAgain) {
    Start();
    const QString archive = dir.path() + "/s.mpq";
    ASSERT_TRUE(viewtest::MakeArchive(archive, {"top.txt", "deep\\a.txt", "deep\\b.txt"}));
    ASSERT_TRUE(w->OpenArchive(archive));
    const int flat = w->lwModel->rowCount();
    // At least three, because an archive can also list files of its own beside the three added
    // here. Later checks compare with this count and not with a fixed number.
    EXPECT_GE(flat, 3);
    w->mnuExplorerStyle_Click();
    EXPECT_EQ(w->ArchivePath, archive);
    EXPECT_EQ(w->tvMPQ->topLevelItemCount(), 1);
    EXPECT_LT(w->lwModel->rowCount(), flat);  // the root folder only
    w->mnuClassicStyle_Click();
    EXPECT_EQ(w->lwModel->rowCount(), flat);
    EXPECT_EQ(w->tvMPQ->topLevelItemCount(), 0);  // emptied, and the flat listing has none
    EXPECT_TRUE(w->mnuClose->isEnabled());
}

// ---- sorting ----

std::vector<QString> Column(const FileListModel& m, int column) {
    // Cells are read in the model's row order, so comparing the result with a list checks the
    // sorting and the cell texts at once.
    std::vector<QString> out;
    for (int i = 0; i < m.rowCount(); ++i)
        out.push_back(m.Row(i).Cell(column));
    return out;
}

TEST_F(ViewWindowTest, HeaderClicksAndSortItemsFollowOneRule) {
    Start();
    viewtest::ShowWindow(*w);
    std::vector<FileRow> rows(3);
    const char* names[] = {"b.wav", "c.txt", "a.mdx"};
    // Chosen so that sorting by text and by number differ: as texts the order is 10, 100, 9, as
    // numbers it would be 9, 10, 100. The fixed locale below keeps these texts the same on any
    // machine.
    const std::uint32_t sizes[] = {9, 100, 10};
    const auto numbers = std::make_shared<NumberTexts>(QLocale::c());
    for (int i = 0; i < 3; ++i) {
        rows[i].Text = names[i];
        rows[i].Tag = names[i];
        rows[i].Extension = GetFileExtension(names[i]);
        rows[i].FullSize = sizes[i];
        rows[i].Numbers = numbers;
    }
    w->lwModel->Append(std::move(rows));
    w->lwModel->SetSorted(true);
    // One digit for each sort item, in menu order, so "001000" means that the third item alone is
    // checked. Comparing the whole string also catches a mark left behind on another item.
    auto marks = [&] {
        QString s;
        for (QAction* a : w->mnuArrange) s += a->isChecked() ? '1' : '0';
        return s;
    };
    // The header reports where the section lies in its viewport, so the click hits the right
    // column whatever the widths are. Five pixels in keeps it off the section's edge.
    auto clickHeader = [&](int section) {
        QHeaderView* h = w->lwMPQ->header();
        QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                          QPoint(h->sectionViewportPosition(section) + 5, h->height() / 2));
    };
    ASSERT_EQ(marks(), "100000");

    clickHeader(2);  // column 3, the size: ascending by its text
    EXPECT_EQ(w->lwModel->SortKey(), 2);
    EXPECT_EQ(w->lwModel->SortOrder(), 0);
    EXPECT_EQ(marks(), "001000");
    EXPECT_EQ(Column(*w->lwModel, 2), (std::vector<QString>{"10", "100", "9"}));

    clickHeader(2);  // again: descending, the mark unchanged
    EXPECT_EQ(w->lwModel->SortKey(), 2);
    EXPECT_EQ(w->lwModel->SortOrder(), 1);
    EXPECT_EQ(marks(), "001000");
    EXPECT_EQ(Column(*w->lwModel, 2), (std::vector<QString>{"9", "100", "10"}));

    // The list was descending by size. Choosing another column starts ascending again, while
    // choosing the current one, by header or by menu, reverses the order.
    w->mnuArrange[1]->trigger();  // the second sort item: extension, ascending
    EXPECT_EQ(w->lwModel->SortKey(), 1);
    EXPECT_EQ(w->lwModel->SortOrder(), 0);
    EXPECT_EQ(marks(), "010000");
    EXPECT_EQ(Column(*w->lwModel, 1), (std::vector<QString>{"mdx", "txt", "wav"}));

    w->mnuArrange[1]->trigger();  // the checked item again reverses and keeps its mark
    EXPECT_EQ(w->lwModel->SortOrder(), 1);
    EXPECT_EQ(marks(), "010000");
}

// ---- the view across a restart ----

TEST_F(ViewWindowTest, ViewSettingsSurviveARestart) {
    // Wide enough for the splitter to go to 3600 further down, well below the upper limit of about
    // 9000 - 2000 = 7000.
    Setting("Width", "9000");
    Start();
    w->mnuExplorerStyle_Click();
    w->mnuTools_Click();
    w->mnuStatus_Click();
    w->mnuArrange_Click(3);
    w->mnuArrange_Click(3);  // descending
    // The offset counts from the default splitter at 3000, so this puts it at 3600, the value
    // expected in the ini file.
    w->lblSplitter_MouseMove(1, 0, 600, 0);
    w->Form_Unload();
    const struct {
        const char* key;
        const char* value;
    } stored[] = {{"ExplorerStyle", "1"}, {"ToolBar", "0"}, {"StatusBar", "0"},
                  {"SortKey", "3"},       {"SortOrder", "1"}, {"Splitter", "3600"}};
    for (const auto& s : stored) EXPECT_EQ(ReadIni("Setting", s.key, ini(), ""), s.value) << s.key;

    // The first window must be gone before the second starts, so that what the new one shows can
    // come only from the ini file.
    w.reset();
    Start();
    EXPECT_TRUE(w->ExplorerStyle);
    EXPECT_TRUE(w->mnuExplorerStyle->isChecked());
    EXPECT_FALSE(w->mnuClassicStyle->isChecked());
    EXPECT_FALSE(w->tvMPQ->isHidden());
    EXPECT_TRUE(w->tbMenu->isHidden());
    EXPECT_FALSE(w->mnuTools->isChecked());
    EXPECT_TRUE(w->statusBar()->isHidden());
    EXPECT_FALSE(w->mnuStatus->isChecked());
    EXPECT_EQ(w->lwModel->SortKey(), 3);
    EXPECT_EQ(w->lwModel->SortOrder(), 1);
    EXPECT_TRUE(w->mnuArrange[3]->isChecked());
    viewtest::ShowWindow(*w);
    EXPECT_EQ(w->tvMPQ->width(), px(3600));
    EXPECT_EQ(w->lblSplitter->x(), px(3600));
}

TEST_F(ViewWindowTest, AWindowStoredOffEveryScreenComesBack) {
    // Far up and left, a number too large for an integer coordinate, and far below. The check asks
    // only for some overlap with the primary screen, because the exact place depends on the
    // machine's screens.
    const struct {
        const char* left;
        const char* top;
    } cases[] = {{"-900000", "-900000"}, {"9e99", "0"}, {"0", "60000000"}};
    for (const auto& c : cases) {
        Setting("Left", c.left);
        Setting("Top", c.top);
        Start();
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        EXPECT_TRUE(screen.intersects(QRect(w->pos(), w->size())))
            << c.left << "," << c.top << " -> " << w->x() << "," << w->y();
        w.reset();
    }
}

TEST_F(ViewWindowTest, MaximisedWindowStoresItsNormalGeometry) {
    Setting("Width", "6000");
    Setting("Height", "4500");
    Start();
    viewtest::ShowWindow(*w);
    const QRect normal = w->geometry();
    w->showMaximized();
    QApplication::processEvents();
    // Some platforms ignore the request. The normal and the maximised size would then be the same,
    // and the checks below would pass without showing anything.
    if (w->geometry().size() == normal.size()) GTEST_SKIP() << "the platform does not maximise";
    w->Form_Unload();
    // The values must come back as the same texts, so the trip from twips to pixels and back may
    // not lose anything at these sizes.
    EXPECT_EQ(ReadIni("Setting", "Width", ini(), ""), "6000");
    EXPECT_EQ(ReadIni("Setting", "Height", ini(), ""), "4500");
}

}  // namespace
