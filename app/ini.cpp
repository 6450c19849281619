#include "app/ini.h"

#include <QFile>
#include <QHash>

#include <memory>
#include <mutex>
#include <ctime>
#include <sys/stat.h>
#include <unistd.h>

#include "app/text.h"
#include "platform/atomicfile.h"
#include "platform/privateprofile.h"
#include "platform/textcodec.h"

namespace {

// A settings file larger than this is not one of ours: it is neither read
// nor rewritten.
constexpr qint64 kMaxIniSize = 16 * 1024 * 1024;

// What tells one state of a file from another: a file replaced, written in
// place or touched differs in at least one of these.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = 0;
    timespec mtime{};
    timespec ctime{};

    static FileIdentity Of(const struct stat& st) {
        return {st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
    }
    bool operator==(const FileIdentity& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

// True when the file's content was last written more than a second ago.
bool Settled(const struct stat& st) {
    timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return st.st_mtim.tv_sec + 1 < now.tv_sec;
}

// Settings and language files are read value by value, often hundreds of
// values in a row: each file is parsed once and kept while it stays as it
// was. Every read still looks at the file, so a change on disk is seen at
// once.
class ProfileCache {
public:
    std::shared_ptr<const privateprofile::ParsedProfile> Get(const QString& file) {
        if (file.isEmpty()) return nullptr;
        const QByteArray name = QFile::encodeName(file);
        struct stat st {};
        // A FIFO or device is never opened, so it cannot hang a read.
        if (::stat(name.constData(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > kMaxIniSize)
            return nullptr;
        const FileIdentity before = FileIdentity::Of(st);
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            const auto it = entries_.constFind(file);
            if (it != entries_.cend() && it->identity == before) return it->profile;
        }
        QByteArray content;
        if (atomicfile::ReadRegularFile(file, kMaxIniSize, &content) != atomicfile::ReadStatus::Ok)
            return nullptr;
        auto profile = std::make_shared<const privateprofile::ParsedProfile>(content);
        // Kept only when the file did not change while it was read, and when
        // its time is old enough to tell a later change: file times move in
        // clock ticks, and a change within the tick of the last one could
        // leave size and times as they were.
        if (::stat(name.constData(), &st) == 0 && FileIdentity::Of(st) == before && Settled(st)) {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (entries_.size() >= kMaxEntries) entries_.clear();
            entries_.insert(file, Entry{before, profile});
        }
        return profile;
    }

    // After a write of ours: a file rewritten within the clock's resolution
    // can look like the one before, so nothing kept is trusted.
    void Forget() {
        const std::lock_guard<std::mutex> lock(mutex_);
        entries_.clear();
    }

private:
    static constexpr qsizetype kMaxEntries = 16;
    struct Entry {
        FileIdentity identity;
        std::shared_ptr<const privateprofile::ParsedProfile> profile;
    };
    std::mutex mutex_;
    QHash<QString, Entry> entries_;
};

ProfileCache& Cache() {
    static ProfileCache* cache = new ProfileCache;  // used until the very end
    return *cache;
}

// A file that exists and must not be written: one without any write
// permission (the read-only mark of other systems, which binds every user
// alike), or one this user may not write. The folder may let us replace it,
// but the file's owner said no.
bool ReadOnlyFile(const QString& file) {
    const QByteArray name = QFile::encodeName(file);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0) return false;
    return (st.st_mode & 0222) == 0 || ::access(name.constData(), W_OK) != 0;
}

}  // namespace

IniFile::IniFile(const QString& file) : profile_(Cache().Get(file)) {}

QString IniFile::Read(const QString& section, const QString& key, const QString& defaultValue) const {
    return ReadUtf8(section.toUtf8(), key.toUtf8(), defaultValue);
}

QString IniFile::ReadUtf8(QByteArrayView section, QByteArrayView key, const QString& defaultValue) const {
    if (!profile_) return defaultValue;
    if (lastSection_.isNull() || lastSection_ != section) {
        lastSection_ = section.toByteArray();
        lastSectionNumber_ = profile_->Section(section);
    }
    const std::optional<QByteArrayView> value = profile_->Find(lastSectionNumber_, key);
    return value ? textcodec::Decode(*value) : defaultValue;
}

QString ReadIni(const QString& section, const QString& key, const QString& file,
                const QString& defaultValue) {
    return IniFile(file).Read(section, key, defaultValue);
}

bool WriteIni(const QString& section, const QString& key, const QString& value,
              const QString& file) {
    if (ReadOnlyFile(file)) return false;
    QByteArray content;
    switch (atomicfile::ReadRegularFile(file, kMaxIniSize, &content)) {
    case atomicfile::ReadStatus::Ok:
    case atomicfile::ReadStatus::Missing:
        break;
    case atomicfile::ReadStatus::Error:
        return false;  // never replace what we could not read
    }
    const std::optional<QByteArray> updated =
        privateprofile::SetValue(content, section.toUtf8(), key.toUtf8(), value.toUtf8());
    if (!updated) return false;
    if (*updated == content && !content.isEmpty()) return true;
    const bool written = atomicfile::WriteFileAtomically(file, *updated);
    Cache().Forget();
    return written;
}
