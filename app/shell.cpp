#include "app/shell.h"

#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include "platform/process.h"

int ShellAndWait(const QString& program, const QStringList& args) {
    QList<QByteArray> encoded;
    encoded.reserve(args.size());
    for (const QString& a : args) encoded.push_back(QFile::encodeName(a));
    return process::SpawnAndWait(QFile::encodeName(program), encoded);
}

bool ShellOpen(const QString& fileOrUrl) {
    if (fileOrUrl.isEmpty()) return false;
    // A path is always a file, whatever it looks like; only a few harmless
    // kinds of address go to the desktop as addresses.
    if (fileOrUrl.startsWith('/') || QFileInfo::exists(fileOrUrl))
        return QDesktopServices::openUrl(QUrl::fromLocalFile(QFileInfo(fileOrUrl).absoluteFilePath()));
    const QUrl url(fileOrUrl, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || !(scheme == "http" || scheme == "https" || scheme == "mailto"))
        return false;
    return QDesktopServices::openUrl(url);
}
