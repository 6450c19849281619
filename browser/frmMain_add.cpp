// Adding files and folders.
#include "browser/frmMain.h"

void frmMain::AddFiles(const QStringList&, const QString&, const QString&) {}
void frmMain::mnuAdd_Click() {}
void frmMain::mnuAddDir_Click() {}
bool frmMain::lwMPQ_OLEDragOver(const QMimeData*) { return false; }
void frmMain::lwMPQ_OLEDragDrop(const QMimeData*) {}
