// Changes made on damaged archives: each kind of damage made at the level of
// the tables from a fixture, then a file added, one renamed and one deleted
// in one update, as the window does. Either the update is saved and every
// reader finds what was asked and everything else as it was, or it fails
// and the archive keeps its bytes. Each row runs in a child, so that a
// crash or a hang fails that row alone.

#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <functional>

#include "archive_fixture.h"

namespace {

using namespace archtest;

class ChangeOnDamage : public ArchiveFixture {
protected:
    // An archive StormLib makes: three named files, a list file and
    // attributes, signed when asked.
    std::string Made(bool signedToo) {
        const std::string path = Path(signedToo ? "signed.mpq" : "made.mpq");
        QFile::remove(Q(path));
        EXPECT_TRUE(StormCreate(path, {{"a.txt", Text(9000, "a")}, {"b.txt", "bee"}, {"c.txt", Text(300, "c")},
                                       {"sub\\d.txt", Text(5000, "d")}},
                                true, true));
        if (signedToo) {
            EXPECT_TRUE(SignWeakly(path));
        }
        return path;
    }

    // The verdict of the change on archive, made in a child with a time and
    // memory limit; a signal or the time limit are verdicts too.
    std::string ChangeInChild(const std::string& archive) {
        const std::string source = Write("in/added.txt", Text(700, "added"));
        int fds[2];
        if (::pipe(fds) != 0) return "no pipe";
        const pid_t pid = ::fork();
        if (pid < 0) return "no fork";
        if (pid == 0) {
            ::close(fds[0]);
            const rlimit core{0, 0};
            ::setrlimit(RLIMIT_CORE, &core);
            const rlimit as{rlim_t(2) << 30, rlim_t(2) << 30};
            ::setrlimit(RLIMIT_AS, &as);
            const std::string verdict = mutants::ChangeAndJudge(archive, source, [](const std::string& path) {
                std::set<std::string> names;
                for (const auto& [name, record] : LayerList(path).byName) names.insert(name);
                return names;
            });
            const std::string line = verdict.empty() ? "ok" : verdict;
            (void)!::write(fds[1], line.data(), line.size());
            _exit(0);
        }
        ::close(fds[1]);
        std::string verdict;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            pollfd p{fds[0], POLLIN, 0};
            if (left.count() <= 0 || ::poll(&p, 1, int(left.count())) <= 0) {
                ::kill(pid, SIGKILL);
                verdict = "hang";
                break;
            }
            char buf[4096];
            const ssize_t n = ::read(fds[0], buf, sizeof buf);
            if (n <= 0) break;
            verdict.append(buf, std::size_t(n));
        }
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (verdict != "hang" && WIFSIGNALED(status)) return "crash: signal " + std::to_string(WTERMSIG(status));
        return verdict;
    }
};

TEST_F(ChangeOnDamage, IsSavedAndCheckedOrRefusedWithTheBytesUnchanged) {
    enum Source { Map, Plain, Signed };
    const struct Row {
        const char* what;
        Source source;
        const char* family;
        unsigned seed;  // picks the slot, entry or variant; the note shows which
    } rows[] = {
        {"a hash entry leads to another file's block", Map, "hash-other-block", 1},
        {"two slots with the same name hashes", Plain, "hash-duplicate", 1},
        {"the name hashes of two slots swapped", Map, "hash-swapped", 1},
        {"\"(signature)\" with odd flags", Signed, "signature-flags", 1},
        {"one extra flag bit on \"(listfile)\"", Plain, "listfile-flag", 1},
        {"a free slot in front of the list file in its chain", Plain, "hidden-listfile", 1},
        {"the header behind a user-data block, another archive where it points", Plain, "user-data", 2},
        {"an entry claimed to reach near 4 GiB", Map, "past-4gib", 3},
    };
    for (const Row& row : rows) {
        const std::string fixture = row.source == Map ? CopyFixture("normalMap.w3x") : Made(row.source == Signed);
        std::string bytes = ReadDisk(fixture), note;
        mutants::Rng rng(row.seed);
        const mutants::Family* family = mutants::FamilyNamed(row.family);
        ASSERT_NE(family, nullptr) << row.family;
        ASSERT_TRUE(family->apply(bytes, rng, &note)) << row.what;
        const std::string archive = Write("case.mpq", bytes);
        EXPECT_EQ(ChangeInChild(archive), "ok") << row.what << " (" << row.family << ": " << note << ")";
    }
}

TEST_F(ChangeOnDamage, ANameKeepsTheSlotItFindsWhenAnAddFillsItsChain) {
    // StormLib's lookup takes the last slot of a name before a free one: a
    // copy of a name's slot two further on is found once an add fills the
    // free slot between, and the two rows of the entry swap their names.
    std::string bytes = ReadDisk(CopyFixture("normalMap.w3x"));
    mutants::Tables t;
    ASSERT_TRUE(t.Load(bytes));
    const long slot = t.Find("war3map.doo");
    ASSERT_GE(slot, 0);
    const std::size_t next = (std::size_t(slot) + 1) % t.hash.size(), copy = (std::size_t(slot) + 2) % t.hash.size();
    ASSERT_EQ(t.hash[next][3], mutants::kFree);
    ASSERT_EQ(t.hash[copy][3], mutants::kFree);
    // The add's name starts its chain at the free slot.
    ASSERT_EQ(t.Home("added.txt"), std::size_t(slot));
    t.hash[copy] = t.hash[std::size_t(slot)];
    t.Store(bytes);
    EXPECT_EQ(ChangeInChild(Write("case.mpq", bytes)), "ok");
}

}  // namespace
