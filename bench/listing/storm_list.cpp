// The floor for listing: StormLib alone opens the archive (reading its own
// list file) and walks its file table once through its find functions,
// touching each entry's name, sizes and flags:
//   bench_storm_list ARCHIVE
// prints the number of entries and the seconds the open and the walk took.
#include <StormLib.h>

#include <chrono>
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const auto start = std::chrono::steady_clock::now();
    HANDLE mpq = nullptr;
    if (!SFileOpenArchive(argv[1], 0, STREAM_FLAG_READ_ONLY, &mpq)) return 1;
    SFILE_FIND_DATA data;
    long count = 0;
    unsigned long long sum = 0;
    HANDLE find = SFileFindFirstFile(mpq, "*", &data, nullptr);
    if (find) {
        do {
            ++count;
            sum += data.dwFileSize + data.dwCompSize + data.dwFileFlags + std::strlen(data.cFileName);
        } while (SFileFindNextFile(find, &data));
        SFileFindClose(find);
    }
    SFileCloseArchive(mpq);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%ld %.4f\n", count, seconds);
    std::fprintf(stderr, "%llu\n", sum);
    return 0;
}
