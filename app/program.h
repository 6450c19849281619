#pragma once
// Facts about the running program and the places it keeps its files.

#include <QIcon>
#include <QString>
#include <QStringList>

inline constexpr int kVersionMajor = 1;
inline constexpr int kVersionMinor = 2;
inline constexpr int kVersionRevision = 0;

// The program's icon (MPQFile.ico), which every window shows.
QIcon ProgramIcon();

// Folder of the real executable, without a trailing "/" (except "/").
QString ProgramFolder();
// Full path of the real executable.
QString ProgramFilePath();

// The settings file: "Kestrune.ini" in the program folder when that folder
// can be written, else in the user's configuration folder, so an installed
// program still keeps its settings.
QString ResolveIniPath(const QString& programFolder);

// The temporary folder's path: $TEMP when set, else the system's temporary
// folder, followed by "/Kestrune". Nothing is created.
QString DefaultTempFolder();

// Makes sure folder is a private folder of this user (mode 0700, owned by
// us, a real folder and not a link) and returns it; when it is not and
// cannot be made so, a fresh private folder is made beside it and returned
// instead. "" when no folder could be had.
QString EnsurePrivateFolder(const QString& folder);

// The archive named on the command line: the argument text, or without its
// first and last character when it begins with a double quote.
QString CommandLineArchive(const QStringList& arguments);

// That path as it names a file from startFolder, the working folder the
// program was started in: a relative path is made absolute against it, so
// it still names the same file after the working folder changes.
QString ResolveAgainst(const QString& path, const QString& startFolder);
