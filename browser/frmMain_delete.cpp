// Deleting and renaming stored files.
#include "browser/frmMain.h"

void frmMain::mnuDelete_Click() {}
void frmMain::mnuPopupDelete_Click() { mnuDelete_Click(); }
void frmMain::mnuRename_Click() {}
void frmMain::mnuPopupRename_Click() { mnuRename_Click(); }
void frmMain::lwMPQ_AfterLabelEdit(int, const QString&) {}
