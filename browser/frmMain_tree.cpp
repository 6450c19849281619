// The folder tree and virtual folders.
#include <QTreeWidget>

#include "app/paths.h"
#include "browser/frmMain.h"

bool frmMain::BuildFolderTree(const QString& path) {
    return !path.isEmpty() && FileExists(path);
}

bool frmMain::NodeExists(const QString&) const { return false; }
void frmMain::tvMPQ_NodeClick(QTreeWidgetItem*) {}
void frmMain::tvMPQ_MouseUp(int, int, double, double) {}
void frmMain::mnuPopupCreateDir_Click() {}
