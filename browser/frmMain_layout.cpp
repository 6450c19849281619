// Layout of the main window, the splitter, the view styles, the bars and
// sorting.
#include <QAction>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>

#include "browser/filelistmodel.h"
#include "browser/frmMain.h"
#include "browser/twips.h"
#include "browser/widgets.h"

namespace {
constexpr double kSplitterWidth = 50;  // twips
constexpr double kSplitterMargin = 2000;
}  // namespace

void frmMain::resizeEvent(QResizeEvent* event) {
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void frmMain::Form_Resize() {
    // The toolbar and the status bar keep their own edges; the central area
    // between them is the band of the tree and the list.
    const double dpi = Dpi();
    QWidget* central = centralWidget();
    const int w = central->width();
    const int h = std::max(0, central->height());
    const int tree = TwipsToPixels(treeTwips_, dpi);
    const int bar = TwipsToPixels(kSplitterWidth, dpi);
    tvMPQ->setGeometry(0, 0, tree, h);
    if (ExplorerStyle) {
        lwMPQ->setGeometry(tree + bar, 0, std::max(0, w - tree - bar), h);
        splitterTwips_ = treeTwips_;
        lblSplitter->setGeometry(tree, 0, bar, h);
        lblSplitter->show();
    } else {
        lwMPQ->setGeometry(0, 0, w, h);
        lblSplitter->hide();
    }
}

void frmMain::ApplyStoredSplitter() { lblSplitter_MouseMove(1, 0, 0, 0); }

void frmMain::lblSplitter_MouseMove(int button, int, double x, double) {
    if (button != 1) return;
    const double scaleWidth = PixelsToTwips(width(), Dpi());
    const double n = splitterTwips_ + x;
    if (!(n > kSplitterMargin && n < scaleWidth - kSplitterMargin)) return;
    splitterTwips_ = n;
    treeTwips_ = n;
    const double dpi = Dpi();
    const int h = centralWidget()->height();
    const int left = TwipsToPixels(n + kSplitterWidth, dpi);
    tvMPQ->setGeometry(0, tvMPQ->y(), TwipsToPixels(n, dpi), tvMPQ->height());
    lblSplitter->setGeometry(TwipsToPixels(n, dpi), lblSplitter->y(),
                             TwipsToPixels(kSplitterWidth, dpi), lblSplitter->height());
    lwMPQ->setGeometry(left, lwMPQ->y(),
                       std::max(0, width() - left - TwipsToPixels(10, dpi)),
                       lwMPQ->height() ? lwMPQ->height() : h);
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
        // The mark stays on the current column.
        mnuArrange[index]->setChecked(true);
        return;
    }
    lwModel->SetSortOrder(0);
    lwModel->SetSortKey(index);
    for (int i = 0; i < 6; ++i) mnuArrange[i]->setChecked(i == index);
}
