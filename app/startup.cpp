/*
 * Makes sure a manifest file lies beside the executable and decides whether the program should
 * start again after writing it. PrepareManifest drives the rest: it derives the path, checks for
 * the file, writes the generated text and checks again. Any failure on the way leads to the main
 * window, so a missing manifest never keeps the program from starting.
 */
#include "app/startup.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringList>

#include "app/program.h"

// Fills a fixed template by replacing its placeholders one after another, then narrows the text to
// bytes.
QByteArray ManifestText(int major, int minor, int revision, const QString& companyName,
                        const QString& baseName, const QString& description) {
    const QStringList lines = {
        QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>"),
        QStringLiteral("<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">"),
        QStringLiteral("    <assemblyIdentity processorArchitecture=\"x86\" version=\"#VERSION#\" "
                       "type=\"win32\" name=\"#NAME#\"/>"),
        QStringLiteral("    <description>#DESCRIPTION#</description>"),
        QStringLiteral("    <dependency>"),
        QStringLiteral("        <dependentAssembly>"),
        QStringLiteral("            <assemblyIdentity type=\"win32\" "
                       "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\" "
                       "publicKeyToken=\"6595b64144ccf1df\" language=\"*\" "
                       "processorArchitecture=\"x86\"/>"),
        QStringLiteral("        </dependentAssembly>"),
        QString(),
        QStringLiteral("    </dependency>"),
        QStringLiteral("</assembly>"),
    };
    // CR LF goes between the lines, with none after the last.
    QString text = lines.join(QStringLiteral("\r\n"));
    text.replace(QStringLiteral("#VERSION#"),
                 QStringLiteral("%1.%2.%3.0").arg(major).arg(minor).arg(revision));
    // The dot is added even when the company name is empty: base name "Kestrune" then gives
    // ".Kestrune".
    text.replace(QStringLiteral("#NAME#"), companyName + "." + baseName);
    text.replace(QStringLiteral("#DESCRIPTION#"), description);
    // One byte per character in the ANSI code page; what cannot be written
    // there becomes "?", as the conversion would make it.
    QByteArray bytes;
    bytes.reserve(text.size());
    // A character beyond U+FFFF is stored as two QChars and so becomes two question marks.
    for (QChar c : text) bytes.append(c.unicode() < 256 ? char(c.unicode()) : '?');
    return bytes;
}

QString ManifestPath(const QString& programFilePath) { return programFilePath + ".manifest"; }

// A folder of that name does not count, nor does a file whose name starts with a dot.
bool ManifestPresent(const QString& manifestPath) {
    const QFileInfo fi(manifestPath);
    return fi.exists() && fi.isFile() && !fi.fileName().startsWith('.');
}

StartupAction PrepareManifest(const QString& programFilePath, bool alreadyRelaunched) {
    const QString path = ManifestPath(programFilePath);
    // alreadyRelaunched limits this to one restart: a second run shows its window even if the
    // manifest has vanished again.
    if (ManifestPresent(path) || alreadyRelaunched) return StartupAction::ShowMainWindow;
    // Only the last suffix is dropped, so "a.b.exe" gives "a.b".
    const QString baseName = QFileInfo(programFilePath).completeBaseName();
    // QSaveFile writes to a temporary file and moves it into place on commit, so a half-written
    // manifest never appears under the final name.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly)) return StartupAction::ShowMainWindow;
    out.write(ManifestText(kVersionMajor, kVersionMinor, kVersionRevision, QString(), baseName,
                           QStringLiteral("Kestrune")));
    // commit also fails if the write above did, which is why that result is not tested there. The
    // second presence check avoids a restart that would find no manifest.
    if (!out.commit() || !ManifestPresent(path)) return StartupAction::ShowMainWindow;
    return StartupAction::Relaunch;
}
