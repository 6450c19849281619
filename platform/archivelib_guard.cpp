// What the archive library checks before StormLib trusts an archive, and
// the checksums it holds a file's content to.
//
// StormLib believes an archive's header and tables: a sector size of 0
// divides by zero, tables claimed far beyond the file cost gigabytes, cut
// tables end in an assertion, bad sector offset tables overrun the heap.
// The cheap checks below refuse what is plainly impossible. What they cannot
// see is left to a short-lived child process that opens the archive and
// reads it first: if StormLib crashes, hangs or runs out of memory there,
// the child dies and the archive is refused, and the window lives on.

#define LTM_DESC
#include <tomcrypt.h>
#include <zlib.h>

#include "platform/archivelib_internal.h"

#include <fcntl.h>
#include <malloc.h>
#include <signal.h>
#include <strings.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <tuple>

// StormLib's lookup of a name's entry (exported by its shared library, not
// declared in its header): a hash lookup that opens nothing.
TFileEntry* GetFileEntryLocale(TMPQArchive* ha, const char* name, LCID locale);

namespace mpq::detail {

void EnsureBigNumbers() {
    // Debian's StormLib signs and verifies archives with the system's
    // libtomcrypt, which has no big-number provider until one is set.
    static std::once_flag once;
    std::call_once(once, [] { ltc_mp = ltm_desc; });
}

namespace {

constexpr std::uint32_t kHeaderId = 0x1A51504D;    // "MPQ\x1A"
constexpr std::uint32_t kUserDataId = 0x1B51504D;  // "MPQ\x1B"
// Sector sizes are 512 << shift; real archives use 3 (4 KiB). Above this a
// sector no longer fits StormLib's 32-bit sizes sensibly.
constexpr unsigned kMaxSectorShift = 16;

bool ReadAt(int fd, std::uint64_t pos, void* out, std::size_t size) {
    auto* p = static_cast<char*>(out);
    while (size > 0) {
        const ssize_t n = ::pread(fd, p, size, off_t(pos));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        pos += std::uint64_t(n);
        size -= std::size_t(n);
    }
    return true;
}

std::uint32_t U32(const unsigned char* p) {
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

// The header StormLib would take. Opened as classic (for reading) it passes
// over user-data blocks and takes the first "MPQ\x1A" at a multiple of 512
// bytes, reading it as the first format whatever its version and
// header-size fields say; a change opens the header a user-data block
// points to. *plain tells whether it is a header of the first format with
// no user-data block before it: then the reading open and the change read
// the same header and tables.
//
// For reading, tables are taken as StormLib takes them: a table's size is
// computed in 32 bits (entries x 16), a table running past the end of the
// file is read as far as the file goes. Only a table starting past the end
// (StormLib refuses those) or a hash table of no bytes is none. StormLib's
// writer cannot take cut tables, so for a change both must lie within the
// file.
bool HeaderIsSound(int fd, std::uint64_t fileSize, bool forChange, bool* plain) {
    *plain = false;
    bool userData = false;
    unsigned char h[32];
    for (std::uint64_t pos = 0; pos + sizeof h <= fileSize; pos += 512) {
        if (!ReadAt(fd, pos, h, sizeof h)) return false;
        std::uint64_t at = pos;
        if (U32(h) == kUserDataId) {
            userData = true;
            if (!forChange) continue;
            at = pos + U32(h + 8);
            if (at + sizeof h > fileSize || !ReadAt(fd, at, h, sizeof h) || U32(h) != kHeaderId) continue;
        } else if (U32(h) != kHeaderId) {
            continue;
        }
        const unsigned shift = unsigned(h[14]) | unsigned(h[15]) << 8;
        const std::uint64_t room = fileSize - at;  // table positions count from the header
        const std::uint32_t hashAt = U32(h + 16), blockAt = U32(h + 20), hashes = U32(h + 24), blocks = U32(h + 28);
        if (shift > kMaxSectorShift || std::uint32_t(hashes * sizeof(TMPQHash)) == 0) return false;
        if (forChange) {
            if (hashAt + std::uint64_t(hashes) * sizeof(TMPQHash) > room ||
                blockAt + std::uint64_t(blocks) * sizeof(TMPQBlock) > room)
                return false;
        } else if (hashAt >= room || (blocks != 0 && blockAt >= room)) {
            return false;
        }
        // A change opens the archive in its own format, where versions from 3
        // on bring the HET and BET tables: those archives are only read.
        const unsigned version = unsigned(h[12]) | unsigned(h[13]) << 8;
        *plain = version == 0 && at == pos && !userData;
        return !forChange || version <= 1;
    }
    return false;
}

// Budgets of the child's trial run. It reads the files of archives up to
// kTrialReadBytes whole, as far as kReadSeconds allow: damaged and hostile
// files are small, and a large archive would cost every first open a
// second or more. Of a larger archive it opens the tables and every entry.
constexpr int kChildSeconds = 4;
constexpr std::uint64_t kChildMemory = 768ull << 20;
constexpr double kReadSeconds = 0.25;
constexpr std::uint64_t kTrialReadBytes = 8ull << 20;

double Now() {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}


// The child's work: open as the layer opens, read the list file as the
// open does, walk the hash table, open every entry and, in a small archive,
// read it from the start in the pieces the layer reads, while time allows.
// Returns the exit code.
int TrialRun(const char* path, DWORD flags, bool readFiles) {
    HANDLE storm = nullptr;
    if (!OpenForReading(path, STREAM_FLAG_READ_ONLY | MPQ_OPEN_NO_LISTFILE | flags, &storm))
        return 0;  // refused cleanly
    // The list file first, read and handed back to StormLib as the open
    // does; then every entry, by its name where one is known (encrypted
    // files take their key from it), as the layer opens them.
    SweepHeap();
    if (const auto names = ReadListFileOf(storm)) NameEntries(storm, *names);
    SweepHeap();
    const auto* ha = static_cast<const TMPQArchive*>(storm);
    const double start = Now();
    std::vector<char> piece(kReadPiece);
    if (ha->pHashTable && ha->pFileTable) {
        const std::uint32_t slots = SlotsInMemory(ha);
        for (std::uint32_t slot = 0; slot < slots; ++slot) {
            const DWORD index = ha->pHashTable[slot].dwBlockIndex & kBlockIndexMask;
            const char* name = index < ha->dwFileTableSize ? ha->pFileTable[index].szFileName : nullptr;
            HANDLE file = nullptr;
            if (!name || !::SFileOpenFileEx(storm, name, SFILE_OPEN_FROM_MPQ, &file)) file = OpenSlot(storm, slot);
            if (!file) continue;
            bool tried = false, failed = false;
            while (readFiles && Now() - start < kReadSeconds && !failed) {
                tried = true;
                if (ReadPiece(file, piece.data(), &failed) < kReadPiece) break;
            }
            ::SFileCloseFile(file);
            // Within the reading budget, like the reads themselves.
            if (tried) SweepHeap();
        }
    }
    ::SFileCloseArchive(storm);
    SweepHeap();
    return 0;
}

bool TrialRunSucceeds(const char* path, DWORD flags, bool readFiles) {
    const std::uint64_t limit = AddressSpaceInUse() + kChildMemory;
    const pid_t pid = ::fork();
    // Without a child (no processes or memory left to make one) the checks
    // above are all there is; refusing every archive would help no one.
    if (pid < 0) return true;
    if (pid == 0) {
        // Only StormLib and the C library run here; nothing of the parent's
        // threads or windows is touched, and no exit handlers run.
        ContainChild(limit);
        ::alarm(kChildSeconds + 1);
        _exit(TrialRun(path, flags, readFiles));
    }
    const double deadline = Now() + kChildSeconds;
    int status = 0;
    for (;;) {
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid) break;
        if (done < 0 && errno != EINTR) return false;
        if (Now() > deadline) {
            ::kill(pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            return false;
        }
        const timespec pause{0, 2'000'000};
        ::nanosleep(&pause, nullptr);
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Versions of files that passed the trial run in this process.
using FileVersion = std::tuple<dev_t, ino_t, off_t, time_t, long, time_t, long, DWORD>;

FileVersion VersionOf(const struct stat& st, DWORD openFlags) {
    return {st.st_dev, st.st_ino, st.st_size, st.st_mtim.tv_sec, st.st_mtim.tv_nsec, st.st_ctim.tv_sec,
            st.st_ctim.tv_nsec, openFlags};
}

std::map<FileVersion, bool>& Passed() {
    static std::map<FileVersion, bool> passed;
    return passed;
}

// The flags of every open the layer makes: the reading one and the change.
constexpr DWORD kEveryOpen[] = {DWORD(BASE_PROVIDER_FILE | kOpenFlags), kChangeFlags};

std::atomic<unsigned> trialRuns{0};

}  // namespace

std::optional<std::uint64_t> PlainHeaderAt(int fd, std::uint64_t fileSize) {
    unsigned char h[32];
    for (std::uint64_t pos = 0; pos + sizeof h <= fileSize; pos += 512) {
        if (!ReadAt(fd, pos, h, sizeof h)) return std::nullopt;
        if (U32(h) == kUserDataId) return std::nullopt;
        if (U32(h) != kHeaderId) continue;
        const unsigned version = unsigned(h[12]) | unsigned(h[13]) << 8;
        if (version != 0) return std::nullopt;
        return pos;
    }
    return std::nullopt;
}

unsigned TrialRuns() { return trialRuns.load(); }

std::uint64_t AddressSpaceInUse() {
    std::uint64_t pages = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        unsigned long long v = 0;
        if (std::fscanf(f, "%llu", &v) == 1) pages = v;
        std::fclose(f);
    }
    return pages * std::uint64_t(::sysconf(_SC_PAGESIZE));
}

void ContainChild(std::uint64_t memoryLimit) {
    const rlimit as{memoryLimit, memoryLimit};
    ::setrlimit(RLIMIT_AS, &as);
    const rlimit core{0, 0};
    ::setrlimit(RLIMIT_CORE, &core);
}

bool HeaderLooksSound(int fd, std::uint64_t fileBytes) {
    bool plain = false;
    return HeaderIsSound(fd, fileBytes, false, &plain);
}

void SweepHeap() {
    ::malloc_trim(0);
    for (std::size_t size = 16; size <= (std::size_t(1) << 20); size *= 2) {
        void* blocks[8];
        for (void*& b : blocks) b = std::malloc(size);
        for (void* b : blocks) std::free(b);
    }
    ::malloc_trim(0);
}

bool ArchiveLooksSafe(int fd, const struct stat& file, DWORD openFlags) {
    const bool forChange = !(openFlags & MPQ_OPEN_FORCE_MPQ_V1);
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0) return false;
    bool plain = false;
    if (!HeaderIsSound(fd, std::uint64_t(st.st_size), forChange, &plain)) return false;
    auto& passed = Passed();
    const FileVersion version = VersionOf(file, openFlags);
    if (passed.count(version)) return true;
    // The child opens read-only whatever the flags, so with such a header
    // the trial of a reading open and that of a change are the same run:
    // one verdict serves both.
    if (plain)
        for (const DWORD flags : kEveryOpen)
            if (passed.count(VersionOf(file, flags))) return true;
    // The child opens what this fd is, whatever its name has become since.
    char path[64];
    std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    const bool readFiles = std::uint64_t(st.st_size) <= kTrialReadBytes;
    ++trialRuns;
    if (!TrialRunSucceeds(path, openFlags, readFiles)) return false;
    passed[version] = true;
    return true;
}

void TrustOwnArchive(const struct stat& committed) {
    // StormLib wrote every table of this file in this process, from an
    // archive that passed its own trial or from nothing; the header checks
    // above still run at every open. Any later change to the file, even of
    // its metadata, makes it a version of its own that is tried afresh.
    auto& passed = Passed();
    for (const DWORD flags : kEveryOpen) passed[VersionOf(committed, flags)] = true;
}

// ---- checksums ---------------------------------------------------------------

namespace {

// The archive's bookkeeping files, found by their names' hashes whether or
// not the entry is named. Their "(attributes)" checksums cannot hold: the
// list file is only a list of candidate names that writers often leave out
// of date, "(attributes)" cannot hold its own, and "(signature)" is written
// after the checksums are. Their sector checksums still apply.
bool IsBookkeeping(TMPQArchive* ha, const TFileEntry* entry) {
    constexpr const char* kNames[] = {LISTFILE_NAME, ATTRIBUTES_NAME, SIGNATURE_NAME};
    // A name StormLib knows is one its hash led to.
    if (entry->szFileName) {
        for (const char* name : kNames)
            if (::strcasecmp(entry->szFileName, name) == 0) return true;
        return false;
    }
    for (const char* name : kNames)
        if (::GetFileEntryLocale(ha, name, 0) == entry) return true;
    return false;
}

}  // namespace

Checksum* NewChecksum(HANDLE file) {
    const auto* hf = static_cast<const TMPQFile*>(file);
    const TFileEntry* entry = hf->pFileEntry;
    if (!entry || !hf->ha || entry->dwFileSize == 0 || IsBookkeeping(hf->ha, entry)) return nullptr;
    const DWORD attributes = hf->ha->dwAttrFlags;
    const bool crc = (attributes & MPQ_ATTRIBUTE_CRC32) && entry->dwCrc32 != 0;
    static const unsigned char kNoMd5[16] = {};
    const bool md5 = (attributes & MPQ_ATTRIBUTE_MD5) && std::memcmp(entry->md5, kNoMd5, 16) != 0;
    if (!crc && !md5) return nullptr;
    auto* sum = new Checksum;
    sum->crc = crc;
    sum->md5 = md5;
    sum->expectedCrc = entry->dwCrc32;
    std::memcpy(sum->expectedMd5, entry->md5, 16);
    sum->runningCrc = std::uint32_t(::crc32(0L, Z_NULL, 0));
    if (md5) {
        sum->md5State.resize(sizeof(hash_state));
        ::md5_init(reinterpret_cast<hash_state*>(sum->md5State.data()));
    }
    return sum;
}

bool FeedChecksum(Checksum& sum, std::uint64_t pos, const void* data, std::size_t size, std::uint64_t fileSize) {
    if (sum.broken || size == 0) return true;
    if (pos != sum.checked) {
        // Only a read from the start straight through can be checked.
        sum.broken = true;
        return true;
    }
    const auto* bytes = static_cast<const unsigned char*>(data);
    if (sum.crc) sum.runningCrc = std::uint32_t(::crc32(sum.runningCrc, bytes, uInt(size)));
    if (sum.md5) ::md5_process(reinterpret_cast<hash_state*>(sum.md5State.data()), bytes, static_cast<unsigned long>(size));
    sum.checked += size;
    if (sum.checked < fileSize) return true;
    sum.broken = true;  // done: later reads (there are none) are not checked
    if (sum.crc && sum.runningCrc != sum.expectedCrc) return false;
    if (sum.md5) {
        unsigned char digest[16];
        ::md5_done(reinterpret_cast<hash_state*>(sum.md5State.data()), digest);
        if (std::memcmp(digest, sum.expectedMd5, 16) != 0) return false;
    }
    return true;
}

}  // namespace mpq::detail
