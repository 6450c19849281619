// Extraction, viewing and drag-and-drop; and the busy state that the
// commands which yield to the event loop run in.
#include <QAction>
#include <QDir>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFile>
#include <QFileInfo>
#include <QMenu>
#include <QMimeData>
#include <QTimer>
#include <QToolBar>
#include <QUrl>

#include <cerrno>
#include <functional>
#include <vector>

#include "app/paths.h"
#include "app/program.h"
#include "app/prompts.h"
#include "app/shell.h"
#include "browser/dragout.h"
#include "browser/eventyield.h"
#include "browser/extractpath.h"
#include "browser/changetexts.h"
#include "browser/filelistmodel.h"
#include "browser/frmMain.h"
#include "browser/listing.h"
#include "browser/widgets.h"
#include "config/languages.h"
#include "platform/archivelib.h"

namespace {

// Stored files are read and written in pieces of this size: a size the
// archive claims is never allocated at once.
constexpr std::uint32_t kChunk = 1u << 20;

// What became of one file. Skipped costs the run just that file, while Stop makes ExtractNames
// give up on the rest and count them as failed too.
enum class ExtractResult { Written, Skipped, Stop };

// Failures that will hit every later file as well: the run ends there.
bool EndsTheRun(int error) {
    // These errno values concern the disk, the access rights or the process's open files, not one
    // name. Any other error, such as a name that is too long, skips a single file.
    return error == EACCES || error == EPERM || error == EROFS || error == ENOSPC ||
           error == EDQUOT || error == EIO || error == EMFILE || error == ENFILE;
}

// The name, the stored file and its size are tested before dest.Begin, so a refusal up to there
// leaves the destination untouched. Once Begin has succeeded, every way out goes through Abort or
// Commit. The caller owns the buffer and passes it in again for the next file, which saves an
// allocation each time.
ExtractResult ExtractOne(mpq::MPQHANDLE archive, const QByteArray& name, ExtractDestination& dest,
                         std::vector<char>& buffer, QString* written) {
    const std::vector<QByteArray> parts = ExtractPathParts(name);
    if (parts.empty()) return ExtractResult::Skipped;  // would lead outside the folder
    mpq::MPQHANDLE file = 0;
    if (!mpq::SFileOpenFileEx(archive, name.constData(), 0, &file)) return ExtractResult::Skipped;
    const std::int64_t size = mpq::SFileGetFileInfo(file, 5);
    if (size < 0) {
        mpq::SFileCloseFile(file);
        return ExtractResult::Skipped;
    }
    if (!dest.Begin(parts)) {
        // errno is copied first because closing the file may overwrite it.
        const int error = errno;
        mpq::SFileCloseFile(file);
        return EndsTheRun(error) ? ExtractResult::Stop : ExtractResult::Skipped;
    }
    std::int64_t remaining = size;
    while (remaining > 0) {
        // A size of 2,500,000 is read as 1,048,576, again 1,048,576, then 402,848 bytes. A size of
        // 0 skips the loop, and Commit is then called with nothing written.
        const std::uint32_t want = static_cast<std::uint32_t>(std::min<std::int64_t>(remaining, kChunk));
        if (buffer.size() < want) buffer.resize(want);
        std::uint32_t read = 0;
        // A file that holds fewer bytes than it claims, or one that cannot be
        // decoded, is not written at all.
        if (!mpq::SFileReadFile(file, buffer.data(), want, &read, nullptr) || read == 0) {
            dest.Abort();
            mpq::SFileCloseFile(file);
            return ExtractResult::Skipped;
        }
        // Only the bytes actually read are written. After a short read, remaining drops by that
        // smaller number and the next pass asks for the rest.
        if (!dest.Write(buffer.data(), read)) {
            const int error = errno;
            dest.Abort();
            mpq::SFileCloseFile(file);
            return EndsTheRun(error) ? ExtractResult::Stop : ExtractResult::Skipped;
        }
        remaining -= read;
    }
    mpq::SFileCloseFile(file);
    // The stored file is closed before Commit, so nothing comes between a failing Commit and the
    // reading of errno.
    if (!dest.Commit(written)) return EndsTheRun(errno) ? ExtractResult::Stop : ExtractResult::Skipped;
    return ExtractResult::Written;
}

}  // namespace

// ---- busy state ----

void frmMain::BeginBusy() {
    // Only the outermost call records the actions' states. A nested call would find them all
    // disabled, and EndBusy would then leave them that way.
    if (busyDepth_++ > 0) return;
    // Everything that would start another archive command, or change the
    // archive or the configuration under the running one.
    std::vector<QAction*> actions = {
        mnuNew, mnuOpen, mnuClose, mnuAdd, mnuAddDir, mnuExtract, mnuRename, mnuDelete,
        mnuRefresh, mnuMakeEXE, mnuMPQEm, mnuConfig, mnuClassicStyle, mnuExplorerStyle,
        mnuPopupOpen, mnuPopupExtract, mnuPopupRename, mnuPopupDelete, mnuPopupInfoFile,
        mnuPopupCreateDir};
    for (int i = 1; i <= 4; ++i) actions.push_back(mnuRecents[i]);
    for (const auto& [key, action] : tbButtons)
        if (key != QLatin1String("exit")) actions.push_back(action);
    busySaved_.clear();
    for (QAction* a : actions) {
        // Null actions are left out here, so EndBusy can use every saved pointer without a test.
        if (!a) continue;
        busySaved_.emplace_back(a, a->isEnabled());
        a->setEnabled(false);
    }
}

// Calls pair with BeginBusy: at depth 2 this only counts down to 1, and the next call reaches 0
// and restores the actions. A call without a matching begin does nothing.
void frmMain::EndBusy() {
    if (busyDepth_ == 0 || --busyDepth_ > 0) return;
    for (const auto& [action, enabled] : busySaved_) action->setEnabled(enabled);
    busySaved_.clear();
    if (closeDeferred_) {
        closeDeferred_ = false;
        // The zero timer runs close() from the event loop, after the command that is just ending
        // has returned, so the window does not close underneath it.
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

// Only leaves a note; the close itself happens when the outermost EndBusy finds the flag.
void frmMain::DeferClose() { closeDeferred_ = true; }

namespace {
// Ties the end of the busy state to leaving the scope, so each early return in ExtractNames
// restores the actions as well.
class BusyScope {
public:
    explicit BusyScope(std::function<void()> begin, std::function<void()> end) : end_(std::move(end)) {
        begin();
    }
    ~BusyScope() { end_(); }

private:
    std::function<void()> end_;
};
}  // namespace

// ---- extraction ----

ExtractOutcome frmMain::ExtractNames(const std::vector<QByteArray>& files, const QString& destFolder,
                                     bool yieldToEvents) {
    // written runs parallel to files: entry i holds the path of files[i], or stays empty if that
    // file was not written. ExtractNames does not test Busy() itself, since the busy state nests,
    // so its callers must do so first.
    ExtractOutcome out;
    out.written.assign(files.size(), QString());
    if (destFolder.isEmpty() || files.empty()) return out;
    BusyScope busy([this] { BeginBusy(); }, [this] { EndBusy(); });
    const QString extractText = Lang().strStatusExtract;
    const QString path = ArchivePath;

    mpq::MPQHANDLE archive = 0;
    if (path.isEmpty() || !mpq::SFileOpenArchive(path.toUtf8().constData(), 0, 0, &archive)) {
        // Without an archive no file can be extracted, so all count as failed. files.front() is
        // valid because an empty list has already returned.
        out.failures = static_cast<int>(files.size());
        out.firstFailure = DisplayName(files.front());
        out.stopped = true;
        SetStatusText(FillText(Lang().strMsgOpenFailed, path));
        return out;
    }
    ExtractDestination dest(destFolder);
    if (!dest.IsOpen()) {
        mpq::SFileCloseArchive(archive);
        out.failures = static_cast<int>(files.size());
        out.firstFailure = DisplayName(files.front());
        out.stopped = true;
        SetStatusText(FillText(Lang().strMsgFolderNotWritable, destFolder));
        return out;
    }
    std::vector<char> buffer;
    EventYield yield(yieldToEvents);
    for (size_t i = 0; i < files.size(); ++i) {
        const ExtractResult r = ExtractOne(archive, files[i], dest, buffer, &out.written[i]);
        if (r != ExtractResult::Written) {
            out.written[i].clear();
            if (out.failures++ == 0) out.firstFailure = DisplayName(files[i]);
        }
        if (r == ExtractResult::Stop) {
            out.stopped = true;
            // The stopping file is already counted above; this adds those never tried. With 10
            // files and a stop at i = 3, that is 10 - 3 - 1 = 6 more.
            out.failures += static_cast<int>(files.size() - i - 1);
            break;
        }
        yield([&] { SetStatusText(WithValue(extractText, DisplayName(files[i]))); });
    }
    mpq::SFileCloseArchive(archive);
    SetStatusText(out.failures == 0
                      ? Lang().strStatusReady
                      : FailureText(Lang().strMsgExtractFailed, out.firstFailure, out.failures));
    return out;
}

void frmMain::ExtractFiles(const std::vector<QByteArray>& files, const QString& destFolder) {
    if (Busy()) return;
    ExtractNames(files, destFolder, true);
}

// Returns copies of the stored names in their archive bytes, not the displayed text, because the
// archive is searched by those bytes. The copies stay valid if the list changes during extraction.
std::vector<QByteArray> frmMain::SelectedTags() const {
    std::vector<QByteArray> tags;
    for (int row : lwMPQ->SelectedRows()) tags.push_back(lwModel->Row(row).Tag);
    return tags;
}

QString frmMain::PrivateTempFolder() {
    const QString folder = EnsurePrivateFolder(TempFolder);
    if (folder.isEmpty()) {
        SetStatusText(FillText(Lang().strMsgTempFolderFailed, TempFolder));
        return {};
    }
    // The folder obtained may differ from the one asked for, so it is kept for later calls. On
    // failure TempFolder stays as it was and callers get an empty string, at which they stop.
    TempFolder = folder;
    return folder;
}

void frmMain::mnuExtract_Click() {
    if (Busy() || lwMPQ->CurrentRow() < 0) return;
    const QString folder = prompts().BrowseForFolder(this, Lang().strDlgExtractFolder);
    if (folder.isEmpty()) return;
    // The selection is read only after the folder dialog has closed, and ExtractFiles tests Busy()
    // once more.
    ExtractFiles(SelectedTags(), folder);
}

void frmMain::mnuPopupExtract_Click() { mnuExtract_Click(); }

void frmMain::lwMPQ_DblClick() {
    if (Busy()) return;
    const int row = lwMPQ->CurrentRow();
    if (row < 0) return;
    const QByteArray tag = lwModel->Row(row).Tag;
    const QString folder = PrivateTempFolder();
    if (folder.isEmpty()) return;
    // Only the copy this run has just written is opened: never an older
    // one, and never whatever else might lie at that name.
    const ExtractOutcome out = ExtractNames({tag}, folder, true);
    if (!out.written.empty() && !out.written.front().isEmpty()) ShellOpen(out.written.front());
}

void frmMain::mnuPopupOpen_Click() { lwMPQ_DblClick(); }

void frmMain::lwMPQ_MouseUp(int button, int, double x, double y) {
    if (button != 2 || lwMPQ->CurrentRow() < 0) return;
    const QPoint at(static_cast<int>(x), static_cast<int>(y));
    // A click beside the rows opens no menu, even though some row is still current.
    if (!lwMPQ->indexAt(at).isValid()) return;
    mnuPopup->setDefaultAction(mnuPopupOpen);
    mnuPopup->popup(lwMPQ->viewport()->mapToGlobal(at));
}

// ---- an archive dropped on the window ----

bool frmMain::Form_OLEDragOver(const QMimeData* data) {
    // The window takes a drop only while no archive is open; lwMPQ_OLEDragOver requires an open
    // one and adds the files to it. The cast recognises a drag that began in this program's own
    // list.
    return data && !Busy() && ArchivePath.isEmpty() && data->hasUrls() &&
           !qobject_cast<const DragOutData*>(data);
}

void frmMain::Form_OLEDragDrop(const QMimeData* data) {
    if (!Form_OLEDragOver(data)) return;
    const QList<QUrl> urls = data->urls();
    mnuClose_Click();
    // Only the first URL counts. A folder or a URL that is not local opens nothing, although
    // mnuClose_Click has already run.
    if (urls.isEmpty() || !urls.front().isLocalFile()) return;
    const QString path = urls.front().toLocalFile();
    if (path.isEmpty() || IsDirectory(path)) return;
    OpenArchive(path);
}

// The drop is taken as a copy: a move would let the source delete the file.
void frmMain::dragEnterEvent(QDragEnterEvent* event) {
    if (Form_OLEDragOver(event->mimeData())) {
        // accept() keeps the action set here, whereas acceptProposedAction() would go back to the
        // one the source proposed.
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void frmMain::dragMoveEvent(QDragMoveEvent* event) {
    if (Form_OLEDragOver(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void frmMain::dropEvent(QDropEvent* event) {
    if (!Form_OLEDragOver(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
    Form_OLEDragDrop(event->mimeData());
}

// ---- files dragged out of the list ----

void frmMain::lwMPQ_OLEStartDrag() {
    // Nothing is extracted at this point; the drag carries a DragOutData object that refers back
    // to this window. Copy is the only action offered, so a target cannot ask for a move.
    if (Busy() || ArchivePath.isEmpty() || lwMPQ->SelectedRows().empty()) return;
    auto* drag = new QDrag(lwMPQ);
    drag->setMimeData(new DragOutData(this));
    drag->exec(Qt::CopyAction, Qt::CopyAction);
}

// The URLs come from listing the folder after extraction, not from the names asked for. The folder
// must therefore be emptied first, or files of an earlier drag would go along.
QList<QUrl> frmMain::DragOutFiles() {
    if (Busy()) return {};
    const QString folder = PrivateTempFolder();
    if (folder.isEmpty()) return {};
    // Empty it whole: hidden folders too, links removed as links.
    QDir dir(folder);
    const QFileInfoList old =
        dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo& entry : old) {
        // isDir() follows links, so a link to a folder also reports true. Without the isSymLink()
        // test, removeRecursively() could empty the folder the link points to.
        if (entry.isDir() && !entry.isSymLink()) {
            QDir(entry.absoluteFilePath()).removeRecursively();
        } else {
            QFile::remove(entry.absoluteFilePath());
        }
    }
    // Inside the platform's drag exchange: no yielding to the event loop.
    ExtractNames(SelectedTags(), folder, false);
    QList<QUrl> urls;
    // Only the top level is listed: two files extracted into the same subfolder give one URL, that
    // of the subfolder. Files that failed are simply absent.
    const QStringList entries = dir.entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : entries) urls.append(QUrl::fromLocalFile(dir.filePath(name)));
    return urls;
}
