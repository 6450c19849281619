#pragma once
// Shared parts of the archive library's implementation: the handle table and
// the name helpers. Included only by platform/archivelib*.cpp, which are the
// only sources that see StormLib.

#include <StormLib.h>
#include <sys/stat.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archivelib.h"

namespace mpq::detail {

// Upper bounds for what we read into memory in one piece: an archive's own
// list file and an external list file. A bigger one is treated as unreadable
// rather than risking an allocation the archive's header made up.
inline constexpr std::uint64_t kMaxListBytes = 256ull << 20;

// Longest stored name that fits a FileListEntry (its last byte is the NUL);
// we store no longer ones. Archives made elsewhere may hold longer names,
// which we still look up, up to a sane bound.
inline constexpr std::size_t kMaxNameBytes = sizeof(FileListEntry::FileName) - 1;
inline constexpr std::size_t kMaxLookupBytes = 4096;

// The part of a hash entry's block index that StormLib uses (map
// protectors set the top bits).
inline constexpr DWORD kBlockIndexMask = 0x0FFFFFFF;

enum class Kind { Archive, File, Update };

// How every archive is opened: the classic hash and block tables only (the
// listing walks the hash table; the newer HET/BET tables are not trusted),
// with sector checksums checked where the archive has them.
inline constexpr DWORD kOpenFlags = MPQ_OPEN_FORCE_MPQ_V1 | MPQ_OPEN_CHECK_SECTOR_CRC;
// StormLib keeps an archive opened as classic read-only, so a change opens
// it in its own format; only formats without HET/BET tables are changed.
inline constexpr DWORD kChangeFlags = MPQ_OPEN_CHECK_SECTOR_CRC;

struct WorkFile;  // the working copy of an update (archivelib_update.cpp)

struct UpdateState {
    std::string target;       // the archive being changed (symlinks resolved)
    WorkFile* work = nullptr; // owned
    bool targetMissing = false;  // a new archive where no file was
    struct stat snapshot {};  // the target as it was when the update began
    mode_t mode = 0644;       // permission bits the result gets
    std::uint32_t maxFiles = 0;  // the limit the hash table may grow to
    bool dirty = false;       // something was changed
};

// What (attributes) says a file's content must hash to, and how far a
// sequential read has got towards checking it.
struct Checksum {
    bool crc = false, md5 = false;  // which of them the archive holds for the file
    std::uint32_t expectedCrc = 0;
    unsigned char expectedMd5[16] = {};
    std::uint32_t runningCrc = 0;
    std::vector<unsigned char> md5State;  // the hash state, opaque here
    std::uint64_t checked = 0;            // bytes hashed so far, from the start
    bool broken = false;                  // a read left the sequence: nothing more is checked
};

struct Object {
    explicit Object(Kind k) : kind(k) {}
    Kind kind;
    HANDLE storm = nullptr;
    MPQHANDLE owner = 0;           // File: the archive or update it came from
    std::uint32_t slots = 0;       // Archive: hash-table size reported to callers
    UpdateState* update = nullptr; // Update: owned
    Checksum* checksum = nullptr;  // File: owned, when the archive holds checksums for it
    std::vector<std::uint32_t> slotOf;  // Archive: hash slot of each file-table index, built on first use
    std::optional<std::string> listText;  // Archive: its own list file, as read at the open
    bool fromListText = false;     // File: the archive's list file, read from listText
    std::size_t listPos = 0;       // File: how far listText has been read
};

// Every public call holds this lock for its whole run; StormLib handles are
// not safe to share between threads.
std::mutex& Lock();

MPQHANDLE Register(const Object& object);
Object* Find(MPQHANDLE id, Kind kind);
// The StormLib archive behind an archive or update id, or nullptr.
HANDLE ContainerStorm(MPQHANDLE id);
// Closes and forgets the files opened through the given archive or update.
void CloseFilesOf(MPQHANDLE owner);
void Forget(MPQHANDLE id);

// "~unknowns\unknown_XXXXXXXX" for a file-table index.
std::string UnknownName(std::uint32_t index);
// The file-table index of an "~unknowns\unknown_XXXXXXXX" name, with or
// without an extension after it.
std::optional<std::uint32_t> ParseUnknownName(std::string_view name);
// The entry a caller means by a name: a name the archive stores (also one
// spelled like an "~unknowns" name) is that entry; otherwise an "~unknowns"
// name stands for the entry at its file-table index, and only when that
// entry exists and no name of it is known.
struct Target {
    std::string stored;        // the stored name, when the name is one
    std::uint32_t index = 0;   // else the unnamed entry's file-table index
    bool IsStored() const { return !stored.empty(); }
};
std::optional<Target> ResolveName(HANDLE storm, const char* name);
// True when name is a name the archive really stores (StormLib's own
// pseudo names "File%08u.xxx" do not count).
bool IsStoredName(HANDLE storm, const char* name);
// Opens what ResolveName found. slotOf, when given, maps file-table indexes
// to hash slots and saves a walk of the hash table.
HANDLE OpenTarget(HANDLE storm, const Target& target, std::vector<std::uint32_t>* slotOf);
// The existing file-table entry a hash slot leads to, or nullptr (a free or
// deleted slot, an index outside the table, an entry that is gone).
inline const TFileEntry* EntryOfSlot(const TMPQArchive* ha, std::uint32_t slot) {
    if (!ha->pHashTable || !ha->pFileTable || slot >= ha->pHeader->dwHashTableSize) return nullptr;
    // StormLib ignores the top four bits, which map protectors set.
    const DWORD index = ha->pHashTable[slot].dwBlockIndex & kBlockIndexMask;
    if (index >= ha->dwFileTableSize || !(ha->pFileTable[index].dwFlags & MPQ_FILE_EXISTS)) return nullptr;
    return &ha->pFileTable[index];
}

// Opens the entry a hash slot leads to, as StormLib's pseudo-name open does
// but without its walk of the hash table; nullptr for a free slot.
HANDLE OpenSlot(HANDLE storm, std::uint32_t slot);
// The pseudo name StormLib changes an unnamed entry by, checked to reach
// exactly that entry.
std::optional<std::string> UnnamedPseudoName(HANDLE storm, std::uint32_t index);

// The archive's list file, read whole (up to kMaxListBytes, in pieces as
// far as it really goes); nothing when it is missing or too big. It is not
// held to "(attributes)": every name in it is confirmed by the hash table.
std::optional<std::string> ReadListFileOf(HANDLE storm);
// Names the entries of an archive opened with MPQ_OPEN_NO_LISTFILE from the
// text of its list file.
void NameEntries(HANDLE storm, const std::string& text);

// Slots of an open StormLib archive as callers see them; false when the
// tables claim more than the file could hold.
bool MeasureSlots(HANDLE storm, std::uint64_t fileBytes, std::uint32_t* slots);

// ---- guards (archivelib_guard.cpp) -----------------------------------------

// Checks what StormLib would trust before it sees the file: the header it
// finds, a usable sector size, both tables lying within the file. Then, once
// per version of a file in this process, a short-lived child process opens
// the archive and reads its tables and files; a crash, a hang or a memory
// blow-up there refuses the archive here. fd is the archive, opened (or a
// copy of it); file is the archive's own stat, which names the version;
// openFlags are the flags (provider included) it will be opened with:
// without MPQ_OPEN_FORCE_MPQ_V1 it is checked for a change.
bool ArchiveLooksSafe(int fd, const struct stat& file, DWORD openFlags);

// Lets the archive the layer has just written and read back (committed
// names the file as it stands now) skip the trial run of the opens that
// follow: the listing after a change, the next change.
void TrustOwnArchive(const struct stat& committed);

// How many trial runs this process has started (for tests).
unsigned TrialRuns();

// A buffer overrun leaves a damaged chunk header behind, which the C
// library finds only when its allocator walks there. This walks it: every
// free chunk merged and sorted, blocks of every size class taken and given
// back, so that damage done so far ends the process here (the trial run's
// child, after each step).
void SweepHeap();

// Sets libtomcrypt's big-number provider, which StormLib's signing needs.
void EnsureBigNumbers();

// Checksums of a file from (attributes); nullptr when it has none or is one
// of the archive's bookkeeping files ("(listfile)", "(attributes)",
// "(signature)"), which are held to their sector checksums only.
Checksum* NewChecksum(HANDLE file);
// Feeds bytes read at position pos; false when the read completes the file
// and its content does not match.
bool FeedChecksum(Checksum& sum, std::uint64_t pos, const void* data, std::size_t size, std::uint64_t fileSize);

}  // namespace mpq::detail
