// Extraction, viewing and drag-and-drop.
#include <QDragEnterEvent>

#include "browser/frmMain.h"

void frmMain::ExtractFiles(const std::vector<QByteArray>&, const QString&) {}
void frmMain::mnuExtract_Click() {}
void frmMain::mnuPopupExtract_Click() { mnuExtract_Click(); }
void frmMain::lwMPQ_DblClick() {}
void frmMain::mnuPopupOpen_Click() { lwMPQ_DblClick(); }
void frmMain::lwMPQ_MouseUp(int, int, double, double) {}
bool frmMain::Form_OLEDragOver(const QMimeData*) { return false; }
void frmMain::Form_OLEDragDrop(const QMimeData*) {}
void frmMain::lwMPQ_OLEStartDrag() {}

void frmMain::dragEnterEvent(QDragEnterEvent* event) {
    if (Form_OLEDragOver(event->mimeData())) event->acceptProposedAction(); else event->ignore();
}
void frmMain::dragMoveEvent(QDragMoveEvent* event) {
    if (Form_OLEDragOver(event->mimeData())) event->acceptProposedAction(); else event->ignore();
}
void frmMain::dropEvent(QDropEvent* event) {
    if (!Form_OLEDragOver(event->mimeData())) return;
    event->acceptProposedAction();
    Form_OLEDragDrop(event->mimeData());
}
