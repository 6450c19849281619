/*
 * Finds the running executable and derives from it, and from the environment, where settings and
 * temporary files go. ExecutablePath is the root of the program paths: ProgramFolder strips the
 * file name from it, and ResolveIniPath takes such a folder and tests whether it is writable.
 * Temporary folders take two steps, since DefaultTempFolder just composes a path and
 * EnsurePrivateFolder creates or vets one.
 */
#include "app/program.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString ExecutablePath() {
    // /proc/self/exe is there before any QCoreApplication exists.
    char buf[PATH_MAX];
    // readlink writes no terminating NUL, so the length it returns has to go along with the
    // buffer.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof(buf) - 1);
    if (n > 0) return QString::fromLocal8Bit(buf, static_cast<int>(n));
    return QCoreApplication::applicationFilePath();
}

bool IsPrivateFolder(const QByteArray& path) {
    // lstat describes a link itself, so a link to a private folder fails the S_ISDIR test below.
    struct stat st {};
    if (::lstat(path.constData(), &st) != 0) return false;
    // No group or other bits may be set: 0700 & 077 is 0 and passes, 0750 & 077 is 050 and fails.
    return S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

}  // namespace

// The resource lives in this static library: it is registered on first use.
static void InitIconResource() { Q_INIT_RESOURCE(icons); }

QIcon ProgramIcon() {
    static const bool registered = (InitIconResource(), true);
    (void)registered;
    return QIcon(QStringLiteral(":/MPQFile.ico"));
}

QString ProgramFilePath() { return ExecutablePath(); }

QString ProgramFolder() {
    const QString dir = QFileInfo(ExecutablePath()).absolutePath();
    return dir.isEmpty() ? QStringLiteral("/") : dir;
}

QString ResolveIniPath(const QString& programFolder) {
    const QString beside =
        programFolder.endsWith('/') ? programFolder + "Kestrune.ini" : programFolder + "/Kestrune.ini";
    if (::access(QFile::encodeName(programFolder).constData(), W_OK) == 0) return beside;
    const QString dir = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
                        "/Kestrune";
    QDir().mkpath(dir);
    return dir + "/Kestrune.ini";
}

QString DefaultTempFolder() {
    QString base = QString::fromLocal8Bit(qgetenv("TEMP"));
    if (base.isEmpty()) base = QDir::tempPath();
    return base + "/Kestrune";
}

QString EnsurePrivateFolder(const QString& folder) {
    const QByteArray path = QFile::encodeName(folder);
    // A folder that already exists is as good as a new one, provided it passes the same check.
    if (::mkdir(path.constData(), 0700) == 0 || errno == EEXIST) {
        if (IsPrivateFolder(path)) return folder;
    }
    // Someone else's folder, a link, or an open one: never use it.
    QByteArray tmpl = path + "-XXXXXX";
    // mkdtemp replaces the six X's in place and creates the folder with mode 0700, so tmpl then
    // holds the real name.
    if (::mkdtemp(tmpl.data())) return QFile::decodeName(tmpl);
    QByteArray fallback = QFile::encodeName(QDir::tempPath()) + "/Kestrune-XXXXXX";
    if (::mkdtemp(fallback.data())) return QFile::decodeName(fallback);
    return {};
}

QString CommandLineArchive(const QStringList& arguments) {
    const QString text = arguments.join(' ');
    // Joining restores a path the shell split at single spaces: "My" and "Maps.mpq" become "My
    // Maps.mpq".
    if (text.startsWith('"')) return text.mid(1, text.size() - 2);
    return text;
}

QString ResolveAgainst(const QString& path, const QString& startFolder) {
    // An empty path must stay empty, because resolving it would yield startFolder itself.
    if (path.isEmpty() || QDir::isAbsolutePath(path) || startFolder.isEmpty()) return path;
    // Not cleaned: "link/../x" must keep naming what the shell named.
    return QDir(startFolder).absoluteFilePath(path);
}
