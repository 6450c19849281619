// Deleting and renaming stored files.
#include "app/paths.h"
#include "app/prompts.h"
#include "app/text.h"
#include "browser/changetexts.h"
#include "browser/extractpath.h"
#include "browser/filelistmodel.h"
#include "browser/frmMain.h"
#include "browser/listing.h"
#include "browser/widgets.h"
#include "config/languages.h"
#include "platform/archivelib.h"

namespace {

// The longest stored name: what the list record of the library holds.
constexpr qsizetype kMaxStoredNameBytes = 259;

// Why a new name cannot be taken, or "" when it can: every name that
// extraction would refuse, and names the archive cannot hold.
QString RenameRefusal(const QString& name) {
    switch (StoredNameRefusal(name)) {
    case NameRefusal::None:
        break;
    case NameRefusal::Empty:
        return Lang().strMsgRenameEmpty;
    case NameRefusal::EmptyPart:
        return Lang().strMsgRenameEmptyPart;
    case NameRefusal::DotPart:
        return Lang().strMsgRenameDotDot;
    case NameRefusal::DriveLetter:
        return Lang().strMsgRenameDriveLetter;
    case NameRefusal::Invalid:
        return Lang().strMsgRenameInvalid;
    }
    return {};
}

}  // namespace

void frmMain::mnuDelete_Click() {
    if (Busy() || ArchivePath.isEmpty()) return;
    const std::vector<int> rows = lwMPQ->SelectedRows();
    if (rows.empty()) return;
    if (prompts().MessageBox(this, Lang().strMsgDelete, Prompts::Buttons::YesNo, Prompts::Icon::Question,
                             true) != Prompts::Answer::Yes)
        return;
    const std::uint32_t h = OpenArchiveForUpdate(ArchivePath);
    if (!h) {
        SetStatusText(ChangeFailedText(ArchivePath));
        return;
    }
    const QString deleteText = Lang().strStatusDelete;
    std::vector<int> deleted;
    int failures = 0;
    QString firstFailure;
    for (int row : rows) {
        const FileRow& r = lwModel->Row(row);
        SetStatusText(WithValue(deleteText, r.Text));
        if (mpq::MpqDeleteFile(h, r.Tag.constData())) {
            deleted.push_back(row);
        } else if (failures++ == 0) {
            firstFailure = r.Text;
        }
    }
    // The deletes take effect only with the close; until it succeeds every
    // row stays.
    if (!mpq::MpqCloseUpdatedArchive(h, 0)) {
        SetStatusText(FillText(Lang().strMsgSaveFailed, ArchivePath));
        return;
    }
    for (auto it = deleted.rbegin(); it != deleted.rend(); ++it) lwModel->RemoveRowAt(*it);
    SetStatusText(failures == 0 ? Lang().strStatusReady
                                : FailureText(Lang().strMsgDeleteFailed, firstFailure, failures));
}

void frmMain::mnuPopupDelete_Click() { mnuDelete_Click(); }

void frmMain::mnuRename_Click() {
    if (Busy() || ArchivePath.isEmpty()) return;
    int row = lwMPQ->CurrentRow();
    if (row < 0) {
        const std::vector<int> rows = lwMPQ->SelectedRows();
        if (rows.empty()) return;
        row = rows.front();
    }
    lwMPQ->edit(lwModel->index(row, 0));
}

void frmMain::mnuPopupRename_Click() { mnuRename_Click(); }

void frmMain::lwMPQ_AfterLabelEdit(int row, const QString& newText) {
    if (Busy() || ArchivePath.isEmpty() || row < 0 || row >= lwModel->rowCount()) return;
    const FileRow old = lwModel->Row(row);
    if (newText == old.Text) return;  // nothing changed: nothing to ask
    // The new name is written as the old one was shown, its unchanged parts
    // byte for byte, so a Windows-1252 folder stays the same folder.
    const std::optional<QByteArray> encoded = EditedBytes(old.Tag, newText);
    QString refusal = RenameRefusal(newText);
    if (refusal.isEmpty() && !encoded)
        refusal = Lang().strMsgRenameEncoding;
    if (refusal.isEmpty() && encoded->size() > kMaxStoredNameBytes)
        refusal = FillText(Lang().strMsgRenameTooLong, QString::number(kMaxStoredNameBytes));
    if (!refusal.isEmpty()) {
        prompts().MessageBox(this, refusal, Prompts::Buttons::Ok, Prompts::Icon::Exclamation, false);
        return;
    }
    const QString question = FillText(Lang().strMsgRename, old.Text, newText);
    if (prompts().MessageBox(this, question, Prompts::Buttons::YesNo, Prompts::Icon::Question, false) !=
        Prompts::Answer::Yes)
        return;
    const std::uint32_t h = OpenArchiveForUpdate(ArchivePath);
    if (!h) {
        SetStatusText(ChangeFailedText(ArchivePath));
        return;
    }
    const QByteArray newName = *encoded;
    mpq::MPQHANDLE existing = 0;
    if (mpq::SFileOpenFileEx(h, newName.constData(), 0, &existing)) {
        mpq::SFileCloseFile(existing);
        prompts().MessageBox(this, Lang().strMsgRenameExists,
                             Prompts::Buttons::Ok, Prompts::Icon::Exclamation, false);
        mpq::MpqCloseUpdatedArchive(h, 0);
        return;
    }
    const bool renamed = mpq::MpqRenameFile(h, old.Tag.constData(), newName.constData());
    const bool saved = mpq::MpqCloseUpdatedArchive(h, 0);
    if (!renamed || !saved) {
        SetStatusText(FillText(Lang().strMsgRenameFailed, old.Text));
        return;
    }
    // The row may have moved while the questions were open; find it again.
    if (row >= lwModel->rowCount() || lwModel->Row(row).Tag != old.Tag) {
        row = -1;
        for (int i = 0; i < lwModel->rowCount(); ++i)
            if (lwModel->Row(i).Tag == old.Tag) {
                row = i;
                break;
            }
        if (row < 0) return;
    }
    FileRow& r = lwModel->MutableRow(row);
    r.Text = newText;
    r.Tag = newName;
    r.Extension = GetFileExtension(newText);
    lwModel->RowChanged(row);
}
