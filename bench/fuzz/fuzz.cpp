// Makes damaged copies ("mutants") of archives and runs each as the program
// does, in one child process with a time and a memory limit: the listing,
// every entry read, then one change (a file added, one renamed, one
// deleted, saved) and the listing again, the result checked with the layer
// and with StormLib directly.
//   bench_fuzz OUT_DIR RANDOM_PER_ARCHIVE PER_FAMILY SEED[,SEED...] JOBS ARCHIVE...
// Mutants: random ones (bit flips and byte overwrites in the header and the
// tables, inflated fields, truncations) of the archives given, and
// PER_FAMILY of each structure-aware family (tests/archivelib/mutations.h)
// of the archives given and of three StormLib makes here (with and
// without a list file, signed). JOBS children run side by side.
// Verdicts: crash (a signal), hang (the time limit), blowup (saved and grown
// more than the change can add), lost (saved and not what was asked, or an
// untouched entry changed; or refused and the bytes changed). Failing
// mutants have a line in OUT_DIR/recipes.txt; the first 40 of each verdict
// and family are kept in OUT_DIR, named by both.
// Last line: "crashes: N hangs: M blowups: B lost: L".
#define LTM_DESC
#include <tomcrypt.h>

#include <QByteArray>
#include <QString>

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "browser/listing.h"
#include "mutations.h"
#include "platform/archivelib.h"

namespace {

constexpr double kSeconds = 10.0;                // per mutant: list, read, change, list and read again
constexpr rlim_t kMemory = rlim_t(1) << 30;      // address space of the child

std::string ReadDisk(const std::string& path) { return mutants::ReadAll(path); }

bool WriteDisk(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(out);
}

using mutants::Get32;
using mutants::Put32;

// Where the header and the two tables of an archive lie.
struct Layout {
    std::size_t header = 0, hashPos = 0, hashLen = 0, blockPos = 0, blockLen = 0;
};

bool FindLayout(const std::string& b, Layout* out) {
    for (std::size_t pos = 0; pos + 32 <= b.size(); pos += 512) {
        if (Get32(b, pos) != 0x1A51504D) continue;
        out->header = pos;
        out->hashPos = pos + Get32(b, pos + 16);
        out->hashLen = std::size_t(Get32(b, pos + 24)) * 16;
        out->blockPos = pos + Get32(b, pos + 20);
        out->blockLen = std::size_t(Get32(b, pos + 28)) * 16;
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
                if (field == 12) v = (Get32(b, l.header + 12) & 0xFFFFu) | (std::uint32_t(Pick(64)) << 16);  // sector shift
                Put32(b, l.header + field, v);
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
                Put32(b, at, Get32(b, at) ^ (0x01000000u << Pick(7)));
                std::snprintf(note, sizeof note, "block-size:%zu ", at);
                break;
            }
        }
        *what += note;
    }
};

// The window's listing: its names, unnamed entries with their probed
// extension.
std::set<std::string> List(const std::string& path) {
    ListingOptions options;
    options.useLists = 0;
    options.autoDetect = true;
    std::set<std::string> names;
    ArchiveListing::Run(QString::fromStdString(path), options, ListingView{},
                        [&](const ListedEntry& e, mpq::MPQHANDLE) { names.insert(e.name.toStdString()); });
    return names;
}

double Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

enum Outcome { kOk, kCrash, kHang, kBlowup, kLost, kOutcomes };
const char* const kOutcomeNames[] = {"ok", "crash", "hang", "blowup", "lost"};

struct Mutant {
    long index = 0;
    std::string family, fixture, note, bytes;
    unsigned seed = 0;
};

struct Tally {
    long total = 0, saved = 0, by[kOutcomes] = {}, unnamedOnly = 0;
};

// A lost verdict whose every fault is about an unnamed entry's shown name
// (the names by file-table index that a save renumbers).
bool OnlyUnnamed(const std::string& verdict) {
    std::size_t start = verdict.find(": ");
    if (start == std::string::npos) return false;
    for (start += 2; start < verdict.size();) {
        std::size_t end = verdict.find("; ", start);
        if (end == std::string::npos) end = verdict.size();
        if (verdict.substr(start, end - start).find("~unknowns") == std::string::npos) return false;
        start = end + 2;
    }
    return true;
}

// A child at work on one mutant in its own folder.
struct Slot {
    std::string dir;
    pid_t pid = 0;
    int pipe = -1;
    double deadline = 0;
    Mutant mutant;
    std::string verdict;
};

void EmptyFolder(const std::string& dir) {
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) unlink((dir + "/" + e->d_name).c_str());
        closedir(d);
    }
}

void Start(Slot& slot, const std::string& source) {
    EmptyFolder(slot.dir);
    const std::string path = slot.dir + "/mutant.mpq";
    if (!WriteDisk(path, slot.mutant.bytes)) {
        std::fprintf(stderr, "error: cannot write %s\n", path.c_str());
        std::exit(2);
    }
    int fds[2];
    if (pipe(fds) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (pid == 0) {
        close(fds[0]);
        const rlimit as{kMemory, kMemory};
        setrlimit(RLIMIT_AS, &as);
        const rlimit core{0, 0};
        setrlimit(RLIMIT_CORE, &core);
        bool saved = false;
        std::string verdict = mutants::ChangeAndJudge(path, source, List, &saved);
        verdict = (saved ? "S" : "R") + verdict.substr(0, 3000);
        (void)!write(fds[1], verdict.data(), verdict.size());
        _exit(0);
    }
    close(fds[1]);
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    slot.pid = pid;
    slot.pipe = fds[0];
    slot.deadline = Now() + kSeconds;
    slot.verdict.clear();
}

// True when the slot's child is done; *outcome and *saved tell how.
bool Finished(Slot& slot, Outcome* outcome, bool* saved) {
    char buf[4096];
    for (ssize_t n; (n = read(slot.pipe, buf, sizeof buf)) > 0;) slot.verdict.append(buf, std::size_t(n));
    int status = 0;
    const pid_t done = waitpid(slot.pid, &status, WNOHANG);
    if (done != slot.pid) {
        if (Now() < slot.deadline) return false;
        kill(slot.pid, SIGKILL);
        waitpid(slot.pid, &status, 0);
        *outcome = kHang;
    } else {
        for (ssize_t n; (n = read(slot.pipe, buf, sizeof buf)) > 0;) slot.verdict.append(buf, std::size_t(n));
        const std::string v = slot.verdict.empty() ? "" : slot.verdict.substr(1);
        *outcome = WIFSIGNALED(status) || slot.verdict.empty() ? kCrash
                   : v.rfind("blowup", 0) == 0                 ? kBlowup
                   : v.rfind("lost", 0) == 0                   ? kLost
                                                               : kOk;
        if (WIFSIGNALED(status)) slot.verdict = "Xsignal " + std::to_string(WTERMSIG(status));
    }
    close(slot.pipe);
    slot.pid = 0;
    *saved = !slot.verdict.empty() && slot.verdict[0] == 'S';
    return true;
}

// The archives StormLib makes here: a list file and attributes, none, and
// the first signed.
std::vector<std::string> MakeFixtures(const std::string& outDir) {
    std::vector<std::pair<std::string, std::string>> files;
    for (int i = 0; i < 12; ++i) {
        std::string text;
        for (int line = 0; text.size() < std::size_t(300 + 900 * i); ++line)
            text += "entry " + std::to_string(i) + " line " + std::to_string(line) + "\r\n";
        files.emplace_back((i % 3 ? "data\\file" : "file") + std::to_string(i) + ".txt", text);
    }
    const std::string listed = outDir + "/made-listed.mpq", unlisted = outDir + "/made-unlisted.mpq",
                      signedToo = outDir + "/made-signed.mpq";
    ltc_mp = ltm_desc;
    if (!mutants::StormCreate(listed, files, true, true) || !mutants::StormCreate(unlisted, files, false) ||
        !mutants::StormCreate(signedToo, files, true, true) || !mutants::StormSignWeakly(signedToo)) {
        std::fprintf(stderr, "error: StormLib cannot make the fixtures in %s\n", outDir.c_str());
        std::exit(2);
    }
    return {listed, unlisted, signedToo};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--one") == 0) {
        // One kept mutant run again in this process, to be looked at under
        // a debugger or valgrind: bench_fuzz --one MUTANT ADDED_FILE.
        bool saved = false;
        const std::string verdict = mutants::ChangeAndJudge(argv[2], argv[3], List, &saved);
        std::printf("%s %s\n", saved ? "saved" : "refused", verdict.c_str());
        return 0;
    }
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s OUT_DIR RANDOM_PER_ARCHIVE PER_FAMILY SEED[,SEED...] JOBS ARCHIVE...\n"
                     "       %s --one MUTANT ADDED_FILE\n", argv[0], argv[0]);
        return 2;
    }
    const std::string outDir = argv[1];
    const long perArchive = std::strtol(argv[2], nullptr, 10), perFamily = std::strtol(argv[3], nullptr, 10);
    std::vector<unsigned> seeds;
    for (const char* p = argv[4]; *p;) {
        char* end = nullptr;
        seeds.push_back(unsigned(std::strtoul(p, &end, 10)));
        if (end == p) {
            std::fprintf(stderr, "error: bad seed list %s\n", argv[4]);
            return 2;
        }
        p = *end == ',' ? end + 1 : end;
    }
    const long jobs = std::max(1L, std::min(8L, std::strtol(argv[5], nullptr, 10)));
    const std::string source = outDir + "/added.txt";
    if (!WriteDisk(source, "a small file added to every mutant\n")) {
        std::fprintf(stderr, "error: cannot write %s\n", source.c_str());
        return 2;
    }
    std::vector<std::string> given(argv + 6, argv + argc), all = given;
    for (const std::string& made : MakeFixtures(outDir)) all.push_back(made);
    std::map<std::string, std::string> originals;
    for (const std::string& a : all) {
        originals[a] = ReadDisk(a);
        Layout layout;
        if (originals[a].empty() || !FindLayout(originals[a], &layout)) {
            std::fprintf(stderr, "error: %s is no archive with its tables inside the file\n", a.c_str());
            return 2;
        }
    }

    std::vector<Slot> workers(static_cast<std::size_t>(jobs));
    for (std::size_t i = 0; i < workers.size(); ++i) {
        workers[i].dir = outDir + "/slot" + std::to_string(i);
        mkdir(workers[i].dir.c_str(), 0700);
    }
    std::map<std::string, Tally> tallies;
    long counts[kOutcomes] = {};
    constexpr int kKeptPerKind = 40;
    std::map<std::string, int> keptOf;
    FILE* recipes = std::fopen((outDir + "/recipes.txt").c_str(), "w");
    auto reap = [&](Slot& slot) {
        Outcome outcome = kOk;
        bool saved = false;
        if (!Finished(slot, &outcome, &saved)) return false;
        Tally& t = tallies[slot.mutant.family];
        ++t.total;
        t.saved += saved;
        ++t.by[outcome];
        ++counts[outcome];
        if (outcome == kLost && OnlyUnnamed(slot.verdict)) ++t.unnamedOnly;
        if (outcome != kOk) {
            const Mutant& m = slot.mutant;
            // The first of each verdict and family are kept as files; every
            // one has its recipe line.
            const std::string kind = std::string(kOutcomeNames[outcome]) + "-" + m.family;
            std::string kept = "not kept";
            if (++keptOf[kind] <= kKeptPerKind) {
                kept = outDir + "/" + kind + "-" + std::to_string(m.index) + ".mpq";
                WriteDisk(kept, m.bytes);
            }
            const std::string line = std::string(kOutcomeNames[outcome]) + " #" + std::to_string(m.index) + " " + m.family +
                                     " seed " + std::to_string(m.seed) + " of " + m.fixture + ": " + m.note + "-> " +
                                     slot.verdict.substr(std::min<std::size_t>(1, slot.verdict.size())) + " [" + kept + "]";
            std::printf("%s\n", line.c_str());
            if (recipes) std::fprintf(recipes, "%s\n", line.c_str());
        }
        return true;
    };
    // Hands one mutant to the first free slot, waiting for one.
    auto run = [&](Mutant m) {
        for (;;) {
            for (Slot& slot : workers) {
                if (slot.pid != 0 && !reap(slot)) continue;
                slot.mutant = std::move(m);
                Start(slot, source);
                return;
            }
            const timespec pause{0, 2'000'000};
            nanosleep(&pause, nullptr);
        }
    };

    long index = 0;
    for (const unsigned seed : seeds) {
        std::printf("seed %u\n", seed);
        // The random mutants: each seed takes the given archives in turn
        // with one stream of mutations.
        Mutator mutator(seed);
        for (const std::string& a : given) {
            Layout layout;
            FindLayout(originals[a], &layout);
            for (long i = 0; i < perArchive; ++i) {
                Mutant m{index++, "random", a, "", "", seed};
                m.bytes = mutator.Mutate(originals[a], layout, &m.note);
                run(std::move(m));
            }
        }
        // The families, on every archive they apply to.
        mutants::Rng rng(seed);
        for (const mutants::Family& family : mutants::Families())
            for (const std::string& a : all)
                for (long i = 0; i < perFamily; ++i) {
                    Mutant m{index, family.name, a, "", originals[a], seed};
                    if (!family.apply(m.bytes, rng, &m.note)) break;  // not in this archive
                    ++index;
                    run(std::move(m));
                }
    }
    for (Slot& slot : workers)
        while (slot.pid != 0 && !reap(slot)) {
            const timespec pause{0, 2'000'000};
            nanosleep(&pause, nullptr);
        }
    for (Slot& slot : workers) {
        EmptyFolder(slot.dir);
        rmdir(slot.dir.c_str());
    }
    if (recipes) std::fclose(recipes);

    // "unnamed": of the lost, those where only unnamed entries' shown names moved.
    std::printf("%-18s %7s %7s %7s %7s %7s %7s %7s\n", "family", "mutants", "saved", "crash", "hang", "blowup", "lost",
                "unnamed");
    long total = 0;
    for (const auto& [name, t] : tallies) {
        std::printf("%-18s %7ld %7ld %7ld %7ld %7ld %7ld %7ld\n", name.c_str(), t.total, t.saved, t.by[kCrash],
                    t.by[kHang], t.by[kBlowup], t.by[kLost], t.unnamedOnly);
        total += t.total;
    }
    std::printf("mutants: %ld\n", total);
    std::printf("crashes: %ld hangs: %ld blowups: %ld lost: %ld\n", counts[kCrash], counts[kHang], counts[kBlowup],
                counts[kLost]);
    return (counts[kCrash] + counts[kHang] + counts[kBlowup] + counts[kLost]) > 0 ? 1 : 0;
}
