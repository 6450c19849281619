// Writes an archive of N small files straight through StormLib, with or
// without its "(listfile)":
//   bench_makearchive OUT.mpq N [--unnamed] [--names NAMES.txt]
// Names are "data\dirK\fileJ.txt" spread over nested folders; --names also
// writes them to a text file (one per line), for an external list.
#include <StormLib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT.mpq N [--unnamed] [--names FILE]\n", argv[0]);
        return 2;
    }
    const char* out = argv[1];
    const long n = std::strtol(argv[2], nullptr, 10);
    bool unnamed = false;
    const char* namesFile = nullptr;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--unnamed") == 0) unnamed = true;
        if (std::strcmp(argv[i], "--names") == 0 && i + 1 < argc) namesFile = argv[++i];
    }
    std::remove(out);
    DWORD maxFiles = 16;
    while (maxFiles < static_cast<DWORD>(n) + 16) maxFiles *= 2;
    const DWORD flags = MPQ_CREATE_ARCHIVE_V1 | (unnamed ? 0 : MPQ_CREATE_LISTFILE);
    HANDLE mpq = nullptr;
    if (!SFileCreateArchive(out, flags, maxFiles, &mpq)) {
        std::fprintf(stderr, "cannot create %s\n", out);
        return 1;
    }
    FILE* names = namesFile ? std::fopen(namesFile, "wb") : nullptr;
    for (long i = 0; i < n; ++i) {
        const std::string name = "data\\dir" + std::to_string(i % 97) + "\\sub" +
                                 std::to_string(i % 7) + "\\file" + std::to_string(i) + ".txt";
        const std::string body = "file number " + std::to_string(i) + "\n";
        HANDLE f = nullptr;
        if (!SFileCreateFile(mpq, name.c_str(), 0, static_cast<DWORD>(body.size()), 0,
                             MPQ_FILE_COMPRESS, &f) ||
            !SFileWriteFile(f, body.data(), static_cast<DWORD>(body.size()), MPQ_COMPRESSION_ZLIB) ||
            !SFileFinishFile(f)) {
            std::fprintf(stderr, "cannot add %s\n", name.c_str());
            return 1;
        }
        if (names) std::fprintf(names, "%s\r\n", name.c_str());
    }
    if (names) std::fclose(names);
    if (!SFileCloseArchive(mpq)) return 1;
    return 0;
}
