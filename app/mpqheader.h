#pragma once
// The scan for an MPQ archive header inside a file, done without the archive
// library: a header ("MPQ" or "BN3" followed by 0x1A) counts only at a
// multiple of 512 bytes from the start, and the first one found wins. Only
// 32 bytes are read per 512-byte step, so a plain archive costs one read and
// an executable with an archive appended one read per 512 bytes before it.
// Nothing is ever written; offsets are 64-bit, so large files scan as well.

#include <QString>
#include <cstdint>

// Offset of the first header, or -1 when the file holds none (or is no
// regular file that can be read: missing, a folder, a FIFO, no access).
std::int64_t FindMpqHeaderOffset(const QString& path);

// The signed 32-bit file count at offset 28 of the first header (bytes past
// the end of the file count as zero), or 0 when the file holds no header.
std::int32_t GetMpqFileCount(const QString& path);
