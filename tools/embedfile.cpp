/*
 * Joins an executable and an archive into one file, or cuts a byte range out of a file. Sources
 * are opened once as regular files and measured by fstat on that descriptor; CopyRange then moves
 * their bytes chunk by chunk into a ReplacementFile. Commit must come last: it syncs, closes and
 * renames the temporary file over the target. An earlier return lets the destructors close the
 * descriptors and remove the temporary file, so the target keeps its old content.
 */
#include "tools/embedfile.h"
#include "platform/tempname.h"

#include <QByteArray>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/atomicfile.h"

namespace embed {

namespace {

// A file descriptor closed on every way out.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Close(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    void Reset(int fd) {
        Close();
        fd_ = fd;
    }
    // True when nothing was open. fd_ is cleared even if close reports an error, so a descriptor
    // is not closed twice; the result matters to Commit, since close can report a late write
    // error.
    bool Close() {
        if (fd_ < 0) return true;
        const bool ok = ::close(fd_) == 0;
        fd_ = -1;
        return ok;
    }

private:
    int fd_;
};

// Opens a regular file for reading; st gets its status. O_NONBLOCK keeps a
// FIFO from hanging us before fstat can tell what it is.
int OpenRegularForReading(const QByteArray& path, struct stat* st) {
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    if (::fstat(fd, st) != 0 || !S_ISREG(st->st_mode)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// pread may return fewer bytes than asked, so the loop advances pointer, offset and rest together
// until n reaches 0. It takes its own offset and leaves the descriptor's file position alone.
bool ReadExactly(int fd, char* p, std::int64_t at, std::int64_t n) {
    while (n > 0) {
        const ssize_t r = ::pread(fd, p, static_cast<size_t>(n), static_cast<off_t>(at));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) return false;  // shrank under us
        p += r;
        at += r;
        n -= r;
    }
    return true;
}

// Appends the bytes [from, from + length) of in to out, chunk by chunk.
Status CopyRange(int in, std::int64_t from, std::int64_t length, int out, QByteArray& buffer) {
    for (const Chunk& c : ChunkPlan(length)) {
        // The buffer only grows, so a short last chunk uses its front part and a second CopyRange
        // can reuse it.
        if (buffer.size() < c.size) buffer.resize(static_cast<qsizetype>(c.size));
        if (!ReadExactly(in, buffer.data(), from + c.offset, c.size)) return Status::ReadFailed;
        if (!atomicfile::WriteAll(out, buffer.constData(), c.size)) return Status::WriteFailed;
    }
    return Status::Ok;
}

QByteArray FolderOf(const QByteArray& path) {
    const qsizetype slash = path.lastIndexOf('/');
    return slash < 0 ? QByteArray(".") : slash == 0 ? QByteArray("/") : path.left(slash);
}

// Syncing the folder makes the rename itself last through a crash. Errors are ignored because the
// target has already been replaced by then.
void SyncFolder(const QByteArray& folder) {
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// A new file beside target that becomes target only through Commit; until
// then, and after a failed Commit, it is removed again.
class ReplacementFile {
public:
    explicit ReplacementFile(QByteArray target) : target_(std::move(target)) {
        const QByteArray folder = FolderOf(target_);
        for (int attempt = 0; attempt < 100 && !fd_.valid(); ++attempt) {
            temp_ = folder + "/" + tempname::Fresh(".tmp").c_str();
            // 0666: the umask gives a new file its usual permission bits.
            const int fd = ::open(temp_.constData(),
                                  O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
            // A name already taken leaves fd at -1 and the loop tries a fresh one; another error,
            // such as a folder without write permission, would only repeat.
            if (fd < 0 && errno != EEXIST) break;
            fd_.Reset(fd);
        }
        // An empty temp_ tells the destructor there is nothing to unlink; otherwise it could
        // delete a file of that name made by someone else.
        if (!fd_.valid()) temp_.clear();
    }
    ReplacementFile(const ReplacementFile&) = delete;
    ReplacementFile& operator=(const ReplacementFile&) = delete;
    ~ReplacementFile() {
        if (!temp_.isEmpty()) {
            fd_.Close();
            ::unlink(temp_.constData());
        }
    }
    bool valid() const { return fd_.valid(); }
    int fd() const { return fd_.get(); }

    // The permission bits and, when we may, the owner of the file replaced.
    void CopyModeFrom(const struct stat& old) {
        // Only this first fchmod decides modeKept_. A change of owner can clear the set-user-ID
        // and set-group-ID bits, which is why the mode is applied again after fchown.
        modeKept_ = ::fchmod(fd_.get(), old.st_mode & 07777) == 0;
        struct stat mine {};
        if (::fstat(fd_.get(), &mine) == 0 &&
            (mine.st_uid != old.st_uid || mine.st_gid != old.st_gid)) {
            // Only root may hand the file back; otherwise it stays ours.
            if (::fchown(fd_.get(), old.st_uid, old.st_gid) == 0)
                ::fchmod(fd_.get(), old.st_mode & 07777);
        }
    }
    bool modeKept() const { return modeKept_; }

    bool Commit() {
        if (!fd_.valid()) return false;
        bool ok = ::fsync(fd_.get()) == 0;
        // Close stands before && so that it runs even when fsync failed. The rename needs both to
        // have succeeded, or incomplete data could replace the target.
        ok = fd_.Close() && ok;
        ok = ok && ::rename(temp_.constData(), target_.constData()) == 0;
        if (!ok) return false;  // the destructor removes the copy
        // The temporary name no longer exists after the rename, so the destructor must not unlink
        // it.
        temp_.clear();
        SyncFolder(FolderOf(target_));
        return true;
    }

private:
    QByteArray target_;
    QByteArray temp_;
    Fd fd_;
    bool modeKept_ = true;
};

// The file a change of path really replaces: path, or the end of its link
// chain. Empty when a link dangles.
QByteArray ResolveLinks(const QByteArray& path) {
    struct stat st {};
    // A path that is missing or no link comes back unchanged; a missing one then fails when it is
    // opened.
    if (::lstat(path.constData(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    char buf[PATH_MAX];
    if (!::realpath(path.constData(), buf)) return {};
    return QByteArray(buf);
}

}  // namespace

std::vector<Chunk> ChunkPlan(std::int64_t length) {
    std::vector<Chunk> plan;
    // For 2,621,440 bytes the plan is {0, 1048576}, {1048576, 1048576}, {2097152, 524288}.
    for (std::int64_t k = 0; k < length; k += kChunkSize)
        plan.push_back({k, std::min(kChunkSize, length - k)});
    return plan;
}

std::int64_t PaddedLength(std::int64_t length) {
    // For 1000 bytes rest is 488, so 24 are added to give 1024; 1024 itself has rest 0 and stays.
    const std::int64_t rest = length % kAlignment;
    return rest == 0 ? length : length + (kAlignment - rest);
}

ExeCheck CheckExeFile(const QString& path) {
    if (path.isEmpty()) return ExeCheck::Unreadable;
    struct stat st {};
    Fd fd(OpenRegularForReading(QFile::encodeName(path), &st));
    if (!fd.valid()) return ExeCheck::Unreadable;
    char head[2] = {};
    if (st.st_size < 2) return ExeCheck::NotExecutable;
    // A file that opened but cannot deliver its two bytes counts as NotExecutable, not as
    // Unreadable.
    if (!ReadExactly(fd.get(), head, 0, 2)) return ExeCheck::NotExecutable;
    return head[0] == 'M' && head[1] == 'Z' ? ExeCheck::Executable : ExeCheck::NotExecutable;
}

// Compares device and inode, so hard links match as well as symbolic ones. A path that does not
// exist gives false, which lets an export to a new file go ahead.
bool SameFile(const QString& a, const QString& b) {
    struct stat sa {}, sb {};
    if (a.isEmpty() || b.isEmpty()) return false;
    if (::stat(QFile::encodeName(a).constData(), &sa) != 0) return false;
    if (::stat(QFile::encodeName(b).constData(), &sb) != 0) return false;
    return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino;
}

Status AppendArchive(const QString& exePath, const QString& archivePath) {
    if (exePath.isEmpty() || archivePath.isEmpty()) return Status::ReadFailed;
    // The rename in Commit would replace a link by a plain file and leave the real executable
    // untouched, so the link's end becomes the target.
    const QByteArray exe = ResolveLinks(QFile::encodeName(exePath));
    if (exe.isEmpty()) return Status::ReadFailed;

    struct stat exeStat {}, archiveStat {};
    Fd exeFd(OpenRegularForReading(exe, &exeStat));
    if (!exeFd.valid()) return Status::ReadFailed;
    Fd archiveFd(OpenRegularForReading(QFile::encodeName(archivePath), &archiveStat));
    if (!archiveFd.valid()) return Status::ReadFailed;

    ReplacementFile out(exe);
    if (!out.valid()) return Status::WriteFailed;
    out.CopyModeFrom(exeStat);
    if (!out.modeKept()) return Status::WriteFailed;

    // Both lengths date from the moment of opening: bytes added later are not copied, and a file
    // that has shrunk ends in ReadFailed.
    const std::int64_t exeLength = exeStat.st_size;
    const std::int64_t archiveLength = archiveStat.st_size;
    QByteArray buffer;
    Status s = CopyRange(exeFd.get(), 0, exeLength, out.fd(), buffer);
    if (s != Status::Ok) return s;
    // Between 0 and 511 zero bytes: an executable of 1000 gets 24, and the archive starts at 1024.
    const QByteArray zeros(static_cast<qsizetype>(PaddedLength(exeLength) - exeLength), '\0');
    if (!atomicfile::WriteAll(out.fd(), zeros.constData(), zeros.size())) return Status::WriteFailed;
    s = CopyRange(archiveFd.get(), 0, archiveLength, out.fd(), buffer);
    if (s != Status::Ok) return s;
    return out.Commit() ? Status::Ok : Status::WriteFailed;
}

Status ExportPart(const QString& source, std::int64_t from, std::int64_t to,
                  const QString& target) {
    if (source.isEmpty()) return Status::ReadFailed;
    if (target.isEmpty()) return Status::WriteFailed;
    if (SameFile(source, target)) return Status::SameFile;

    struct stat st {};
    Fd in(OpenRegularForReading(QFile::encodeName(source), &st));
    if (!in.valid()) return Status::ReadFailed;
    // Any negative to means the end of the source, not just -1.
    const std::int64_t end = to < 0 ? static_cast<std::int64_t>(st.st_size) : to;
    // from may equal end, which writes an empty file.
    if (from < 0 || from > end || end > st.st_size) return Status::BadRange;

    // A folder or anything else but a file at target is not ours to replace.
    struct stat old {};
    const QByteArray name = QFile::encodeName(target);
    if (::lstat(name.constData(), &old) == 0 && !S_ISREG(old.st_mode) && !S_ISLNK(old.st_mode))
        return Status::WriteFailed;

    // The name is used unresolved, unlike in AppendArchive, so the rename replaces a link at
    // target and not the file it points to.
    ReplacementFile out(name);
    if (!out.valid()) return Status::WriteFailed;
    QByteArray buffer;
    const Status s = CopyRange(in.get(), from, end - from, out.fd(), buffer);
    if (s != Status::Ok) return s;
    return out.Commit() ? Status::Ok : Status::WriteFailed;
}

}  // namespace embed
