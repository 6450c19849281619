// Opening, creating and refreshing archives, and the recent list.
#include <QAction>
#include <QFileInfo>
#include <QTreeWidget>

#include "app/paths.h"
#include "app/prompts.h"
#include "browser/filelistmodel.h"
#include "browser/frmMain.h"
#include "browser/listing.h"
#include "config/languages.h"

bool frmMain::OpenArchive(const QString& path) {
    mnuClose_Click();
    ArchivePath = path;
    const bool listed = ExplorerStyle ? BuildFolderTree(ArchivePath) : ListArchive(ArchivePath);
    if (!listed) {
        // A failed open leaves no path behind, so the window accepts an
        // archive dropped on it and the list refuses files.
        ArchivePath.clear();
        return false;
    }
    AddRecentFile(ArchivePath);
    EnterArchiveOpenState();
    return true;
}

void frmMain::mnuOpen_Click() {
    mnuClose_Click();
    const QString path = prompts().OpenFileDialog(this, Lang().strDlgOpen,
                                                  Lang().strFilterAllMPQ, QString(), false);
    OpenArchive(path);
}

void frmMain::mnuRecents_Click(int index) {
    if (index < 1 || index > 4) return;
    OpenArchive(RecentFiles[index]);
}

void frmMain::mnuNew_Click() {
    const QString chosen =
        prompts().SaveFileDialog(this, Lang().strDlgSave, Lang().strFilterAllMPQ);
    if (chosen.isEmpty()) return;
    QString path = chosen;
    if (GetFileExtension(path).toLower() != QLatin1String("mpq")) path += QStringLiteral(".mpq");
    // The dialog asked about replacing the name as typed; a name that gained
    // ".mpq" and names an existing file (or link) is asked about here, No by
    // default.
    const QFileInfo existing(path);
    if (path != chosen && (existing.exists() || existing.isSymLink())) {
        const auto answer = prompts().MessageBox(
            this, FillText(Lang().strMsgNewExists, path),
            Prompts::Buttons::YesNo, Prompts::Icon::Question, true);
        if (answer != Prompts::Answer::Yes) return;
    }
    // The empty file is made first, so that a failure leaves the window as
    // it was; the name gets a new file, so no other name loses its bytes.
    QString error;
    switch (ReplaceWithEmptyFile(path, &error)) {
    case EmptyFileResult::Created:
        break;
    case EmptyFileResult::NotAFile:  // a folder, FIFO or device: never opened
        prompts().MessageBox(this, FillText(Lang().strMsgNewFailed, path), Prompts::Buttons::Ok,
                             Prompts::Icon::Exclamation, false);
        return;
    case EmptyFileResult::Failed:
        prompts().MessageBox(this, FillText(Lang().strMsgNewFailedWhy, path, error),
                             Prompts::Buttons::Ok, Prompts::Icon::Exclamation, false);
        return;
    }
    ArchivePath = path;
    AddRecentFile(ArchivePath);
    EnterArchiveOpenState();
    UncompressedTotal = 0;
    lwModel->Clear();
    tvMPQ->clear();
    QTreeWidgetItem* root =
        AddTreeNode(nullptr, UpperCaseKey(ArchivePath), ArchivePath, QStringLiteral("mpqfile"), QString());
    tvMPQ->setCurrentItem(root);
}

void frmMain::mnuRefresh_Click() {
    lwModel->Clear();
    tvMPQ->clear();
    if (ExplorerStyle) {
        BuildFolderTree(ArchivePath);
    } else {
        ListArchive(ArchivePath);
    }
}

void frmMain::AddRecentFile(const QString& fileName) {
    // Remove the path where it stands, moving the later slots up.
    for (int i = 1; i <= 4; ++i) {
        if (RecentFiles[i] == fileName) {
            for (int j = i; j <= 3; ++j) RecentFiles[j] = RecentFiles[j + 1];
        }
    }
    for (int j = 4; j >= 2; --j) RecentFiles[j] = RecentFiles[j - 1];
    RecentFiles[1] = fileName;
    for (int i = 1; i <= 4; ++i)
        if (!RecentFiles[i].isEmpty()) SetRecentItem(i);
}
