// The secondary windows: loaded hidden at start-up and kept, except the
// About box, which is made at each opening.
#include "browser/frmMain.h"

#include "config/configuration.h"
#include "config/languages.h"

void frmMain::LoadSecondaryWindows() {
    // In the order the first language load would load them: the archive
    // properties, the file properties, the MPQ Embedder.
}

void frmMain::LoadConfigurationHidden() {
    // What the configuration dialog's loading does: the state, then the
    // stored language.
    const StoredConfiguration stored = LoadConfiguration(IniPath());
    Config() = stored.state;
    LoadLanguage(LanguageFilePath(programFolder_, stored.language));
}

void frmMain::ShowFirstRunConfiguration() {}

void frmMain::mnuAbout_Click() {}
void frmMain::mnuConfig_Click() {}
void frmMain::mnuMPQEm_Click() {}
