// Layout of the main window, the splitter, the view styles, the bars and
// sorting. The arithmetic is ComputeLayout's (layout.h), in twips; this file
// measures the window, converts, and places the widgets.
#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QProgressBar>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>

#include "browser/filelistmodel.h"
#include "browser/frmMain.h"
#include "browser/layout.h"
#include "browser/twips.h"
#include "browser/widgets.h"

void frmMain::SetUpViewControls() {
    // Panel 1 holds the status text, panel 2 is the place of the progress
    // bar, which lies over it as a control of the window itself: it keeps its
    // place when the status bar is hidden.
    QStatusBar* bar = statusBar();
    bar->setSizeGripEnabled(false);  // panel 2 reaches the right edge
    bar->removeWidget(StatusPanel1);
    bar->removeWidget(pbStatus);
    StatusPanel2 = new QLabel(bar);
    StatusPanel2->setObjectName("StatusBar1.Panel2");
    for (QLabel* panel : {StatusPanel1, StatusPanel2}) {
        // The texts never widen the window.
        panel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        panel->setMinimumWidth(0);
    }
    bar->addWidget(StatusPanel1, 2);
    bar->addWidget(StatusPanel2, 1);
    StatusPanel1->show();
    StatusPanel2->show();
    pbStatus->setParent(this);
    pbStatus->hide();
    pbStatus->raise();
    SetUpTree();
}

int frmMain::ClientTop() const {
    const QWidget* menu = menuWidget();
    return menu && !menu->isHidden() ? menu->geometry().bottom() + 1 : 0;
}

LayoutInput frmMain::CurrentLayoutInput() const {
    const double dpi = Dpi();
    const int clientTop = ClientTop();
    LayoutInput in;
    in.scaleWidth = PixelsToTwips(width(), dpi);
    in.scaleHeight = PixelsToTwips(height() - clientTop, dpi);
    in.toolbarShown = !tbMenu->isHidden();
    in.toolbarTop = PixelsToTwips(tbMenu->y() - clientTop, dpi);
    in.toolbarHeight = PixelsToTwips(tbMenu->height(), dpi);
    in.statusShown = !statusBar()->isHidden();
    in.statusHeight = PixelsToTwips(statusBar()->height(), dpi);
    const StatusPanels panels = StatusPanelWidths(in.scaleWidth);
    in.panel1Width = panels.panel1;
    in.panel2Width = panels.panel2;
    in.treeWidth = treeTwips_;
    in.explorerStyle = ExplorerStyle;
    return in;
}

namespace {

// Places w on r (twips, client coordinates); originY is where w's parent
// begins in client pixels. Edges are converted, not sizes, so that rounding
// never opens a gap between neighbours.
void Place(QWidget* w, const TwipsRect& r, int originY, double dpi) {
    if (!r.Valid()) return;
    const int x1 = TwipsToPixels(r.left, dpi);
    const int x2 = TwipsToPixels(r.left + r.width, dpi);
    const int y1 = TwipsToPixels(r.top, dpi);
    const int y2 = TwipsToPixels(r.top + r.height, dpi);
    w->setGeometry(x1, y1 - originY, x2 - x1, y2 - y1);
}

// Only the left and right edges: tops and heights are the layout's.
void PlaceEdges(QWidget* w, double left, double width, double dpi) {
    if (width < 0) return;
    const int x1 = TwipsToPixels(left, dpi);
    const int x2 = TwipsToPixels(left + width, dpi);
    w->setGeometry(x1, w->y(), x2 - x1, w->height());
}

}  // namespace

void frmMain::ApplyLayout(const Layout& layout) {
    const double dpi = Dpi();
    const int clientTop = ClientTop();
    const int centralTop = centralWidget()->y() - clientTop;
    Place(lwMPQ, layout.list, centralTop, dpi);
    Place(tvMPQ, layout.tree, centralTop, dpi);
    if (layout.splitter) {
        splitterTwips_ = layout.splitter->left;
        Place(lblSplitter, *layout.splitter, centralTop, dpi);
    }
    lblSplitter->setVisible(ExplorerStyle);
    if (layout.progress) Place(pbStatus, *layout.progress, -clientTop, dpi);
}

void frmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void frmMain::Form_Resize() {
    // The bars and the central area get their places first, so that what is
    // measured is what is on screen.
    if (QLayout* l = layout()) l->activate();
    ApplyLayout(ComputeLayout(CurrentLayoutInput()));
}

void frmMain::ApplyStoredSplitter() { lblSplitter_MouseMove(1, 0, 0, 0); }

void frmMain::lblSplitter_MouseMove(int button, int, double x, double) {
    if (button != 1) return;
    const double dpi = Dpi();
    const std::optional<SplitterMove> move =
        DragSplitter(splitterTwips_, x, PixelsToTwips(width(), dpi));
    if (!move) return;
    splitterTwips_ = move->splitterLeft;
    treeTwips_ = move->treeWidth;
    PlaceEdges(tvMPQ, 0, move->treeWidth, dpi);
    PlaceEdges(lblSplitter, move->splitterLeft, kSplitterWidth, dpi);
    PlaceEdges(lwMPQ, move->listLeft, move->listWidth, dpi);
}

void frmMain::mnuClassicStyle_Click() {
    ExplorerStyle = false;
    tvMPQ->hide();
    mnuClassicStyle->setChecked(true);
    mnuExplorerStyle->setChecked(false);
    Form_Resize();
    mnuRefresh_Click();
}

void frmMain::mnuExplorerStyle_Click() {
    ExplorerStyle = true;
    tvMPQ->show();
    mnuClassicStyle->setChecked(false);
    mnuExplorerStyle->setChecked(true);
    Form_Resize();
    mnuRefresh_Click();
}

// isHidden() rather than isVisible(): the bars count as shown while the
// window itself is not yet on screen.
void frmMain::mnuTools_Click() {
    const bool show = tbMenu->isHidden();
    tbMenu->setVisible(show);
    mnuTools->setChecked(show);
    Form_Resize();
}

void frmMain::mnuStatus_Click() {
    const bool show = statusBar()->isHidden();
    statusBar()->setVisible(show);
    mnuStatus->setChecked(show);
    Form_Resize();
}

void frmMain::lwMPQ_ColumnClick(int columnIndex1) { mnuArrange_Click(columnIndex1 - 1); }

void frmMain::mnuArrange_Click(int index) {
    if (index < 0 || index > 5) return;
    if (index == lwModel->SortKey()) {
        lwModel->SetSortOrder(lwModel->SortOrder() == 0 ? 1 : 0);
        // The mark stays; a click on a checkable item has just toggled it.
        mnuArrange[index]->setChecked(true);
        return;
    }
    lwModel->SetSort(index, 0);
    for (int i = 0; i < 6; ++i) mnuArrange[i]->setChecked(i == index);
}
