// Writes an archive of N files straight through StormLib:
//   bench_makearchive OUT.mpq N [--unnamed] [--size BYTES] [--folders F] [--names NAMES.txt]
// Names are "data\dirK\subJ\fileI.txt" over 97 x 7 folders, or with
// --folders F "data\gG\dD\fileI.txt" over F leaf folders (and one "gG" per
// hundred of them). Bodies are a short text line, or with --size BYTES that
// many bytes that do not compress. --unnamed writes neither "(listfile)" nor
// "(attributes)" and checks afterwards that no list file is there, so no
// entry has a name unless a list supplies it. --names writes the names to a
// text file (one per line), for an external list.
#include <StormLib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

std::string Name(long i, long folders) {
    if (folders <= 0)
        return "data\\dir" + std::to_string(i % 97) + "\\sub" + std::to_string(i % 7) + "\\file" +
               std::to_string(i) + ".txt";
    const long d = i % folders;
    return "data\\g" + std::to_string(d / 100) + "\\d" + std::to_string(d) + "\\file" + std::to_string(i) + ".txt";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT.mpq N [--unnamed] [--size BYTES] [--folders F] [--names FILE]\n", argv[0]);
        return 2;
    }
    const char* out = argv[1];
    const long n = std::strtol(argv[2], nullptr, 10);
    bool unnamed = false;
    long size = 0, folders = 0;
    const char* namesFile = nullptr;
    for (int i = 3; i < argc; ++i) {
        if (std::strcmp(argv[i], "--unnamed") == 0) unnamed = true;
        if (std::strcmp(argv[i], "--size") == 0 && i + 1 < argc) size = std::strtol(argv[++i], nullptr, 10);
        if (std::strcmp(argv[i], "--folders") == 0 && i + 1 < argc) folders = std::strtol(argv[++i], nullptr, 10);
        if (std::strcmp(argv[i], "--names") == 0 && i + 1 < argc) namesFile = argv[++i];
    }
    std::remove(out);
    DWORD maxFiles = 16;
    while (maxFiles < static_cast<DWORD>(n) + 16) maxFiles *= 2;

    // StormLib's simple create adds a list file by itself in some versions;
    // the full one writes exactly the internal files it is asked for.
    SFILE_CREATE_MPQ create{};
    create.cbSize = sizeof create;
    create.dwMpqVersion = MPQ_FORMAT_VERSION_1;
    create.dwFileFlags1 = unnamed ? 0 : MPQ_FILE_DEFAULT_INTERNAL;
    create.dwFileFlags2 = unnamed ? 0 : MPQ_FILE_DEFAULT_INTERNAL;
    create.dwAttrFlags = unnamed ? 0 : MPQ_ATTRIBUTE_CRC32 | MPQ_ATTRIBUTE_FILETIME | MPQ_ATTRIBUTE_MD5;
    create.dwSectorSize = 0x1000;
    create.dwMaxFileCount = maxFiles;
    HANDLE mpq = nullptr;
    if (!SFileCreateArchive2(out, &create, &mpq)) {
        std::fprintf(stderr, "cannot create %s\n", out);
        return 1;
    }
    FILE* names = namesFile ? std::fopen(namesFile, "wb") : nullptr;
    std::mt19937 random(12345);
    std::string body;
    for (long i = 0; i < n; ++i) {
        const std::string name = Name(i, folders);
        if (size > 0) {
            body.resize(static_cast<size_t>(size));
            for (char& c : body) c = static_cast<char>(random());
        } else {
            body = "file number " + std::to_string(i) + "\n";
        }
        HANDLE f = nullptr;
        if (!SFileCreateFile(mpq, name.c_str(), 0, static_cast<DWORD>(body.size()), 0,
                             MPQ_FILE_COMPRESS | MPQ_FILE_REPLACEEXISTING, &f) ||
            !SFileWriteFile(f, body.data(), static_cast<DWORD>(body.size()), MPQ_COMPRESSION_ZLIB) ||
            !SFileFinishFile(f)) {
            std::fprintf(stderr, "cannot add %s\n", name.c_str());
            return 1;
        }
        if (names) std::fprintf(names, "%s\r\n", name.c_str());
    }
    if (names) std::fclose(names);
    if (!SFileCloseArchive(mpq)) return 1;

    // What the archive really holds.
    if (!SFileOpenArchive(out, 0, STREAM_FLAG_READ_ONLY, &mpq)) {
        std::fprintf(stderr, "cannot read back %s\n", out);
        return 1;
    }
    const bool hasList = SFileHasFile(mpq, LISTFILE_NAME);
    SFileCloseArchive(mpq);
    if (hasList == unnamed) {
        std::fprintf(stderr, "%s: list file %s\n", out, hasList ? "present, entries would be named" : "missing");
        return 1;
    }
    return 0;
}
