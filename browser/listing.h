#pragma once
// The archive listing: one pass over an archive's hash-table slots through
// the archive library, naming the entries with the archive's own list file
// and the external ones, reporting progress, and handing every stored entry
// to the caller. Rows for the file list are made here too.

#include <QByteArray>
#include <QLocale>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "browser/filelistmodel.h"
#include "browser/numbertexts.h"
#include "platform/archivelib.h"

struct ListingOptions {
    int useLists = 1;        // 1: leave the external lists out when the archive has its own
    QString listFiles;       // external list files, each followed by CR LF
    bool autoDetect = true;  // guess an extension for unnamed entries
};

// What the pass shows: the status texts and the progress bar.
struct ListingView {
    std::function<void(const QString&)> status;
    std::function<void(std::int64_t max)> progressShow;
    std::function<void(std::int64_t value)> progressValue;
    std::function<void()> progressHide;
    QString statusReadList, statusAdditionalList, statusOpen, statusReady;
};

// One stored entry as the pass reports it. name is the stored name's bytes,
// extended by a guessed extension when the caller asked for the probe.
struct ListedEntry {
    QByteArray name;
    const mpq::FileListEntry* record;
};

class ArchiveListing {
public:
    // Runs the pass over path. Returns false only when path is "" or no
    // existing file, or when there is no memory to list it (then as if it
    // had never been opened). beforeWalk runs after the names are read and before the
    // slots are walked; afterWalk runs while the archive is still open.
    static bool Run(const QString& path, const ListingOptions& options, const ListingView& view,
                    const std::function<void(const ListedEntry&, mpq::MPQHANDLE archive)>& perEntry,
                    const std::function<void()>& beforeWalk = {},
                    const std::function<void()>& afterWalk = {});

    // Opens an unnamed entry and appends the extension its first bytes show.
    static QByteArray ProbeName(mpq::MPQHANDLE archive, const QByteArray& name);
};

// The extension (with its ".") for a known signature of the first three
// bytes, or "".
QByteArray DetectFileExtension(const QByteArray& header);

// Attribute letters: "C" compressed, "E" encrypted, "X" key adjusted.
QString AttributeLetters(std::uint32_t flags);
// Stored names are bytes: shown as UTF-8 where valid, else Windows-1252.
QString DisplayName(const QByteArray& name);

// The file-list row of one entry.
FileRow MakeFileRow(const QByteArray& name, const mpq::FileListEntry& record,
                    const QLocale& locale = QLocale());
// numbers writes the row's sizes when they are shown; its extensions are
// shared by the rows made with it.
FileRow MakeFileRow(const QByteArray& name, const mpq::FileListEntry& record,
                    const std::shared_ptr<NumberTexts>& numbers);

// The rows of the entries a listing walk hands over, made when the walk is
// done and on several threads: a row depends on its name and record alone,
// and making them is much of a large listing's own work.
class RowMaker {
public:
    explicit RowMaker(const QLocale& locale = QLocale());
    void Reserve(std::size_t count);
    // record must stay valid until Make (the walk's records live until
    // its afterWalk has run).
    void Add(const QByteArray& name, const mpq::FileListEntry& record);
    // The rows in the order of Add.
    std::vector<FileRow> Make();

private:
    NumberTexts numbers_;  // never used itself: each thread starts from a copy
    std::vector<std::pair<QByteArray, const mpq::FileListEntry*>> entries_;
};

// Folder keys and their comparisons: upper case one character for one, so a
// key is exactly as long as the name it comes from.
QString UpperCaseKey(const QString& text);

// The status text with every "%v" replaced.
QString WithValue(QString text, const QString& value);
