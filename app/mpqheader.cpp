#include "app/mpqheader.h"

#include <QFile>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::int64_t kStep = 512;
constexpr int kReadSize = 32;
constexpr int kCountOffset = 28;

// A read-only descriptor of a regular file, closed on every way out.
class ReadOnlyFile {
public:
    explicit ReadOnlyFile(const QString& path) {
        if (path.isEmpty()) return;
        // O_NONBLOCK: a FIFO named here must not hang the caller before the
        // type check below turns it away.
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd_ < 0) return;
        struct stat st {};
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd_);
            fd_ = -1;
            return;
        }
        length_ = st.st_size;
    }
    ~ReadOnlyFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    std::int64_t Length() const { return length_; }

    // Up to size bytes at offset; the count read, or -1 on an error.
    int ReadAt(std::int64_t offset, unsigned char* buffer, int size) const {
        int done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_, buffer + done, static_cast<size_t>(size - done),
                                      static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) return -1;
            if (n == 0) break;
            done += static_cast<int>(n);
        }
        return done;
    }

private:
    int fd_ = -1;
    std::int64_t length_ = 0;
};

bool IsSignature(const unsigned char* b, int count) {
    if (count < 4 || b[3] != 0x1A) return false;
    return std::memcmp(b, "MPQ", 3) == 0 || std::memcmp(b, "BN3", 3) == 0;
}

// The offset of the first header in an open file, or -1. The length is the
// one taken at opening: a file that grows meanwhile is scanned as it was.
std::int64_t Scan(const ReadOnlyFile& file) {
    unsigned char buffer[kReadSize];
    for (std::int64_t offset = 0; offset < file.Length(); offset += kStep) {
        const int want = static_cast<int>(std::min<std::int64_t>(kReadSize, file.Length() - offset));
        const int n = file.ReadAt(offset, buffer, want);
        if (n < 0) return -1;  // an unreadable file holds no archive for us
        if (IsSignature(buffer, n)) return offset;
    }
    return -1;
}

}  // namespace

std::int64_t FindMpqHeaderOffset(const QString& path) {
    const ReadOnlyFile file(path);
    return file.IsOpen() ? Scan(file) : -1;
}

std::int32_t GetMpqFileCount(const QString& path) {
    const ReadOnlyFile file(path);
    if (!file.IsOpen()) return 0;
    const std::int64_t offset = Scan(file);
    if (offset < 0) return 0;
    unsigned char b[4] = {0, 0, 0, 0};
    if (file.ReadAt(offset + kCountOffset, b, 4) < 0) return 0;
    const std::uint32_t count = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 |
                                std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
    return static_cast<std::int32_t>(count);
}
