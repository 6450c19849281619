#pragma once
// Shared parts of the archive library's implementation: the handle table and
// the name helpers. Included only by platform/archivelib*.cpp, which are the
// only sources that see StormLib.

#include <StormLib.h>
#include <sys/stat.h>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/archivelib.h"
#include "platform/archivelib_hooks.h"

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

// StormLib is only ever asked for a stored file's bytes in pieces of this
// size, in order from the start: the trial run reads every entry so, and
// the layer's reads are served from such pieces, so that the window asks
// StormLib nothing the trial has not asked it first.
inline constexpr DWORD kReadPiece = 4096;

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
class Worker;     // the process the update's StormLib work runs in (archivelib_worker.cpp)

struct UpdateState {
    std::string target;       // the archive being changed (symlinks resolved)
    WorkFile* work = nullptr; // owned
    Worker* worker = nullptr; // owned; gone once it failed, and every later call fails
    int lock = -1;            // the target, opened and locked for this update alone
    std::uint64_t fileLimit = 0;  // the size the working copy may grow to
    std::uint64_t workerLimit = 0;  // the file-size limit the worker has now (fileLimit or a step above)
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

// A stored file opened through an update: what the worker said of it, and
// its content once a read asked for it.
struct UpdateFile {
    std::string name;
    std::int64_t size = -1, compressed = -1, flags = -1;
    std::optional<std::string> content;
    std::size_t pos = 0;
};

struct Object {
    explicit Object(Kind k) : kind(k) {}
    Kind kind;
    HANDLE storm = nullptr;
    MPQHANDLE owner = 0;           // File: the archive or update it came from
    std::uint32_t slots = 0;       // Archive: hash-table size reported to callers
    UpdateState* update = nullptr; // Update: owned
    Checksum* checksum = nullptr;  // File: owned, when the archive holds checksums for it
    std::optional<std::string> listText;  // Archive: its own list file, as read at the open
    bool fromListText = false;     // File: the archive's list file, read from listText
    std::shared_ptr<UpdateFile> updateFile;  // File: opened through an update (storm is null)
    std::uint64_t pos = 0;         // File: how far the caller has read
    std::vector<char> piece;       // File: the last piece StormLib gave
    std::uint64_t pieceAt = 0;     // File: where that piece starts
    bool ended = false;            // File: StormLib gave a short piece: nothing more to ask
    bool failed = false;           // File: a piece failed: nothing after pieceAt is read
};

// Every public call holds this lock for its whole run; StormLib handles are
// not safe to share between threads.
std::mutex& Lock();

MPQHANDLE Register(const Object& object);
Object* Find(MPQHANDLE id, Kind kind);
// Closes and forgets the files opened through the given archive or update.
void CloseFilesOf(MPQHANDLE owner);
void Forget(MPQHANDLE id);

// An update's side of the reading calls (archivelib_update.cpp): opening a
// stored file by name, information about the update, reading such a file.
bool OpenUpdateFile(MPQHANDLE update, const char* name, MPQHANDLE* file);
std::int64_t UpdateInfo(MPQHANDLE update, std::uint32_t infoType);
bool ReadUpdateFile(Object& file, void* buffer, std::uint32_t count, std::uint32_t* read);

// "~unknowns\unknown_XXXXXXXX" for a hash-table slot. The slot, not the
// file-table index, names an unnamed entry: StormLib's save compacts the
// file table but keeps every hash slot where it is (and never rebuilds a
// hash table while names are unknown), so the name reaches the same
// content after a change, and two slots leading to one entry are two rows.
std::string UnknownName(std::uint32_t slot);
// The slot of an "~unknowns\unknown_XXXXXXXX" name, with or without an
// extension after it.
std::optional<std::uint32_t> ParseUnknownName(std::string_view name);
// The entry a caller means by a name: a name the archive stores (also one
// spelled like an "~unknowns" name) is that entry; otherwise an "~unknowns"
// name stands for the entry its hash slot leads to, and only when that
// entry exists and no name of it is known.
struct Target {
    std::string stored;        // the stored name, when the name is one
    std::uint32_t slot = 0;    // else the unnamed entry's hash slot
    bool IsStored() const { return !stored.empty(); }
};
std::optional<Target> ResolveName(HANDLE storm, const char* name);
// Opens a stored file by a caller's name: a stored name, else an unnamed
// entry by its "~unknowns" name (see OpenTarget).
HANDLE OpenByName(HANDLE storm, const char* name);
// True when name is a name the archive really stores (StormLib's own
// pseudo names "File%08u.xxx" do not count).
bool IsStoredName(HANDLE storm, const char* name);
// Opens a name the archive really stores, as IsStoredName tells it; nullptr
// for any other.
HANDLE OpenStored(HANDLE storm, const char* name);
// Opens what ResolveName found.
HANDLE OpenTarget(HANDLE storm, const Target& target);
// Hash slots StormLib holds in memory. It sizes a table in 32 bits and
// rewrites its copy of the header to what it read (a claim of 0x10000400
// slots is 1,024), and a cut table to what it kept; the allocation bounds
// that, should the header say more.
std::uint32_t SlotsInMemory(const TMPQArchive* ha);
// The existing file-table entry a hash slot leads to, or nullptr (a free or
// deleted slot, an index outside the table, an entry that is gone).
inline const TFileEntry* EntryOfSlot(const TMPQArchive* ha, std::uint32_t slot) {
    if (!ha->pHashTable || !ha->pFileTable || slot >= SlotsInMemory(ha)) return nullptr;
    // StormLib ignores the top four bits, which map protectors set.
    const DWORD index = ha->pHashTable[slot].dwBlockIndex & kBlockIndexMask;
    if (index >= ha->dwFileTableSize || !(ha->pFileTable[index].dwFlags & MPQ_FILE_EXISTS)) return nullptr;
    return &ha->pFileTable[index];
}

// Opens the entry a hash slot leads to, as StormLib's pseudo-name open does
// but without its walk of the hash table; nullptr for a free slot.
HANDLE OpenSlot(HANDLE storm, std::uint32_t slot);
// The pseudo name StormLib changes the unnamed entry of a slot by, checked
// to reach exactly that slot and entry.
std::optional<std::string> UnnamedPseudoName(HANDLE storm, std::uint32_t slot);
// True when the hash table finds name in that slot.
bool NameFindsSlot(HANDLE storm, const char* name, std::uint32_t slot);
// The existing file-table entry a slot leads to, when no known name belongs
// to the slot: the entry has none, or its name is found in another slot.
const TFileEntry* UnnamedEntryOfSlot(HANDLE storm, std::uint32_t slot);
// For each file-table index, whether more than one hash slot leads to it;
// empty when no entry is shared (the usual case).
std::vector<bool> SharedEntries(const TMPQArchive* ha);
// True when another hash slot leads to the same file-table entry.
bool SharesItsEntry(HANDLE storm, std::uint32_t slot);

// Stores new content in place of the unnamed entry of a slot: store puts it
// in under the name it is given, and the slot then leads to it, still
// without a name; the old entry goes unless another slot leads to it
// (shared, as SharesItsEntry tells). The
// slot's name thus reaches the new content before and after a save, and
// nothing else changes. False when nothing was changed.
bool ReplaceUnnamedEntry(HANDLE storm, std::uint32_t slot, bool shared, DWORD flags,
                         const std::function<bool(const char* name, DWORD flags)>& store);
// Removes the unnamed entry of a slot; an entry another slot leads to
// (shared) stays for that slot.
bool DeleteUnnamedEntry(HANDLE storm, std::uint32_t slot, bool shared);

// StormLib's open of an archive for reading (flags as SFileOpenArchive
// takes them), with "(attributes)" taken in only where StormLib's own read
// of it is safe.
bool OpenForReading(const char* path, DWORD flags, HANDLE* storm);
// The next piece of a stored file (kReadPiece bytes into out); fewer at
// its end. *failed when StormLib reports damage: the piece is then nothing.
DWORD ReadPiece(HANDLE file, char* out, bool* failed);
// The archive's list file: up to kMaxListBytes of whatever size it claims,
// in pieces as far as they really go; nothing when it is missing. It is not
// held to "(attributes)": every name in it is confirmed by the hash table.
std::optional<std::string> ReadListFileOf(HANDLE storm);
// An open stored file read whole (up to kMaxListBytes) and checked against
// "(attributes)"; nothing when it is too big or fails its checksum. A file
// cut short gives what it holds.
std::optional<std::string> ReadWhole(HANDLE file);
// Names the entries of an archive opened with MPQ_OPEN_NO_LISTFILE from the
// text of its list file.
void NameEntries(HANDLE storm, const std::string& text);

// Calls fn for every non-empty line of text (lines end at CR or LF).
template <class Fn>
void ForEachLine(std::string_view text, Fn&& fn) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) end = text.size();
        if (end > start) fn(text.substr(start, end - start));
        start = end + 1;
    }
}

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

// The header checks of ArchiveLooksSafe alone, for a reading open.
bool HeaderLooksSound(int fd, std::uint64_t fileBytes);
// Where the first header of the file lies when nothing can make two opens
// take different ones: no user-data block comes before it and it is of the
// first format. Nothing otherwise.
std::optional<std::uint64_t> PlainHeaderAt(int fd, std::uint64_t fileSize);

// How much address space this process has mapped.
std::uint64_t AddressSpaceInUse();
// In a freshly forked child: no more address space than memoryLimit, no
// core dumps.
void ContainChild(std::uint64_t memoryLimit);

// Sets libtomcrypt's big-number provider, which StormLib's signing needs.
void EnsureBigNumbers();

// Checksums of a file from (attributes); nullptr when it has none or is one
// of the archive's bookkeeping files ("(listfile)", "(attributes)",
// "(signature)"), which are held to their sector checksums only.
Checksum* NewChecksum(HANDLE file);
// Feeds bytes read at position pos; false when the read completes the file
// and its content does not match.
bool FeedChecksum(Checksum& sum, std::uint64_t pos, const void* data, std::size_t size, std::uint64_t fileSize);

// ---- the update's worker (archivelib_worker.cpp) ----------------------------

// Requests and replies: little-endian numbers and length-prefixed strings.
struct Message {
    std::string bytes;
    Message& U32(std::uint32_t v);
    Message& U64(std::uint64_t v);
    Message& Str(std::string_view s);
};
// Reads a message; ok turns false at the first field that is not there.
struct Parse {
    std::string_view rest;
    bool ok = true;
    std::uint32_t U32();
    std::uint64_t U64();
    std::string Str();
};

// Frames (a length, then its bytes) as they arrive on a socket, read in
// large pieces.
class FrameReader {
public:
    // Whether a whole frame (or a length no frame may have) is buffered.
    bool HasFrame() const;
    // The next frame, waiting until deadline (< 0: forever); false when the
    // other side is gone, the deadline passed or the length is garbage.
    bool Next(int fd, std::string* frame, double deadline);

private:
    // The length the next frame's head gives, once its head is here.
    std::optional<std::uint64_t> NextLength() const;
    std::string buffer_;
    std::size_t at_ = 0;  // where the unread frames start
};

// Answers one request in the worker (the code already read), appending the
// reply's fields.
using WorkerServe = void (*)(Request code, Parse& in, Message* reply);
// Whether a request's work is small and bounded (the code already read):
// replies the worker holds back may wait for it, and only for such work,
// so that none waits past its deadline.
using WorkerQuick = bool (*)(Request code, Parse in);

class Worker {
public:
    // Descriptors the worker finds at fixed numbers: its socket at 3, the
    // two of keep at 4 and 5 (-1: none).
    static constexpr int kWorkFd = 4, kOriginalFd = 5;
    // Forks the worker; nullptr when no process could be made. The working
    // copy may not grow past fileLimit bytes.
    static std::unique_ptr<Worker> Start(WorkerServe serve, WorkerQuick quick, const int (&keep)[2],
                                         std::uint64_t fileLimit);
    ~Worker();
    // Sends a request (its first field is its code) and waits for the reply
    // until the deadline; false when the worker died, overran it or answered
    // something else, and then the worker is ended.
    bool Call(const Message& request, Parse* reply, double seconds);
    // The two halves of a call, for requests kept in flight side by side:
    // replies come in the order of the requests, each carrying its code.
    bool Send(const Message& request, double seconds);
    bool Receive(std::uint32_t code, Parse* reply, double seconds);
    bool SetFileLimit(std::uint64_t bytes);
    // Kills and reaps the worker.
    void End();

private:
    Worker() = default;
    pid_t pid_ = -1;
    int socket_ = -1;
    std::uint64_t hardFileLimit_ = 0;
    FrameReader replies_;
    std::string reply_;
};

}  // namespace mpq::detail
