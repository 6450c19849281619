#pragma once
// The MPQ Embedder's file work, byte for byte and without the archive
// library. An executable with an archive appended is the executable's bytes,
// zero bytes up to the next multiple of 512, then the archive file.
//
// Every write goes to a temporary file in the target's folder, is synced to
// disk and renamed over the target only when it is complete: a failure, a
// full disk or a file that shrinks under us leave the old file as it was.
// Copies use one buffer of at most kChunkSize bytes; files are never read
// whole. Offsets and lengths are 64-bit.

#include <QString>
#include <cstdint>
#include <vector>

namespace embed {

inline constexpr std::int64_t kChunkSize = std::int64_t{1} << 20;
inline constexpr std::int64_t kAlignment = 512;

struct Chunk {
    std::int64_t offset;  // from the start of the copied range
    std::int64_t size;
    bool operator==(const Chunk&) const = default;
};

// The chunks that copy length bytes: kChunkSize each, the last one the
// remainder; none for a length of 0 or less.
std::vector<Chunk> ChunkPlan(std::int64_t length);

// length rounded up to the next multiple of kAlignment (itself when it is one).
std::int64_t PaddedLength(std::int64_t length);

enum class ExeCheck { Executable, NotExecutable, Unreadable };
// Executable when the file is at least 2 bytes long and begins with "MZ"
// (exact case). Unreadable when it cannot be opened or is no regular file.
ExeCheck CheckExeFile(const QString& path);
inline bool IsExeFile(const QString& path) { return CheckExeFile(path) == ExeCheck::Executable; }

enum class Status {
    Ok,
    ReadFailed,   // a source could not be opened or read to its end
    WriteFailed,  // the new file could not be written, synced or renamed
    SameFile,     // an export's target is its source
    BadRange,     // the part to export lies outside the source
};

// Appends archivePath to exePath: the zero bytes that bring the executable
// to a multiple of 512, then the archive. exePath keeps its permission bits
// and, when we may, its owner; a link at exePath is followed.
Status AppendArchive(const QString& exePath, const QString& archivePath);

// Writes the bytes [from, to) of source to target (to = -1: up to the end).
// An existing target is replaced (a link at target is replaced itself, never
// written through); a new one gets 0666 less the umask. A target that is the
// source itself, under any name, is refused.
Status ExportPart(const QString& source, std::int64_t from, std::int64_t to,
                  const QString& target);

// True when both paths name one existing file (links followed).
bool SameFile(const QString& a, const QString& b);

}  // namespace embed
