#pragma once
// Folder walking that never follows a symbolic link below the folder it
// starts from: folders are opened by descriptor, each step with O_NOFOLLOW,
// so a link swapped in during a walk cannot lead it elsewhere.

#include <QByteArray>
#include <QString>
#include <vector>

namespace dirtree {

enum class Kind {
    File,             // a regular file, or a link to one
    Directory,        // a real folder (not a link)
    LinkToDirectory,  // a symbolic link whose target is a folder
    Other,            // anything else: device, FIFO, socket, dangling link
};

struct Entry {
    QByteArray name;  // as the file system holds it
    Kind kind = Kind::Other;
};

class Folder {
public:
    Folder() = default;
    ~Folder();
    Folder(Folder&& other) noexcept;
    Folder& operator=(Folder&& other) noexcept;
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;

    // Opens a folder by path. With followLastLink false, a path whose last
    // part is a symbolic link does not open.
    static Folder Open(const QByteArray& path, bool followLastLink);
    // Opens the sub-folder name; a link there does not open.
    Folder OpenChild(const QByteArray& name) const;
    bool IsOpen() const { return fd_ >= 0; }

    // Every entry but "." and "..", sorted by name bytes.
    std::vector<Entry> List() const;
    // Removes a non-folder entry (for a link: the link itself).
    bool RemoveFile(const QByteArray& name) const;
    // Removes an empty sub-folder; fails on a link or a non-empty folder.
    bool RemoveFolder(const QByteArray& name) const;

private:
    explicit Folder(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// Whether name matches pattern, where "*" stands for any run of characters
// and "?" for one character; everything else matches itself, with case.
bool MatchesPattern(const QString& name, const QString& pattern);

}  // namespace dirtree
