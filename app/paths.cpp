#include "app/paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/registry.h"
#include "platform/dirtree.h"
#include "platform/tempname.h"

namespace {

QString After(const QString& text, QChar sep) { return text.mid(text.lastIndexOf(sep) + 1); }

QString UpToIncluding(const QString& text, QChar sep) {
    return text.left(text.lastIndexOf(sep) + 1);  // "" when there is none
}

bool IsHiddenName(const QByteArray& name) { return name.startsWith('.'); }

bool IsFolderKind(dirtree::Kind k) {
    return k == dirtree::Kind::Directory || k == dirtree::Kind::LinkToDirectory;
}

bool HasWildcard(const QString& pattern) {
    return pattern.contains('*') || pattern.contains('?');
}

// "*.*" is every name to Windows, also one without a dot.
QString EffectivePattern(const QString& pattern) {
    return pattern == QLatin1String("*.*") ? QStringLiteral("*") : pattern;
}

// Whether a listing of the folder with mask holds the entry: hidden entries
// only with kAttrHidden, folders only with kAttrDirectory.
bool Listed(const dirtree::Entry& e, int mask) {
    if (IsHiddenName(e.name) && !(mask & kAttrHidden)) return false;
    if (IsFolderKind(e.kind) && !(mask & kAttrDirectory)) return false;
    return true;
}

bool Matches(const dirtree::Entry& e, const QString& pattern) {
    return dirtree::MatchesPattern(QFile::decodeName(e.name), pattern);
}

// Sub-folders a recursive run enters: real, visible folders. Links to folders
// are never entered, hidden folders are not listed with the directory mask.
bool Descends(const dirtree::Entry& e) {
    return e.kind == dirtree::Kind::Directory && Listed(e, kAttrDirectory);
}

QString FindIn(const dirtree::Folder& folder, const QString& prefix, const QString& pattern,
               int mask, bool recursive, const QString& separator) {
    if (!folder.IsOpen()) return {};
    // The whole listing first: the sub-folder searches below open listings
    // of their own.
    const std::vector<dirtree::Entry> entries = folder.List();
    QString result;
    for (const dirtree::Entry& e : entries) {
        if (!Listed(e, mask) || !Matches(e, pattern)) continue;
        // Only regular files count as files: a FIFO or device would block or
        // never end when a caller reads it.
        const bool take = (mask & kAttrDirectory) ? IsFolderKind(e.kind) : e.kind == dirtree::Kind::File;
        if (take) result += prefix + QFile::decodeName(e.name) + separator;
    }
    if (!recursive || !HasWildcard(pattern)) return result;
    for (const dirtree::Entry& e : entries) {
        if (!Descends(e)) continue;
        result += FindIn(folder.OpenChild(e.name), prefix + QFile::decodeName(e.name) + '/',
                         pattern, mask, recursive, separator);
    }
    return result;
}

void DeleteIn(const dirtree::Folder& folder, const QString& pattern, int mask, bool recursive) {
    if (!folder.IsOpen()) return;
    const std::vector<dirtree::Entry> entries = folder.List();
    for (const dirtree::Entry& e : entries) {
        // A link, even one to a folder, is an entry of its own: it goes, and
        // what it points to is never looked at.
        if (e.kind == dirtree::Kind::Directory) continue;
        if (IsHiddenName(e.name) && !(mask & kAttrHidden)) continue;
        if (Matches(e, pattern)) folder.RemoveFile(e.name);  // failures are skipped
    }
    if (!recursive || !HasWildcard(pattern)) return;
    for (const dirtree::Entry& e : entries) {
        if (!Descends(e)) continue;
        DeleteIn(folder.OpenChild(e.name), pattern, mask, recursive);
        folder.RemoveFolder(e.name);  // fails, as it should, when something stayed
    }
}

}  // namespace

bool IsDirectory(const QString& path) { return !path.isEmpty() && QFileInfo(path).isDir(); }

bool FileExists(const QString& path) {
    if (path.isEmpty()) return false;
    const QFileInfo info(path);
    return info.exists() && !info.isDir();
}

QString GetFileExtension(const QString& path) {
    const qsizetype dot = path.lastIndexOf('.');
    return dot < 0 ? QString() : path.mid(dot + 1);
}

QString GetFileName(const QString& path) { return After(path, '/'); }
QString GetFolderPath(const QString& path) { return UpToIncluding(path, '/'); }

QString GetFileTypeName(const QString& path) {
    const QString ext = GetFileExtension(path);
    // A "\" in a disk name's extension would reach other registry keys.
    if (!ext.contains('\\')) {
        const QString cls = ReadRegValue("HKEY_CLASSES_ROOT\\." + ext + "\\");
        if (!cls.isEmpty()) return ReadRegValue("HKEY_CLASSES_ROOT\\" + cls + "\\");
    }
    // No guess from the desktop's type database: it names game files wrongly
    // (a model ".mdx" would read as a console ROM).
    return "File " + ext;
}

QString FindFiles(const QString& folder, const QString& pattern, int mask, bool recursive,
                  const QString& separator) {
    QString prefix = folder;
    if (!prefix.isEmpty() && !prefix.endsWith('/')) prefix += '/';
    const QString pat = EffectivePattern(pattern);
    if (pat.isEmpty() || pat.contains('/')) return {};
    // The folder passed in may itself be a link (the caller chose it);
    // nothing below it is followed.
    const dirtree::Folder top =
        dirtree::Folder::Open(QFile::encodeName(prefix.isEmpty() ? QStringLiteral(".") : prefix), true);
    return FindIn(top, prefix, pat, mask, recursive, separator);
}

void DeleteFiles(const QString& folder, const QString& pattern, int mask, bool recursive) {
    if (folder.isEmpty() || !folder.startsWith('/')) return;
    const QString clean = QDir::cleanPath(folder);
    if (clean == QLatin1String("/")) return;
    const QString pat = EffectivePattern(pattern);
    if (pat.isEmpty() || pat.contains('/')) return;
    DeleteIn(dirtree::Folder::Open(QFile::encodeName(clean), false), pat, mask, recursive);
}

EmptyFileResult ReplaceWithEmptyFile(const QString& path, QString* error) {
    const QByteArray name = QFile::encodeName(path);
    auto fail = [error](int err) {
        if (error) *error = qt_error_string(err);
        return EmptyFileResult::Failed;
    };
    if (name.isEmpty() || name.endsWith('/')) return fail(EINVAL);
    struct stat st {};
    if (::lstat(name.constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode)) {
            // The link goes; what it names is left as it is. Only a link to
            // a file (or to nothing) may go, as a file would.
            struct stat target {};
            if (::stat(name.constData(), &target) == 0 && !S_ISREG(target.st_mode))
                return EmptyFileResult::NotAFile;
        } else if (!S_ISREG(st.st_mode)) {
            return EmptyFileResult::NotAFile;
        }
    } else if (errno != ENOENT) {
        return fail(errno);
    }
    // A new file beside the name, renamed over it: the name gets a file of
    // its own, whatever else shared the old one.
    const qsizetype slash = name.lastIndexOf('/');
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray temp = name.left(slash + 1) + tempname::Fresh(".new").c_str();
        const int fd = ::open(temp.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST) continue;
            return fail(errno);
        }
        const bool closed = ::close(fd) == 0;
        if (!closed || ::rename(temp.constData(), name.constData()) != 0) {
            const int err = closed ? errno : EIO;
            ::unlink(temp.constData());
            // Something not a file took the name meanwhile.
            if (err == EISDIR || err == ENOTEMPTY || err == EEXIST) return EmptyFileResult::NotAFile;
            return fail(err);
        }
        return EmptyFileResult::Created;
    }
    return fail(EEXIST);
}

namespace arcname {
QString GetFileName(const QString& name) { return After(name, '\\'); }
QString GetFolderPath(const QString& name) { return UpToIncluding(name, '\\'); }
}  // namespace arcname
