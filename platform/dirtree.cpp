/*
 * Wraps a folder's descriptor in a move-only owner and does the listing, opening and removing of
 * entries relative to that descriptor, so renaming the folder's path does not redirect later
 * steps. A walk starts with Open, reads List, and goes down with OpenChild for entries of kind
 * Directory. A failed open gives a Folder holding -1, on which List is empty and the other
 * operations fail, so IsOpen is what tells a failure from an empty folder.
 */
#include "platform/dirtree.h"

#include <QList>

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace dirtree {

Folder::~Folder() {
    if (fd_ >= 0) ::close(fd_);
}

// The source is left at -1 so that just one of the two destructors closes the descriptor.
Folder::Folder(Folder&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Folder& Folder::operator=(Folder&& other) noexcept {
    if (this != &other) {
        if (fd_ >= 0) ::close(fd_);
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Folder Folder::Open(const QByteArray& path, bool followLastLink) {
    if (path.isEmpty() || path.contains('\0')) return Folder();
    int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
    if (!followLastLink) flags |= O_NOFOLLOW;
    return Folder(::open(path.constData(), flags));
}

Folder Folder::OpenChild(const QByteArray& name) const {
    // O_NOFOLLOW guards only the last part of a path, so a name such as "a/b" would still pass
    // through a link at a; refusing "/" keeps each step to one part.
    if (fd_ < 0 || name.isEmpty() || name.contains('/') || name.contains('\0')) return Folder();
    return Folder(::openat(fd_, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

std::vector<Entry> Folder::List() const {
    std::vector<Entry> entries;
    if (fd_ < 0) return entries;
    // closedir closes the descriptor given to fdopendir, so it gets a duplicate and fd_ stays
    // open. Both share one read position, hence the rewinddir below: without it a second List
    // would start where the first one stopped.
    const int dup = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
    if (dup < 0) return entries;
    DIR* dir = ::fdopendir(dup);
    if (!dir) {
        ::close(dup);
        return entries;
    }
    ::rewinddir(dir);
    while (const dirent* d = ::readdir(dir)) {
        const QByteArray name(d->d_name);
        if (name == "." || name == "..") continue;
        Entry e;
        e.name = name;
        struct stat st {};
        // An entry that vanished since readdir, or cannot be examined, stays in the list as
        // Kind::Other.
        if (::fstatat(fd_, d->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0) {
            if (S_ISDIR(st.st_mode)) {
                e.kind = Kind::Directory;
            } else if (S_ISREG(st.st_mode)) {
                e.kind = Kind::File;
            } else if (S_ISLNK(st.st_mode) && ::fstatat(fd_, d->d_name, &st, 0) == 0) {
                // The second fstatat followed the link, so st now describes its target; when that
                // call fails, as for a dangling link, the kind stays Other.
                e.kind = S_ISDIR(st.st_mode) ? Kind::LinkToDirectory
                         : S_ISREG(st.st_mode) ? Kind::File
                                               : Kind::Other;
            }
        }
        entries.push_back(std::move(e));
    }
    ::closedir(dir);
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

bool Folder::RemoveFile(const QByteArray& name) const {
    if (fd_ < 0 || name.isEmpty() || name.contains('/')) return false;
    return ::unlinkat(fd_, name.constData(), 0) == 0;
}

bool Folder::RemoveFolder(const QByteArray& name) const {
    if (fd_ < 0 || name.isEmpty() || name.contains('/')) return false;
    return ::unlinkat(fd_, name.constData(), AT_REMOVEDIR) == 0;
}

bool MatchesPattern(const QString& nameText, const QString& patternText) {
    // By code point, so that "?" stands for one character outside the BMP too.
    const QList<uint> name = nameText.toUcs4();
    const QList<uint> pattern = patternText.toUcs4();
    // Greedy match with one back-track point: the last "*" seen.
    qsizetype n = 0, p = 0, starP = -1, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == U'*') {
            starP = p++;
            starN = n;
        } else if (starP >= 0) {
            // Lets the last "*" take one character more and tries the rest of the pattern again.
            // With "a*b" on "abcb", the first "b" matches but "c" is left over, so starN moves
            // from 1 to 2 and then 3, where the final "b" ends both.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == U'*') ++p;
    // The name is used up here, so what remains of the pattern may only be "*", each standing for
    // nothing.
    return p == pattern.size();
}

}  // namespace dirtree
