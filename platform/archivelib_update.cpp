// Changing side of the archive library.
//
// An update never writes the archive it was asked to change. It works on a
// copy in the same folder (a reflink clone where the file system offers
// one), and MpqCloseUpdatedArchive syncs the copy and renames it over the
// original. Until that rename the original is untouched, whatever fails and
// even when the process is killed; readers that have the original open keep
// seeing it afterwards too. The copy has no name until the commit links it
// in, so a killed or crashed update leaves nothing behind; only file
// systems without unnamed files get a hidden named copy.

#include "platform/archivelib_internal.h"
#include "platform/tempname.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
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

std::optional<std::string> RealPath(const char* path) {
    char* real = ::realpath(path, nullptr);
    if (!real) return std::nullopt;
    std::string result(real);
    std::free(real);
    return result;
}

// A fresh hidden name beside `target`, short whatever the target's name.
std::string HiddenNameBeside(const std::string& target) { return DirOf(target) + "/" + tempname::Fresh(); }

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

MPQHANDLE OpenExisting(const char* path, std::unique_ptr<UpdateState> state) {
    const auto target = RealPath(path);
    if (!target) return 0;
    // A file the user made read-only stays as it is, even though the
    // folder would let us replace it.
    if (::access(target->c_str(), W_OK) != 0) return 0;
    const int src = ::open(target->c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (src < 0) return 0;
    struct stat st {};
    if (::fstat(src, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 || !ArchiveLooksSafe(src, st, kChangeFlags)) {
        ::close(src);
        return 0;
    }
    auto work = std::make_unique<WorkFile>();
    if (!CreateWorkFile(*target, 0600, work.get())) {
        ::close(src);
        return 0;
    }
    const bool copied = CloneOrCopy(src, work->fd, std::uint64_t(st.st_size));
    ::close(src);
    if (!copied) return 0;

    HANDLE storm = nullptr;
    if (!::SFileOpenArchive(work->path.c_str(), 0, kChangeFlags, &storm)) return 0;
    std::uint32_t slots = 0;
    // StormLib opens damaged or protected archives read-only; they cannot
    // be changed safely, so they do not open for update at all.
    if (!MeasureSlots(storm, std::uint64_t(st.st_size), &slots) ||
        (static_cast<TMPQArchive*>(storm)->dwFlags & MPQ_FLAG_READ_ONLY) || !TablesCanBeChanged(storm)) {
        ::SFileCloseArchive(storm);
        return 0;
    }
    KeepListFile(storm);

    state->target = *target;
    state->work = work.release();
    state->snapshot = st;
    state->mode = st.st_mode & 07777;
    Object object{Kind::Update};
    object.storm = storm;
    object.update = state.release();
    return Register(object);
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
    if (!made) return 0;

    HANDLE storm = nullptr;
    if (!::SFileCreateArchive(work->path.c_str(), MPQ_CREATE_LISTFILE | MPQ_CREATE_ARCHIVE_V1, state->maxFiles,
                              &storm))
        return 0;
    state->work = work.release();
    Object object{Kind::Update};
    object.storm = storm;
    object.update = state.release();
    return Register(object);
}

// Makes the flushed working copy the archive. False leaves the original as
// it was; the caller discards the copy.
bool Commit(const UpdateState& state) {
    const WorkFile& work = *state.work;
    struct stat st {};
    bool ok = ::fchmod(work.fd, state.mode) == 0 && ::fsync(work.fd) == 0 && ::fstat(work.fd, &st) == 0 &&
              st.st_size > 0;
    if (!ok) return false;

    // What StormLib wrote must read back as an archive before it replaces one.
    HANDLE check = nullptr;
    const DWORD checkFlags = STREAM_FLAG_READ_ONLY | MPQ_OPEN_NO_LISTFILE | MPQ_OPEN_NO_ATTRIBUTES | kOpenFlags;
    if (!::SFileOpenArchive(work.path.c_str(), 0, checkFlags, &check)) return false;
    std::uint32_t slots = 0;
    ok = MeasureSlots(check, std::uint64_t(st.st_size), &slots);
    ::SFileCloseArchive(check);
    if (!ok) return false;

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
        std::string from = work.path;
        if (!work.named && !LinkWorkFile(work, state.target, false, &from)) return false;
        if (::rename(from.c_str(), state.target.c_str()) != 0) {
            if (!work.named) ::unlink(from.c_str());
            return false;
        }
    }
    SyncDir(DirOf(state.target));
    // The linking and the rename changed the file's times: its identity is
    // taken now, from what the target has become.
    struct stat committed {};
    if (::fstat(work.fd, &committed) == 0) TrustOwnArchive(committed);
    return true;
}

// The name StormLib changes the entry a caller means by: the stored name, or
// the checked pseudo name of an unnamed entry.
std::optional<std::string> StormNameOf(HANDLE storm, const char* name) {
    const auto target = ResolveName(storm, name);
    if (!target) return std::nullopt;
    if (target->IsStored()) return target->stored;
    return UnnamedPseudoName(storm, target->index);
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

// A source file opened for adding; closed when it goes.
struct Source {
    int fd = -1;
    struct stat st {};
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
// SFileWriteFile, one compression for every sector.
bool StoreFromSource(HANDLE storm, const Source& source, const char* archivedName, DWORD flags, DWORD compression) {
    constexpr ULONGLONG kFileTimeOf1970 = 0x019DB1DED53E8000ull;  // 100 ns steps from 1601
    const ULONGLONG fileTime = kFileTimeOf1970 + 10000000ull * ULONGLONG(source.st.st_mtim.tv_sec);
    const DWORD size = DWORD(source.st.st_size);
    HANDLE file = nullptr;
    if (!::SFileCreateFile(storm, archivedName, fileTime, size, ::SFileGetLocale(), flags, &file)) return false;
    DWORD error = ERROR_SUCCESS;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[kStoreChunk]);
    if (!buffer) error = ERROR_NOT_ENOUGH_MEMORY;
    for (DWORD done = 0; error == ERROR_SUCCESS && done < size;) {
        const DWORD want = std::min<DWORD>(kStoreChunk, size - done);
        const ssize_t n = ::pread(source.fd, buffer.get(), want, off_t(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = ERROR_CAN_NOT_COMPLETE;  // the file shrank or failed under us
            break;
        }
        if (!::SFileWriteFile(file, buffer.get(), DWORD(n), compression)) error = GetLastError();
        done += DWORD(n);
    }
    // As in SFileAddFileEx: the entry is finished whatever happened, and
    // StormLib drops an entry that did not get all its bytes.
    if (!::SFileFinishFile(file) && error == ERROR_SUCCESS) error = GetLastError();
    if (error != ERROR_SUCCESS) SetLastError(error);
    return error == ERROR_SUCCESS;
}

template <class Store>
bool AddCommon(MPQHANDLE update, const char* sourcePath, const char* archivedName, std::uint32_t flags,
               DWORD stormFlags, Store&& store) {
    Object* u = Find(update, Kind::Update);
    if (!u || !sourcePath || !*sourcePath || !archivedName || !*archivedName) return false;
    if (std::strlen(archivedName) > kMaxNameBytes) return false;
    Source source;
    if (!OpenSource(sourcePath, &source)) return false;
    HANDLE storm = u->storm;

    // The entry the name stands for: a stored name, or an unnamed entry by
    // its "~unknowns" name, which the new file then takes the place of. Any
    // other name is a new entry and replaces nothing.
    const auto existing = ResolveName(storm, archivedName);
    if (existing && !(flags & 1)) return false;
    std::optional<std::uint32_t> unnamedIndex;
    if (existing && !existing->IsStored()) {
        unnamedIndex = existing->index;
        if (!UnnamedPseudoName(storm, *unnamedIndex)) return false;  // could not be removed afterwards
    }
    if (existing && existing->IsStored()) stormFlags |= MPQ_FILE_REPLACEEXISTING;

    bool ok = store(storm, source, stormFlags);
    if (!ok && GetLastError() == ERROR_DISK_FULL && u->update->maxFiles > ::SFileGetMaxFileCount(storm)) {
        // The hash table is full: grow it up to the configured maximum.
        if (::SFileSetMaxFileCount(storm, u->update->maxFiles)) ok = store(storm, source, stormFlags);
    }
    if (!ok) return false;
    u->update->dirty = true;
    if (unnamedIndex) {
        if (const auto old = UnnamedPseudoName(storm, *unnamedIndex)) ::SFileRemoveFile(storm, old->c_str(), 0);
    }
    return true;
}

}  // namespace

MPQHANDLE MpqOpenArchiveForUpdate(const char* path, std::uint32_t flags, std::uint32_t maxFiles) {
    if (!path || !*path) return 0;
    std::lock_guard lock(Lock());
    EnsureBigNumbers();  // StormLib re-signs signed archives at the flush
    auto state = std::make_unique<UpdateState>();
    state->maxFiles = ClampMaxFiles(maxFiles);
    // Bit 0x4 asks for an existing archive; the other bits (0x1 keeps the
    // list file, which we always do) change nothing here.
    if (flags & 0x4) return OpenExisting(path, std::move(state));
    return CreateNew(path, std::move(state));
}

bool MpqAddFileToArchiveEx(MPQHANDLE update, const char* sourcePath, const char* archivedName, std::uint32_t flags,
                           std::uint32_t compressionType, std::int32_t /*level*/) {
    DWORD compression = 0;
    switch (compressionType) {
        case 0: compression = 0; break;
        case 8: compression = MPQ_COMPRESSION_PKWARE; break;
        case 2: compression = MPQ_COMPRESSION_ZLIB; break;
        default: return false;
    }
    std::lock_guard lock(Lock());
    const auto stormFlags = StormAddFlags(flags, compression);
    return AddCommon(update, sourcePath, archivedName, flags, stormFlags,
                     [&](HANDLE storm, const Source& source, DWORD f) {
                         return StoreFromSource(storm, source, archivedName, f, compression);
                     });
}

bool MpqAddWaveToArchive(MPQHANDLE update, const char* sourcePath, const char* archivedName, std::uint32_t flags,
                         std::uint32_t quality) {
    DWORD stormQuality = MPQ_WAVE_QUALITY_MEDIUM;
    if (quality == 1) stormQuality = MPQ_WAVE_QUALITY_LOW;
    if (quality == 2) stormQuality = MPQ_WAVE_QUALITY_HIGH;
    std::lock_guard lock(Lock());
    const auto stormFlags = StormAddFlags(flags, 1);
    // StormLib's wave compression keeps the first sector lossless and reads
    // the channel count from it: its own adding does that, by name.
    return AddCommon(update, sourcePath, archivedName, flags, stormFlags,
                     [&](HANDLE storm, const Source&, DWORD f) {
                         return ::SFileAddWave(storm, sourcePath, archivedName, f, stormQuality);
                     });
}

bool MpqDeleteFile(MPQHANDLE update, const char* name) {
    std::lock_guard lock(Lock());
    Object* u = Find(update, Kind::Update);
    if (!u) return false;
    const auto stormName = StormNameOf(u->storm, name);
    if (!stormName || !::SFileRemoveFile(u->storm, stormName->c_str(), 0)) return false;
    u->update->dirty = true;
    return true;
}

bool MpqRenameFile(MPQHANDLE update, const char* oldName, const char* newName) {
    std::lock_guard lock(Lock());
    Object* u = Find(update, Kind::Update);
    if (!u || !newName || !*newName || std::strlen(newName) > kMaxNameBytes) return false;
    const auto stormName = StormNameOf(u->storm, oldName);
    if (!stormName || !::SFileRenameFile(u->storm, stormName->c_str(), newName)) return false;
    u->update->dirty = true;
    return true;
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
    Object* u = Find(update, Kind::Update);
    if (!u) return false;
    HANDLE storm = u->storm;
    std::unique_ptr<UpdateState> state(u->update);
    CloseFilesOf(update);
    Forget(update);

    std::unique_ptr<WorkFile> work(state->work);  // discarded on every path that does not commit it
    if (!state->dirty) {
        ::SFileCloseArchive(storm);
        return true;
    }
    bool ok = ::SFileFlushArchive(storm);
    ok = ::SFileCloseArchive(storm) && ok;
    if (!ok || !Commit(*state)) return false;
    if (work->named) work->path.clear();  // it is the archive now
    return true;
}

}  // namespace mpq
