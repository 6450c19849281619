// The secondary windows: loaded hidden at start-up and kept, except the
// About box, which is made at each opening.
#include "browser/frmMain.h"
#include "browser/frmInfoFile.h"
#include "browser/frmInfoMPQ.h"
#include "about/frmCredits.h"
#include "tools/frmMPQEmbedder.h"

#include "config/configuration.h"
#include "config/frmConfig.h"
#include "config/languages.h"

void frmMain::LoadSecondaryWindows() {
    // In the order the first language load would load them: the archive
    // properties, the file properties, the MPQ Embedder.
    InfoMPQDialog = new frmInfoMPQ(this);
    InfoMPQDialog->hide();
    InfoFileDialog = new frmInfoFile(this);
    InfoFileDialog->hide();
    // Its no-file state is entered by the first language load that reaches it.
    EmbedderDialog = new frmMPQEmbedder(this);
    EmbedderDialog->hide();
}

void frmMain::LoadConfigurationHidden() {
    // Its loading reads the configuration state and applies the stored
    // language; it stays hidden and loaded for the whole run.
    ConfigDialog = new frmConfig(this, programFolder_);
}

void frmMain::ShowFirstRunConfiguration() {
    // The language page first; start-up waits until the dialog closes.
    ConfigDialog->SelectTab(4);
    ConfigDialog->tabConfig_Click();
    ConfigDialog->exec();
}

void frmMain::mnuAbout_Click() {
    // Made afresh each time, so the credits take the language now in force;
    // exec() deletes it once it has closed.
    auto* about = new frmCredits(this);
    about->setAttribute(Qt::WA_DeleteOnClose);
    about->exec();
}
void frmMain::mnuConfig_Click() {
    // Closed with its close box last time: loaded afresh before it shows.
    if (ConfigDialog->Unloaded()) ConfigDialog->Reload();
    ConfigDialog->exec();
}
void frmMain::mnuMPQEm_Click() { EmbedderDialog->exec(); }
