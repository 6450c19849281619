#include "browser/listing.h"

#include <QFileInfo>
#include <QStringList>
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <new>
#include <string_view>
#include <system_error>

#include "app/paths.h"
#include "app/pieces.h"
#include "app/text.h"

namespace {

// A hash table can never be larger than the file's bytes could describe (16
// bytes a slot); a larger claim comes from a damaged header.
bool PlausibleSlotCount(std::int64_t n, const QString& path) {
    const std::int64_t fileSize = QFileInfo(path).size();
    return n > 1 && n <= fileSize / 16 + 1 && n <= (std::int64_t{1} << 26);
}

// The archive's own list file is read up to this size, as the archive
// library reads list files: a bigger one is taken for what it holds so far.
constexpr std::int64_t kMaxListBytes = std::int64_t{256} << 20;

// Reads the list file whole. The size it claims is never allocated up
// front: the buffer grows with what the reads really bring, so a small
// archive claiming gigabytes costs what it holds.
QByteArray ReadListText(mpq::MPQHANDLE listFile, std::int64_t claimed) {
    constexpr std::int64_t kPiece = std::int64_t{1} << 20;
    QByteArray text;
    std::int64_t left = std::min(claimed, kMaxListBytes);
    while (left > 0) {
        const std::int64_t want = std::min(left, kPiece);
        const qsizetype at = text.size();
        text.resize(at + static_cast<qsizetype>(want));
        std::uint32_t read = 0;
        const bool ok = mpq::SFileReadFile(listFile, text.data() + at, static_cast<std::uint32_t>(want), &read, nullptr);
        text.truncate(at + static_cast<qsizetype>(read));
        if (!ok || read == 0) break;
        left -= read;
    }
    return text;
}

struct FreeRecords {
    void operator()(mpq::FileListEntry* records) const { std::free(records); }
};

QString PercentText(std::int64_t i, std::int64_t n) {
    const std::int64_t pct = n > 0 ? (i * 100 + n / 2) / n : 0;
    return QString::number(pct) + QLatin1Char('%');
}


}  // namespace

QString WithValue(QString text, const QString& value) {
    return text.replace(QStringLiteral("%v"), value);
}

bool ArchiveListing::Run(
    const QString& path, const ListingOptions& options, const ListingView& view,
    const std::function<void(const ListedEntry&, mpq::MPQHANDLE archive)>& perEntry,
    const std::function<void()>& beforeWalk, const std::function<void()>& afterWalk) {
    if (path.isEmpty() || !FileExists(path)) return false;
    const QByteArray nativePath = path.toUtf8();
    mpq::MPQHANDLE archive = 0;
    mpq::SFileOpenArchive(nativePath.constData(), 0, 0, &archive);
    const std::int64_t n = mpq::SFileGetFileInfo(archive, 2);
    if (n - 1 <= 0 || !PlausibleSlotCount(n, path)) {
        mpq::SFileCloseArchive(archive);
        return true;
    }
    // Zeroed by calloc, which for an array this size takes fresh pages that
    // are zero already: no pass over megabytes of records the table leaves
    // empty.
    const std::unique_ptr<mpq::FileListEntry[], FreeRecords> records(
        static_cast<mpq::FileListEntry*>(std::calloc(static_cast<size_t>(n) + 1, sizeof(mpq::FileListEntry))));
    mpq::MPQHANDLE listFile = 0;
    try {
        if (!records) throw std::bad_alloc();
        mpq::SFileOpenFileEx(archive, "(ListFile)", 0, &listFile);
        const std::int64_t s = listFile ? mpq::SFileGetFileInfo(listFile, 5) : -1;
        if (s >= 0) {
            if (view.status) view.status(WithValue(view.statusReadList, path));
            QByteArray text = ReadListText(listFile, s);
            if (options.useLists != 1) text += "\r\n" + options.listFiles.toUtf8();
            mpq::SFileListFiles(archive, text.constData(), records.get(), 0);
        } else {
            if (view.status) view.status(view.statusAdditionalList);
            const QByteArray lists = options.listFiles.toUtf8();
            mpq::SFileListFiles(archive, lists.constData(), records.get(), 0);
        }
    } catch (const std::bad_alloc&) {
        // Memory for the records or the list text is not there: the archive
        // cannot be listed, as if it had not opened.
        if (listFile) mpq::SFileCloseFile(listFile);
        mpq::SFileCloseArchive(archive);
        return false;
    }

    if (view.status) view.status(WithValue(view.statusOpen, QStringLiteral("0%")));
    if (view.progressShow) view.progressShow(n);
    if (beforeWalk) beforeWalk();

    // The status text and the bar are set again only when what they show
    // changes: nothing is repainted in between, so the result is the same.
    std::int64_t shownPercent = -1;
    for (std::int64_t i = 0; i <= n; ++i) {
        const mpq::FileListEntry& r = records[static_cast<size_t>(i)];
        if (r.Exists != 0) {
            const size_t len = ::strnlen(r.FileName, sizeof(r.FileName));
            QByteArray name(r.FileName, static_cast<qsizetype>(len));
            if (options.autoDetect && name.contains("~unknowns")) name = ProbeName(archive, name);
            perEntry(ListedEntry{name, &r}, archive);
        }
        const std::int64_t pct = (i * 100 + n / 2) / n;
        if (pct != shownPercent) {
            shownPercent = pct;
            if (view.status) view.status(WithValue(view.statusOpen, PercentText(i, n)));
            if (view.progressValue) view.progressValue(i);
        }
    }
    if (afterWalk) afterWalk();
    if (view.status) view.status(view.statusReady);
    if (view.progressHide) view.progressHide();
    if (listFile) mpq::SFileCloseFile(listFile);
    mpq::SFileCloseArchive(archive);
    return true;
}

QByteArray ArchiveListing::ProbeName(mpq::MPQHANDLE archive, const QByteArray& name) {
    mpq::MPQHANDLE file = 0;
    if (!mpq::SFileOpenFileEx(archive, name.constData(), 0, &file)) return name;
    QByteArray result = name;
    if (mpq::SFileGetFileInfo(file, 5) >= 0) {
        char header[3] = {0, 0, 0};
        std::uint32_t read = 0;
        mpq::SFileReadFile(file, header, 3, &read, nullptr);
        result += DetectFileExtension(QByteArray(header, 3));
    }
    mpq::SFileCloseFile(file);
    return result;
}

QByteArray DetectFileExtension(const QByteArray& header) {
    static const struct {
        unsigned char bytes[3];
        const char* ext;
    } kSignatures[] = {
        {{0x4D, 0x50, 0x51}, ".mpq"}, {{0x53, 0x4D, 0x4B}, ".smk"}, {{0x52, 0x49, 0x46}, ".wav"},
        {{0x4D, 0x5A, 0x90}, ".exe"}, {{0x50, 0x4B, 0x03}, ".zip"}, {{0x4D, 0x44, 0x4C}, ".mdx"},
        {{0x42, 0x4C, 0x50}, ".blp"}, {{0x49, 0x44, 0x33}, ".mp3"}, {{0x0A, 0x05, 0x01}, ".pcx"},
        {{0x4D, 0x54, 0x68}, ".mid"}, {{0x42, 0x4D, 0x36}, ".bmp"}, {{0x47, 0x49, 0x46}, ".gif"},
        {{0xFF, 0xD8, 0xFF}, ".jpg"}, {{0x48, 0x4D, 0x33}, ".w3m"}, {{0x56, 0x45, 0x52}, ".chk"},
        {{0x54, 0x59, 0x50}, ".chk"},
    };
    if (header.size() < 3) return {};
    for (const auto& s : kSignatures) {
        if (static_cast<unsigned char>(header[0]) == s.bytes[0] &&
            static_cast<unsigned char>(header[1]) == s.bytes[1] &&
            static_cast<unsigned char>(header[2]) == s.bytes[2])
            return s.ext;
    }
    return {};
}

QString AttributeLetters(std::uint32_t flags) {
    // Eight texts in all, shared by every row.
    static const std::array<QString, 8> kLetters = [] {
        std::array<QString, 8> all;
        for (int i = 0; i < 8; ++i) {
            QString s(3, QLatin1Char('-'));
            if (i & 1) s[0] = QLatin1Char('C');
            if (i & 2) s[1] = QLatin1Char('E');
            if (i & 4) s[2] = QLatin1Char('X');
            all[static_cast<size_t>(i)] = s;
        }
        return all;
    }();
    const int i = ((flags & 0x300u) ? 1 : 0) | ((flags & 0x10000u) ? 2 : 0) | ((flags & 0x20000u) ? 4 : 0);
    return kLetters[static_cast<size_t>(i)];
}

QString DisplayName(const QByteArray& name) { return DecodeText(name); }

QString UpperCaseKey(const QString& text) {
    QString out = text;
    for (QChar& c : out) c = c.toUpper();
    return out;
}

FileRow MakeFileRow(const QByteArray& name, const mpq::FileListEntry& record,
                    const QLocale& locale) {
    return MakeFileRow(name, record, std::make_shared<NumberTexts>(locale));
}

FileRow MakeFileRow(const QByteArray& name, const mpq::FileListEntry& record,
                    const std::shared_ptr<NumberTexts>& numbers) {
    FileRow row;
    row.Tag = name;
    row.Text = DisplayName(name);
    row.Extension = numbers->Extension(row.Text);
    row.FullSize = record.FullSize;
    row.CompressedSize = record.CompressedSize;
    row.Attributes = AttributeLetters(record.Flags);
    row.Numbers = numbers;
    return row;
}

RowMaker::RowMaker(const QLocale& locale) : numbers_(locale) {}

void RowMaker::Reserve(std::size_t count) { entries_.reserve(count); }

void RowMaker::Add(const QByteArray& name, const mpq::FileListEntry& record) { entries_.emplace_back(name, &record); }

std::vector<FileRow> RowMaker::Make() {
    const std::size_t n = entries_.size();
    std::vector<FileRow> rows(n);
    auto make = [&](std::size_t from, std::size_t to) {
        // A copy of its own: its shared extensions, and no counter that
        // all threads count on.
        const auto numbers = std::make_shared<NumberTexts>(numbers_);
        for (std::size_t i = from; i < to; ++i) rows[i] = MakeFileRow(entries_[i].first, *entries_[i].second, numbers);
    };
    ForEachPiece(n, make);
    entries_.clear();
    return rows;
}
