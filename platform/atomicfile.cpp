/*
 * Reads files whole under a size cap, and replaces files so that the target name holds either the
 * old content or the complete new one. A replacement is written under a fresh temporary name
 * beside the target, takes over the old file's mode, is flushed, and only then is renamed over the
 * target. The later steps are chained through one ok flag, so a failure in one skips those that
 * depend on it and the temporary file is unlinked.
 */
#include "platform/atomicfile.h"
#include "platform/tempname.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace atomicfile {

bool WriteAll(int fd, const char* p, std::int64_t n) {
    while (n > 0) {
        const ssize_t w = ::write(fd, p, static_cast<size_t>(n));
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write may take fewer bytes than asked for: with n at 10 and w at 4, the next round
        // writes 6 bytes from p + 4.
        p += w;
        n -= w;
    }
    return true;
}

namespace {

// The file a write to path really replaces: path itself, or the end of the
// link chain when path is a symbolic link. Empty when a link dangles.
QByteArray ResolveTarget(const QByteArray& path) {
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buf[PATH_MAX];
    if (!::realpath(path.constData(), buf)) return {};
    return QByteArray(buf);
}

void SyncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

ReadStatus ReadRegularFile(const QString& path, qint64 maxSize, QByteArray* out) {
    out->clear();
    if (path.isEmpty()) return ReadStatus::Missing;
    const QByteArray name = QFile::encodeName(path);
    // O_NONBLOCK so that a FIFO at path cannot hang us before fstat says no.
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return (errno == ENOENT || errno == ENOTDIR) ? ReadStatus::Missing : ReadStatus::Error;
    struct stat st {};
    // The checks use the open descriptor, so they describe the very file that is read below, even
    // if path is renamed meanwhile.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > maxSize) {
        ::close(fd);
        return ReadStatus::Error;
    }
    QByteArray data;
    char buf[65536];
    for (;;) {
        const ssize_t r = ::read(fd, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return ReadStatus::Error;
        }
        if (r == 0) break;
        if (data.size() + r > maxSize) {  // grew since fstat, or a /proc-like file
            ::close(fd);
            return ReadStatus::Error;
        }
        data.append(buf, r);
    }
    ::close(fd);
    *out = std::move(data);
    return ReadStatus::Ok;
}

bool WriteFileAtomically(const QString& path, const QByteArray& data) {
    if (path.isEmpty()) return false;
    const QByteArray target = ResolveTarget(QFile::encodeName(path));
    if (target.isEmpty() || target.endsWith('/')) return false;

    struct stat old {};
    bool hadOld = false;
    if (::stat(target.constData(), &old) == 0) {
        if (!S_ISREG(old.st_mode)) return false;
        hadOld = true;
    } else if (errno != ENOENT) {
        return false;
    }

    const qsizetype slash = target.lastIndexOf('/');
    // "a.ini" gives ".", "/a.ini" gives "/" and "/x/a.ini" gives "/x". The temporary file must
    // share this folder because rename does not work across file systems.
    const QByteArray folder = slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : target.left(slash);

    QByteArray temp;
    int fd = -1;
    for (int attempt = 0; attempt < 100 && fd < 0; ++attempt) {
        temp = (slash < 0 ? QByteArray() : target.left(slash + 1)) + tempname::Fresh(".tmp").c_str();
        // O_EXCL makes the open fail on a name already taken, so no existing file is overwritten;
        // only that failure, EEXIST, leads to another name.
        fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;

    bool ok = true;
    if (hadOld) {
        ok = ::fchmod(fd, old.st_mode & 07777) == 0;
        struct stat mine {};
        // A change of owner can clear the set-user-ID and set-group-ID bits, which is why the mode
        // is set a second time after it.
        if (ok && ::fstat(fd, &mine) == 0 && (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid)) {
            // Only root may give the file back to its owner; a failure leaves it ours.
            if (::fchown(fd, old.st_uid, old.st_gid) == 0) ::fchmod(fd, old.st_mode & 07777);
        }
    }
    ok = ok && WriteAll(fd, data.constData(), data.size());
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // an incomplete file.
    ok = ok && ::fsync(fd) == 0;
    // close stands first so that it runs even after an earlier failure; the other way round, the
    // descriptor would leak.
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(temp.constData(), target.constData()) == 0;
    if (!ok) {
        ::unlink(temp.constData());
        return false;
    }
    // The rename is itself a change to the folder, so the folder is flushed too. The new content
    // is already in place, so the result stays true whatever comes of this.
    SyncFolder(folder);
    return true;
}

}  // namespace atomicfile
