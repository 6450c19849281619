// Reading side of the archive library: handles, opening, reading, listing.

#include "platform/archivelib_internal.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <new>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// StormLib's own maker of file handles (exported by its shared library, not
// declared in its header): the one step of its pseudo-name open that does
// not walk the hash table.
TMPQFile* CreateFileHandle(TMPQArchive* ha, TFileEntry* entry);
// Its test for the pseudo names it opens any entry by.
bool IsPseudoFileName(const char* name, unsigned int* index);
// Its allocation of a file's sector buffer (the whole file for a file
// stored in one unit), done at the first read when there is none.
DWORD AllocateSectorBuffer(TMPQFile* hf);
// The two steps of its open that take in "(attributes)": the entry of a
// name, and the load itself.
TFileEntry* GetFileEntryLocale(TMPQArchive* ha, const char* name, LCID locale);
DWORD SAttrLoadAttributes(TMPQArchive* ha);
// Its decryption of a block of DWORDs.
void DecryptMpqBlock(void* data, DWORD length, DWORD key);

namespace mpq {
namespace detail {
namespace {

// A sector buffer up to this size is cleared before StormLib decodes into
// it; a larger one (a file in one unit that claims more) is left as
// StormLib makes it, rather than touching every page of the claim.
constexpr DWORD kClearedSectorBytes = 16u << 20;

std::unordered_map<MPQHANDLE, Object>& Table() {
    static std::unordered_map<MPQHANDLE, Object> table;
    return table;
}

bool IsHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::string_view kUnknownPrefix = "~unknowns\\unknown_";

// StormLib opens an unnamed entry by the pseudo name "File%08u.xxx"
// (decimal file-table index).
std::string StormPseudoName(std::uint32_t index) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "File%08u.xxx", index);
    return buffer;
}

}  // namespace

std::mutex& Lock() {
    static std::mutex mutex;
    return mutex;
}

MPQHANDLE Register(const Object& object) {
    static MPQHANDLE next = 1;
    auto& table = Table();
    // Ids are handed out once; after a wrap-around the ones still in use
    // are skipped, so a stale id can only ever meet its own object or none.
    while (next == 0 || next == kInvalidUpdateHandle || table.count(next)) ++next;
    const MPQHANDLE id = next++;
    table.emplace(id, object);
    return id;
}

Object* Find(MPQHANDLE id, Kind kind) {
    auto& table = Table();
    auto it = table.find(id);
    if (it == table.end() || it->second.kind != kind) return nullptr;
    return &it->second;
}

void CloseFilesOf(MPQHANDLE owner) {
    auto& table = Table();
    for (auto it = table.begin(); it != table.end();) {
        if (it->second.kind == Kind::File && it->second.owner == owner) {
            if (it->second.storm) ::SFileCloseFile(it->second.storm);
            delete it->second.checksum;
            it = table.erase(it);
        } else {
            ++it;
        }
    }
}

void Forget(MPQHANDLE id) { Table().erase(id); }

std::string UnknownName(std::uint32_t index) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "~unknowns\\unknown_%08X", index);
    return buffer;
}

std::optional<std::uint32_t> ParseUnknownName(std::string_view name) {
    const std::size_t prefix = kUnknownPrefix.size();
    if (name.size() < prefix + 8) return std::nullopt;
    for (std::size_t i = 0; i < prefix; ++i)
        if (Lower(name[i]) != kUnknownPrefix[i]) return std::nullopt;
    std::uint32_t value = 0;
    for (std::size_t i = prefix; i < prefix + 8; ++i) {
        const char c = name[i];
        if (!IsHexDigit(c)) return std::nullopt;
        const unsigned digit = (c <= '9') ? unsigned(c - '0') : unsigned(Lower(c) - 'a' + 10);
        value = (value << 4) | digit;
    }
    const std::string_view rest = name.substr(prefix + 8);
    // Nothing, or an extension the listing appended: ".wav", never a folder.
    if (!rest.empty() && (rest[0] != '.' || rest.find('\\') != std::string_view::npos)) return std::nullopt;
    return value;
}

namespace {

// StormLib compares names without regard to ASCII case and takes "/" for "\\".
bool SameStoredName(const char* a, const char* b) {
    for (;; ++a, ++b) {
        char x = Lower(*a), y = Lower(*b);
        if (x == '/') x = '\\';
        if (y == '/') y = '\\';
        if (x != y) return false;
        if (x == '\0') return true;
    }
}

}  // namespace

// The stored entry a name opens, or nothing. StormLib falls back to its
// pseudo names ("File%08u.xxx", any entry by index) when a name is not
// stored; an entry reached that way keeps no name or another one, so the
// name it knows afterwards tells the two apart. Any other name is found
// by its hash alone (an entry two slots lead to knows only one of their
// names).
HANDLE OpenStored(HANDLE storm, const char* name) {
    HANDLE file = nullptr;
    if (!::SFileOpenFileEx(storm, name, SFILE_OPEN_FROM_MPQ, &file)) return nullptr;
    unsigned index = 0;
    if (!::IsPseudoFileName(name, &index)) return file;
    const TFileEntry* entry = static_cast<const TMPQFile*>(file)->pFileEntry;
    if (entry && entry->szFileName && SameStoredName(entry->szFileName, name)) return file;
    ::SFileCloseFile(file);
    return nullptr;
}

bool OpenForReading(const char* path, DWORD flags, HANDLE* storm) {
    // StormLib's open reads "(attributes)" whole with its own reader, past
    // the checks every other read gets: a file flagged as a patch has its
    // patch header, of a length the file gives, read into 28 bytes. So the
    // open leaves it out, and it is taken in as StormLib's open would take
    // it (not from a table it cut short) only when it is not such a file.
    const bool attributes = !(flags & MPQ_OPEN_NO_ATTRIBUTES);
    if (!::SFileOpenArchive(path, 0, flags | MPQ_OPEN_NO_ATTRIBUTES, storm)) return false;
    auto* ha = static_cast<TMPQArchive*>(*storm);
    if (attributes && !(ha->dwFlags & MPQ_FLAG_BLOCK_TABLE_CUT)) {
        if (const TFileEntry* entry = ::GetFileEntryLocale(ha, ATTRIBUTES_NAME, 0)) {
            if (!(entry->dwFlags & MPQ_FILE_PATCH_FILE)) ::SAttrLoadAttributes(ha);
            ha->dwFileFlags2 = entry->dwFlags;
        }
    }
    return true;
}

bool NameFindsSlot(HANDLE storm, const char* name, std::uint32_t slot) {
    HANDLE file = nullptr;
    if (!::SFileOpenFileEx(storm, name, SFILE_OPEN_FROM_MPQ, &file)) return false;
    const bool found = static_cast<const TMPQFile*>(file)->dwHashIndex == slot;
    ::SFileCloseFile(file);
    return found;
}

// The existing file-table entry a hash slot leads to, when no known name
// belongs to it.
const TFileEntry* UnnamedEntryOfSlot(HANDLE storm, std::uint32_t slot) {
    const TFileEntry* entry = EntryOfSlot(static_cast<const TMPQArchive*>(storm), slot);
    if (!entry) return nullptr;
    // StormLib keeps one name per file-table entry; where two slots lead to
    // the entry, the name belongs to the slot its hash finds, not the other.
    return !entry->szFileName || !NameFindsSlot(storm, entry->szFileName, slot) ? entry : nullptr;
}

bool IsStoredName(HANDLE storm, const char* name) {
    if (!storm || !name || !*name || std::strlen(name) > kMaxLookupBytes) return false;
    HANDLE file = OpenStored(storm, name);
    if (file) ::SFileCloseFile(file);
    return file != nullptr;
}

std::optional<Target> ResolveName(HANDLE storm, const char* name) {
    if (!storm || !name || !*name || std::strlen(name) > kMaxLookupBytes) return std::nullopt;
    if (IsStoredName(storm, name)) return Target{name, 0};
    const auto slot = ParseUnknownName(name);
    if (!slot || !UnnamedEntryOfSlot(storm, *slot)) return std::nullopt;
    return Target{std::string(), *slot};
}

HANDLE OpenTarget(HANDLE storm, const Target& target) {
    if (target.IsStored()) return OpenStored(storm, target.stored.c_str());
    if (!UnnamedEntryOfSlot(storm, target.slot)) return nullptr;
    return OpenSlot(storm, target.slot);
}

HANDLE OpenByName(HANDLE storm, const char* name) {
    if (HANDLE handle = OpenStored(storm, name)) return handle;
    const auto slot = ParseUnknownName(name);
    if (!slot) return nullptr;
    return OpenTarget(storm, Target{std::string(), *slot});
}

HANDLE OpenSlot(HANDLE storm, std::uint32_t slot) {
    auto* ha = static_cast<TMPQArchive*>(storm);
    const TFileEntry* entry = EntryOfSlot(ha, slot);
    if (!entry) return nullptr;
    // The handle StormLib's pseudo-name open makes for an entry: no name,
    // no key yet (StormLib finds it from the content when it reads).
    TMPQFile* file = ::CreateFileHandle(ha, const_cast<TFileEntry*>(entry));
    if (!file) return nullptr;
    file->dwHashIndex = slot;
    file->pHashEntry = ha->pHashTable + slot;
    file->bCheckSectorCRCs = (ha->dwFlags & MPQ_FLAG_CHECK_SECTOR_CRC) != 0;
    return file;
}

std::optional<std::string> UnnamedPseudoName(HANDLE storm, std::uint32_t slot) {
    // StormLib changes unnamed entries through their pseudo names, which
    // name a file-table index: it tries a stored name of that spelling
    // first, and takes the first hash slot that leads to the index. Check
    // that what it reaches is this slot and its entry.
    const TFileEntry* entry = UnnamedEntryOfSlot(storm, slot);
    if (!entry) return std::nullopt;
    const auto* ha = static_cast<const TMPQArchive*>(storm);
    std::string pseudo = StormPseudoName(std::uint32_t(entry - ha->pFileTable));
    HANDLE file = nullptr;
    if (!::SFileOpenFileEx(storm, pseudo.c_str(), SFILE_OPEN_FROM_MPQ, &file)) return std::nullopt;
    const auto* hf = static_cast<const TMPQFile*>(file);
    const bool same = hf->pFileEntry == entry && hf->pHashEntry == ha->pHashTable + slot;
    ::SFileCloseFile(file);
    if (!same) return std::nullopt;
    return pseudo;
}

std::vector<bool> SharedEntries(const TMPQArchive* ha) {
    std::vector<bool> shared;
    if (!ha->pFileTable) return shared;
    std::vector<std::uint8_t> seen(ha->dwFileTableSize);
    const std::uint32_t slots = SlotsInMemory(ha);
    for (std::uint32_t slot = 0; slot < slots; ++slot) {
        const TFileEntry* entry = EntryOfSlot(ha, slot);
        if (!entry || seen[std::size_t(entry - ha->pFileTable)]++ == 0) continue;
        if (shared.empty()) shared.resize(seen.size());
        shared[std::size_t(entry - ha->pFileTable)] = true;
    }
    return shared;
}

bool SharesItsEntry(HANDLE storm, std::uint32_t slot) {
    const auto* ha = static_cast<const TMPQArchive*>(storm);
    const TFileEntry* entry = EntryOfSlot(ha, slot);
    if (!entry) return false;
    const std::uint32_t slots = SlotsInMemory(ha);
    for (std::uint32_t other = 0; other < slots; ++other)
        if (other != slot && EntryOfSlot(ha, other) == entry) return true;
    return false;
}

std::uint32_t SlotsInMemory(const TMPQArchive* ha) {
    if (!ha->pHashTable) return 0;
    const std::size_t held = ::malloc_usable_size(ha->pHashTable) / sizeof(TMPQHash);
    return std::uint32_t(std::min<std::size_t>(ha->pHeader->dwHashTableSize, held));
}

namespace {

// True when every byte StormLib could read for the entry lies within the
// archive file: its data, and the sector table of a file in sectors.
bool DataLiesInFile(const TMPQArchive* ha, const TFileEntry* e, ULONGLONG fileSize) {
    if (e->dwFileSize == 0) return true;  // nothing is read
    const std::uint64_t start = std::uint64_t(ha->MpqPos) + e->ByteOffset;
    const bool compressed = (e->dwFlags & MPQ_FILE_COMPRESS_MASK) != 0;
    const std::uint64_t data = compressed ? e->dwCmpSize : std::max(e->dwCmpSize, e->dwFileSize);
    if (start > fileSize || data > fileSize - start) return false;
    if (compressed && !(e->dwFlags & MPQ_FILE_SINGLE_UNIT) && ha->dwSectorSize) {
        const std::uint64_t sectors = (std::uint64_t(e->dwFileSize) + ha->dwSectorSize - 1) / ha->dwSectorSize;
        const std::uint64_t table = (sectors + 1 + ((e->dwFlags & MPQ_FILE_SECTOR_CRC) ? 1 : 0)) * 4;
        if (table > e->dwCmpSize) return false;
    }
    return true;
}

}  // namespace

namespace {

// StormLib sizes a compressed file's sector offset table from the file's
// size, and reads it again at the size its first offset claims where that
// is larger (up to 1 KiB more, for protected maps), allocating it in whole
// DWORDs: a claim that is no multiple of four overruns the allocation. The
// first offset as StormLib will see it; an encrypted file whose key it has
// yet to find is not such a case, as it finds the key by that offset being
// the size it expects.
bool SectorTableOverruns(const TMPQFile* hf) {
    const TFileEntry* e = hf->pFileEntry;
    const DWORD sectorSize = hf->ha->dwSectorSize;  // the file's own is set at its first read
    if (hf->SectorOffsets || !(e->dwFlags & MPQ_FILE_COMPRESS_MASK) || (e->dwFlags & MPQ_FILE_SINGLE_UNIT) ||
        e->dwFileSize == 0 || sectorSize == 0)
        return false;
    const std::uint64_t sectors = (std::uint64_t(e->dwFileSize) - 1) / sectorSize + 1;
    const std::uint64_t expected = (sectors + 1 + ((e->dwFlags & MPQ_FILE_SECTOR_CRC) ? 1 : 0)) * 4;
    DWORD head[2] = {};
    ULONGLONG at = hf->RawFilePos;
    if (!::FileStream_Read(hf->ha->pStream, &at, head, sizeof head)) return false;  // StormLib's read fails as well
    if (e->dwFlags & MPQ_FILE_ENCRYPTED) {
        if (hf->dwFileKey == 0) return false;
        ::DecryptMpqBlock(head, sizeof head, hf->dwFileKey - 1);
    }
    return head[0] > expected && head[0] % 4 != 0;
}

}  // namespace

bool ClaimsLieInFile(HANDLE storm) {
    const auto* ha = static_cast<const TMPQArchive*>(storm);
    ULONGLONG fileSize = 0;
    if (!ha->pFileTable || !::FileStream_GetSize(ha->pStream, &fileSize)) return false;
    for (DWORD i = 0; i < ha->dwFileTableSize; ++i) {
        const TFileEntry& e = ha->pFileTable[i];
        if ((e.dwFlags & MPQ_FILE_EXISTS) && !DataLiesInFile(ha, &e, fileSize)) return false;
    }
    return true;
}

DWORD ReadPiece(HANDLE file, char* out, bool* failed) {
    // A file flagged as a patch makes StormLib read a patch header whose
    // length the file itself gives into a buffer of 28 bytes (a damaged
    // flag in a map overruns the heap). The program opens no patch
    // archives: such a file is damaged, and not read at all.
    auto* hf = static_cast<TMPQFile*>(file);
    if (!hf->pFileEntry || (hf->pFileEntry->dwFlags & MPQ_FILE_PATCH_FILE) || SectorTableOverruns(hf)) {
        *failed = true;
        return 0;
    }
    // StormLib decodes into a sector buffer it allocates at the first read
    // and does not clear; a damaged sector leaves part of it as it was, and
    // that part would reach the caller as content. Cleared here, what comes
    // out is the same at every read.
    if (!hf->pbFileSector && ::AllocateSectorBuffer(hf) == ERROR_SUCCESS && hf->pbFileSector &&
        hf->dwSectorSize <= kClearedSectorBytes)
        std::memset(hf->pbFileSector, 0, hf->dwSectorSize);
    DWORD got = 0;
    // A piece that ends the file comes with ERROR_HANDLE_EOF.
    *failed = !::SFileReadFile(file, out, kReadPiece, &got, nullptr) && GetLastError() != ERROR_HANDLE_EOF;
    return *failed ? 0 : std::min(got, kReadPiece);
}

std::optional<std::string> ReadListFileOf(HANDLE storm) {
    HANDLE file = nullptr;
    if (!::SFileOpenFileEx(storm, LISTFILE_NAME, SFILE_OPEN_FROM_MPQ, &file)) return std::nullopt;
    std::optional<std::string> result = ReadWhole(file);
    ::SFileCloseFile(file);
    return result;
}

std::optional<std::string> ReadWhole(HANDLE file) {
    std::optional<std::string> result;
    DWORD high = 0;
    const DWORD low = ::SFileGetFileSize(file, &high);
    const std::uint64_t size = (std::uint64_t(high) << 32) | low;
    if (low != SFILE_INVALID_SIZE) {
        try {
            // The buffer grows with what the pieces bring, never to the
            // size the archive claims; a list file that claims more than
            // the bound, or is cut short, still names what it holds.
            std::string data;
            const std::uint64_t want = std::min<std::uint64_t>(size, kMaxListBytes);
            bool failed = false;
            while (data.size() < want && !failed) {
                const std::size_t at = data.size();
                data.resize(at + kReadPiece);
                const DWORD got = ReadPiece(file, data.data() + at, &failed);
                data.resize(at + got);
                if (got < kReadPiece) break;
            }
            result = std::move(data);
        } catch (const std::bad_alloc&) {
            result.reset();
        }
    }
    return result;
}

void NameEntries(HANDLE storm, const std::string& text) {
    if (text.empty()) return;
    // StormLib takes extra names only from a file: hand it the text we
    // read, so the archive's list file is decompressed once.
    const int fd = ::memfd_create("kestrune-names", MFD_CLOEXEC);
    if (fd < 0) return;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += std::size_t(n);
    }
    if (done == text.size()) {
        const std::string at = "/proc/self/fd/" + std::to_string(fd);
        ::SFileAddListFile(storm, at.c_str());
    }
    ::close(fd);
}

bool MeasureSlots(HANDLE storm, std::uint64_t fileBytes, std::uint32_t* slots) {
    const std::uint32_t hashSize = SlotsInMemory(static_cast<const TMPQArchive*>(storm));
    // Every slot StormLib read took 16 bytes of the file; a table larger
    // than the file (one StormLib made up) is not reported, as callers
    // allocate a record per slot. Archives with only the newer HET/BET
    // tables have no slots to report.
    if (std::uint64_t(hashSize) * sizeof(TMPQHash) > fileBytes) return false;
    *slots = hashSize;
    return true;
}

}  // namespace detail

using namespace detail;

namespace {

enum class ListPath { NotAFile, Unreadable, Read };

// A line of the list text names an external list file when it is the
// absolute path of an existing regular file. Relative lines are names: the
// working folder must not decide what a line means.
ListPath ReadListFile(std::string_view line, std::string* out) {
    if (line.empty() || line[0] != '/' || line.size() >= PATH_MAX) return ListPath::NotAFile;
    const std::string path(line);
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return ListPath::NotAFile;
    if (std::uint64_t(st.st_size) > kMaxListBytes) return ListPath::Unreadable;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return ListPath::Unreadable;
    // Check again on what was opened; the name could have changed hands.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || std::uint64_t(st.st_size) > kMaxListBytes) {
        ::close(fd);
        return ListPath::Unreadable;
    }
    ListPath result = ListPath::Read;
    try {
        out->clear();
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n == 0) break;
            if (n < 0) {
                if (errno == EINTR) continue;
                result = ListPath::Unreadable;
                break;
            }
            if (out->size() + std::size_t(n) > kMaxListBytes) {
                result = ListPath::Unreadable;
                break;
            }
            out->append(chunk, std::size_t(n));
        }
    } catch (const std::bad_alloc&) {
        result = ListPath::Unreadable;
    }
    ::close(fd);
    return result;
}

// Archives up to this size are read from a private copy in memory: no one
// can change or cut it while it is open, and its reads cost no disk access
// (the type probe of every unnamed entry reads).
constexpr std::uint64_t kSnapshotBytes = 64ull << 20;

// An in-memory copy of the archive behind fd, or -1 (then the file is read
// in place).
int Snapshot(int fd, std::uint64_t size) {
    if (size > kSnapshotBytes) return -1;
    const int copy = ::memfd_create("kestrune-archive", MFD_CLOEXEC);
    if (copy < 0) return -1;
    off_t from = 0;
    while (std::uint64_t(from) < size) {
        const ssize_t n = ::sendfile(copy, fd, &from, std::size_t(size - std::uint64_t(from)));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
    }
    if (std::uint64_t(from) != size) {
        ::close(copy);
        return -1;
    }
    return copy;
}

void PutName(FileListEntry& entry, std::string_view name) {
    const std::size_t n = std::min(name.size(), kMaxNameBytes);
    std::memcpy(entry.FileName, name.data(), n);
    std::memset(entry.FileName + n, 0, sizeof entry.FileName - n);
}

}  // namespace

bool SFileOpenArchive(const char* path, std::uint32_t /*priority*/, std::uint32_t /*flags*/, MPQHANDLE* archive) {
    if (!archive) return false;
    *archive = 0;
    if (!path || !*path) return false;
    std::lock_guard lock(Lock());
    // Only regular files: a folder or a FIFO must not reach the reader.
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) {
        ::close(fd);
        return false;
    }
    // StormLib reads exactly what was checked: the file by its descriptor,
    // never again by a name that could have changed hands, or a snapshot.
    const int snapshot = Snapshot(fd, std::uint64_t(st.st_size));
    const int source = snapshot >= 0 ? snapshot : fd;
    // The trial and the first open use StormLib's file reader. A snapshot is
    // then read through its mapped-file reader, which costs no system call a
    // read, where every entry's bytes lie within the file: that reader hands
    // out bytes it never filled where a read runs past the end (a list file
    // "of 2 GiB" in a small map), where the file reader fails the read.
    const DWORD fileFlags = BASE_PROVIDER_FILE | kOpenFlags;
    HANDLE storm = nullptr;
    const std::string at = "/proc/self/fd/" + std::to_string(source);
    bool ok = ArchiveLooksSafe(source, st, fileFlags) &&
              OpenForReading(at.c_str(), STREAM_FLAG_READ_ONLY | MPQ_OPEN_NO_LISTFILE | fileFlags, &storm);
    if (ok && snapshot >= 0 && ClaimsLieInFile(storm)) {
        HANDLE mapped = nullptr;
        if (OpenForReading(at.c_str(), STREAM_FLAG_READ_ONLY | MPQ_OPEN_NO_LISTFILE | BASE_PROVIDER_MAP | kOpenFlags,
                           &mapped)) {
            ::SFileCloseArchive(storm);
            storm = mapped;
        }
    }
    if (snapshot >= 0) ::close(snapshot);
    ::close(fd);
    if (!ok) return false;
    Object object{Kind::Archive};
    object.storm = storm;
    if (!MeasureSlots(storm, std::uint64_t(st.st_size), &object.slots)) {
        ::SFileCloseArchive(storm);
        return false;
    }
    // The archive's own list file, read once: it names the entries, and the
    // listing's read of it and SFileListFiles are served from this copy.
    object.listText = ReadListFileOf(storm);
    if (object.listText) NameEntries(storm, *object.listText);
    *archive = Register(object);
    return true;
}

std::int64_t SFileGetFileInfo(MPQHANDLE handle, std::uint32_t infoType) {
    std::lock_guard lock(Lock());
    if (Object* a = Find(handle, Kind::Archive)) {
        if (infoType == 2) return a->slots;
        if (infoType == 3) {
            DWORD count = 0;
            if (!::SFileGetFileInfo(a->storm, SFileMpqNumberOfFiles, &count, sizeof count, nullptr)) return -1;
            return count;
        }
        return -1;
    }
    if (Find(handle, Kind::Update)) return UpdateInfo(handle, infoType);
    if (Object* f = Find(handle, Kind::File)) {
        if (const auto& u = f->updateFile) {
            if (infoType == 5) return u->size;
            if (infoType == 6) return u->compressed;
            if (infoType == 7) return u->flags;
            return -1;
        }
        if (infoType == 5) {
            DWORD high = 0;
            const DWORD low = ::SFileGetFileSize(f->storm, &high);
            if (low == SFILE_INVALID_SIZE) return -1;
            return std::int64_t((std::uint64_t(high) << 32) | low);
        }
        if (infoType != 6 && infoType != 7) return -1;
        const SFileInfoClass cls = infoType == 6 ? SFileInfoCompressedSize : SFileInfoFlags;
        DWORD value = 0;
        if (!::SFileGetFileInfo(f->storm, cls, &value, sizeof value, nullptr)) return -1;
        return value;
    }
    return -1;
}

bool SFileOpenFileEx(MPQHANDLE archiveOrUpdate, const char* name, std::uint32_t /*scope*/, MPQHANDLE* file) {
    if (!file) return false;
    *file = 0;
    std::lock_guard lock(Lock());
    if (!name || !*name || std::strlen(name) > kMaxLookupBytes) return false;
    if (Find(archiveOrUpdate, Kind::Update)) return OpenUpdateFile(archiveOrUpdate, name, file);
    Object* a = Find(archiveOrUpdate, Kind::Archive);
    if (!a) return false;
    // Never SFILE_OPEN_LOCAL_FILE: a name is never a path on disk.
    HANDLE handle = OpenByName(a->storm, name);
    if (!handle) return false;
    Object object{Kind::File};
    object.storm = handle;
    object.owner = archiveOrUpdate;
    // The archive's list file is read once, at the open: a list file that
    // did not read then (damaged, failing its checksum) is served as empty.
    object.fromListText = a && SameStoredName(name, LISTFILE_NAME);
    if (!object.fromListText) object.checksum = NewChecksum(handle);
    *file = Register(object);
    return true;
}

bool SFileReadFile(MPQHANDLE file, void* buffer, std::uint32_t count, std::uint32_t* read, void* /*overlapped*/) {
    if (read) *read = 0;
    std::lock_guard lock(Lock());
    Object* f = Find(file, Kind::File);
    if (!f || (!buffer && count > 0)) return false;
    if (count == 0) return true;
    if (f->updateFile) return ReadUpdateFile(*f, buffer, count, read);
    auto* out = static_cast<char*>(buffer);
    if (f->fromListText) {
        // The list file as the open read it (and checked it).
        const Object* a = Find(f->owner, Kind::Archive);
        static const std::string kNone;
        const std::string& text = a && a->listText ? *a->listText : kNone;
        const std::size_t n = std::min<std::size_t>(count, text.size() - std::min<std::uint64_t>(f->pos, text.size()));
        if (n > 0) std::memcpy(out, text.data() + f->pos, n);
        f->pos += n;
        if (read) *read = std::uint32_t(n);
        return true;
    }
    std::uint32_t done = 0;
    while (done < count) {
        const std::uint64_t pieceEnd = f->pieceAt + f->piece.size();
        if (f->pos < pieceEnd) {
            const std::size_t n = std::min<std::uint64_t>(count - done, pieceEnd - f->pos);
            std::memcpy(out + done, f->piece.data() + (f->pos - f->pieceAt), n);
            done += std::uint32_t(n);
            f->pos += n;
            continue;
        }
        if (f->failed) return false;
        if (f->ended) break;  // a short read at the end is what was asked for
        // The next piece, as the trial run read it.
        f->pieceAt = pieceEnd;
        f->piece.resize(kReadPiece);
        bool failed = false;
        const DWORD got = ReadPiece(f->storm, f->piece.data(), &failed);
        f->piece.resize(got);
        f->ended = got < kReadPiece;
        // Content that does not match the archive's checksums is no
        // content: the read that completes the file fails.
        if (!failed && f->checksum) {
            DWORD high = 0;
            const DWORD low = ::SFileGetFileSize(f->storm, &high);
            const std::uint64_t size = (std::uint64_t(high) << 32) | low;
            if (low != SFILE_INVALID_SIZE && !FeedChecksum(*f->checksum, f->pieceAt, f->piece.data(), got, size)) {
                failed = true;
                SetLastError(ERROR_CHECKSUM_ERROR);
            }
        }
        if (failed) {
            f->failed = true;
            f->piece.clear();
            return false;
        }
    }
    if (read) *read = done;
    return true;
}

bool SFileListFiles(MPQHANDLE archive, const char* listText, FileListEntry* entries, std::uint32_t /*flags*/) {
    std::lock_guard lock(Lock());
    Object* a = Find(archive, Kind::Archive);
    if (!a || !entries) return false;
    const std::uint32_t slots = a->slots;
    HANDLE storm = a->storm;

    try {
        // Walk the hash table as StormLib holds it in memory (its own listing
        // does the same): slot, file entry, sizes, flags, locale, and the name
        // when StormLib knows one. Its find functions would open every unnamed
        // entry to guess a file type, which makes large unnamed archives slow.
        const auto* ha = static_cast<const TMPQArchive*>(storm);
        // Entries more than one slot leads to (protectors make them): their
        // one name is checked against each slot.
        const std::vector<bool> sharedEntries = SharedEntries(ha);
        std::unordered_set<std::uint32_t> unnamed;  // slots of entries without a known name
        // Slots whose "~unknowns" name a stored name already spells: that
        // name reaches the stored entry, so the unnamed one gets another.
        std::unordered_set<std::uint32_t> spelled;
        auto noteSpelling = [&](std::string_view name) {
            if (const auto slot = ParseUnknownName(name)) spelled.insert(*slot);
        };
        for (std::uint32_t slot = 0; slot <= slots; ++slot) {
            FileListEntry& entry = entries[slot];
            const TFileEntry* file = slot < slots ? EntryOfSlot(ha, slot) : nullptr;
            if (!file) {
                // Callers hand in zeroed records; clear only what is not.
                if (entry.Exists || entry.FileName[0]) std::memset(&entry, 0, sizeof entry);
                continue;
            }
            entry.Exists = 1;
            entry.Locale = ha->pHashTable[slot].lcLocale;
            entry.CompressedSize = file->dwCmpSize;
            entry.FullSize = file->dwFileSize;
            entry.Flags = file->dwFlags;
            if (file->szFileName && (sharedEntries.empty() || !sharedEntries[std::size_t(file - ha->pFileTable)] ||
                                     NameFindsSlot(storm, file->szFileName, slot))) {
                PutName(entry, file->szFileName);
                noteSpelling(file->szFileName);
            } else
                unnamed.insert(slot);
        }
        // StormLib named every entry from the archive's own list: the text
        // can name nothing more.
        if (unnamed.empty()) return true;

        // The archive's own list: its lines in the text are names, never paths.
        static const std::string kNone;
        const std::string& own = a->listText ? *a->listText : kNone;
        std::unordered_set<std::string_view> ownNames;
        ForEachLine(own, [&](std::string_view line) { ownNames.insert(line); });

        std::deque<std::string> externalLists;  // stable storage the views below point into
        std::unordered_set<std::string_view> extraNames;
        ForEachLine(listText ? std::string_view(listText) : std::string_view(), [&](std::string_view line) {
            if (ownNames.count(line)) return;
            std::string data;
            switch (ReadListFile(line, &data)) {
                case ListPath::Unreadable:
                    return;
                case ListPath::Read:
                    externalLists.push_back(std::move(data));
                    ForEachLine(externalLists.back(), [&](std::string_view name) {
                        if (!ownNames.count(name)) extraNames.insert(name);
                    });
                    return;
                case ListPath::NotAFile:
                    extraNames.insert(line);
                    return;
            }
        });

        // Names StormLib did not learn (external lists, names in the text):
        // one hash lookup each, and only while unnamed entries are left. A
        // name reaches an entry only when it is stored, never through
        // StormLib's pseudo names.
        auto tryName = [&](std::string_view name) {
            if (unnamed.empty() || name.size() > kMaxLookupBytes) return;
            const std::string z(name);
            HANDLE file = OpenStored(storm, z.c_str());
            if (!file) return;
            const DWORD slot = static_cast<const TMPQFile*>(file)->dwHashIndex;
            ::SFileCloseFile(file);
            if (!unnamed.erase(slot)) return;
            PutName(entries[slot], name);
            noteSpelling(name);
        };
        for (std::string_view name : extraNames) tryName(name);
        for (std::string_view name : ownNames) tryName(name);
        for (const std::uint32_t slot : unnamed)
            PutName(entries[slot], UnknownName(slot) + (spelled.count(slot) ? ".xxx" : ""));
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

bool SFileCloseFile(MPQHANDLE file) {
    std::lock_guard lock(Lock());
    Object* f = Find(file, Kind::File);
    if (!f) return false;
    if (f->storm) ::SFileCloseFile(f->storm);
    delete f->checksum;
    Forget(file);
    return true;
}

bool SFileCloseArchive(MPQHANDLE archive) {
    std::lock_guard lock(Lock());
    Object* a = Find(archive, Kind::Archive);
    if (!a) return false;
    HANDLE storm = a->storm;
    CloseFilesOf(archive);
    ::SFileCloseArchive(storm);
    Forget(archive);
    return true;
}

int SFMpqGetVersionString2(char* buffer, std::uint32_t size) {
    static constexpr char kVersion[] = "Kestrune archive layer 1.0 (StormLib " STORMLIB_VERSION_STRING ")";
    if (!buffer || size == 0) return 0;
    const std::size_t n = std::min<std::size_t>(sizeof kVersion - 1, size - 1);
    std::memcpy(buffer, kVersion, n);
    buffer[n] = '\0';
    return int(n + 1);
}

}  // namespace mpq
