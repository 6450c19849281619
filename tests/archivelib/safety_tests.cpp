// Archives that must not fool the archive library: signed ones, names that
// look like the names of unnamed entries, and damaged or hostile files.

#define LTM_DESC
#include <tomcrypt.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>

#include "archive_fixture.h"

namespace {

using namespace archtest;

// ---- the signing helper ------------------------------------------------------
//
// Signing needs libtomcrypt's big-number provider. The layer sets it; to see
// that it does, this test process never sets it itself: the signed fixture
// is made by this same binary started with KESTRUNE_ARCHIVELIB_SIGN naming
// the archive, before any test runs.
[[maybe_unused]] const bool kIsSigner = [] {
    const char* archive = std::getenv("KESTRUNE_ARCHIVELIB_SIGN");
    if (!archive) return false;
    ltc_mp = ltm_desc;
    HANDLE h = nullptr;
    bool ok = ::SFileOpenArchive(archive, 0, 0, &h);
    ok = ok && ::SFileSignArchive(h, SIGNATURE_TYPE_WEAK);
    ok = h && ::SFileCloseArchive(h) && ok;
    _exit(ok ? 0 : 1);
}();

bool SignWeakly(const std::string& archive) {
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("KESTRUNE_ARCHIVELIB_SIGN", Q(archive));
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    return child.waitForFinished(60000) && child.exitStatus() == QProcess::NormalExit && child.exitCode() == 0;
}

DWORD VerifySignature(const std::string& archive) {
    HANDLE h = nullptr;
    if (!::SFileOpenArchive(archive.c_str(), 0, STREAM_FLAG_READ_ONLY, &h)) return 0xFFFFFFFFu;
    const DWORD result = ::SFileVerifyArchive(h);
    ::SFileCloseArchive(h);
    return result;
}

std::set<std::string> StoredNames(const std::string& archive) {
    std::set<std::string> out;
    for (const auto& e : StormFind(archive))
        if (e.name[0] != '(') out.insert(e.name);
    return out;
}

class ArchiveSafety : public ArchiveFixture {};

TEST_F(ArchiveSafety, ASignedArchiveTakesAnAddADeleteAndARename) {
    const std::string archive = Path("signed.mpq");
    ASSERT_TRUE(StormCreate(archive, {{"a.txt", Text(3000, "a")}, {"b.txt", "bee"}, {"c.txt", "sea"}}, true));
    ASSERT_TRUE(SignWeakly(archive));
    ASSERT_EQ(StormByName(archive).count("(signature)"), 1u);
    const std::string source = Write("in/new.txt", "new");
    // Each change on its own update: each re-signs the archive.
    const std::function<bool(mpq::MPQHANDLE)> changes[] = {
        [&](mpq::MPQHANDLE h) { return mpq::MpqAddFileToArchiveEx(h, source.c_str(), "new.txt", 0x201, 2, -1); },
        [&](mpq::MPQHANDLE h) { return mpq::MpqDeleteFile(h, "b.txt"); },
        [&](mpq::MPQHANDLE h) { return mpq::MpqRenameFile(h, "c.txt", "renamed.txt"); },
    };
    for (const auto& change : changes) {
        mpq::MPQHANDLE h = OpenUpdate(archive);
        ASSERT_NE(h, 0u);
        EXPECT_TRUE(change(h));
        ASSERT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
        EXPECT_EQ(VerifySignature(archive), DWORD(ERROR_WEAK_SIGNATURE_OK));
    }
    EXPECT_EQ(StoredNames(archive), (std::set<std::string>{"a.txt", "new.txt", "renamed.txt"}));
    EXPECT_EQ(StormRead(archive, "renamed.txt"), "sea");
    EXPECT_EQ(Others({"signed.mpq"}), QStringList());
}

// Entry 0 is "named.txt", known from the archive's list file; entry 1 has
// no known name.
class UnknownNames : public ArchiveFixture {
protected:
    std::string archive;
    void SetUp() override {
        archive = Path("mixed.mpq");
        SFILE_CREATE_MPQ info{};
        info.cbSize = sizeof info;
        info.dwMpqVersion = MPQ_FORMAT_VERSION_1;
        info.dwFileFlags1 = MPQ_FILE_DEFAULT_INTERNAL;
        info.dwSectorSize = 4096;
        info.dwMaxFileCount = 16;
        HANDLE h = nullptr;
        ASSERT_TRUE(::SFileCreateArchive2(archive.c_str(), &info, &h));
        for (const char* name : {"named.txt", "hidden.txt"}) {
            const std::string data = std::string(name).substr(0, std::strlen(name) - 4);
            HANDLE f = nullptr;
            ASSERT_TRUE(::SFileCreateFile(h, name, 0, DWORD(data.size()), 0, MPQ_FILE_COMPRESS, &f));
            ASSERT_TRUE(::SFileWriteFile(f, data.data(), DWORD(data.size()), MPQ_COMPRESSION_ZLIB));
            ASSERT_TRUE(::SFileFinishFile(f));
        }
        // StormLib writes the names it knows into the list file at the
        // close: let it forget the second one.
        TFileEntry& second = static_cast<TMPQArchive*>(h)->pFileTable[1];
        std::free(second.szFileName);
        second.szFileName = nullptr;
        ASSERT_TRUE(::SFileCloseArchive(h));
        ASSERT_EQ(WithoutInternalFiles(LayerList(archive)),
                  (std::map<std::string, std::uint32_t>{{"named.txt", 5}, {"~unknowns\\unknown_00000001", 6}}));
    }
};

TEST_F(UnknownNames, StandOnlyForEntriesWithoutAKnownName) {
    const std::string source = Write("in/x.wav", "replacement");
    enum Op { Extract, Add, Delete, Rename };
    const struct {
        const char* what;
        Op op;
        const char* name;
        bool succeeds;
        std::map<std::string, std::string> after;  // stored names and contents (StormLib's view)
    } cases[] = {
        {"extract named", Extract, "~unknowns\\unknown_00000000", false, {}},
        {"extract named .txt", Extract, "~unknowns\\unknown_00000000.txt", false, {}},
        {"extract unnamed", Extract, "~unknowns\\unknown_00000001.wav", true, {}},
        {"add named: a new entry", Add, "~unknowns\\unknown_00000000.wav", true,
         {{"named.txt", "named"}, {"hidden.txt", "hidden"}, {"~unknowns\\unknown_00000000.wav", "replacement"}}},
        {"add unnamed: takes its place", Add, "~unknowns\\unknown_00000001.wav", true,
         {{"named.txt", "named"}, {"~unknowns\\unknown_00000001.wav", "replacement"}}},
        {"add no entry: a new entry", Add, "~unknowns\\unknown_00000009", true,
         {{"named.txt", "named"}, {"hidden.txt", "hidden"}, {"~unknowns\\unknown_00000009", "replacement"}}},
        {"delete named", Delete, "~unknowns\\unknown_00000000", false,
         {{"named.txt", "named"}, {"hidden.txt", "hidden"}}},
        {"delete unnamed", Delete, "~unknowns\\unknown_00000001.wav", true, {{"named.txt", "named"}}},
        {"rename named", Rename, "~unknowns\\unknown_00000000", false,
         {{"named.txt", "named"}, {"hidden.txt", "hidden"}}},
        {"rename unnamed", Rename, "~unknowns\\unknown_00000001", true,
         {{"named.txt", "named"}, {"new\\name.txt", "hidden"}}},
    };
    const std::string fixture = ReadDisk(archive);
    for (const auto& c : cases) {
        Write("mixed.mpq", fixture);
        if (c.op == Extract) {
            const auto data = LayerRead(archive, c.name);
            EXPECT_EQ(data.has_value(), c.succeeds) << c.what;
            if (data) { EXPECT_EQ(*data, "hidden") << c.what; }
            continue;
        }
        mpq::MPQHANDLE h = OpenUpdate(archive);
        ASSERT_NE(h, 0u) << c.what;
        bool ok = false;
        if (c.op == Add) ok = mpq::MpqAddFileToArchiveEx(h, source.c_str(), c.name, 0x201, 2, -1);
        if (c.op == Delete) ok = mpq::MpqDeleteFile(h, c.name);
        if (c.op == Rename) ok = mpq::MpqRenameFile(h, c.name, "new\\name.txt");
        EXPECT_EQ(ok, c.succeeds) << c.what;
        mpq::MpqCloseUpdatedArchive(h, 0);
        // What StormLib finds: names it has learned, and "hidden.txt" by its hash.
        std::map<std::string, std::string> found;
        for (const std::string& name : StoredNames(archive))
            if (name.rfind("File", 0) != 0) found[name] = StormRead(archive, name).value_or("?");
        if (const auto hidden = StormRead(archive, "hidden.txt")) found["hidden.txt"] = *hidden;
        EXPECT_EQ(found, c.after) << c.what;
    }
}

TEST_F(UnknownNames, ANameSpelledLikeAPseudoNameCapturesNothing) {
    // A stored file named like entry 1's unknown name, and list lines that
    // are StormLib's pseudo name of entry 1.
    const std::string source = Write("in/x.txt", "look-alike");
    mpq::MPQHANDLE h = OpenUpdate(archive);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(mpq::MpqAddFileToArchiveEx(h, source.c_str(), "~unknowns\\unknown_00000000", 0x201, 2, -1));
    ASSERT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
    const Listing listing = LayerList(archive, "File00000001.xxx\r\n~unknowns\\unknown_00000001\r\n");
    std::multiset<std::string> names;
    for (const auto& r : listing.records)
        if (r.Exists && r.FileName[0] != '(') names.insert(r.FileName);
    EXPECT_EQ(names, (std::multiset<std::string>{"named.txt", "~unknowns\\unknown_00000000",
                                                 "~unknowns\\unknown_00000001"}));
    EXPECT_EQ(LayerRead(archive, "~unknowns\\unknown_00000000"), "look-alike");
    EXPECT_EQ(LayerRead(archive, "~unknowns\\unknown_00000001"), "hidden");
    EXPECT_EQ(LayerRead(archive, "File00000001.xxx"), std::nullopt);
}

}  // namespace
