// The floor for adding: every file below FOLDER added to a new archive by
// StormLib directly, in one open and one close, with the compression the
// program picks for files without a rule (PKWARE):
//   bench_storm_add ARCHIVE FOLDER
// prints the number of files and the seconds the adding took.
#include <StormLib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    namespace fs = std::filesystem;
    const fs::path folder(argv[2]);
    std::vector<std::pair<std::string, std::string>> files;  // source, stored name
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file()) continue;
        std::string name = fs::relative(e.path(), folder).string();
        for (char& c : name)
            if (c == '/') c = '\\';
        files.emplace_back(e.path().string(), name);
    }
    const auto start = std::chrono::steady_clock::now();
    HANDLE h = nullptr;
    if (!SFileCreateArchive(argv[1], MPQ_CREATE_LISTFILE | MPQ_CREATE_ARCHIVE_V1, 16384, &h)) return 1;
    for (const auto& [source, name] : files)
        SFileAddFileEx(h, source.c_str(), name.c_str(), MPQ_FILE_COMPRESS | MPQ_FILE_REPLACEEXISTING,
                       MPQ_COMPRESSION_PKWARE, MPQ_COMPRESSION_NEXT_SAME);
    if (!SFileCloseArchive(h)) return 1;
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%zu %.4f\n", files.size(), seconds);
    return 0;
}
