#pragma once
// Whole-file reads and crash-safe whole-file writes for the small text files
// the program keeps (settings, registry store).

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace atomicfile {

// Writes all n bytes at p to fd, going on after interrupted writes.
bool WriteAll(int fd, const char* p, std::int64_t n);

enum class ReadStatus { Ok, Missing, Error };

// Reads a regular file (a link to one is followed) of at most maxSize bytes.
// Missing: nothing at path (or a folder on the way is missing). Error: not a
// regular file, unreadable, or larger than maxSize. out is cleared unless Ok.
ReadStatus ReadRegularFile(const QString& path, qint64 maxSize, QByteArray* out);

// Replaces path's content with data: writes a temporary file in the same
// folder, flushes it to disk, gives it the old file's permission bits (and
// owner, when we may) and renames it over path. A link at path is followed,
// so the file it names is replaced. On any failure the old file is left as
// it was and false comes back. A new file gets 0666 less the umask.
bool WriteFileAtomically(const QString& path, const QByteArray& data);

}  // namespace atomicfile
