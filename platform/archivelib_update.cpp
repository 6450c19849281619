// Changing side of the archive library.
//
// An update never writes the archive it was asked to change. It works on a
// copy in the same folder (a reflink clone where the file system offers
// one), and MpqCloseUpdatedArchive syncs the copy and renames it over the
// original. Until that rename the original is untouched, whatever fails and
// even when the process is killed; readers that have the original open keep
// seeing it afterwards too. The copy has no name until the commit links it
// in, so a killed or crashed update leaves nothing behind; only file
// systems without unnamed files get a hidden named copy, and a kill between
// the link and the rename leaves one, which the next update removes.
//
// StormLib changes the copy in the update's worker process
// (archivelib_worker.cpp): each call here is a request to it. Before the
// copy replaces the archive, the worker reads it back: it must open as any
// archive does, name what its list file named, hold each change as asked
// and every other entry as it was. The archive is locked for the update, so
// that a second update of it waits for the first or fails.

#include "platform/archivelib_internal.h"
#include "platform/tempname.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <deque>
#include <memory>
#include <new>
#include <unordered_set>
#include <utility>

namespace mpq {
namespace detail {

// The working copy: an unnamed file in the target's folder, reached by its
// descriptor's path until the commit gives it a name; or, where the file
// system has no unnamed files, a new hidden file beside the target.
struct WorkFile {
    int fd = -1;
    std::string path;    // what StormLib opens
    bool named = false;  // path is a real name to remove on failure
    ~WorkFile() { Discard(); }
    void Discard() {
        if (named && !path.empty()) ::unlink(path.c_str());
        if (fd >= 0) ::close(fd);
        fd = -1;
        path.clear();
    }
};

}  // namespace detail

using namespace detail;

namespace {

std::string DirOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string BaseOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::optional<std::string> RealPath(const char* path) {
    char* real = ::realpath(path, nullptr);
    if (!real) return std::nullopt;
    std::string result(real);
    std::free(real);
    return result;
}

// A fresh hidden name beside `target`, short whatever the target's name,
// and tagged with a hash of that name, so that the leftovers of this
// archive's updates can be told from those of its neighbours.
std::string HiddenTag(const std::string& target) {
    std::uint32_t hash = 2166136261u;  // FNV-1a
    for (const char c : BaseOf(target)) hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
    char tag[16];
    std::snprintf(tag, sizeof tag, "-%08x", hash);
    return tag;
}

std::string HiddenNameBeside(const std::string& target) {
    return DirOf(target) + "/" + tempname::Fresh(HiddenTag(target).c_str());
}

std::string FdPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

bool CreateWorkFile(const std::string& target, mode_t mode, WorkFile* work) {
    const int anonymous = ::open(DirOf(target).c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, mode);
    if (anonymous >= 0) {
        work->fd = anonymous;
        work->path = FdPath(anonymous);
        return true;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return false;
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = HiddenNameBeside(target);
        const int fd = ::open(candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode);
        if (fd >= 0) {
            work->fd = fd;
            work->path = std::move(candidate);
            work->named = true;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Gives the unnamed working copy a name: `at` itself when exclusive (never
// replacing what is there), else a fresh hidden name beside `target`.
bool LinkWorkFile(const WorkFile& work, const std::string& target, bool exclusive, std::string* linked) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string name = exclusive ? target : HiddenNameBeside(target);
        if (::linkat(AT_FDCWD, work.path.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            *linked = std::move(name);
            return true;
        }
        if (exclusive || errno != EEXIST) return false;
    }
    return false;
}

// How much of a source file one read brings to StormLib.
constexpr DWORD kStoreChunk = 1u << 16;

bool WriteAll(int fd, const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

// Copies src into the empty dst: a reflink clone when the file system has
// one (instant, shares blocks until either side changes), else the kernel's
// copy, else plain reads and writes.
bool CloneOrCopy(int src, int dst, std::uint64_t size) {
    if (::ioctl(dst, FICLONE, src) == 0) return true;
    std::uint64_t done = 0;
    bool kernelCopy = true;
    while (kernelCopy && done < size) {
        const ssize_t n = ::copy_file_range(src, nullptr, dst, nullptr, size - done, 0);
        if (n > 0) {
            done += std::uint64_t(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n == 0 || done > 0) {
            return n == 0 && done == size;  // the source shrank under us, or failed midway
        } else {
            kernelCopy = false;  // not offered between these files
        }
    }
    if (done == size) return true;
    if (::lseek(src, 0, SEEK_SET) != 0 || ::lseek(dst, 0, SEEK_SET) != 0 || ::ftruncate(dst, 0) != 0) return false;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[1 << 20]);
    if (!buffer) return false;
    done = 0;
    for (;;) {
        const ssize_t n = ::read(src, buffer.get(), 1 << 20);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (!WriteAll(dst, buffer.get(), std::size_t(n))) return false;
        done += std::uint64_t(n);
    }
    return done == size;
}

bool SameFile(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
           a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

bool SyncDir(const std::string& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// What StormLib accepts as a maximum file count: its hash table is the next
// power of two above the count plus its own (listfile), and may not pass
// HASH_TABLE_SIZE_MAX.
std::uint32_t ClampMaxFiles(std::uint32_t requested) {
    constexpr std::uint32_t kReserved = 1;  // the (listfile)
    if (requested < HASH_TABLE_SIZE_MIN) return HASH_TABLE_SIZE_MIN;
    if (requested > HASH_TABLE_SIZE_MAX - kReserved) return HASH_TABLE_SIZE_MAX - kReserved;
    return requested;
}

// StormLib rewrites a "(listfile)" only where one exists. An archive
// without one would lose the names of everything added or renamed, so mark
// it for StormLib to create one at the flush, as it does for new archives.
// Must run before the first change.
void KeepListFile(HANDLE storm) {
    if (::SFileHasFile(storm, LISTFILE_NAME)) return;
    auto* archive = static_cast<TMPQArchive*>(storm);
    if (archive->dwFlags & MPQ_FLAG_LISTFILE_NEW) return;
    archive->dwFileFlags1 = MPQ_FILE_COMPRESS | MPQ_FILE_ENCRYPTED | MPQ_FILE_FIX_KEY;
    archive->dwFlags = (archive->dwFlags & ~DWORD(MPQ_FLAG_LISTFILE_NONE)) | MPQ_FLAG_LISTFILE_NEW;
    archive->dwReservedFiles++;  // the table entry the new list file will take
}

// StormLib keeps one name per file-table entry and writes the list file
// from those: where the list names two slots that lead to one entry, a save
// would drop one of the names. Such archives are not changed.
bool NamesSurviveASave(HANDLE storm) {
    const auto* ha = static_cast<const TMPQArchive*>(storm);
    if (!ha->pHashTable || SharedEntries(ha).empty()) return true;
    const auto list = ReadListFileOf(storm);
    if (!list) return true;
    bool survive = true;
    ForEachLine(*list, [&](std::string_view line) {
        if (!survive || line.size() > kMaxLookupBytes) return;
        const std::string name(line);
        HANDLE file = IsStoredName(storm, name.c_str()) ? OpenByName(storm, name.c_str()) : nullptr;
        if (!file) return;
        const auto* hf = static_cast<const TMPQFile*>(file);
        // A name its slot has but its entry does not keep.
        const char* kept = hf->pFileEntry ? hf->pFileEntry->szFileName : nullptr;
        survive = !kept || NameFindsSlot(storm, kept, hf->dwHashIndex);
        ::SFileCloseFile(file);
    });
    return survive;
}

// StormLib stores a new file in a free entry of the file table. In damaged
// tables a hash slot may still lead to a free entry, which then carries the
// name the list file gave it: StormLib's adding asserts on that name, and
// the slot's old name would lead to the new file. Such tables are not
// changed.
bool TablesCanBeChanged(HANDLE storm) {
    const auto* ha = static_cast<const TMPQArchive*>(storm);
    if (!ha->pFileTable) return true;
    // Nor are tables of a size no writer makes: StormLib finds a name's slot
    // by masking its hash with the size less one, which for other sizes
    // misses slots that its renaming then asserts on.
    const DWORD hashSlots = ha->pHeader->dwHashTableSize;
    if (ha->pHashTable && (hashSlots & (hashSlots - 1)) != 0) return false;
    for (DWORD i = 0; i < ha->dwFileTableSize; ++i)
        if (!(ha->pFileTable[i].dwFlags & MPQ_FILE_EXISTS) && ha->pFileTable[i].szFileName) return false;
    if (!ha->pHashTable) return true;
    for (DWORD slot = 0; slot < hashSlots; ++slot) {
        const DWORD index = ha->pHashTable[slot].dwBlockIndex;
        if (index == HASH_ENTRY_FREE || index == HASH_ENTRY_DELETED) continue;
        const DWORD masked = index & kBlockIndexMask;
        if (masked < ha->dwFileTableSize && !(ha->pFileTable[masked].dwFlags & MPQ_FILE_EXISTS)) return false;
    }
    return true;
}

// ---- one update at a time ----------------------------------------------------

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// How long a second update of an archive waits for the first to end.
constexpr double kLockWaitSeconds = 2.0;

// Opens the archive and locks it for this update alone: another update of
// it waits briefly, then fails. A lock goes with the process that held it.
// An update that committed meanwhile has put a new file under the name:
// that one is locked then. -1 when the file cannot be opened or stays
// locked.
int LockTarget(const std::string& target) {
    const double until = Now() + kLockWaitSeconds;
    for (;;) {
        const int fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
        if (fd < 0) return -1;
        bool locked = false;
        for (;;) {
            if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
                locked = true;
                break;
            }
            if ((errno != EWOULDBLOCK && errno != EINTR) || Now() >= until) break;
            const timespec pause{0, 10'000'000};
            ::nanosleep(&pause, nullptr);
        }
        struct stat held {}, named {};
        if (locked && ::fstat(fd, &held) == 0 && ::stat(target.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
            held.st_ino == named.st_ino)
            return fd;
        ::close(fd);
        if (!locked || Now() >= until) return -1;
    }
}

// A process killed between giving the working copy its hidden name and the
// rename leaves that copy beside the archive; the next update, holding the
// lock, removes it.
void RemoveLeftovers(const std::string& target) {
    const std::string tag = HiddenTag(target);
    const std::string sample = tempname::Fresh(tag.c_str());
    const std::size_t random = sample.size() - tag.size() - 16;  // where the random digits start
    DIR* dir = ::opendir(DirOf(target).c_str());
    if (!dir) return;
    while (const dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name.size() != sample.size() || name.substr(0, random) != std::string_view(sample).substr(0, random) ||
            name.substr(random + 16) != tag)
            continue;
        const std::string_view digits = name.substr(random, 16);
        if (std::all_of(digits.begin(), digits.end(),
                        [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); }))
            ::unlinkat(::dirfd(dir), e->d_name, 0);
    }
    ::closedir(dir);
}

// ---- the worker's side -------------------------------------------------------
//
// Everything below up to the window's side runs in the update's worker.

// A file-table entry as the change found it.
struct Entry {
    std::string name;  // empty when unnamed
    ULONGLONG pos = 0;
    DWORD cmp = 0, size = 0, flags = 0;
    bool touched = false;  // an unnamed entry the change replaced, renamed or deleted
    bool SameTable(const TFileEntry& e) const {
        return e.ByteOffset == pos && e.dwCmpSize == cmp && e.dwFileSize == size && e.dwFlags == flags;
    }
};

// What a changed name must lead to after the save.
struct Expect {
    enum Kind { Gone, Bytes, Sized, Same } kind = Gone;
    std::uint32_t crc = 0;  // Bytes
    std::uint64_t size = 0; // Bytes, Sized
    Entry same;             // Same: the entry renamed to the name; Bytes: the entry as the add left it
};

// How StormLib's hash finds names: ASCII case ignored.
std::string Key(std::string_view name) {
    std::string key(name);
    for (char& c : key)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return key;
}

bool IsSpecialName(const std::string& key) {
    return key == "(listfile)" || key == "(attributes)" || key == "(signature)";
}

struct Session {
    HANDLE storm = nullptr;
    std::uint32_t maxFiles = 0;
    ULONGLONG headerPos = 0;     // where the header the listing reads lies
    std::optional<bool> listReadable;  // the list file read back before the change; asked when it matters
    std::vector<Entry> before;   // by file-table index
    std::map<std::string, Expect> expect;  // by Key
    std::map<std::uint32_t, Expect> slotExpect;  // unnamed entries, by hash slot
    std::uint64_t added = 0;     // what the stored files may take, sector tables included
    // Whether two slots lead to one entry anywhere. A change never makes
    // such entries: each add takes a slot and an entry of its own.
    bool anyShared = false;
    // Names whose hashes more than one slot holds, with the slot each finds.
    std::vector<std::pair<std::string, std::uint32_t>> ambiguous;
    HANDLE original = nullptr;   // the archive as it was, opened when a comparison needs it

    void Touch(std::uint32_t index) {
        if (index < before.size()) before[index].touched = true;
    }
    // The file-table index the slot leads to now (past the table when none).
    std::uint32_t IndexOf(std::uint32_t slot) const {
        const auto* ha = static_cast<const TMPQArchive*>(storm);
        const TFileEntry* entry = EntryOfSlot(ha, slot);
        return entry ? std::uint32_t(entry - ha->pFileTable) : ~0u;
    }
    // What a name stands for now: what the change made of it, or the entry
    // it had before.
    std::optional<Expect> Current(const std::string& stored, const std::optional<Target>& target) const {
        if (auto it = expect.find(Key(stored)); it != expect.end()) return it->second;
        if (!target || target->IsStored()) {
            for (const Entry& e : before)
                if (!e.name.empty() && Key(e.name) == Key(stored)) return Expect{Expect::Same, 0, 0, e};
            return std::nullopt;
        }
        if (const std::uint32_t index = IndexOf(target->slot); index < before.size())
            return Expect{Expect::Same, 0, 0, before[index]};
        return std::nullopt;
    }
};

Session* session = nullptr;  // the worker's one update

std::string WorkPath() { return FdPath(Worker::kWorkFd); }

// The archive as it was, opened as the listing opens it, when a comparison
// needs it.
bool OpenOriginal(Session& s) {
    const DWORD flags = STREAM_FLAG_READ_ONLY | MPQ_OPEN_NO_LISTFILE | BASE_PROVIDER_FILE | kOpenFlags;
    return s.original || OpenForReading(FdPath(Worker::kOriginalFd).c_str(), flags, &s.original);
}

// Names whose two hashes more than one slot holds, each with the slot its
// lookup finds. StormLib's lookup takes the last such slot before a free
// one, so an add that fills a free slot between two of them turns the name
// to the later one: what the name leads to, and which row the listing
// gives it, would change. The commit check holds each name to its slot.
std::vector<std::pair<std::string, std::uint32_t>> AmbiguousNames(HANDLE storm) {
    const auto* ha = static_cast<const TMPQArchive*>(storm);
    std::vector<std::pair<std::string, std::uint32_t>> names;
    if (!ha->pHashTable || !ha->pFileTable) return names;
    const std::uint32_t slots = SlotsInMemory(ha);
    auto hashes = [&](std::uint32_t slot) {
        return std::uint64_t(ha->pHashTable[slot].dwName1) << 32 | ha->pHashTable[slot].dwName2;
    };
    std::vector<std::uint64_t> used;
    for (std::uint32_t slot = 0; slot < slots; ++slot) {
        const DWORD index = ha->pHashTable[slot].dwBlockIndex;
        if (index != HASH_ENTRY_FREE && index != HASH_ENTRY_DELETED) used.push_back(hashes(slot));
    }
    std::sort(used.begin(), used.end());
    std::vector<std::uint64_t> twice;
    for (std::size_t i = 1; i < used.size(); ++i)
        if (used[i] == used[i - 1] && (twice.empty() || twice.back() != used[i])) twice.push_back(used[i]);
    if (twice.empty()) return names;  // the usual case
    for (DWORD i = 0; i < ha->dwFileTableSize; ++i) {
        const char* name = ha->pFileTable[i].szFileName;
        if (!name || !(ha->pFileTable[i].dwFlags & MPQ_FILE_EXISTS)) continue;
        HANDLE file = OpenStored(storm, name);
        if (!file) continue;
        const std::uint32_t slot = static_cast<const TMPQFile*>(file)->dwHashIndex;
        ::SFileCloseFile(file);
        if (slot < slots && std::binary_search(twice.begin(), twice.end(), hashes(slot))) names.emplace_back(name, slot);
    }
    return names;
}

// Opens the working copy as the change will use it. The listing reads the
// header that a classic open finds; StormLib's change open follows a
// user-data block and can find another one, which the change would then
// land in: such archives are not changed.
bool OpenForChange(bool isNew, std::uint32_t maxFiles) {
    auto s = std::make_unique<Session>();
    s->maxFiles = maxFiles;
    if (isNew) {
        if (!::SFileCreateArchive(WorkPath().c_str(), MPQ_CREATE_LISTFILE | MPQ_CREATE_ARCHIVE_V1, maxFiles,
                                  &s->storm))
            return false;
        s->listReadable = true;
        session = s.release();
        return true;
    }
    struct stat st {};
    if (::fstat(Worker::kWorkFd, &st) != 0) return false;
    if (const auto plain = PlainHeaderAt(Worker::kWorkFd, std::uint64_t(st.st_size))) {
        s->headerPos = *plain;  // both opens take the first header of the file
    } else {
        // The original as the listing reads it, kept for the commit check.
        if (!OpenOriginal(*s)) return false;
        s->headerPos = static_cast<TMPQArchive*>(s->original)->MpqPos;
    }

    if (!::SFileOpenArchive(WorkPath().c_str(), 0, kChangeFlags, &s->storm)) return false;
    auto* ha = static_cast<TMPQArchive*>(s->storm);
    std::uint32_t slots = 0;
    // StormLib opens damaged or protected archives read-only; they cannot
    // be changed safely, so they do not open for update at all.
    if (ha->MpqPos != s->headerPos || !MeasureSlots(s->storm, std::uint64_t(st.st_size), &slots) ||
        (ha->dwFlags & MPQ_FLAG_READ_ONLY) || !TablesCanBeChanged(s->storm) || !NamesSurviveASave(s->storm))
        return false;
    s->anyShared = !SharedEntries(ha).empty();
    s->ambiguous = AmbiguousNames(s->storm);
    s->before.resize(ha->dwFileTableSize);
    for (DWORD i = 0; i < ha->dwFileTableSize; ++i) {
        const TFileEntry& e = ha->pFileTable[i];
        if (!(e.dwFlags & MPQ_FILE_EXISTS)) continue;
        s->before[i] = Entry{e.szFileName ? e.szFileName : "", e.ByteOffset, e.dwCmpSize, e.dwFileSize, e.dwFlags};
    }
    KeepListFile(s->storm);
    session = s.release();
    return true;
}

// The name StormLib renames the entry a caller means by: the stored name, or
// the checked pseudo name of an unnamed entry.
// True when the entry a stored name leads to is one another slot leads to
// as well: StormLib's removing, renaming and replacing free or move the
// entry under that other slot's feet.
bool StoredEntryIsShared(const Session& s, const std::string& name) {
    if (!s.anyShared) return false;  // a walk of the hash table spared at every change
    HANDLE storm = s.storm;
    HANDLE file = OpenByName(storm, name.c_str());
    if (!file) return false;
    const std::uint32_t slot = static_cast<const TMPQFile*>(file)->dwHashIndex;
    ::SFileCloseFile(file);
    return SharesItsEntry(storm, slot);
}

std::optional<std::string> StormNameOf(const Session& s, const std::optional<Target>& target) {
    if (!target) return std::nullopt;
    HANDLE storm = s.storm;
    if (target->IsStored()) return StoredEntryIsShared(s, target->stored) ? std::nullopt : std::optional(target->stored);
    // StormLib's renaming leaves the other slots of a shared entry behind.
    if (s.anyShared && SharesItsEntry(storm, target->slot)) return std::nullopt;
    return UnnamedPseudoName(storm, target->slot);
}

// Translates our add flags into StormLib's.
DWORD StormAddFlags(std::uint32_t flags, DWORD compression) {
    DWORD storm = 0;
    if (compression != 0 && (flags & (0x100 | 0x200))) storm |= MPQ_FILE_COMPRESS;
    if (flags & 0x10000) {
        storm |= MPQ_FILE_ENCRYPTED;
        if (flags & 0x20000) storm |= MPQ_FILE_FIX_KEY;
    }
    return storm;
}

// A source file opened for adding; closed when it goes. A small one the
// window's side read comes as its bytes (fd stays -1), with its size and
// modification time in st.
struct Source {
    int fd = -1;
    struct stat st {};
    std::string bytes;
    ~Source() {
        if (fd >= 0) ::close(fd);
    }
};

// The source must be a regular file we can read; StormLib would otherwise
// open a folder or block on a FIFO. It stays open for the store, which
// reads what was checked here and spares a second open by name.
bool OpenSource(const char* path, Source* source) {
    source->fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    return source->fd >= 0 && ::fstat(source->fd, &source->st) == 0 && S_ISREG(source->st.st_mode) &&
           std::uint64_t(source->st.st_size) <= 0xFFFFFFFFull;
}

// What SFileAddFileEx does with a file it opened by name, done on the
// descriptor already open: the same entry (StormLib's default locale, the
// file's modification time as a FILETIME), the same bytes through
// SFileWriteFile, one compression for every sector. *crc gets the CRC32 of
// the bytes stored.
bool StoreFromSource(HANDLE storm, const Source& source, const char* archivedName, DWORD flags, DWORD compression,
                     std::uint32_t* crc) {
    constexpr ULONGLONG kFileTimeOf1970 = 0x019DB1DED53E8000ull;  // 100 ns steps from 1601
    const ULONGLONG fileTime = kFileTimeOf1970 + 10000000ull * ULONGLONG(source.st.st_mtim.tv_sec);
    const DWORD size = DWORD(source.st.st_size);
    *crc = std::uint32_t(::crc32(0L, Z_NULL, 0));
    HANDLE file = nullptr;
    if (!::SFileCreateFile(storm, archivedName, fileTime, size, ::SFileGetLocale(), flags, &file)) return false;
    DWORD error = ERROR_SUCCESS;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kStoreChunk]);
    if (!buffer) error = ERROR_NOT_ENOUGH_MEMORY;
    if (source.fd < 0) {
        *crc = std::uint32_t(::crc32(*crc, reinterpret_cast<const Bytef*>(source.bytes.data()), uInt(size)));
        if (size > 0 && !::SFileWriteFile(file, source.bytes.data(), size, compression)) error = GetLastError();
    }
    for (DWORD done = 0; source.fd >= 0 && error == ERROR_SUCCESS && done < size;) {
        const DWORD want = std::min<DWORD>(kStoreChunk, size - done);
        const ssize_t n = ::pread(source.fd, buffer.get(), want, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = ERROR_CAN_NOT_COMPLETE;  // the file shrank or failed under us
            break;
        }
        *crc = std::uint32_t(::crc32(*crc, reinterpret_cast<const Bytef*>(buffer.get()), uInt(n)));
        if (!::SFileWriteFile(file, buffer.get(), DWORD(n), compression)) error = GetLastError();
        done += DWORD(n);
    }
    // As in SFileAddFileEx: the entry is finished whatever happened, and
    // StormLib drops an entry that did not get all its bytes.
    if (!::SFileFinishFile(file) && error == ERROR_SUCCESS) error = GetLastError();
    if (error != ERROR_SUCCESS) SetLastError(error);
    return error == ERROR_SUCCESS;
}

// Adding, as the worker runs it: store under the name (what it replaces,
// see below) and note what the name must lead to after the save.
template <class Store>
bool AddCommon(Session& s, Source& source, const char* archivedName, std::uint32_t flags, DWORD stormFlags,
               Store&& store) {
    if (!*archivedName || std::strlen(archivedName) > kMaxNameBytes) return false;
    HANDLE storm = s.storm;

    // The entry the name stands for: a stored name, or an unnamed entry by
    // its "~unknowns" name, whose place the new content then takes. Any
    // other name is a new entry and replaces nothing.
    const auto existing = ResolveName(storm, archivedName);
    if (existing && !(flags & 1)) return false;
    if (existing && existing->IsStored()) {
        if (StoredEntryIsShared(s, existing->stored)) return false;
        stormFlags |= MPQ_FILE_REPLACEEXISTING;
    }

    Expect added;
    const auto storeGrowing = [&](const char* name, DWORD f) {
        bool ok = store(storm, source, name, f, &added);
        if (!ok && GetLastError() == ERROR_DISK_FULL && s.maxFiles > ::SFileGetMaxFileCount(storm)) {
            // The hash table is full: grow it up to the configured maximum.
            if (::SFileSetMaxFileCount(storm, s.maxFiles)) ok = store(storm, source, name, f, &added);
        }
        return ok;
    };
    // Compression can add a little to incompressible data, and every file
    // brings its sector table.
    const std::uint64_t bytes = std::uint64_t(source.st.st_size);
    const std::uint64_t takes = bytes + bytes / 64 + 4096;
    if (existing && !existing->IsStored()) {
        const std::uint32_t slot = existing->slot;
        const bool shared = s.anyShared && SharesItsEntry(storm, slot);
        const std::uint32_t old = s.IndexOf(slot);
        if (!ReplaceUnnamedEntry(storm, slot, shared, stormFlags, storeGrowing)) return false;
        if (!shared) s.Touch(old);
        s.slotExpect[slot] = added;
        s.added += takes;
        return true;
    }
    if (!storeGrowing(archivedName, stormFlags)) return false;
    // The entry as the add left it: StormLib wrote its bytes then, and the
    // save writes only the tables, so the same entry in the saved archive
    // holds what was added.
    if (HANDLE file = OpenByName(storm, archivedName)) {
        if (const TFileEntry* e = static_cast<const TMPQFile*>(file)->pFileEntry)
            added.same = Entry{std::string(), e->ByteOffset, e->dwCmpSize, e->dwFileSize, e->dwFlags};
        ::SFileCloseFile(file);
    }
    s.expect[Key(archivedName)] = added;
    s.added += takes;
    return true;
}

bool AddIn(Session& s, Request code, Parse& in) {
    const std::string path = in.Str(), name = in.Str();
    const std::uint32_t flags = in.U32(), compressionOrQuality = in.U32();
    const std::uint32_t inMemory = in.U32();
    Source source;
    if (inMemory) {
        source.st.st_mtim.tv_sec = time_t(std::int64_t(in.U64()));
        source.bytes = in.Str();
        source.st.st_size = off_t(source.bytes.size());
    }
    if (!in.ok || (code == Request::AddWave && inMemory)) return false;
    if (!inMemory && (path.empty() || !OpenSource(path.c_str(), &source))) return false;
    if (code == Request::AddWave) {
        // StormLib's wave compression keeps the first sector lossless and
        // reads the channel count from it: its own adding does that, by name.
        const DWORD stormFlags = StormAddFlags(flags, 1);
        return AddCommon(s, source, name.c_str(), flags, stormFlags,
                         [&](HANDLE storm, const Source& src, const char* stored, DWORD f, Expect* added) {
                             *added = Expect{Expect::Sized, 0, std::uint64_t(src.st.st_size), {}};
                             return ::SFileAddWave(storm, path.c_str(), stored, f, compressionOrQuality);
                         });
    }
    const DWORD compression = compressionOrQuality;
    return AddCommon(s, source, name.c_str(), flags, StormAddFlags(flags, compression),
                     [&](HANDLE storm, const Source& src, const char* stored, DWORD f, Expect* added) {
                         *added = Expect{Expect::Bytes, 0, std::uint64_t(src.st.st_size), {}};
                         return StoreFromSource(storm, src, stored, f, compression, &added->crc);
                     });
}

bool DeleteIn(Session& s, const std::string& name) {
    const auto target = ResolveName(s.storm, name.c_str());
    if (!target) return false;
    if (target->IsStored()) {
        if (StoredEntryIsShared(s, target->stored) || !::SFileRemoveFile(s.storm, target->stored.c_str(), 0))
            return false;
        s.expect[Key(target->stored)] = Expect{};
        return true;
    }
    const bool shared = s.anyShared && SharesItsEntry(s.storm, target->slot);
    const std::uint32_t index = s.IndexOf(target->slot);
    if (!DeleteUnnamedEntry(s.storm, target->slot, shared)) return false;
    if (!shared) s.Touch(index);
    s.slotExpect[target->slot] = Expect{};
    return true;
}

bool RenameIn(Session& s, const std::string& oldName, const std::string& newName) {
    if (newName.empty() || newName.size() > kMaxNameBytes) return false;
    const auto target = ResolveName(s.storm, oldName.c_str());
    const auto stormName = StormNameOf(s, target);
    if (!stormName) return false;
    const std::optional<Expect> moved = s.Current(*stormName, target);
    const std::uint32_t index = target->IsStored() ? 0 : s.IndexOf(target->slot);
    if (!::SFileRenameFile(s.storm, stormName->c_str(), newName.c_str())) return false;
    if (target->IsStored()) {
        s.expect[Key(*stormName)] = Expect{};
    } else {
        s.Touch(index);
        s.slotExpect[target->slot] = Expect{};
    }
    // A name the tables had but the change could not place is checked as
    // present under its new name, whatever it holds.
    s.expect[Key(newName)] = moved ? *moved : Expect{Expect::Sized, 0, ~0ull, {}};
    return true;
}

// The content of a stored file of an archive opened for reading, whole.
std::optional<std::string> ReadByName(HANDLE storm, const char* name) {
    HANDLE file = OpenByName(storm, name);
    if (!file) return std::nullopt;
    auto data = ReadWhole(file);
    ::SFileCloseFile(file);
    return data;
}

// What a stored file reads as, to its end whatever its size: its length and
// CRC32; nothing when a piece fails.
struct Digest {
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
    bool operator==(const Digest&) const = default;
};

std::optional<Digest> DigestOf(HANDLE file) {
    if (!file) return std::nullopt;
    Digest d;
    d.crc = std::uint32_t(::crc32(0L, Z_NULL, 0));
    std::vector<char> piece(kReadPiece);
    for (;;) {
        bool failed = false;
        const DWORD got = ReadPiece(file, piece.data(), &failed);
        if (failed) return std::nullopt;
        d.crc = std::uint32_t(::crc32(d.crc, reinterpret_cast<const Bytef*>(piece.data()), uInt(got)));
        d.size += got;
        if (got < kReadPiece) return d;
    }
}

std::optional<Digest> DigestByName(HANDLE storm, const char* name) {
    HANDLE file = OpenByName(storm, name);
    const auto d = DigestOf(file);
    if (file) ::SFileCloseFile(file);
    return d;
}


// True when the entry reached by name in the saved archive reads as the
// original's entry of that name did.
bool ReadsAsBefore(Session& s, HANDLE check, const std::string& name) {
    if (!OpenOriginal(s)) return false;
    const auto before = DigestByName(s.original, name.c_str());
    return before && DigestByName(check, name.c_str()) == before;
}

// True when an opened entry of the saved archive holds what the change
// asked of it; closes the file.
bool Leads(Session& s, HANDLE check, HANDLE file, const Expect& e) {
    if (!file) return false;
    const TFileEntry* entry = static_cast<const TMPQFile*>(file)->pFileEntry;
    bool ok = entry != nullptr;
    if (ok && e.kind == Expect::Bytes) {
        // StormLib puts the CRC32 of what it stored in "(attributes)" as it
        // writes; where the archive keeps one, it answers without a read.
        const bool kept = (static_cast<const TMPQArchive*>(check)->dwAttrFlags & MPQ_ATTRIBUTE_CRC32) &&
                          entry->dwCrc32 != 0;
        if (kept)
            ok = entry->dwFileSize == e.size && entry->dwCrc32 == e.crc;
        else
            ok = (e.same.flags && e.same.SameTable(*entry)) || DigestOf(file) == Digest{e.size, e.crc};
    } else if (ok && e.kind == Expect::Sized) {
        ok = e.size == ~0ull || entry->dwFileSize == e.size;
    } else if (ok && e.kind == Expect::Same) {
        ok = e.same.SameTable(*entry) || (!e.same.name.empty() && ReadsAsBefore(s, check, e.same.name));
    }
    ::SFileCloseFile(file);
    return ok;
}

// Each changed name leads to what was asked, and the listing names it.
bool ChangesLanded(Session& s, HANDLE check, const std::optional<std::string>& list) {
    // Only lines as long as a changed name can be one: a large list costs
    // a scan, not a set of all its names.
    std::unordered_set<std::size_t> lengths;
    for (const auto& [key, e] : s.expect) lengths.insert(key.size());
    std::unordered_set<std::string> listed;
    if (list)
        ForEachLine(*list, [&](std::string_view line) {
            if (lengths.count(line.size())) listed.insert(Key(line));
        });
    for (const auto& [key, e] : s.expect) {
        if (e.kind == Expect::Gone) {
            if (IsStoredName(check, key.c_str())) return false;
            continue;
        }
        if (list && !listed.count(key)) return false;
        if (!Leads(s, check, OpenStored(check, key.c_str()), e)) return false;
    }
    // Unnamed entries the change replaced lead to the new content from the
    // same slot; those it deleted or renamed are gone from it.
    const auto* ha = static_cast<const TMPQArchive*>(check);
    for (const auto& [slot, e] : s.slotExpect) {
        if (e.kind == Expect::Gone) {
            if (EntryOfSlot(ha, slot)) return false;
            continue;
        }
        if (!Leads(s, check, OpenSlot(check, slot), e)) return false;
    }
    return true;
}

// Each name whose hashes several slots hold, and which the change left as
// it was, finds the slot it found before.
bool NamesKeepTheirSlots(const Session& s, HANDLE check) {
    for (const auto& [name, slot] : s.ambiguous)
        if (!s.expect.count(Key(name)) && !NameFindsSlot(check, name.c_str(), slot)) return false;
    return true;
}

// Every entry the change did not touch is still there with its table data,
// or reads as it did.
// The existing entries of an archive by position, sorted to be searched.
std::vector<std::pair<ULONGLONG, DWORD>> ByPosition(const TMPQArchive* ha) {
    std::vector<std::pair<ULONGLONG, DWORD>> byPos;
    byPos.reserve(ha->dwFileTableSize);
    for (DWORD i = 0; i < ha->dwFileTableSize; ++i)
        if (ha->pFileTable[i].dwFlags & MPQ_FILE_EXISTS) byPos.emplace_back(ha->pFileTable[i].ByteOffset, i);
    std::sort(byPos.begin(), byPos.end());
    return byPos;
}

// The entry at pos whose table data is e's, or nullptr.
const TFileEntry* AtPosition(const TMPQArchive* ha, const std::vector<std::pair<ULONGLONG, DWORD>>& byPos,
                             const Entry& e) {
    for (auto it = std::lower_bound(byPos.begin(), byPos.end(), std::make_pair(e.pos, DWORD(0)));
         it != byPos.end() && it->first == e.pos; ++it)
        if (e.SameTable(ha->pFileTable[it->second])) return &ha->pFileTable[it->second];
    return nullptr;
}

bool OthersKept(Session& s, HANDLE check) {
    const auto* ha = static_cast<const TMPQArchive*>(check);
    const auto byPos = ByPosition(ha);
    // The checksums the listing holds untouched files to, as it reads them
    // from the original and from the saved archive: a save that rewrites
    // "(attributes)" from a reading of its own must not make them differ.
    // (StormLib's change open can read a damaged "(attributes)" otherwise
    // than the listing's open, even of a plain header.)
    const TMPQArchive* original = nullptr;
    std::vector<std::pair<ULONGLONG, DWORD>> originalByPos;
    if (!s.before.empty() && (ha->dwAttrFlags & (MPQ_ATTRIBUTE_CRC32 | MPQ_ATTRIBUTE_MD5))) {
        if (!OpenOriginal(s)) return false;
        original = static_cast<const TMPQArchive*>(s.original);
        originalByPos = ByPosition(original);
    }
    for (const Entry& e : s.before) {
        if (!(e.flags & MPQ_FILE_EXISTS) || e.touched) continue;
        if (!e.name.empty()) {
            const std::string key = Key(e.name);
            if (IsSpecialName(key) || s.expect.count(key)) continue;
        }
        const TFileEntry* now = AtPosition(ha, byPos, e);
        if (!now && (e.name.empty() || !ReadsAsBefore(s, check, e.name))) return false;
        if (now && original) {
            const TFileEntry* was = AtPosition(original, originalByPos, e);
            const bool crc = (ha->dwAttrFlags & MPQ_ATTRIBUTE_CRC32) != 0, md5 = (ha->dwAttrFlags & MPQ_ATTRIBUTE_MD5) != 0;
            const DWORD wasCrc = was ? was->dwCrc32 : 0;
            static const BYTE kNone[MD5_DIGEST_SIZE] = {};
            const BYTE* wasMd5 = was ? was->md5 : kNone;
            if ((crc && now->dwCrc32 != 0 && now->dwCrc32 != wasCrc) ||
                (md5 && std::memcmp(now->md5, kNone, MD5_DIGEST_SIZE) != 0 &&
                 std::memcmp(now->md5, wasMd5, MD5_DIGEST_SIZE) != 0))
                return false;
        }
    }
    return true;
}

// Whether the archive's list file read before the change: asked only when
// the saved one does not read.
bool OriginalListReads(Session& s) {
    if (!s.listReadable) {
        s.listReadable = false;
        HANDLE original = nullptr;
        const DWORD flags = STREAM_FLAG_READ_ONLY | MPQ_OPEN_NO_LISTFILE | MPQ_OPEN_NO_ATTRIBUTES |
                            BASE_PROVIDER_FILE | kChangeFlags;
        if (::SFileOpenArchive(FdPath(Worker::kOriginalFd).c_str(), 0, flags, &original)) {
            s.listReadable = ReadListFileOf(original).has_value();
            ::SFileCloseArchive(original);
        }
    }
    return *s.listReadable;
}

// The saved archive is no bigger than the original, the files stored, the
// tables and the bookkeeping files as they now are, and a little slack.
// StormLib appends after the furthest position an entry claims, so a claim
// past the end of the data would leave a hole that this refuses.
bool GrewAsTheChangeCan(Session& s, HANDLE check, std::uint64_t size) {
    struct stat original {};
    if (::fstat(Worker::kOriginalFd, &original) != 0) original.st_size = 0;
    const auto* ha = static_cast<const TMPQArchive*>(check);
    const TMPQHeader* h = ha->pHeader;
    std::uint64_t bound = std::uint64_t(original.st_size) + s.added + (64u << 10) +
                          (std::uint64_t(h->dwHashTableSize) + h->dwBlockTableSize) * 16 +
                          std::uint64_t(h->dwBlockTableSize) * sizeof(USHORT);
    for (const char* name : {LISTFILE_NAME, ATTRIBUTES_NAME, SIGNATURE_NAME}) {
        HANDLE file = nullptr;
        if (!::SFileOpenFileEx(check, name, SFILE_OPEN_FROM_MPQ, &file)) continue;
        if (const TFileEntry* e = static_cast<const TMPQFile*>(file)->pFileEntry) bound += e->dwCmpSize;
        ::SFileCloseFile(file);
    }
    return size <= bound;
}

// After the flush: what was written opens as any archive does, its list
// file reads back when the original's did, each change landed and nothing
// else moved.
bool SavedAsAsked(Session& s) {
    struct stat st {};
    if (::fstat(Worker::kWorkFd, &st) != 0 || st.st_size <= 0 ||
        !HeaderLooksSound(Worker::kWorkFd, std::uint64_t(st.st_size)))
        return false;
    HANDLE check = nullptr;
    const DWORD flags = STREAM_FLAG_READ_ONLY | MPQ_OPEN_NO_LISTFILE | BASE_PROVIDER_FILE | kOpenFlags;
    if (!OpenForReading(WorkPath().c_str(), flags, &check)) return false;
    std::uint32_t slots = 0;
    bool ok = static_cast<TMPQArchive*>(check)->MpqPos == s.headerPos &&
              MeasureSlots(check, std::uint64_t(st.st_size), &slots);
    std::optional<std::string> list;
    if (ok) {
        list = ReadListFileOf(check);
        ok = list || !OriginalListReads(s);
    }
    // The result can be changed again as the original could: no slot of it
    // leads to a gone entry.
    ok = ok && TablesCanBeChanged(check) && GrewAsTheChangeCan(s, check, std::uint64_t(st.st_size)) &&
         ChangesLanded(s, check, list) && OthersKept(s, check) && NamesKeepTheirSlots(s, check);
    ::SFileCloseArchive(check);
    return ok;
}

void Serve(Request code, Parse& in, Message* reply) {
    if (code == Request::Open) {
        const std::uint32_t isNew = in.U32(), maxFiles = in.U32();
        const bool ok = in.ok && !session && OpenForChange(isNew != 0, maxFiles);
        DWORD hashSize = 0, entries = 0;
        if (ok) {
            hashSize = static_cast<TMPQArchive*>(session->storm)->pHeader->dwHashTableSize;
            entries = static_cast<TMPQArchive*>(session->storm)->dwFileTableSize;
        }
        reply->U32(ok).U32(hashSize).U32(entries);
        return;
    }
    if (!session) {
        reply->U32(0);
        return;
    }
    Session& s = *session;
    switch (code) {
        case Request::Add:
        case Request::AddWave:
            reply->U32(AddIn(s, code, in));
            return;
        case Request::Delete: {
            const std::string name = in.Str();
            reply->U32(in.ok && DeleteIn(s, name));
            return;
        }
        case Request::Rename: {
            const std::string oldName = in.Str(), newName = in.Str();
            reply->U32(in.ok && RenameIn(s, oldName, newName));
            return;
        }
        case Request::Info: {
            const std::uint32_t type = in.U32();
            DWORD value = 0;
            const SFileInfoClass cls = type == 2 ? SFileMpqHashTableSize : SFileMpqNumberOfFiles;
            const bool ok = (type == 2 || type == 3) && ::SFileGetFileInfo(s.storm, cls, &value, sizeof value, nullptr);
            reply->U64(ok ? std::uint64_t(value) : ~0ull);
            return;
        }
        case Request::OpenFile: {
            const std::string name = in.Str();
            HANDLE file = in.ok ? OpenByName(s.storm, name.c_str()) : nullptr;
            DWORD high = 0, cmp = 0, flags = 0;
            const DWORD size = file ? ::SFileGetFileSize(file, &high) : SFILE_INVALID_SIZE;
            if (file) {
                ::SFileGetFileInfo(file, SFileInfoCompressedSize, &cmp, sizeof cmp, nullptr);
                ::SFileGetFileInfo(file, SFileInfoFlags, &flags, sizeof flags, nullptr);
                ::SFileCloseFile(file);
            }
            const std::uint64_t full = size == SFILE_INVALID_SIZE ? ~0ull : (std::uint64_t(high) << 32 | size);
            reply->U32(file != nullptr).U64(full).U64(cmp).U64(flags);
            return;
        }
        case Request::Fetch: {
            const std::string name = in.Str();
            const auto data = in.ok ? ReadByName(s.storm, name.c_str()) : std::nullopt;
            reply->U32(data.has_value()).Str(data ? *data : std::string());
            return;
        }
        case Request::Finish: {
            // After a failed flush StormLib's close flushes again and can
            // assert: the worker is discarded without it.
            const bool ok = ::SFileFlushArchive(s.storm) && ::SFileCloseArchive(s.storm) && SavedAsAsked(s);
            reply->U32(ok);
            return;
        }
        default:
            reply->U32(0);
    }
}

// An add of a file sent whole is quick: at most a few sectors to store.
bool Quick(Request code, Parse in) {
    if (code != Request::Add) return false;
    in.Str();
    in.Str();
    in.U32();
    in.U32();
    return in.U32() == 1 && in.ok;
}

// ---- the window's side -------------------------------------------------------

// Deadlines: a base for any request, and more for every byte it handles.
constexpr double kBaseSeconds = 10;
constexpr double kBytesPerSecond = 2.0 * (1 << 20);

double Seconds(std::uint64_t bytes) { return kBaseSeconds + double(bytes) / kBytesPerSecond; }

// What the working copy may grow by beyond the original: room for the
// tables at their largest and a list file and attributes naming every
// entry, plus for each added file its bytes, its sector tables and an entry.
constexpr std::uint64_t kFixedAllowance = 1u << 20;
constexpr std::uint64_t kPerSlot = sizeof(TMPQHash) + sizeof(TMPQBlock);
constexpr std::uint64_t kPerEntry = kMaxNameBytes + 2 + 32;

std::uint64_t AddAllowance(std::uint64_t bytes) { return bytes + bytes / 16 + (64u << 10) + kPerEntry; }

std::uint64_t NextPowerOfTwo(std::uint64_t n) {
    std::uint64_t p = 1;
    while (p < n) p <<= 1;
    return p;
}

// The worker's own limit moves in steps: it only has to stop a write far
// past what the change can add (the size is checked exactly before the
// commit), and a step spares a system call an add.
constexpr std::uint64_t kLimitStep = 8u << 20;

void RaiseFileLimit(UpdateState& state, std::uint64_t by) {
    if (Hooks().fileAllowance) return;
    state.fileLimit += by;
    if (state.worker && state.fileLimit > state.workerLimit) {
        state.workerLimit = state.fileLimit + kLimitStep;
        state.worker->SetFileLimit(state.workerLimit);
    }
}

// One request to the update's worker. A worker that failed is gone, and so
// is every later request of its update.
bool Ask(UpdateState& state, const Message& request, double seconds, Parse* reply) {
    if (!state.worker) return false;
    if (state.worker->Call(request, reply, seconds)) return true;
    delete state.worker;
    state.worker = nullptr;
    return false;
}

// A request whose reply is a flag; a true one marks the update changed.
bool AskChange(UpdateState& state, const Message& request, double seconds) {
    Parse reply;
    if (!Ask(state, request, seconds, &reply)) return false;
    const bool ok = reply.U32() != 0 && reply.ok;
    if (ok) state.dirty = true;
    return ok;
}

void DiscardState(UpdateState* state) {
    delete state->worker;
    delete state->work;
    if (state->lock >= 0) ::close(state->lock);
    delete state;
}

// Starts the worker on the working copy and registers the update.
MPQHANDLE StartUpdate(std::unique_ptr<UpdateState> state, int original, std::uint64_t originalBytes) {
    const UpdateHooks& hooks = Hooks();
    state->fileLimit = originalBytes + (hooks.fileAllowance ? hooks.fileAllowance : kFixedAllowance);
    const int keep[2] = {state->work->fd, original};
    state->workerLimit = state->fileLimit;
    state->worker = Worker::Start(Serve, Quick, keep, state->workerLimit).release();
    Message open;
    open.U32(std::uint32_t(Request::Open)).U32(state->targetMissing || originalBytes == 0).U32(state->maxFiles);
    Parse reply;
    const bool asked = Ask(*state, open, Seconds(originalBytes), &reply);
    const bool ok = asked && reply.U32() != 0;
    const std::uint64_t slots = std::max<std::uint64_t>(reply.U32(), NextPowerOfTwo(state->maxFiles + 1));
    const std::uint64_t entries = reply.U32();
    if (!ok || !reply.ok) {
        DiscardState(state.release());
        return 0;
    }
    RaiseFileLimit(*state, slots * kPerSlot + entries * kPerEntry);
    Object object{Kind::Update};
    object.update = state.release();
    return Register(object);
}

MPQHANDLE OpenExisting(const char* path, std::unique_ptr<UpdateState> state) {
    const auto target = RealPath(path);
    if (!target) return 0;
    // A file the user made read-only stays as it is, even though the
    // folder would let us replace it.
    if (::access(target->c_str(), W_OK) != 0) return 0;
    const int src = LockTarget(*target);
    if (src < 0) return 0;
    state->lock = src;
    struct stat st {};
    if (::fstat(src, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || !ArchiveLooksSafe(src, st, kChangeFlags)) {
        DiscardState(state.release());
        return 0;
    }
    RemoveLeftovers(*target);
    auto work = std::make_unique<WorkFile>();
    if (!CreateWorkFile(*target, 0600, work.get()) || !CloneOrCopy(src, work->fd, std::uint64_t(st.st_size))) {
        DiscardState(state.release());
        return 0;
    }
    state->target = *target;
    state->work = work.release();
    state->snapshot = st;
    state->mode = st.st_mode & 07777;
    return StartUpdate(std::move(state), src, std::uint64_t(st.st_size));
}

MPQHANDLE CreateNew(const char* path, std::unique_ptr<UpdateState> state) {
    struct stat st {};
    auto work = std::make_unique<WorkFile>();
    bool made = false;
    if (::stat(path, &st) == 0) {
        // Only the empty file File > New writes; anything else might be
        // someone's data.
        if (!S_ISREG(st.st_mode) || st.st_size != 0) return 0;
        const auto target = RealPath(path);
        if (!target || ::access(target->c_str(), W_OK) != 0) return 0;
        state->lock = LockTarget(*target);
        if (state->lock < 0 || ::fstat(state->lock, &st) != 0 || st.st_size != 0) {
            DiscardState(state.release());
            return 0;
        }
        RemoveLeftovers(*target);
        state->target = *target;
        state->snapshot = st;
        state->mode = st.st_mode & 07777;
        made = CreateWorkFile(state->target, 0600, work.get());
    } else {
        if (errno != ENOENT) return 0;
        struct stat link {};
        if (::lstat(path, &link) == 0) return 0;  // a dangling link: not ours to replace
        state->target = path;
        state->targetMissing = true;
        made = CreateWorkFile(state->target, 0666, work.get());  // the umask applies, as for any new file
        if (made && ::fstat(work->fd, &st) == 0) state->mode = st.st_mode & 07777;
    }
    if (!made) {
        DiscardState(state.release());
        return 0;
    }
    state->work = work.release();
    return StartUpdate(std::move(state), -1, 0);
}

void Step(const char* step) {
    if (const auto hook = Hooks().commitStep) hook(step);
}

// Makes the flushed and checked working copy the archive. False leaves the
// original as it was; the caller discards the copy.
bool Commit(const UpdateState& state) {
    const WorkFile& work = *state.work;
    struct stat st {};
    if (::fchmod(work.fd, state.mode) != 0 || ::fsync(work.fd) != 0 || ::fstat(work.fd, &st) != 0 ||
        st.st_size <= 0 || std::uint64_t(st.st_size) > state.fileLimit)
        return false;
    Step("synced");
    if (state.targetMissing) {
        // Someone may have created the file meanwhile: never replace it.
        if (work.named) {
            if (::renameat2(AT_FDCWD, work.path.c_str(), AT_FDCWD, state.target.c_str(), RENAME_NOREPLACE) != 0) {
                if (errno != EINVAL && errno != ENOSYS) return false;
                if (::link(work.path.c_str(), state.target.c_str()) != 0) return false;
            }
        } else {
            std::string linked;
            if (!LinkWorkFile(work, state.target, true, &linked)) return false;
        }
    } else {
        // A file changed by someone else since we copied it is not
        // overwritten with our older copy plus our changes.
        struct stat now {};
        if (::stat(state.target.c_str(), &now) != 0 || !SameFile(now, state.snapshot)) return false;
        // The hidden name lives only from here to the rename.
        std::string from = work.path;
        if (!work.named && !LinkWorkFile(work, state.target, false, &from)) return false;
        Step("linked");
        if (::rename(from.c_str(), state.target.c_str()) != 0) {
            if (!work.named) ::unlink(from.c_str());
            return false;
        }
    }
    Step("renamed");
    SyncDir(DirOf(state.target));
    // The linking and the rename changed the file's times: its identity is
    // taken now, from what the target has become. The worker read it back
    // through the checks of any open.
    struct stat committed {};
    if (::fstat(work.fd, &committed) == 0) TrustOwnArchive(committed);
    return true;
}

UpdateState* StateOf(MPQHANDLE update) {
    Object* u = Find(update, Kind::Update);
    return u ? u->update : nullptr;
}

}  // namespace

namespace detail {

bool OpenUpdateFile(MPQHANDLE update, const char* name, MPQHANDLE* file) {
    UpdateState* state = StateOf(update);
    if (!state) return false;
    Message request;
    request.U32(std::uint32_t(Request::OpenFile)).Str(name);
    Parse reply;
    if (!Ask(*state, request, kBaseSeconds, &reply)) return false;
    auto opened = std::make_shared<UpdateFile>();
    opened->name = name;
    const bool exists = reply.U32() != 0;
    const std::uint64_t size = reply.U64();
    opened->size = size == ~0ull ? -1 : std::int64_t(size);
    opened->compressed = std::int64_t(reply.U64());
    opened->flags = std::int64_t(reply.U64());
    if (!exists || !reply.ok) return false;
    Object object{Kind::File};
    object.owner = update;
    object.updateFile = std::move(opened);
    *file = Register(object);
    return true;
}

std::int64_t UpdateInfo(MPQHANDLE update, std::uint32_t infoType) {
    UpdateState* state = StateOf(update);
    if (!state || (infoType != 2 && infoType != 3)) return -1;
    Message request;
    request.U32(std::uint32_t(Request::Info)).U32(infoType);
    Parse reply;
    if (!Ask(*state, request, kBaseSeconds, &reply)) return -1;
    const std::uint64_t value = reply.U64();
    return reply.ok && value != ~0ull ? std::int64_t(value) : -1;
}

bool ReadUpdateFile(Object& file, void* buffer, std::uint32_t count, std::uint32_t* read) {
    UpdateFile& f = *file.updateFile;
    if (!f.content) {
        UpdateState* state = StateOf(file.owner);
        if (!state) return false;
        Message request;
        request.U32(std::uint32_t(Request::Fetch)).Str(f.name);
        Parse reply;
        if (!Ask(*state, request, Seconds(std::uint64_t(std::max<std::int64_t>(f.size, 0))), &reply)) return false;
        const bool ok = reply.U32() != 0;
        std::string data = reply.Str();
        if (!ok || !reply.ok) {
            SetLastError(ERROR_CHECKSUM_ERROR);
            return false;
        }
        f.content = std::move(data);
    }
    const std::string& text = *f.content;
    const std::size_t n = std::min<std::size_t>(count, text.size() - std::min(f.pos, text.size()));
    if (n > 0) std::memcpy(buffer, text.data() + f.pos, n);
    f.pos += n;
    if (read) *read = std::uint32_t(n);
    return true;
}

}  // namespace detail

MPQHANDLE MpqOpenArchiveForUpdate(const char* path, std::uint32_t flags, std::uint32_t maxFiles) {
    if (!path || !*path) return 0;
    std::lock_guard lock(Lock());
    EnsureBigNumbers();  // StormLib re-signs signed archives at the flush (in the worker, a copy of us)
    auto state = std::make_unique<UpdateState>();
    state->maxFiles = ClampMaxFiles(maxFiles);
    // Bit 0x4 asks for an existing archive; the other bits (0x1 keeps the
    // list file, which we always do) change nothing here.
    if (flags & 0x4) return OpenExisting(path, std::move(state));
    return CreateNew(path, std::move(state));
}

namespace {

// A source file up to this size is read on the window's side and sent with
// its request: the window opens and reads the next files while the worker
// stores the last ones, instead of the worker doing both in turn.
constexpr std::uint64_t kSentSourceBytes = 64u << 10;

enum class SourceRead { NotAFile, Read, ByPath };

// Reads a small regular file whole into bytes (when read asks for it), its
// status into st. A file that is larger, or changes size while it is read,
// is left to the worker, which opens it by path.
SourceRead ReadSmallSource(const char* path, bool read, struct stat* st, std::string* bytes) {
    Source source;
    if (!OpenSource(path, &source)) return SourceRead::NotAFile;
    *st = source.st;
    if (!read || std::uint64_t(st->st_size) > kSentSourceBytes) return SourceRead::ByPath;
    // One byte more than its size tells a file that grew meanwhile.
    bytes->resize(std::size_t(st->st_size) + 1);
    std::size_t got = 0;
    while (got < bytes->size()) {
        const ssize_t n = ::read(source.fd, bytes->data() + got, bytes->size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += std::size_t(n);
    }
    if (got != std::size_t(st->st_size)) return SourceRead::ByPath;
    bytes->resize(got);
    return SourceRead::Read;
}

// The request that adds a file, and the seconds it may take; nothing when
// the window's side already knows it fails.
std::optional<std::pair<Message, double>> AddRequest(UpdateState* state, Request code, const char* sourcePath,
                                                     const char* archivedName, std::uint32_t flags,
                                                     std::uint32_t compressionOrQuality) {
    if (!state || !sourcePath || !*sourcePath || !archivedName || !*archivedName) return std::nullopt;
    if (std::strlen(archivedName) > kMaxNameBytes) return std::nullopt;
    struct stat source {};
    std::string bytes;
    const SourceRead read = ReadSmallSource(sourcePath, code == Request::Add, &source, &bytes);
    if (read == SourceRead::NotAFile) return std::nullopt;
    // What the worker may write for it.
    RaiseFileLimit(*state, AddAllowance(std::uint64_t(source.st_size)));
    Message request;
    request.U32(std::uint32_t(code)).Str(sourcePath).Str(archivedName).U32(flags).U32(compressionOrQuality);
    if (read == SourceRead::Read) {
        request.U32(1).U64(std::uint64_t(std::int64_t(source.st_mtim.tv_sec))).Str(bytes);
    } else {
        request.U32(0);  // the worker opens it and checks it itself
    }
    return std::make_pair(std::move(request), Seconds(std::uint64_t(source.st_size)));
}

bool AskAdd(MPQHANDLE update, Request code, const char* sourcePath, const char* archivedName, std::uint32_t flags,
            std::uint32_t compressionOrQuality) {
    UpdateState* state = StateOf(update);
    const auto request = AddRequest(state, code, sourcePath, archivedName, flags, compressionOrQuality);
    return request && AskChange(*state, request->first, request->second);
}

// StormLib's compression of an add's type: 0 none, 8 PKWARE, 2 zlib.
std::optional<DWORD> StormCompression(std::uint32_t compressionType) {
    switch (compressionType) {
        case 0: return 0;
        case 8: return MPQ_COMPRESSION_PKWARE;
        case 2: return MPQ_COMPRESSION_ZLIB;
        default: return std::nullopt;
    }
}

// StormLib's wave quality of ours: 0 medium, 1 low, 2 high; others medium.
DWORD StormQuality(std::uint32_t quality) {
    if (quality == 1) return MPQ_WAVE_QUALITY_LOW;
    if (quality == 2) return MPQ_WAVE_QUALITY_HIGH;
    return MPQ_WAVE_QUALITY_MEDIUM;
}

}  // namespace

bool MpqAddFileToArchiveEx(MPQHANDLE update, const char* sourcePath, const char* archivedName, std::uint32_t flags,
                           std::uint32_t compressionType, std::int32_t /*level*/) {
    const auto compression = StormCompression(compressionType);
    if (!compression) return false;
    std::lock_guard lock(Lock());
    return AskAdd(update, Request::Add, sourcePath, archivedName, flags, *compression);
}

bool MpqAddWaveToArchive(MPQHANDLE update, const char* sourcePath, const char* archivedName, std::uint32_t flags,
                         std::uint32_t quality) {
    std::lock_guard lock(Lock());
    return AskAdd(update, Request::AddWave, sourcePath, archivedName, flags, StormQuality(quality));
}

void MpqAddFilesToArchive(MPQHANDLE update, const AddItem* items, std::size_t count,
                          const std::function<void(std::size_t, bool)>& done) {
    // Up to this many requests wait in the worker's socket: while it stores
    // one file the window makes the next request and shows the last result,
    // and no round trip stands between two files.
    constexpr std::size_t kInFlight = 32;
    struct Pending {
        std::size_t index;
        std::optional<Request> code;  // none: failed on the window's side
        double seconds;
    };
    std::deque<Pending> pending;
    std::unique_lock lock(Lock());
    // Results go out in order, without the lock: the caller may let the
    // event loop run meanwhile.
    auto settle = [&] {
        const Pending p = pending.front();
        pending.pop_front();
        bool ok = false;
        UpdateState* state = StateOf(update);
        if (p.code && state && state->worker) {
            Parse reply;
            if (state->worker->Receive(std::uint32_t(*p.code), &reply, p.seconds)) {
                ok = reply.U32() != 0 && reply.ok;
                if (ok) state->dirty = true;
            } else {
                delete state->worker;
                state->worker = nullptr;
            }
        }
        lock.unlock();
        done(p.index, ok);
        lock.lock();
    };
    for (std::size_t i = 0; i < count; ++i) {
        const AddItem& item = items[i];
        UpdateState* state = StateOf(update);
        const Request code = item.wave ? Request::AddWave : Request::Add;
        const std::optional<DWORD> compression =
            item.wave ? std::optional<DWORD>(StormQuality(item.typeOrQuality)) : StormCompression(item.typeOrQuality);
        auto request = compression ? AddRequest(state, code, item.sourcePath, item.archivedName, item.flags, *compression)
                                   : std::nullopt;
        bool sent = request && state->worker && state->worker->Send(request->first, request->second);
        if (request && state->worker && !sent) {
            delete state->worker;
            state->worker = nullptr;
        }
        pending.push_back({i, sent ? std::optional<Request>(code) : std::nullopt, request ? request->second : 0});
        while (!pending.empty() && (pending.size() >= kInFlight || !pending.front().code)) settle();
    }
    while (!pending.empty()) settle();
}

bool MpqDeleteFile(MPQHANDLE update, const char* name) {
    std::lock_guard lock(Lock());
    UpdateState* state = StateOf(update);
    if (!state || !name || !*name || std::strlen(name) > kMaxLookupBytes) return false;
    Message request;
    request.U32(std::uint32_t(Request::Delete)).Str(name);
    return AskChange(*state, request, kBaseSeconds);
}

bool MpqRenameFile(MPQHANDLE update, const char* oldName, const char* newName) {
    std::lock_guard lock(Lock());
    UpdateState* state = StateOf(update);
    if (!state || !oldName || !*oldName || std::strlen(oldName) > kMaxLookupBytes || !newName || !*newName ||
        std::strlen(newName) > kMaxNameBytes)
        return false;
    RaiseFileLimit(*state, kPerEntry);
    Message request;
    request.U32(std::uint32_t(Request::Rename)).Str(oldName).Str(newName);
    return AskChange(*state, request, kBaseSeconds);
}

UpdateObstacle WhyUpdateFails(const char* path, std::string* folder) {
    const auto target = path && *path ? RealPath(path) : std::nullopt;
    if (!target) return UpdateObstacle::Unknown;
    const std::string dir = DirOf(*target);
    if (folder) *folder = dir;
    auto access = [](const std::string& p, int mode) { return ::access(p.c_str(), mode) == 0 ? 0 : errno; };
    // The work copy is created in the folder, and named there at the commit.
    return UpdateObstacleFrom(access(*target, W_OK), access(dir, W_OK | X_OK));
}

bool MpqCloseUpdatedArchive(MPQHANDLE update, std::uint32_t /*reserved*/) {
    std::lock_guard lock(Lock());
    UpdateState* raw = StateOf(update);
    if (!raw) return false;
    CloseFilesOf(update);
    Forget(update);
    // Discarded on every path: the worker ended, the copy removed unless it
    // became the archive, the lock let go.
    std::unique_ptr<UpdateState, void (*)(UpdateState*)> state(raw, DiscardState);
    if (!state->worker) return false;
    if (!state->dirty) return true;
    Message request;
    request.U32(std::uint32_t(Request::Finish));
    Parse reply;
    const std::uint64_t bytes = state->fileLimit;
    if (!Ask(*state, request, Seconds(bytes), &reply) || reply.U32() == 0 || !reply.ok) return false;
    Step("checked");
    if (!Commit(*state)) return false;
    if (state->work->named) state->work->path.clear();  // it is the archive now
    return true;
}

}  // namespace mpq
