#pragma once
// Helpers for the archive library's tests: a scratch folder, archives made
// with smpq or StormLib, listings through the layer in the order the
// program makes them, and StormLib called directly as a second reader.

#include <QByteArray>
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <StormLib.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "mutations.h"
#include "platform/archivelib.h"
#include "support/testsupport.h"

namespace archtest {

// Disk paths in the tests are plain bytes, as the layer takes them.
inline QString Q(const std::string& path) { return QString::fromUtf8(path.data(), qsizetype(path.size())); }

inline std::string ReadDisk(const std::string& path) {
    const QByteArray bytes = testsupport::ReadFile(Q(path));
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// ---- the layer, used as the program uses it -------------------------------

struct Listing {
    std::int64_t slotCount = -1;
    std::vector<mpq::FileListEntry> records;  // slotCount + 1 of them
    std::map<std::string, mpq::FileListEntry> byName;
};

// Reads a stored file whole through the layer.
inline std::optional<std::string> LayerRead(mpq::MPQHANDLE container, const std::string& name) {
    mpq::MPQHANDLE file = 0;
    if (!mpq::SFileOpenFileEx(container, name.c_str(), 0, &file)) return std::nullopt;
    const std::int64_t size = mpq::SFileGetFileInfo(file, 5);
    std::optional<std::string> result;
    if (size >= 0) {
        std::string data(std::size_t(size), '\0');
        std::uint32_t read = 0;
        if (size == 0 || mpq::SFileReadFile(file, data.data(), std::uint32_t(size), &read, nullptr)) {
            data.resize(read);
            result = data;
        }
    }
    mpq::SFileCloseFile(file);
    return result;
}

inline std::optional<std::string> LayerRead(const std::string& archive, const std::string& name) {
    mpq::MPQHANDLE a = 0;
    if (!mpq::SFileOpenArchive(archive.c_str(), 0, 0, &a)) return std::nullopt;
    auto result = LayerRead(a, name);
    mpq::SFileCloseArchive(a);
    return result;
}

// The listing sequence: open, size, the archive's own list text, then extra
// lines (names or list-file paths) after it.
inline Listing LayerList(mpq::MPQHANDLE a, const std::string& extra = std::string()) {
    Listing out;
    out.slotCount = mpq::SFileGetFileInfo(a, 2);
    if (out.slotCount <= 1) return out;
    out.records.assign(std::size_t(out.slotCount) + 1, mpq::FileListEntry{});
    std::string text = LayerRead(a, "(listfile)").value_or(std::string());
    if (!extra.empty()) text += (text.empty() ? "" : "\r\n") + extra;
    EXPECT_TRUE(mpq::SFileListFiles(a, text.c_str(), out.records.data(), 0));
    for (const auto& r : out.records)
        if (r.Exists) out.byName[r.FileName] = r;
    return out;
}

inline Listing LayerList(const std::string& archive, const std::string& extra = std::string()) {
    mpq::MPQHANDLE a = 0;
    mpq::SFileOpenArchive(archive.c_str(), 0, 0, &a);
    Listing out = LayerList(a, extra);
    mpq::SFileCloseArchive(a);
    return out;
}

// Names and full sizes of a listing, without the archive's bookkeeping files.
inline std::map<std::string, std::uint32_t> WithoutInternalFiles(const Listing& listing) {
    std::map<std::string, std::uint32_t> out;
    for (const auto& [name, r] : listing.byName)
        if (name != "(listfile)" && name != "(attributes)" && name != "(signature)") out[name] = r.FullSize;
    return out;
}

inline mpq::MPQHANDLE OpenUpdate(const std::string& archive, std::uint32_t maxFiles = 1024) {
    // The program's two steps: an existing archive, else a new one.
    mpq::MPQHANDLE h = mpq::MpqOpenArchiveForUpdate(archive.c_str(), 5, maxFiles);
    if (h == 0 || h == mpq::kInvalidUpdateHandle) h = mpq::MpqOpenArchiveForUpdate(archive.c_str(), 1, maxFiles);
    return h == mpq::kInvalidUpdateHandle ? 0 : h;
}

// ---- StormLib directly, the second reader ---------------------------------

struct StormEntry {
    std::string name;
    std::uint32_t size = 0, compressed = 0, flags = 0, hashIndex = 0, blockIndex = 0;
};

inline std::vector<StormEntry> StormFind(const std::string& archive) {
    std::vector<StormEntry> out;
    HANDLE h = nullptr;
    if (!::SFileOpenArchive(archive.c_str(), 0, STREAM_FLAG_READ_ONLY, &h)) return out;
    SFILE_FIND_DATA fd;
    HANDLE search = ::SFileFindFirstFile(h, "*", &fd, nullptr);
    for (bool more = search != nullptr; more; more = ::SFileFindNextFile(search, &fd))
        out.push_back({fd.cFileName, fd.dwFileSize, fd.dwCompSize, fd.dwFileFlags, fd.dwHashIndex, fd.dwBlockIndex});
    if (search) ::SFileFindClose(search);
    ::SFileCloseArchive(h);
    return out;
}

inline std::map<std::string, StormEntry> StormByName(const std::string& archive) {
    std::map<std::string, StormEntry> out;
    for (auto& e : StormFind(archive)) out[e.name] = e;
    return out;
}

// The names StormLib finds, without the archive's bookkeeping files.
inline std::set<std::string> StormNames(const std::string& archive) {
    std::set<std::string> out;
    for (const auto& e : StormFind(archive))
        if (e.name[0] != '(') out.insert(e.name);
    return out;
}

inline std::optional<std::string> StormRead(const std::string& archive, const std::string& name) {
    HANDLE h = nullptr, f = nullptr;
    if (!::SFileOpenArchive(archive.c_str(), 0, STREAM_FLAG_READ_ONLY, &h)) return std::nullopt;
    std::optional<std::string> result;
    if (::SFileOpenFileEx(h, name.c_str(), SFILE_OPEN_FROM_MPQ, &f)) {
        std::string data(::SFileGetFileSize(f, nullptr), '\0');
        DWORD read = 0;
        if (data.empty() || ::SFileReadFile(f, data.data(), DWORD(data.size()), &read, nullptr)) result = data;
        ::SFileCloseFile(f);
    }
    ::SFileCloseArchive(h);
    return result;
}

// The layer's "~unknowns" name for the entry StormLib finds under a stored
// name: the name of its hash slot.
inline std::string UnknownOf(const std::string& archive, const std::string& name) {
    HANDLE h = nullptr, f = nullptr;
    std::string result;
    if (!::SFileOpenArchive(archive.c_str(), 0, STREAM_FLAG_READ_ONLY, &h)) return result;
    if (::SFileOpenFileEx(h, name.c_str(), SFILE_OPEN_FROM_MPQ, &f)) {
        char unknown[40];
        std::snprintf(unknown, sizeof unknown, "~unknowns\\unknown_%08X", unsigned(static_cast<TMPQFile*>(f)->dwHashIndex));
        result = unknown;
        ::SFileCloseFile(f);
    }
    ::SFileCloseArchive(h);
    return result;
}

// Makes an archive with StormLib, with or without a "(listfile)" (and
// "(attributes)"); entries are added in order, so entry i has file-table
// index i.
using mutants::StormCreate;

// Signs an archive weakly in a child: the test process itself never sets
// libtomcrypt's big-number provider, so that the layer is seen to set it.
// The child is this binary started with KESTRUNE_ARCHIVELIB_SIGN (see
// safety_tests.cpp).
inline bool SignWeakly(const std::string& archive) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTRUNE_ARCHIVELIB_SIGN", Q(archive));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    return child.waitForFinished(60000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

// Makes StormLib write a file-table claim of its own into the archive: the
// block-table entry of name says size bytes.
inline bool ClaimSize(const std::string& archive, const char* name, DWORD size) {
    HANDLE h = nullptr, f = nullptr;
    if (!::SFileOpenArchive(archive.c_str(), 0, 0, &h)) return false;
    bool ok = ::SFileOpenFileEx(h, name, 0, &f);
    if (ok) {
        static_cast<TMPQFile*>(f)->pFileEntry->dwFileSize = size;
        ::SFileCloseFile(f);
        static_cast<TMPQArchive*>(h)->dwFlags |= MPQ_FLAG_CHANGED;
    }
    return ::SFileCloseArchive(h) && ok;
}

// ---- the scratch folder ---------------------------------------------------

class ArchiveFixture : public ::testing::Test {
protected:
    QTemporaryDir dir;

    std::string Path(const std::string& relative) const { return (dir.path() + "/").toStdString() + relative; }

    std::string Write(const std::string& relative, const std::string& bytes) {
        EXPECT_TRUE(testsupport::WriteFile(Q(Path(relative)), QByteArray(bytes.data(), qsizetype(bytes.size()))));
        return Path(relative);
    }

    // A writable copy of one of the real archives in tests/data.
    std::string CopyFixture(const QString& name) {
        const std::string target = Path(name.toStdString());
        QFile::remove(Q(target));
        EXPECT_TRUE(QFile::copy(testsupport::Fixture(name), Q(target)));
        QFile(Q(target)).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                        QFileDevice::ReadOther);
        return target;
    }

    // Runs smpq in the scratch folder; returns its exit code.
    int Smpq(const QStringList& args, QByteArray* out = nullptr) {
        int code = -1;
        const QByteArray text = testsupport::Run("smpq", args, &code, dir.path());
        if (out) *out = text;
        return code;
    }

    // Names in the scratch folder other than the given ones (stray copies).
    QStringList Others(const QStringList& expected) const {
        QStringList names = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QString& e : expected) names.removeAll(e);
        return names;
    }
};

// Compressible text of about the given size.
inline std::string Text(std::size_t size, const std::string& seed = "kestrune") {
    std::string s;
    for (int i = 0; s.size() < size; ++i) s += seed + " line " + std::to_string(i) + "\r\n";
    s.resize(size);
    return s;
}

}  // namespace archtest
