// The toolbar's dispatcher and the two properties commands.
#include "browser/frmMain.h"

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

void frmMain::mnuPopupInfoFile_Click() {}
void frmMain::ShowArchiveProperties() {}
void frmMain::mnuMakeEXE_Click() {}
