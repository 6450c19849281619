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

enum class Kind { Archive, File, Update };

struct UpdateState {
    std::string target;       // the archive being changed (symlinks resolved)
    std::string temp;         // the working copy beside it
    bool targetMissing = false;  // a new archive where no file was
    struct stat snapshot {};  // the target as it was when the update began
    mode_t mode = 0644;       // permission bits the result gets
    std::uint32_t maxFiles = 0;  // the limit the hash table may grow to
    bool dirty = false;       // something was changed
};

struct Object {
    Kind kind;
    HANDLE storm = nullptr;
    MPQHANDLE owner = 0;           // File: the archive or update it came from
    std::uint32_t slots = 0;       // Archive: hash-table size reported to callers
    UpdateState* update = nullptr; // Update: owned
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
// StormLib's own handle on the entry a caller means by name: the stored name
// itself, or for an unnamed entry the pseudo name StormLib opens it by.
std::optional<std::string> ResolveName(HANDLE storm, const char* name);
// The pseudo name of the entry at a file-table index, checked to reach it.
std::optional<std::string> ResolveUnnamed(HANDLE storm, std::uint32_t index);

// Slots of an open StormLib archive as callers see them; false when the
// tables claim more than the file could hold.
bool MeasureSlots(HANDLE storm, std::uint64_t fileBytes, std::uint32_t* slots);

}  // namespace mpq::detail
