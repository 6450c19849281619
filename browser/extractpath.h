#pragma once
// Where an extracted file goes, and writing it there safely.
//
// Stored names come from the archive and are outside input: a name must
// never lead outside the destination folder, and a link planted below the
// destination must never be followed.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <vector>

// Why a stored name, as shown, cannot be extracted. The name is split at
// "\" and at "/". A name refused here is refused by every command that
// makes stored names, so whatever the archive gets can be extracted again.
enum class NameRefusal {
    None,
    Empty,        // no name at all
    EmptyPart,    // a leading, trailing or doubled separator
    DotPart,      // a "." or ".." part
    DriveLetter,  // a first part that starts with a drive letter ("C:")
    Invalid,      // a NUL character
};
NameRefusal StoredNameRefusal(const QString& shownName);

// The disk parts (folder levels, then the file name) of a stored name below
// the destination, or nothing when StoredNameRefusal refuses the name.
// Parts are encoded for the file system from the name as shown (UTF-8 where
// valid, else Windows-1252).
std::vector<QByteArray> ExtractPathParts(const QByteArray& storedName);

// The same parts joined with "/" ("" when refused), for messages and tests.
QString ExtractRelativePath(const QByteArray& storedName);

// What one extraction run did.
struct ExtractOutcome {
    std::vector<QString> written;  // per name: the path written, or "" when it was not
    int failures = 0;
    QString firstFailure;          // the first name that failed, as shown
    bool stopped = false;          // the run ended early (nothing more could be written)
};

// A destination folder opened once for a run. Folder levels are made with
// mode 0777 less the umask and entered without following links. A file
// (mode 0644 less the umask, never executable) whose name is free is made
// there exclusively and written in place, and removed again when it cannot
// be completed; where something is in the way already, the file is written
// to a temporary name beside it and renamed over it only when complete, so
// a failed write never leaves a partial file in place of a good one, and a
// planted link is replaced, never followed.
class ExtractDestination {
public:
    explicit ExtractDestination(const QString& folder);
    ~ExtractDestination();
    ExtractDestination(const ExtractDestination&) = delete;
    ExtractDestination& operator=(const ExtractDestination&) = delete;

    bool IsOpen() const { return root_ >= 0; }
    const QString& Folder() const { return folder_; }

    // Makes the folder levels of parts and starts the temporary file.
    bool Begin(const std::vector<QByteArray>& parts);
    bool Write(const char* data, std::size_t size);
    // Puts the finished file in place; its full path comes back in *path.
    bool Commit(QString* path);
    // Drops the file being written.
    void Abort();

private:
    bool OpenLevels(const std::vector<QByteArray>& parts);
    void CloseLevels();
    // Removes the file written in place through fd, if it is still there.
    void RemoveDirect(int fd);

    QString folder_;
    int root_ = -1;
    int dir_ = -1;                        // folder of the file being written
    std::vector<QByteArray> dirParts_;    // dir_'s levels below root_
    int fd_ = -1;
    bool direct_ = false;  // fd_ writes the final name itself
    QByteArray tempName_, finalName_;
    unsigned counter_ = 0;
};
