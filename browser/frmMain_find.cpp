// Find and selection.
#include "browser/frmMain.h"

void frmMain::mnuSelectAll_Click() {}
void frmMain::mnuDeselectAll_Click() {}
void frmMain::mnuReverse_Click() {}
void frmMain::mnuFind_Click() {}
void frmMain::mnuFindNext_Click() {}
