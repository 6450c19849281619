// Adding files and folders.
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>

#include "app/paths.h"
#include "app/prompts.h"
#include "app/text.h"
#include "browser/addrules.h"
#include "browser/dragout.h"
#include "browser/eventyield.h"
#include "browser/changetexts.h"
#include "browser/filelistmodel.h"
#include "browser/foldertree.h"
#include "browser/frmMain.h"
#include "browser/listing.h"
#include "config/configuration.h"
#include "config/languages.h"
#include "platform/archivelib.h"

namespace {

// The recursive search's entries, NUL after each (a file name on disk may
// hold CR or LF, never NUL).
QStringList FilesBelow(const QString& folder) {
    QStringList list = FindFiles(folder, QStringLiteral("*"), kAttrHidden | kAttrSystem, true,
                                 QString(QChar(u'\0')))
                           .split(QChar(u'\0'));
    list.removeAll(QString());
    return list;
}

// What FindFiles puts in front of every entry of folder.
QString SearchPrefix(const QString& folder) {
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

}  // namespace

std::uint32_t frmMain::OpenArchiveForUpdate(const QString& path) const {
    if (path.isEmpty()) return 0;
    const QByteArray native = path.toUtf8();
    const int configured = Config().cfgDefaultMaxFiles;
    const std::uint32_t maxFiles = configured > 0 ? static_cast<std::uint32_t>(configured) : 1024u;
    auto failed = [](std::uint32_t h) { return h == 0 || h == mpq::kInvalidUpdateHandle; };
    std::uint32_t h = mpq::MpqOpenArchiveForUpdate(native.constData(), 5, maxFiles);
    if (failed(h)) h = mpq::MpqOpenArchiveForUpdate(native.constData(), 1, maxFiles);
    return failed(h) ? 0 : h;
}

bool frmMain::AddEntries(const std::vector<AddEntry>& entries) {
    if (Busy() || ArchivePath.isEmpty()) return false;
    const QString path = ArchivePath;
    // The rules as they are now: a configuration change meanwhile does not
    // mix two sets of rules in one run.
    const ConfigState config = Config();
    const QString addText = Lang().strStatusAdd;
    const std::uint32_t h = OpenArchiveForUpdate(path);
    if (!h) {
        SetStatusText(ChangeFailedText(path));
        return false;
    }
    BeginBusy();
    int failures = 0;
    QString firstFailure;
    EventYield yield(true);
    // One request per file, as the one-file calls make them; the archive
    // layer keeps several in flight, and each result comes back in order.
    std::vector<QByteArray> sources;
    std::vector<mpq::AddItem> items;
    sources.reserve(entries.size());
    items.reserve(entries.size());
    for (const AddEntry& e : entries) {
        const AddMethod m = ChooseAddMethod(config.cfgExtensions, e.relative, config.cfgDefaultCompression,
                                            config.cfgDefaultDeflateLevel, config.cfgEncrypt);
        sources.push_back(e.source.toUtf8());
        const bool wave = m.call == AddMethod::Call::Wave;
        // A rule of no known kind stores nothing: a type the layer refuses.
        const std::uint32_t typeOrQuality = wave ? static_cast<std::uint32_t>(m.level)
                                            : m.call == AddMethod::Call::File ? m.type : ~0u;
        items.push_back({sources.back().constData(), e.stored.constData(), m.flags, wave, typeOrQuality});
    }
    mpq::MpqAddFilesToArchive(h, items.data(), items.size(), [&](std::size_t i, bool ok) {
        const AddEntry& e = entries[i];
        if (!ok && failures++ == 0) firstFailure = e.relative;
        yield([&] { SetStatusText(WithValue(addText, e.relative)); });
    });
    const bool saved = mpq::MpqCloseUpdatedArchive(h, 0);
    lwModel->Clear();
    ListArchive(path);
    if (!saved) {
        SetStatusText(FillText(Lang().strMsgSaveFailed, path));
    } else if (failures > 0) {
        SetStatusText(FailureText(Lang().strMsgAddFailed, firstFailure, failures));
    }
    EndBusy();
    return saved && failures == 0;
}

// files: names relative to sourceFolder, "/" between folders on disk (all
// of them are names; there is no unused first element). Each is stored as
// archiveFolder followed by the name with "\" between folders.
void frmMain::AddFiles(const QStringList& files, const QString& sourceFolder,
                       const QString& archiveFolder) {
    std::vector<AddEntry> entries;
    entries.reserve(static_cast<size_t>(files.size()));
    for (const QString& name : files)
        if (!name.isEmpty()) entries.push_back(MakeAddEntry(sourceFolder, name, archiveFolder));
    AddEntries(entries);
}

void frmMain::mnuAdd_Click() {
    if (Busy() || ArchivePath.isEmpty()) return;
    const QString s = prompts().OpenFileDialog(this, Lang().strDlgOpen, Lang().strFilterAddFiles, QString(), true);
    if (s.isEmpty()) return;
    const QStringList parts = s.split(QChar(u'\0'));
    if (parts.size() == 1) {
        // One file: its folder keeps its final "/".
        AddFiles({GetFileName(s)}, GetFolderPath(s), QString());
    } else {
        AddFiles(parts.mid(1), parts.front(), QString());
    }
}

void frmMain::mnuAddDir_Click() {
    if (Busy() || ArchivePath.isEmpty()) return;
    const QString folder = prompts().BrowseForFolder(this, Lang().strDlgAddFolder);
    if (folder.isEmpty()) return;
    const QString prefix = SearchPrefix(folder);
    QStringList names;
    for (const QString& path : FilesBelow(folder)) names.append(path.mid(prefix.size()));
    // A folder without files changes nothing.
    if (names.isEmpty()) return;
    AddFiles(names, folder, QString());
}

bool frmMain::lwMPQ_OLEDragOver(const QMimeData* data) {
    return data && !Busy() && !ArchivePath.isEmpty() && data->hasUrls() &&
           !qobject_cast<const DragOutData*>(data);
}

void frmMain::lwMPQ_OLEDragDrop(const QMimeData* data) {
    if (!lwMPQ_OLEDragOver(data)) return;
    // In the folder view, into the selected folder as the archive spells it
    // (not its upper-case key, which would be another folder on disk); the
    // root's key stands for the archive root.
    QByteArray archiveFolder;
    if (ExplorerStyle) {
        QTreeWidgetItem* sel = tvMPQ->selectedItems().value(0, tvMPQ->currentItem());
        if (sel) {
            QTreeWidgetItem* root = sel;
            while (root->parent()) root = root->parent();
            const QString key = sel->data(0, kNodeKeyRole).toString();
            const QString rootKey = root->data(0, kNodeKeyRole).toString();
            if (key != rootKey && key != UpperCaseKey(ArchivePath))
                archiveFolder = sel->data(0, kNodeSpellingRole).toByteArray();
        }
    }
    // The files' own names follow in the folder's encoding.
    auto entryIn = [&archiveFolder](const QString& source, const QString& relative) {
        AddEntry e = MakeAddEntry(source, relative, QString());
        if (!archiveFolder.isEmpty())
            e.stored = archiveFolder + EncodeTextLike(archiveFolder, e.relative).value_or(e.stored);
        return e;
    };
    // Every dropped item's names are relative to its own parent folder, so
    // items from several folders keep their own names. The last item's
    // files come first.
    std::vector<AddEntry> entries;
    const QList<QUrl> urls = data->urls();
    for (auto it = urls.crbegin(); it != urls.crend(); ++it) {
        if (!it->isLocalFile()) continue;
        QString item = it->toLocalFile();
        while (item.size() > 1 && item.endsWith(QLatin1Char('/'))) item.chop(1);
        if (item.isEmpty()) continue;
        const QString parent = GetFolderPath(item);
        if (IsDirectory(item)) {
            for (const QString& path : FilesBelow(item))
                if (FileExists(path)) entries.push_back(entryIn(parent, path.mid(parent.size())));
        } else if (FileExists(item)) {
            entries.push_back(entryIn(parent, item.mid(parent.size())));
        }
    }
    if (entries.empty()) return;
    const bool added = AddEntries(entries);
    if (ExplorerStyle) {
        const QString result = StatusText();
        mnuRefresh_Click();
        if (!added) SetStatusText(result);  // what failed stays in view
    }
}
