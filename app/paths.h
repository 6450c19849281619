#pragma once
// Path and file functions. Paths on disk use "/"; archive-internal names use
// "\" and have functions of their own in namespace arcname.

#include <QString>

// File attribute bits as the callers pass them in masks.
enum FileAttribute : int {
    kAttrReadOnly = 1,
    kAttrHidden = 2,  // on Linux: a name that starts with "."
    kAttrSystem = 4,  // no such bit on Linux; accepted and ignored
    kAttrDirectory = 16,
    kAttrArchive = 32,
};

// True when path exists and is a folder (a link to a folder counts).
bool IsDirectory(const QString& path);
// True when path exists and is not a folder. Empty path: false.
bool FileExists(const QString& path);

// Text after the last "." anywhere in the text ("" when there is none).
QString GetFileExtension(const QString& path);
// Disk path: text after the last "/"; the whole text when there is none.
QString GetFileName(const QString& path);
// Disk path: text up to and including the last "/"; "" when there is none.
QString GetFolderPath(const QString& path);

// Display name of the file's type: from the registry store when it knows the
// extension, else "File " + extension.
QString GetFileTypeName(const QString& path);

// Full paths of the entries of folder matching pattern, each followed by
// separator. "*" and "?" are the only wildcards, matched with case; "*.*"
// means every name, as on Windows. Without kAttrDirectory in mask: regular
// files only (links to them included; FIFOs, devices and dangling links are
// left out); with it: folders only. Hidden entries only when mask holds
// kAttrHidden. With recursive and a wildcard pattern, the visible
// sub-folders are searched depth first after the folder's own entries. Each
// folder's entries come sorted by name. Symbolic links to folders are never
// entered. A folder that cannot be listed gives "".
QString FindFiles(const QString& folder, const QString& pattern, int mask, bool recursive,
                  const QString& separator);

// Deletes the matching entries of folder and, with recursive and a wildcard
// pattern, those of its visible sub-folders, removing each sub-folder that
// ends up empty. The folder itself stays. Failures are skipped one by one.
// Refuses an empty or relative folder, "/", and a folder that is itself a
// symbolic link. A link below it is removed as an entry (whatever it points
// to) and never followed; its target is left alone.
void DeleteFiles(const QString& folder, const QString& pattern, int mask, bool recursive);

// What ReplaceWithEmptyFile did.
enum class EmptyFileResult {
    Created,   // path is now a new empty regular file
    NotAFile,  // a folder, FIFO, device or socket (or a link to one) is there: left alone
    Failed,    // could not be made; *error says why
};

// Makes path name a new empty regular file (0666 less the umask). A regular
// file or a symbolic link of that name is replaced by the new file, never
// truncated, so the link's target and the other names of a hard-linked file
// keep their bytes. Whatever is at path is never opened, so a FIFO cannot
// block.
EmptyFileResult ReplaceWithEmptyFile(const QString& path, QString* error);

namespace arcname {
// Archive-internal names: "\" between folders.
QString GetFileName(const QString& name);    // after the last "\"
QString GetFolderPath(const QString& name);  // up to and including the last "\"
}  // namespace arcname
