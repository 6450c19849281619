// What StormLib alone spends on the same change, with no copy, no sync and
// no listing: open the archive in place, add one file at its root, close it
// (which writes the tables and the list file back):
//   bench_storm_one ARCHIVE FILE
// prints the seconds the open, the add and the close took.
#include <StormLib.h>

#include <chrono>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    std::string name = argv[2];
    name = name.substr(name.rfind('/') + 1);
    const auto start = std::chrono::steady_clock::now();
    HANDLE h = nullptr;
    if (!SFileOpenArchive(argv[1], 0, 0, &h)) return 1;
    if (!SFileAddFileEx(h, argv[2], name.c_str(), MPQ_FILE_COMPRESS | MPQ_FILE_REPLACEEXISTING,
                        MPQ_COMPRESSION_PKWARE, MPQ_COMPRESSION_NEXT_SAME)) {
        SFileCloseArchive(h);
        return 1;
    }
    if (!SFileCloseArchive(h)) return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%.4f\n", seconds);
    return 0;
}
