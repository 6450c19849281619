// Find and selection.
#include "browser/frmMain.h"

#include <QAction>
#include <QItemSelectionModel>
#include <algorithm>

#include "app/prompts.h"
#include "browser/filelistmodel.h"
#include "browser/findpattern.h"
#include "browser/widgets.h"
#include "config/languages.h"

namespace {

// Every row at once: one selection change, not one per row.
QItemSelection AllRows(const FileListModel* model) {
    const int n = model->rowCount();
    if (n == 0) return {};
    return QItemSelection(model->index(0, 0), model->index(n - 1, FileListModel::kColumns - 1));
}

}  // namespace

void frmMain::mnuSelectAll_Click() {
    if (lwModel->rowCount() == 0) return;
    lwMPQ->selectionModel()->select(AllRows(lwModel),
                                    QItemSelectionModel::Select | QItemSelectionModel::Rows);
    // Extract, View and the properties need a current item to act.
    lwMPQ->EnsureCurrentRow();
}

void frmMain::mnuDeselectAll_Click() {
    // The current item stays: Find next starts after it.
    if (lwModel->rowCount() == 0) return;
    lwMPQ->selectionModel()->select(AllRows(lwModel),
                                    QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
}

void frmMain::mnuReverse_Click() {
    if (lwModel->rowCount() == 0) return;
    lwMPQ->selectionModel()->select(AllRows(lwModel),
                                    QItemSelectionModel::Toggle | QItemSelectionModel::Rows);
    lwMPQ->EnsureCurrentRow();
}

namespace {

// The first row from start on whose name matches, or -1.
int FindRow(const FileListModel* model, const QString& findText, int start) {
    const LikePattern pattern = FindPattern(findText);
    const int n = model->rowCount();
    for (int i = std::max(start, 0); i < n; ++i)
        if (FindMatches(pattern, model->Row(i).Text)) return i;
    return -1;
}

// Selects the hit, makes it the current item (Find next goes on after it)
// and scrolls it into view.
void ShowHit(FileListView* view, FileListModel* model, int row) {
    const QModelIndex index = model->index(row, 0);
    view->selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    view->SetRowSelected(row, true);
    view->scrollTo(index);
}

}  // namespace

void frmMain::mnuFind_Click() {
    // A cancelled box answers "", which is stored like any answer.
    FindText = prompts().InputBox(this, Lang().strDlgFind, FindText);
    if (!FindText.isEmpty()) mnuFindNext->setEnabled(true);
    mnuDeselectAll_Click();
    const int hit = FindRow(lwModel, FindText, 0);
    if (hit >= 0) ShowHit(lwMPQ, lwModel, hit);
}

void frmMain::mnuFindNext_Click() {
    mnuDeselectAll_Click();
    // Without a current item (-1) the search starts at the first row.
    const int hit = FindRow(lwModel, FindText, lwMPQ->CurrentRow() + 1);
    if (hit >= 0) ShowHit(lwMPQ, lwModel, hit);
}
