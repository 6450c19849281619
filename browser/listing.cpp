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

double RatioPercent(std::int64_t compressed, std::int64_t full) {
    const double ratio = full > 0 ? 1.0 - static_cast<double>(compressed) / static_cast<double>(full) : 0.0;
    return ratio * 100.0;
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

QString SizeText(std::int64_t size, const QLocale& locale) {
    return locale.toString(static_cast<qlonglong>(size));
}

QString RatioText(std::int64_t compressed, std::int64_t full, const QLocale& locale) {
    return locale.toString(RatioPercent(compressed, full), 'f', 2) + locale.percent();
}

namespace {

// The locale that formats numbers as QLocale() does without asking the
// system: the system's numbers follow LC_ALL, then LC_NUMERIC, then LANG.
QLocale WithoutQueries(const QLocale& current) {
    if (current != QLocale::system()) return current;
    QStringList names;
    for (const char* variable : {"LC_ALL", "LC_NUMERIC", "LANG"}) {
        const QString value = qEnvironmentVariable(variable);
        if (!value.isEmpty()) {
            names << value;
            break;
        }
    }
    names << current.name();
    for (const QString& name : names) {
        QLocale candidate(name);
        candidate.setNumberOptions(current.numberOptions());  // "C" alone would drop the grouping
        bool alike = true;
        for (std::int64_t n : {std::int64_t{1234567}, std::int64_t{-98765}})
            alike = alike && SizeText(n, candidate) == SizeText(n, current);
        for (std::int64_t c : {std::int64_t{250}, std::int64_t{1500}})
            alike = alike && RatioText(c, 1000, candidate) == RatioText(c, 1000, current);
        if (alike) return candidate;
    }
    return current;
}

}  // namespace

NumberTexts::NumberTexts() : NumberTexts(QLocale()) {}

NumberTexts::NumberTexts(const QLocale& locale) : locale_(WithoutQueries(locale)) {
    // Locales that group no digits (the "C" one among them) have no
    // separator between the groups.
    if (!(locale_.numberOptions() & QLocale::OmitGroupSeparator)) group_ = locale_.groupSeparator();
    decimal_ = locale_.decimalPoint();
    minus_ = locale_.negativeSign();
    percent_ = locale_.percent();
    const QString zero = locale_.zeroDigit();
    own_ = zero.size() == 1;
    if (own_) zero_ = zero.front().unicode();
    zeroRatio_ = RatioText(0, 0, locale_);  // before the probe, which asks for it
    own_ = own_ && Probe();
}

QString NumberTexts::Extension(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return {};
    const std::u16string_view ext(reinterpret_cast<const char16_t*>(name.constData()) + dot + 1,
                                  static_cast<size_t>(name.size() - dot - 1));
    const auto it = extensions_.find(ext);
    if (it != extensions_.end()) return it->second;
    const QString text = name.mid(dot + 1);
    if (extensions_.size() >= 4096) return text;  // names of every kind: no point in keeping more
    const std::u16string_view key(reinterpret_cast<const char16_t*>(text.constData()), static_cast<size_t>(text.size()));
    extensions_.emplace(key, text);
    return text;
}

bool NumberTexts::Probe() const {
    for (std::int64_t n : {std::int64_t{0}, std::int64_t{7}, std::int64_t{12}, std::int64_t{123},
                           std::int64_t{1234}, std::int64_t{12345}, std::int64_t{123456}, std::int64_t{1234567},
                           std::int64_t{4294967295}, std::int64_t{5000000000}, std::int64_t{-5},
                           std::int64_t{-1234}, std::int64_t{-1234567}})
        if (Size(n) != locale_.toString(static_cast<qlonglong>(n))) return false;
    const std::int64_t ratios[][2] = {{0, 0},     {5, 0},       {250, 1000},     {0, 1000},     {1000, 1000},
                                      {1, 3},     {2, 3},       {1500, 1000},    {100001, 100000},
                                      {7030, 8000}, {12345, 10}, {123456789, 1}, {999, 1000}};
    for (const auto& r : ratios)
        if (Ratio(r[0], r[1]) != RatioText(r[0], r[1], locale_)) return false;
    return true;
}

QString NumberTexts::Grouped(const char* digits, std::size_t count, bool negative, QStringView tail) const {
    QString out;
    out.reserve(static_cast<qsizetype>(count + count / 3 * group_.size() + minus_.size() + tail.size()));
    if (negative) out += minus_;
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0 && !group_.isEmpty()) out += group_;
        out += QChar(static_cast<char16_t>(zero_ + (digits[i] - '0')));
    }
    out += tail;
    return out;
}

QString NumberTexts::Size(std::int64_t size) const {
    if (!own_) return SizeText(size, locale_);
    char digits[24];
    const bool negative = size < 0;
    const std::uint64_t magnitude = negative ? 0 - static_cast<std::uint64_t>(size) : static_cast<std::uint64_t>(size);
    const auto end = std::to_chars(digits, digits + sizeof digits, magnitude).ptr;
    return Grouped(digits, static_cast<std::size_t>(end - digits), negative, {});
}

QString NumberTexts::Ratio(std::int64_t compressed, std::int64_t full) const {
    if (full <= 0 || compressed == full) return zeroRatio_;  // a ratio of exactly 0
    if (!own_) return RatioText(compressed, full, locale_);
    // The value rounded exactly to two decimals, as Qt rounds it for
    // QLocale's text (the probe holds the two to the same digits).
    char buffer[400];
    const auto done = std::to_chars(buffer, buffer + sizeof buffer, RatioPercent(compressed, full),
                                    std::chars_format::fixed, 2);
    if (done.ec != std::errc()) return RatioText(compressed, full, locale_);
    const std::string_view plain(buffer, static_cast<std::size_t>(done.ptr - buffer));
    const bool negative = !plain.empty() && plain[0] == '-';
    const std::size_t first = negative ? 1 : 0;
    const std::size_t dot = plain.find('.');
    if (dot == std::string_view::npos) return RatioText(compressed, full, locale_);
    QString tail = decimal_;
    for (std::size_t i = dot + 1; i < plain.size(); ++i) tail += QChar(static_cast<char16_t>(zero_ + (plain[i] - '0')));
    tail += percent_;
    return Grouped(plain.data() + first, dot - first, negative, tail);
}

QString DisplayName(const QByteArray& name) { return DecodeText(name); }

QString UpperCaseKey(const QString& text) {
    QString out = text;
    for (QChar& c : out) c = c.toUpper();
    return out;
}

FileRow MakeFileRow(const QByteArray& name, const mpq::FileListEntry& record,
                    const QLocale& locale) {
    NumberTexts numbers(locale);
    return MakeFileRow(name, record, numbers);
}

FileRow MakeFileRow(const QByteArray& name, const mpq::FileListEntry& record, NumberTexts& numbers) {
    FileRow row;
    row.Tag = name;
    row.Text = DisplayName(name);
    row.SubItems[0] = numbers.Extension(row.Text);
    row.SubItems[1] = numbers.Size(record.FullSize);
    row.SubItems[2] = numbers.Size(record.CompressedSize);
    row.SubItems[3] = numbers.Ratio(record.CompressedSize, record.FullSize);
    row.SubItems[4] = AttributeLetters(record.Flags);
    return row;
}

RowMaker::RowMaker(const QLocale& locale) : numbers_(locale) {}

void RowMaker::Reserve(std::size_t count) { entries_.reserve(count); }

void RowMaker::Add(const QByteArray& name, const mpq::FileListEntry& record) { entries_.emplace_back(name, &record); }

std::vector<FileRow> RowMaker::Make() {
    const std::size_t n = entries_.size();
    std::vector<FileRow> rows(n);
    auto make = [&](std::size_t from, std::size_t to) {
        NumberTexts numbers = numbers_;  // its own shared extensions
        for (std::size_t i = from; i < to; ++i) rows[i] = MakeFileRow(entries_[i].first, *entries_[i].second, numbers);
    };
    ForEachPiece(n, make);
    entries_.clear();
    return rows;
}
