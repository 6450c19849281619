// The toolbar's dispatcher and the two properties commands.
#include "browser/frmMain.h"

#include "browser/filelistmodel.h"
#include "browser/frmInfoFile.h"
#include "browser/frmInfoMPQ.h"
#include "browser/widgets.h"
#include "tools/mpqdraft.h"

void frmMain::tbMenu_ButtonClick(const QString& key) {
    // The first exact match runs; an unknown key does nothing.
    static const std::pair<const char*, void (frmMain::*)()> kCommands[] = {
        {"new", &frmMain::mnuNew_Click},
        {"open", &frmMain::mnuOpen_Click},
        {"infompq", &frmMain::ShowArchiveProperties},
        {"add", &frmMain::mnuAdd_Click},
        {"extract", &frmMain::mnuExtract_Click},
        {"delete", &frmMain::mnuDelete_Click},
        {"view", &frmMain::lwMPQ_DblClick},
        {"infofile", &frmMain::mnuPopupInfoFile_Click},
        {"exe", &frmMain::mnuMakeEXE_Click},
        {"exit", &frmMain::mnuExit_Click},
    };
    for (const auto& [k, handler] : kCommands) {
        if (key == QLatin1String(k)) {
            (this->*handler)();
            return;
        }
    }
}

void frmMain::mnuPopupInfoFile_Click() {
    const int row = lwMPQ->CurrentRow();
    if (row < 0 || row >= lwModel->rowCount() || !InfoFileDialog) return;
    InfoFileDialog->ShowRow(lwModel->Row(row));
    InfoFileDialog->exec();
}

void frmMain::ShowArchiveProperties() {
    if (!InfoMPQDialog) return;
    // The total and the row count are what the last listing left.
    InfoMPQDialog->ShowArchive(ArchivePath, UncompressedTotal, lwModel->rowCount());
    InfoMPQDialog->exec();
}
void frmMain::mnuMakeEXE_Click() { RunMpqDraft(ArchivePath, ProgramFolderPath()); }
