// Makes damaged copies ("mutants") of archives and runs each through the
// program's listing, reading and changing (add, rename, delete, save, list
// again) in the archive layer, in a child process with a time and a memory
// limit:
//   bench_fuzz OUT_DIR COUNT_PER_ARCHIVE SEED ARCHIVE...
// Mutants: bit flips and byte overwrites in the header and the tables,
// inflated header fields, truncations, flips anywhere. A child that dies
// of a signal is a crash, one that outlives the time limit a hang; both
// mutants are kept in OUT_DIR. Last line: "crashes: N hangs: M".
#include <QByteArray>
#include <QString>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "browser/listing.h"
#include "platform/archivelib.h"

namespace {

constexpr double kSeconds = 5.0;                 // per mutant: open, list, read everything
constexpr rlim_t kMemory = rlim_t(1) << 30;      // address space of the child

std::string ReadDisk(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WriteDisk(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

std::uint32_t U32(const std::string& b, std::size_t at) {
    std::uint32_t v = 0;
    if (at + 4 <= b.size()) std::memcpy(&v, b.data() + at, 4);
    return v;
}

void PutU32(std::string& b, std::size_t at, std::uint32_t v) {
    if (at + 4 <= b.size()) std::memcpy(b.data() + at, &v, 4);
}

// Where the header and the two tables of an archive lie.
struct Layout {
    std::size_t header = 0, hashPos = 0, hashLen = 0, blockPos = 0, blockLen = 0;
};

bool FindLayout(const std::string& b, Layout* out) {
    for (std::size_t pos = 0; pos + 32 <= b.size(); pos += 512) {
        if (U32(b, pos) != 0x1A51504D) continue;
        out->header = pos;
        out->hashPos = pos + U32(b, pos + 16);
        out->hashLen = std::size_t(U32(b, pos + 24)) * 16;
        out->blockPos = pos + U32(b, pos + 20);
        out->blockLen = std::size_t(U32(b, pos + 28)) * 16;
        return out->hashPos + out->hashLen <= b.size() && out->blockPos + out->blockLen <= b.size();
    }
    return false;
}

class Mutator {
public:
    explicit Mutator(unsigned seed) : rng_(seed) {}

    std::string Mutate(const std::string& original, const Layout& l, std::string* what) {
        std::string b = original;
        const int kinds = 1 + int(Pick(3) == 0);  // now and then two at once
        for (int k = 0; k < kinds; ++k) MutateOnce(b, l, what);
        return b;
    }

private:
    std::mt19937 rng_;
    std::size_t Pick(std::size_t n) { return n == 0 ? 0 : std::size_t(rng_() % n); }

    // A random position within [start, start + len).
    std::size_t In(std::size_t start, std::size_t len) { return start + Pick(len ? len : 1); }

    void Flip(std::string& b, std::size_t at) {
        if (at < b.size()) b[at] = char(b[at] ^ (1 << Pick(8)));
    }

    void MutateOnce(std::string& b, const Layout& l, std::string* what) {
        char note[96];
        switch (Pick(8)) {
            case 0: {  // bit flips in the header
                const std::size_t n = 1 + Pick(4);
                for (std::size_t i = 0; i < n; ++i) Flip(b, In(l.header, 32));
                std::snprintf(note, sizeof note, "header-flips:%zu ", n);
                break;
            }
            case 1: {  // bit flips in the hash table
                const std::size_t n = 1 + Pick(8);
                for (std::size_t i = 0; i < n; ++i) Flip(b, In(l.hashPos, l.hashLen));
                std::snprintf(note, sizeof note, "hash-flips:%zu ", n);
                break;
            }
            case 2: {  // bit flips in the block table
                const std::size_t n = 1 + Pick(8);
                for (std::size_t i = 0; i < n; ++i) Flip(b, In(l.blockPos, l.blockLen));
                std::snprintf(note, sizeof note, "block-flips:%zu ", n);
                break;
            }
            case 3: {  // byte overwrites in the header or a table
                const std::size_t region = Pick(3);
                const std::size_t start = region == 0 ? l.header : region == 1 ? l.hashPos : l.blockPos;
                const std::size_t len = region == 0 ? 32 : region == 1 ? l.hashLen : l.blockLen;
                const std::size_t at = In(start, len), n = 1 + Pick(8);
                const int fill = int(Pick(3));
                for (std::size_t i = 0; i < n && at + i < b.size(); ++i)
                    b[at + i] = fill == 0 ? '\0' : fill == 1 ? char(0xFF) : char(rng_());
                std::snprintf(note, sizeof note, "overwrite:%zu+%zu ", at, n);
                break;
            }
            case 4: {  // an inflated or made-up header field
                static const std::size_t kFields[] = {8, 12, 16, 20, 24, 28};  // sizes, version+shift, positions, counts
                const std::size_t field = kFields[Pick(6)];
                static const std::uint32_t kValues[] = {0xFFFFFFFFu, 0x7FFFFFFFu, 0x10000000u, 0x00100000u,
                                                        0x00010000u, 0x80000000u};
                std::uint32_t v = Pick(2) ? kValues[Pick(6)] : std::uint32_t(rng_());
                if (field == 12) v = (U32(b, l.header + 12) & 0xFFFFu) | (std::uint32_t(Pick(64)) << 16);  // sector shift
                PutU32(b, l.header + field, v);
                std::snprintf(note, sizeof note, "field:%zu=%08x ", field, v);
                break;
            }
            case 5: {  // truncation: anywhere, or a little off the end
                const std::size_t keep = Pick(2) ? Pick(b.size()) : b.size() - std::min(b.size(), 1 + Pick(1024));
                b.resize(keep);
                std::snprintf(note, sizeof note, "truncate:%zu ", keep);
                break;
            }
            case 6: {  // flips anywhere, file data included
                const std::size_t n = 1 + Pick(16);
                for (std::size_t i = 0; i < n; ++i) Flip(b, Pick(b.size()));
                std::snprintf(note, sizeof note, "flips:%zu ", n);
                break;
            }
            default: {  // an inflated size in a block-table entry's plain words
                const std::size_t entries = l.blockLen / 16;
                const std::size_t at = l.blockPos + 16 * Pick(entries) + 4 * (1 + Pick(2));
                PutU32(b, at, U32(b, at) ^ (0x01000000u << Pick(7)));
                std::snprintf(note, sizeof note, "block-size:%zu ", at);
                break;
            }
        }
        *what += note;
    }
};

std::vector<QByteArray> List(const std::string& path) {
    ListingOptions options;
    options.useLists = 0;
    options.autoDetect = true;
    std::vector<QByteArray> names;
    ArchiveListing::Run(QString::fromStdString(path), options, ListingView{},
                        [&](const ListedEntry& e, mpq::MPQHANDLE) { names.push_back(e.name); });
    return names;
}

// The change commands on the archive as the program makes them: one update
// that adds a file, renames the first listed entry and deletes the second,
// saved, then the listing of what was saved.
// True when the change was saved.
bool Change(const std::string& path, const std::vector<QByteArray>& names, const std::string& source) {
    mpq::MPQHANDLE h = mpq::MpqOpenArchiveForUpdate(path.c_str(), 5, 1024);
    if (h == 0 || h == mpq::kInvalidUpdateHandle) return false;
    mpq::MpqAddFileToArchiveEx(h, source.c_str(), "added.txt", 0x201, 2, 0);
    if (!names.empty()) mpq::MpqRenameFile(h, names[0].constData(), "renamed.bin");
    if (names.size() > 1) mpq::MpqDeleteFile(h, names[1].constData());
    if (!mpq::MpqCloseUpdatedArchive(h, 0)) return false;
    List(path);
    return true;
}

constexpr int kSaved = 10;  // the child's exit code when its change was saved

// What the program does with an archive: the listing with the type probe,
// then every listed entry read whole, in pieces, as extraction reads, then
// a change and the listing after it.
int Exercise(const std::string& path, const std::string& source) {
    const std::vector<QByteArray> names = List(path);
    mpq::MPQHANDLE archive = 0;
    if (!mpq::SFileOpenArchive(path.c_str(), 0, 0, &archive)) return 0;
    std::vector<char> buffer(1 << 20);
    for (const QByteArray& name : names) {
        mpq::MPQHANDLE file = 0;
        if (!mpq::SFileOpenFileEx(archive, name.constData(), 0, &file)) continue;
        std::int64_t left = mpq::SFileGetFileInfo(file, 5);
        while (left > 0) {
            std::uint32_t read = 0;
            const auto want = std::uint32_t(std::min<std::int64_t>(left, std::int64_t(buffer.size())));
            if (!mpq::SFileReadFile(file, buffer.data(), want, &read, nullptr) || read == 0) break;
            left -= read;
        }
        mpq::SFileCloseFile(file);
    }
    mpq::SFileCloseArchive(archive);
    return Change(path, names, source) ? kSaved : 0;
}

double Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

enum class Outcome { Ok, Saved, Crash, Hang };

Outcome RunChild(const std::string& path, const std::string& source, int* signal) {
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (pid == 0) {
        const rlimit as{kMemory, kMemory};
        setrlimit(RLIMIT_AS, &as);
        const rlimit core{0, 0};
        setrlimit(RLIMIT_CORE, &core);
        _exit(Exercise(path, source));
    }
    const double deadline = Now() + kSeconds;
    int status = 0;
    for (;;) {
        if (waitpid(pid, &status, WNOHANG) == pid) break;
        if (Now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return Outcome::Hang;
        }
        const timespec pause{0, 1'000'000};
        nanosleep(&pause, nullptr);
    }
    if (WIFSIGNALED(status)) {
        *signal = WTERMSIG(status);
        return Outcome::Crash;
    }
    if (WEXITSTATUS(status) == kSaved) return Outcome::Saved;
    return WEXITSTATUS(status) == 0 ? Outcome::Ok : Outcome::Crash;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: %s OUT_DIR COUNT_PER_ARCHIVE SEED[,SEED...] ARCHIVE...\n", argv[0]);
        return 2;
    }
    const std::string outDir = argv[1];
    const long perArchive = std::strtol(argv[2], nullptr, 10);
    std::vector<unsigned> seeds;
    for (const char* p = argv[3]; *p;) {
        char* end = nullptr;
        seeds.push_back(unsigned(std::strtoul(p, &end, 10)));
        if (end == p) {
            std::fprintf(stderr, "error: bad seed list %s\n", argv[3]);
            return 2;
        }
        p = *end == ',' ? end + 1 : end;
    }
    long total = 0, crashes = 0, hangs = 0, saved = 0;
    const std::string source = outDir + "/added.txt";
    if (!WriteDisk(source, "a small file added to every mutant\n")) {
        std::fprintf(stderr, "error: cannot write %s\n", source.c_str());
        return 2;
    }
    for (const unsigned seed : seeds) {
        // Each seed takes the archives in turn with one stream of mutations.
        Mutator mutator(seed);
        std::printf("seed %u\n", seed);
        for (int a = 4; a < argc; ++a) {
            const std::string original = ReadDisk(argv[a]);
            Layout layout;
            if (original.empty() || !FindLayout(original, &layout)) {
                std::fprintf(stderr, "error: %s is no archive with its tables inside the file\n", argv[a]);
                return 2;
            }
            std::printf("%s: %zu bytes, header at %zu, hash table %zu bytes, block table %zu bytes\n", argv[a],
                        original.size(), layout.header, layout.hashLen, layout.blockLen);
            for (long i = 0; i < perArchive; ++i, ++total) {
                std::string what;
                const std::string mutant = mutator.Mutate(original, layout, &what);
                const std::string path = outDir + "/mutant.mpq";
                if (!WriteDisk(path, mutant)) {
                    std::fprintf(stderr, "error: cannot write %s\n", path.c_str());
                    return 2;
                }
                int signal = 0;
                const Outcome outcome = RunChild(path, source, &signal);
                if (outcome == Outcome::Saved) ++saved;
                if (outcome == Outcome::Ok || outcome == Outcome::Saved) continue;
                const std::string kept = outDir + "/" + (outcome == Outcome::Crash ? "crash-" : "hang-") +
                                         std::to_string(total) + ".mpq";
                WriteDisk(kept, mutant);
                std::printf("%s #%ld (%s): %s signal %d -> %s\n", outcome == Outcome::Crash ? "CRASH" : "HANG", total,
                            argv[a], what.c_str(), signal, kept.c_str());
                (outcome == Outcome::Crash ? crashes : hangs)++;
            }
        }
    }
    std::printf("mutants: %ld, of them changed and saved: %ld\n", total, saved);
    std::printf("crashes: %ld hangs: %ld\n", crashes, hangs);
    return (crashes > 0 || hangs > 0) ? 1 : 0;
}
