// The archive listing: the flat list and one folder's files.
#include <QProgressBar>
#include <algorithm>

#include "app/paths.h"
#include "browser/filelistmodel.h"
#include "browser/frmMain.h"
#include "browser/listing.h"
#include "config/configuration.h"
#include "config/languages.h"

ListingOptions frmMain::CurrentListingOptions() const {
    const ConfigState& c = Config();
    return ListingOptions{c.cfgUseLists, c.cfgListFiles, c.cfgAutoDetectFile != 0};
}

ListingView frmMain::StatusListingView() {
    const LanguageTexts& t = Lang();
    ListingView v;
    v.status = [this](const QString& s) { SetStatusText(s); };
    v.progressShow = [this](std::int64_t max) {
        pbStatus->setRange(0, static_cast<int>(std::min<std::int64_t>(max, INT_MAX)));
        pbStatus->setValue(0);
        pbStatus->setVisible(true);
    };
    v.progressValue = [this](std::int64_t i) {
        pbStatus->setValue(static_cast<int>(std::min<std::int64_t>(i, INT_MAX)));
    };
    v.progressHide = [this] { pbStatus->setVisible(false); };
    v.statusReadList = t.strStatusReadList;
    v.statusAdditionalList = t.strStatusAdditionalList;
    v.statusOpen = t.strStatusOpen;
    v.statusReady = t.strStatusReady;
    return v;
}

namespace {

// Room for one row per hash-table slot at most, made once the pass knows
// the slot count (it shows the progress bar with it before the walk).
ListingView Reserving(ListingView view, RowMaker& rows) {
    auto shown = view.progressShow;
    view.progressShow = [shown, &rows](std::int64_t count) {
        if (shown) shown(count);
        rows.Reserve(static_cast<size_t>(std::clamp<std::int64_t>(count + 1, 0, std::int64_t{1} << 20)));
    };
    return view;
}

}  // namespace

bool frmMain::ListArchive(const QString& archiveFile) {
    if (archiveFile.isEmpty() || !FileExists(archiveFile)) return false;
    UncompressedTotal = 0;
    RowMaker rows;
    const bool ok = ArchiveListing::Run(
        archiveFile, CurrentListingOptions(), Reserving(StatusListingView(), rows),
        [&](const ListedEntry& e, mpq::MPQHANDLE) {
            rows.Add(e.name, *e.record);
            UncompressedTotal += e.record->FullSize;
        },
        [this] { lwModel->SetSorted(false); },
        [&] {
            // Sorting on first, so that rows into an empty list arrive in
            // their order (the same order as sorting after them).
            lwModel->SetSorted(true);
            lwModel->Append(rows.Make());
        });
    return ok;
}

bool frmMain::ListFolderFiles(const QString& path, const QString& folder) {
    if (path.isEmpty() || !FileExists(path)) return false;
    RowMaker rows;
    // Folder keys are upper case; the filter compares the name's upper case
    // one character for one, so the prefix test keeps its length.
    const QString key = UpperCaseKey(folder);
    const qsizetype len = folder.size();
    ListingOptions options = CurrentListingOptions();
    const bool probe = options.autoDetect;
    options.autoDetect = false;  // only entries that pass the filter are probed
    return ArchiveListing::Run(
        path, options, Reserving(StatusListingView(), rows),
        [&](const ListedEntry& e, mpq::MPQHANDLE archive) {
            const QString name = DisplayName(e.name);
            if (!folder.isEmpty()) {
                if (name.size() < len || UpperCaseKey(name.left(len)) != key) return;
            }
            if (name.indexOf(QLatin1Char('\\'), len) >= 0) return;
            QByteArray stored = e.name;
            if (probe && stored.contains("~unknowns")) stored = ArchiveListing::ProbeName(archive, stored);
            rows.Add(stored, *e.record);
        },
        [this] {
            lwModel->Clear();
            lwModel->SetSorted(false);
        },
        [&] {
            // Sorting on first, so that rows into an empty list arrive in
            // their order (the same order as sorting after them).
            lwModel->SetSorted(true);
            lwModel->Append(rows.Make());
        });
}
