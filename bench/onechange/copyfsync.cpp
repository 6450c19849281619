// The floor for one change to an archive: one copy of the file beside it
// and an fsync of the copy, which every safe change of an archive costs:
//   bench_copyfsync SOURCE DEST
// prints the bytes copied and the seconds the copy and the fsync took.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const auto start = std::chrono::steady_clock::now();
    const int in = ::open(argv[1], O_RDONLY | O_CLOEXEC);
    const int out = ::open(argv[2], O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) return 1;
    struct stat st {};
    if (::fstat(in, &st) != 0) return 1;
    off_t done = 0;
    while (done < st.st_size) {
        const ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, static_cast<size_t>(st.st_size - done), 0);
        if (n <= 0) break;
        done += n;
    }
    if (done < st.st_size) {  // no copy_file_range here: read and write
        std::vector<char> buffer(1 << 20);
        if (::lseek(in, done, SEEK_SET) < 0 || ::lseek(out, done, SEEK_SET) < 0) return 1;
        for (ssize_t n; (n = ::read(in, buffer.data(), buffer.size())) > 0; done += n)
            if (::write(out, buffer.data(), static_cast<size_t>(n)) != n) return 1;
    }
    if (::fsync(out) != 0 || ::close(out) != 0) return 1;
    ::close(in);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%lld %.4f\n", static_cast<long long>(done), seconds);
    return done == st.st_size ? 0 : 1;
}
