/*
 * Turns stored names into paths below a chosen folder and writes extracted files there. A name is
 * first checked and split into encoded parts; Begin then walks the folder parts one descriptor at
 * a time, creating missing ones, and opens the output. Write fills it, and Commit completes it or
 * Abort discards it. The open folder is kept between files, so a run of entries in one folder
 * walks the path once.
 */
#include "browser/extractpath.h"

#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/text.h"

namespace {

// Matches "C:" as well as "C:name", but not "1:" or a letter outside ASCII.
bool IsDriveLetterPart(const QString& part) {
    return part.size() >= 2 && part[1] == QLatin1Char(':') && part[0].isLetter() && part[0].unicode() < 128;
}

int OpenFolderNoFollow(int at, const char* name) {
    return ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

}  // namespace

NameRefusal StoredNameRefusal(const QString& name) {
    if (name.isEmpty()) return NameRefusal::Empty;
    if (name.contains(QChar(u'\0'))) return NameRefusal::Invalid;
    qsizetype start = 0;
    // Running to i == size treats the end as a separator, so the last part is checked too: "a\b\"
    // ends in an empty part and is refused, as is a name with a leading separator.
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != QLatin1Char('\\') && name[i] != QLatin1Char('/')) continue;
        const QString part = name.mid(start, i - start);
        if (part.isEmpty()) return NameRefusal::EmptyPart;
        if (part == QLatin1String(".") || part == QLatin1String("..")) return NameRefusal::DotPart;
        if (start == 0 && IsDriveLetterPart(part)) return NameRefusal::DriveLetter;
        start = i + 1;
    }
    return NameRefusal::None;
}

// Gives an empty list for a refused name, which Begin rejects in turn. "a\b/c.txt" gives "a", "b",
// "c.txt".
std::vector<QByteArray> ExtractPathParts(const QByteArray& storedName) {
    const QString name = DecodeText(storedName);
    if (StoredNameRefusal(name) != NameRefusal::None) return {};
    std::vector<QByteArray> parts;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= name.size(); ++i) {
        if (i < name.size() && name[i] != QLatin1Char('\\') && name[i] != QLatin1Char('/')) continue;
        QByteArray encoded = QFile::encodeName(name.mid(start, i - start));
        start = i + 1;
        // Checked again after encoding, because these bytes go to system calls that stop at the
        // first zero.
        if (encoded.isEmpty() || encoded.contains('\0')) return {};
        parts.push_back(std::move(encoded));
    }
    return parts;
}

QString ExtractRelativePath(const QByteArray& storedName) {
    QString out;
    for (const QByteArray& p : ExtractPathParts(storedName)) {
        if (!out.isEmpty()) out += QLatin1Char('/');
        out += QFile::decodeName(p);
    }
    return out;
}

ExtractDestination::ExtractDestination(const QString& folder) : folder_(folder) {
    // The folder itself is the user's choice (or our private temporary
    // folder); a link there is followed. Nothing below it is.
    if (!folder.isEmpty())
        root_ = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

ExtractDestination::~ExtractDestination() {
    // Abort must come first: it removes an unfinished file through dir_, which CloseLevels closes.
    Abort();
    CloseLevels();
    if (root_ >= 0) ::close(root_);
}

void ExtractDestination::CloseLevels() {
    // For a name without folders dir_ is root_ itself, which has to stay open for the next file.
    if (dir_ >= 0 && dir_ != root_) ::close(dir_);
    dir_ = -1;
    dirParts_.clear();
}

// Leaves dir_ at the folder that holds the last part; "a\b\c.txt" has two levels. parts must not
// be empty, or the size minus one would wrap around. Folders created here stay even when the file
// is later aborted.
bool ExtractDestination::OpenLevels(const std::vector<QByteArray>& parts) {
    const size_t levels = parts.size() - 1;
    if (dir_ >= 0 && dirParts_.size() == levels &&
        std::equal(dirParts_.begin(), dirParts_.end(), parts.begin()))
        return true;
    CloseLevels();
    int at = root_;
    for (size_t i = 0; i < levels; ++i) {
        const char* part = parts[i].constData();
        int next = OpenFolderNoFollow(at, part);
        if (next < 0 && errno == ENOENT) {
            // EEXIST means the folder appeared since the failed open. It is still opened without
            // following links, so a link put there is refused.
            if (::mkdirat(at, part, 0777) != 0 && errno != EEXIST) next = -1;
            else next = OpenFolderNoFollow(at, part);
        }
        // The parent is no longer needed once the child has been tried; closing it before the
        // check keeps a failed walk from leaking a descriptor.
        if (at != root_) ::close(at);
        if (next < 0) return false;  // a file or a link in the way, or no right to write
        at = next;
    }
    dir_ = at;
    dirParts_.assign(parts.begin(), parts.begin() + static_cast<std::ptrdiff_t>(levels));
    return true;
}

bool ExtractDestination::Begin(const std::vector<QByteArray>& parts) {
    // An unfinished earlier file is dropped while dir_ still refers to its folder, before
    // OpenLevels may move on.
    Abort();
    if (root_ < 0 || parts.empty() || !OpenLevels(parts)) return false;
    finalName_ = parts.back();
    // A free name is written in place: the exclusive create never follows a
    // link, nor opens anything that is already there.
    const int direct = ::openat(dir_, finalName_.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (direct >= 0) {
        fd_ = direct;
        direct_ = true;
        return true;
    }
    if (errno != EEXIST) return false;
    // Something is there: the new file goes beside it and replaces it only
    // when complete.
    const long pid = static_cast<long>(::getpid());
    // counter_ keeps rising across attempts and files, so each try uses a new name. Only a taken
    // name is worth another try; other errors end the search.
    for (int attempt = 0; attempt < 100; ++attempt) {
        char name[64];
        std::snprintf(name, sizeof name, ".kestrune-%ld-%u.part", pid, counter_++);
        const int fd = ::openat(dir_, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0) {
            fd_ = fd;
            tempName_ = name;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// A failure leaves the partial file open; Abort, the next Begin or the destructor removes it.
bool ExtractDestination::Write(const char* data, std::size_t size) {
    if (fd_ < 0) return false;
    while (size > 0) {
        const ssize_t n = ::write(fd_, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // write may take less than asked: if 10 of 16 bytes go out, the next pass sends the
        // remaining 6.
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// The result of close counts because a write error may surface only there. fd_ is cleared whatever
// close returns, so a later Abort cannot close a number that has since been reused. After success
// Abort finds nothing left to remove.
bool ExtractDestination::Commit(QString* path) {
    if (fd_ < 0) return false;
    if (direct_) {
        if (::close(fd_) != 0) {
            fd_ = -1;
            direct_ = false;
            ::unlinkat(dir_, finalName_.constData(), 0);  // ours a moment ago, and incomplete
            return false;
        }
        fd_ = -1;
        direct_ = false;
    } else {
        const bool closed = ::close(fd_) == 0;
        fd_ = -1;
        // rename replaces whatever is at the final name, a planted link
        // included, without following it.
        if (!closed || ::renameat(dir_, tempName_.constData(), dir_, finalName_.constData()) != 0) {
            ::unlinkat(dir_, tempName_.constData(), 0);
            tempName_.clear();
            return false;
        }
        tempName_.clear();
    }
    if (path) {
        QString p = folder_;
        if (!p.endsWith(QLatin1Char('/'))) p += QLatin1Char('/');
        for (const QByteArray& level : dirParts_) p += QFile::decodeName(level) + QLatin1Char('/');
        *path = p + QFile::decodeName(finalName_);
    }
    return true;
}

// fd must still be open: that keeps the inode number from being given to another file while the
// two are compared. A link at the name is compared as itself, not as its target.
void ExtractDestination::RemoveDirect(int fd) {
    // Only the file this run made: whatever took its name meanwhile stays.
    struct stat ours {}, there {};
    if (::fstat(fd, &ours) == 0 && ::fstatat(dir_, finalName_.constData(), &there, AT_SYMLINK_NOFOLLOW) == 0 &&
        there.st_dev == ours.st_dev && there.st_ino == ours.st_ino)
        ::unlinkat(dir_, finalName_.constData(), 0);
}

// Can be called at any time, also with nothing open. The direct file is removed before its
// descriptor is closed because RemoveDirect needs it; the temporary one goes by its name alone.
void ExtractDestination::Abort() {
    if (fd_ >= 0) {
        if (direct_) RemoveDirect(fd_);
        ::close(fd_);
        fd_ = -1;
    }
    direct_ = false;
    if (!tempName_.isEmpty() && dir_ >= 0) ::unlinkat(dir_, tempName_.constData(), 0);
    tempName_.clear();
}
