#pragma once
// The archive library: reading, listing and changing MPQ archives.
//
// This is the only door to StormLib; nothing outside platform/ sees it. The
// calls mirror the classic MPQ library interface the program was written
// against: handles are 32-bit ids, names and paths are NUL-terminated byte
// strings, results are flags or counts.
//
// Paths on disk are UTF-8 with "/" separators. Archive-internal names are
// raw bytes with "\" between folders and go to the archive unchanged.
//
// Handles are never reused within a process: a 0, stale or foreign id is
// detected and the call fails. Closing an archive (or an update) closes the
// files opened through it.
//
// Unnamed entries (no list names them) are listed as
// "~unknowns\unknown_XXXXXXXX", XXXXXXXX being the entry's slot in the
// archive's hash table in upper-case hex: a save keeps every slot, so the
// name reaches the same content before and after a change, and adding a
// file under such a name replaces that content, which stays unnamed. Every
// call that takes a name
// accepts such a name, also with an extension appended to it
// ("~unknowns\unknown_0000001F.wav"); a name the archive really stores is
// always looked up first.

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace mpq {

using MPQHANDLE = std::uint32_t;  // opaque id; 0 = none
inline constexpr MPQHANDLE kInvalidUpdateHandle = 0xFFFFFFFFu;  // the "-1" of a failed update open

#pragma pack(push, 1)
// One hash-table slot as SFileListFiles reports it; 280 bytes, fixed layout.
struct FileListEntry {
    std::uint32_t Exists;          // not 0 when the slot holds a stored file
    std::uint32_t Locale;
    std::uint32_t CompressedSize;
    std::uint32_t FullSize;
    std::uint32_t Flags;           // block flags: 0x100/0x200 compressed, 0x10000 encrypted, 0x20000 key adjusted
    char FileName[260];            // bytes as stored, NUL-terminated, "\" between folders
};
#pragma pack(pop)
static_assert(sizeof(FileListEntry) == 280);
static_assert(offsetof(FileListEntry, Exists) == 0);
static_assert(offsetof(FileListEntry, Locale) == 4);
static_assert(offsetof(FileListEntry, CompressedSize) == 8);
static_assert(offsetof(FileListEntry, FullSize) == 12);
static_assert(offsetof(FileListEntry, Flags) == 16);
static_assert(offsetof(FileListEntry, FileName) == 20);

// Opens an archive for reading (priority and flags are accepted and not
// used). On failure *archive is 0 and the result false. An archive whose
// hash table claims more slots than the file could hold does not open.
bool SFileOpenArchive(const char* path, std::uint32_t priority, std::uint32_t flags, MPQHANDLE* archive);

// Information about an open archive, update or file:
//   archive or update, 2: hash-table size (slots); 3: number of stored files
//   file, 5: size in bytes; 6: compressed size; 7: block flags
// -1 for a bad handle or an info type that does not apply, so asking 2 of an
// archive that did not open gives a value <= 1.
std::int64_t SFileGetFileInfo(MPQHANDLE handle, std::uint32_t infoType);

// Opens a stored file of an archive or of an update by name. Only the
// archive is searched, whatever the scope.
bool SFileOpenFileEx(MPQHANDLE archiveOrUpdate, const char* name, std::uint32_t scope, MPQHANDLE* file);

// Reads up to count bytes from the current position; a count beyond the end
// reads what is left, still succeeds, and reports the bytes read in *read
// (read may be null). overlapped is not used.
bool SFileReadFile(MPQHANDLE file, void* buffer, std::uint32_t count, std::uint32_t* read, void* overlapped);

// Fills entries[0..n] (n = hash-table size, so n + 1 records) with one record
// per slot at the slot's index; empty and deleted slots are zeroed.
// listText holds names and, on lines of their own, absolute paths of
// external list files (lines split at CR and LF). A line that is the path of
// an existing regular file is read as a list of names; an unreadable one is
// skipped; every other line is a name. Lines that the archive's own
// "(listfile)" holds are always names. flags is not used.
bool SFileListFiles(MPQHANDLE archive, const char* listText, FileListEntry* entries, std::uint32_t flags);

bool SFileCloseFile(MPQHANDLE file);
bool SFileCloseArchive(MPQHANDLE archive);

// Opens an archive for changing. flags 5 (bit 0x4 set): an existing archive;
// any other flags: a new archive, made only when the file is missing or
// empty. Changes go to a copy beside the file and replace it atomically at
// MpqCloseUpdatedArchive; until then the file is not touched. maxFiles sizes
// a new archive's hash table and is the limit an existing one may grow to.
// Returns 0 on failure (kInvalidUpdateHandle is never returned; callers
// test for both).
//
// The archive stays locked until the close: another update of it, in this
// process or another, waits up to two seconds and then fails. StormLib
// changes the copy in a worker process, one request per call; a worker that
// crashes, hangs or runs out of memory fails that call and every later one
// of the update, and the close then returns false with the archive as it
// was. An archive whose change open would reach another header than its
// reading open (a user-data block) does not open for update. The worker
// exits with the thread that opened the update.
MPQHANDLE MpqOpenArchiveForUpdate(const char* path, std::uint32_t flags, std::uint32_t maxFiles);

// Stores a disk file. flags: 1 replaces an existing entry, 0x200 compresses,
// 0x10000 encrypts, 0x20000 adjusts the key (with 0x10000). compressionType:
// 0 none, 8 standard (PKWARE), 2 deflate (zlib); level is accepted and the
// deflate level is the library's own. A missing or unreadable source, or a
// stored name over 259 bytes, fails and changes nothing.
bool MpqAddFileToArchiveEx(MPQHANDLE update, const char* sourcePath, const char* archivedName, std::uint32_t flags,
                           std::uint32_t compressionType, std::int32_t level);
// Stores a WAV file with lossy audio compression of the given quality:
// 0 medium (the usual), 1 low (smallest), 2 high (lossless); other values
// give medium. flags as for MpqAddFileToArchiveEx.
bool MpqAddWaveToArchive(MPQHANDLE update, const char* sourcePath, const char* archivedName, std::uint32_t flags,
                         std::uint32_t quality);
// One file of MpqAddFilesToArchive.
struct AddItem {
    const char* sourcePath;
    const char* archivedName;
    std::uint32_t flags;
    bool wave;                    // stored as MpqAddWaveToArchive stores, else as MpqAddFileToArchiveEx
    std::uint32_t typeOrQuality;  // the compression type, or the wave quality
};
// Stores several files, each exactly as the call for one would, with the
// same result; the work of one overlaps the asking for the next. done(i,
// ok) is called for every item, in order, as its result is known (the
// caller may show each name and let the event loop run there).
void MpqAddFilesToArchive(MPQHANDLE update, const AddItem* items, std::size_t count,
                          const std::function<void(std::size_t, bool)>& done);
bool MpqDeleteFile(MPQHANDLE update, const char* name);
bool MpqRenameFile(MPQHANDLE update, const char* oldName, const char* newName);

// Why MpqOpenArchiveForUpdate could not open an archive, as far as the file
// system tells: the work copy is made in the archive's folder, so an archive
// the user may write in a folder the user may not write cannot be changed.
enum class UpdateObstacle { Unknown, FolderNotWritable };
// From what access(2) said of the archive and of its folder for writing
// (0, or the errno).
inline UpdateObstacle UpdateObstacleFrom(int archiveAccess, int folderAccess) {
    const bool folderRefuses = folderAccess == EACCES || folderAccess == EPERM || folderAccess == EROFS;
    return archiveAccess == 0 && folderRefuses ? UpdateObstacle::FolderNotWritable : UpdateObstacle::Unknown;
}
// The same for the archive at path (links resolved, as the update resolves
// them); *folder, when given, gets the folder it names.
UpdateObstacle WhyUpdateFails(const char* path, std::string* folder = nullptr);

// Writes the changes: flushes the copy, checks it, syncs it to disk and
// renames it over the original (keeping its permission bits). The check
// reads the copy back: it must open as any archive does, its list file must
// read back when the original's did, each changed name must lead to what
// was asked (and be listed), every other entry must keep its table data or
// read as before, and the file may not grow by more than the change can add.
// On failure the original is as it was, the copy is removed and the result
// is false. The handle is gone either way.
bool MpqCloseUpdatedArchive(MPQHANDLE update, std::uint32_t reserved);

// Copies the layer's version text (naming the StormLib version under it)
// into buffer, cut to size - 1 bytes and NUL-terminated. Returns the number
// of bytes written including the NUL (0 when nothing fits).
int SFMpqGetVersionString2(char* buffer, std::uint32_t size);

}  // namespace mpq
