// Archives that must not fool the archive library: signed ones, names that
// look like the names of unnamed entries, and damaged or hostile files.

#define LTM_DESC
#include <tomcrypt.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>

#include "archive_fixture.h"

// The layer's count of trial runs (its internal header clashes with Qt's
// keywords here).
namespace mpq::detail {
unsigned TrialRuns();
void SweepHeap();
}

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
    EXPECT_EQ(StormNames(archive), (std::set<std::string>{"a.txt", "new.txt", "renamed.txt"}));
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
        for (const std::string& name : StormNames(archive))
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

// ---- damaged archives ----------------------------------------------------------

// A small archive with everything the checks look at: a list file, CRC32
// and MD5 in "(attributes)", sector checksums on a file of several sectors,
// an uncompressed file. Entries in this order: big.txt, plain.bin, small.txt.
struct Sample {
    std::string big = Text(20000, "big"), plain = Text(3000, "plain"), small = "small";
};

bool MakeSample(const std::string& archive, const Sample& s, DWORD version = MPQ_FORMAT_VERSION_1) {
    SFILE_CREATE_MPQ info{};
    info.cbSize = sizeof info;
    info.dwMpqVersion = version;
    info.dwFileFlags1 = MPQ_FILE_DEFAULT_INTERNAL;
    info.dwFileFlags2 = MPQ_FILE_DEFAULT_INTERNAL;
    info.dwAttrFlags = MPQ_ATTRIBUTE_CRC32 | MPQ_ATTRIBUTE_MD5;
    info.dwSectorSize = 4096;
    info.dwMaxFileCount = 16;
    HANDLE h = nullptr;
    if (!::SFileCreateArchive2(archive.c_str(), &info, &h)) return false;
    const struct {
        const char* name;
        const std::string& data;
        DWORD flags;
    } files[] = {{"big.txt", s.big, MPQ_FILE_COMPRESS | MPQ_FILE_SECTOR_CRC},
                 {"plain.bin", s.plain, 0},
                 {"small.txt", s.small, MPQ_FILE_COMPRESS}};
    bool ok = true;
    for (const auto& f : files) {
        HANDLE file = nullptr;
        ok = ok && ::SFileCreateFile(h, f.name, 0, DWORD(f.data.size()), 0, f.flags, &file);
        ok = ok && ::SFileWriteFile(file, f.data.data(), DWORD(f.data.size()), MPQ_COMPRESSION_ZLIB);
        ok = ok && ::SFileFinishFile(file);
    }
    return ::SFileCloseArchive(h) && ok;
}

// Where a stored file's data starts in the archive file (the header is at 0).
// One piece of what StormLib knows of a stored file; fallback when it
// cannot tell.
template <class T>
T StoredFileInfo(const std::string& archive, const char* name, SFileInfoClass what, T fallback) {
    HANDLE h = nullptr, f = nullptr;
    T value = fallback;
    if (::SFileOpenArchive(archive.c_str(), 0, STREAM_FLAG_READ_ONLY, &h)) {
        if (::SFileOpenFileEx(h, name, 0, &f)) {
            ::SFileGetFileInfo(f, what, &value, sizeof value, nullptr);
            ::SFileCloseFile(f);
        }
        ::SFileCloseArchive(h);
    }
    return value;
}

std::uint64_t DataOffset(const std::string& archive, const char* name) {
    return StoredFileInfo<ULONGLONG>(archive, name, SFileInfoByteOffset, 0);
}

// Makes StormLib write a file-table claim of its own into the archive.
bool ClaimSize(const std::string& archive, const char* name, DWORD size) {
    HANDLE h = nullptr, f = nullptr;
    if (!::SFileOpenArchive(archive.c_str(), 0, 0, &h)) return false;
    bool ok = ::SFileOpenFileEx(h, name, 0, &f);
    if (ok) {
        static_cast<TMPQFile*>(f)->pFileEntry->dwFileSize = size;
        ::SFileCloseFile(f);
        static_cast<TMPQArchive*>(h)->dwFlags |= MPQ_FLAG_CHANGED;
    }
    return ::SFileCloseArchive(h) && ok;
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

// Reads a stored file the way extraction does: in pieces, every piece
// checked; nothing when any piece fails.
std::optional<std::string> ReadInPieces(mpq::MPQHANDLE archive, const char* name) {
    mpq::MPQHANDLE file = 0;
    if (!mpq::SFileOpenFileEx(archive, name, 0, &file)) return std::nullopt;
    std::int64_t left = mpq::SFileGetFileInfo(file, 5);
    std::string out;
    char piece[1000];
    bool ok = left >= 0;
    while (ok && left > 0) {
        std::uint32_t read = 0;
        ok = mpq::SFileReadFile(file, piece, std::uint32_t(std::min<std::int64_t>(left, sizeof piece)), &read,
                                nullptr) &&
             read > 0;
        out.append(piece, read);
        left -= read;
    }
    mpq::SFileCloseFile(file);
    if (!ok) return std::nullopt;
    return out;
}

TEST_F(ArchiveSafety, DamagedArchivesListAsFarAsTheyCanOrNotAtAll) {
    const Sample sample;
    const std::string good = Path("good.mpq");
    ASSERT_TRUE(MakeSample(good, sample));
    const std::string bytes = ReadDisk(good);
    const std::uint64_t bigAt = DataOffset(good, "big.txt"), plainAt = DataOffset(good, "plain.bin");
    ASSERT_GT(bigAt, 0u);
    ASSERT_GT(plainAt, 0u);
    const std::uint32_t end = std::uint32_t(bytes.size());

    // The same archive in the newer format, its HET table overwritten:
    // the classic tables still name everything.
    const std::string v4 = Path("v4.mpq");
    ASSERT_TRUE(MakeSample(v4, sample, MPQ_FORMAT_VERSION_4));
    std::string badHet = ReadDisk(v4);
    std::uint64_t hetAt = 0;
    std::memcpy(&hetAt, badHet.data() + offsetof(TMPQHeader, HetTablePos64), 8);
    ASSERT_GT(hetAt, 0u);
    for (std::size_t i = 12; i < 60 && hetAt + i < badHet.size(); ++i) badHet[hetAt + i] = char(0xFF);

    // StormLib itself writes a list file that claims 2 GiB.
    const std::string claim = Path("claim.mpq");
    Write("claim.mpq", bytes);
    ASSERT_TRUE(ClaimSize(claim, "(listfile)", 0x80000000u));

    auto with = [&](std::size_t at, std::uint32_t value, std::string b) {
        Put32(b, at, value);
        return b;
    };
    auto flipped = [&](std::uint64_t at) {
        std::string b = bytes;
        b[at] = char(b[at] ^ 0x5A);
        return b;
    };
    const std::set<std::string> all{"big.txt", "plain.bin", "small.txt"};
    const struct {
        const char* what;
        std::string bytes;
        bool opens;
        std::set<std::string> unreadable;  // of the listed files
        bool named = true;                 // false: listed by their "~unknowns" names
    } cases[] = {
        {"intact", bytes, true, {}},
        {"sector shift making the sector size 0", with(12, 23u << 16, bytes), false, {}},
        {"sector shift far out", with(12, 0x20u << 16, bytes), false, {}},
        {"hash table claimed huge", with(24, 0x10000000u, bytes), false, {}},
        {"block table claimed huge", with(28, 0x01000000u, bytes), false, {}},
        {"hash table beyond the file", with(16, end + 4096, bytes), false, {}},
        {"block table beyond the file", with(20, end + 4096, bytes), false, {}},
        {"cut by 300 bytes", bytes.substr(0, bytes.size() - 300), false, {}},
        {"cut in half", bytes.substr(0, bytes.size() / 2), false, {}},
        {"HET table garbage", badHet, true, {}},
        {"list file claims 2 GiB", ReadDisk(claim), true, {}, false},
        {"corrupt sector", flipped(bigAt + 40), true, {"big.txt"}},
        {"bad sector offset table", with(std::size_t(bigAt + 4), 0xFFFFFFF0u, bytes), true, {"big.txt"}},
        {"uncompressed byte changed (attributes catch it)", flipped(plainAt + 1000), true, {"plain.bin"}},
    };
    const std::map<std::string, std::string> contents{
        {"big.txt", sample.big}, {"plain.bin", sample.plain}, {"small.txt", sample.small}};
    for (const auto& c : cases) {
        const std::string path = Write("case.mpq", c.bytes);
        mpq::MPQHANDLE a = 0;
        const bool opened = mpq::SFileOpenArchive(path.c_str(), 0, 0, &a);
        EXPECT_EQ(opened, c.opens) << c.what;
        if (!opened) {
            EXPECT_LE(mpq::SFileGetFileInfo(a, 2), 1) << c.what;
            continue;
        }
        const Listing listing = LayerList(a);
        std::set<std::string> listed;
        for (const auto& [name, size] : WithoutInternalFiles(listing)) listed.insert(name);
        const std::set<std::string> unknowns{"~unknowns\\unknown_00000000", "~unknowns\\unknown_00000001",
                                             "~unknowns\\unknown_00000002"};
        EXPECT_EQ(listed, c.named ? all : unknowns) << c.what;
        // A damaged file reads as nothing at all, whether in pieces as
        // extraction reads or whole; the others read exactly.
        for (const auto& [name, data] : contents) {
            const bool readable = c.unreadable.count(name) == 0;
            const auto pieces = ReadInPieces(a, name.c_str()), whole = LayerRead(a, name);
            EXPECT_EQ(pieces.has_value(), readable) << c.what << ": " << name;
            EXPECT_EQ(whole.has_value(), readable) << c.what << ": " << name;
            if (readable) {
                EXPECT_TRUE(pieces == data && whole == data) << c.what << ": " << name;
            }
        }
        mpq::SFileCloseArchive(a);
    }
}

// Leaves the "(attributes)" checksums of the named files stale, as a writer
// that changes a file without updating "(attributes)" does.
bool MakeChecksumsStale(const std::string& archive, const std::vector<const char*>& names) {
    HANDLE h = nullptr;
    if (!::SFileOpenArchive(archive.c_str(), 0, 0, &h)) return false;
    bool ok = true;
    for (const char* name : names) {
        HANDLE f = nullptr;
        ok = ok && ::SFileOpenFileEx(h, name, 0, &f);
        if (!f) continue;
        TFileEntry* entry = static_cast<TMPQFile*>(f)->pFileEntry;
        entry->dwCrc32 ^= 0x01020304u;
        entry->md5[0] ^= 0x5A;
        ::SFileCloseFile(f);
    }
    // Only "(attributes)" is written again, from the entries as they now are.
    auto* ha = static_cast<TMPQArchive*>(h);
    ha->dwFlags |= MPQ_FLAG_CHANGED | MPQ_FLAG_ATTRIBUTES_NEW;
    ha->dwReservedFiles += 1;
    return ::SFileCloseArchive(h) && ok;
}

// "(listfile)", "(attributes)" and "(signature)" are held to their sector
// checksums only; user files also to "(attributes)".
TEST_F(ArchiveSafety, BookkeepingFilesAreNotHeldToTheirAttributesChecksums) {
    const Sample sample;
    {
        SCOPED_TRACE("weakly signed: the signature is written after the checksums");
        const std::string archive = Path("signed.mpq");
        ASSERT_TRUE(MakeSample(archive, sample));
        ASSERT_TRUE(SignWeakly(archive));
        // A change re-signs: "(attributes)" is written while "(signature)"
        // still holds zeros, as other signing tools write it.
        const mpq::MPQHANDLE u = OpenUpdate(archive);
        ASSERT_NE(u, 0u);
        EXPECT_TRUE(mpq::MpqDeleteFile(u, "plain.bin"));
        ASSERT_TRUE(mpq::MpqCloseUpdatedArchive(u, 0));
        ASSERT_EQ(VerifySignature(archive), DWORD(ERROR_WEAK_SIGNATURE_OK));
        HANDLE h = nullptr;
        ASSERT_TRUE(::SFileOpenArchive(archive.c_str(), 0, STREAM_FLAG_READ_ONLY, &h));
        EXPECT_NE(::SFileVerifyFile(h, SIGNATURE_NAME, SFILE_VERIFY_FILE_CRC) & VERIFY_FILE_CHECKSUM_ERROR, 0u);
        ::SFileCloseArchive(h);

        const Listing listing = LayerList(archive);
        const std::set<std::string> expected{"(attributes)", "(listfile)", "(signature)", "big.txt", "small.txt"};
        std::set<std::string> listed;
        for (const auto& [name, r] : listing.byName) listed.insert(name);
        EXPECT_EQ(listed, expected);
        mpq::MPQHANDLE a = 0;
        ASSERT_TRUE(mpq::SFileOpenArchive(archive.c_str(), 0, 0, &a));
        for (const std::string& name : expected) {
            const auto storm = StormRead(archive, name);
            ASSERT_TRUE(storm.has_value()) << name;
            EXPECT_EQ(ReadInPieces(a, name.c_str()), storm) << name;
            EXPECT_EQ(LayerRead(a, name), storm) << name;
        }
        mpq::SFileCloseArchive(a);
    }
    {
        SCOPED_TRACE("stale checksums of the list file and of a user file");
        const std::string archive = Path("stale.mpq");
        ASSERT_TRUE(MakeSample(archive, sample));
        ASSERT_TRUE(MakeChecksumsStale(archive, {LISTFILE_NAME, "small.txt"}));
        HANDLE h = nullptr;
        ASSERT_TRUE(::SFileOpenArchive(archive.c_str(), 0, STREAM_FLAG_READ_ONLY, &h));
        for (const char* name : {LISTFILE_NAME, "small.txt"})
            EXPECT_NE(::SFileVerifyFile(h, name, SFILE_VERIFY_FILE_CRC) & VERIFY_FILE_CHECKSUM_ERROR, 0u) << name;
        ::SFileCloseArchive(h);

        const auto listed = WithoutInternalFiles(LayerList(archive));
        EXPECT_EQ(listed, (std::map<std::string, std::uint32_t>{{"big.txt", std::uint32_t(sample.big.size())},
                                                                 {"plain.bin", std::uint32_t(sample.plain.size())},
                                                                 {"small.txt", std::uint32_t(sample.small.size())}}));
        EXPECT_EQ(LayerRead(archive, LISTFILE_NAME), StormRead(archive, LISTFILE_NAME));
        EXPECT_EQ(LayerRead(archive, "big.txt"), sample.big);
        EXPECT_EQ(LayerRead(archive, "small.txt"), std::nullopt);
    }
}

// The child's trial run opens read-only whatever the flags, so for a header
// of the first format the trial of the listing also answers for the change
// that follows; a user-data block or a newer header is opened otherwise by
// a change and is tried again.
TEST_F(ArchiveSafety, AChangeIsTriedAgainOnlyWhereItOpensTheArchiveOtherwise) {
    const Sample sample;
    std::string userData(512, '\0');
    const std::uint32_t fields[] = {0x1B51504D, 16, 512, 16};  // "MPQ\x1B", size, header offset, header size
    std::memcpy(userData.data(), fields, sizeof fields);
    const struct {
        const char* what;
        DWORD version;
        bool behindUserData;
        unsigned changeTrials;
    } cases[] = {
        {"first format", MPQ_FORMAT_VERSION_1, false, 0},
        {"first format behind a user-data block", MPQ_FORMAT_VERSION_1, true, 1},
        {"second format", MPQ_FORMAT_VERSION_2, false, 1},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string made = Path("made" + std::to_string(n) + ".mpq");
        ASSERT_TRUE(MakeSample(made, sample, c.version));
        const std::string archive = Path("case" + std::to_string(n++) + ".mpq");
        Write("case" + std::to_string(n - 1) + ".mpq", (c.behindUserData ? userData : std::string()) + ReadDisk(made));

        const unsigned before = mpq::detail::TrialRuns();
        EXPECT_GT(LayerList(archive).byName.count("big.txt"), 0u);
        EXPECT_EQ(mpq::detail::TrialRuns(), before + 1);
        const mpq::MPQHANDLE h = OpenUpdate(archive);
        ASSERT_NE(h, 0u);
        EXPECT_EQ(mpq::detail::TrialRuns(), before + 1 + c.changeTrials);
        EXPECT_TRUE(mpq::MpqDeleteFile(h, "big.txt"));
        ASSERT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
        EXPECT_EQ(StormNames(archive).count("big.txt"), 0u);
    }
}

// The classic tables' encryption, to damage a table as a bad copy would.
class TableCipher {
public:
    TableCipher() {
        std::uint32_t seed = 0x00100001;
        for (std::uint32_t i = 0; i < 0x100; ++i)
            for (std::uint32_t j = i, k = 0; k < 5; ++k, j += 0x100) {
                seed = (seed * 125 + 3) % 0x2AAAAB;
                const std::uint32_t high = (seed & 0xFFFF) << 16;
                seed = (seed * 125 + 3) % 0x2AAAAB;
                table_[j] = high | (seed & 0xFFFF);
            }
    }
    void Decrypt(std::uint32_t* words, std::size_t count, std::uint32_t key) const { Run(words, count, key, false); }
    void Encrypt(std::uint32_t* words, std::size_t count, std::uint32_t key) const { Run(words, count, key, true); }

private:
    void Run(std::uint32_t* words, std::size_t count, std::uint32_t key, bool encrypt) const {
        std::uint32_t seed = 0xEEEEEEEE;
        for (std::size_t i = 0; i < count; ++i) {
            seed += table_[0x400 + (key & 0xFF)];
            const std::uint32_t in = words[i], out = in ^ (key + seed);
            key = ((~key << 0x15) + 0x11111111) | (key >> 0x0B);
            seed = (encrypt ? in : out) + seed + (seed << 5) + 3;
            words[i] = out;
        }
    }
    std::uint32_t table_[0x500];
};

// The block-table index of a stored file.
DWORD BlockIndexOf(const std::string& archive, const char* name) {
    return StoredFileInfo<DWORD>(archive, name, SFileInfoFileIndex, 0xFFFFFFFFu);
}

// A block-table entry that lost its "exists" flag while a hash slot and a
// name still lead to it: StormLib would put a new file into that entry
// under the old name (its saving asserts on that when the entry is the
// list file's), and the old name would lead to the new file. Such an
// archive is read as far as it goes but not changed.
TEST_F(ArchiveSafety, TablesWhereANameLeadsToAFreeEntryAreNotChanged) {
    const Sample sample;
    const std::string good = Path("good.mpq");
    ASSERT_TRUE(MakeSample(good, sample));
    const TableCipher cipher;
    for (const char* lost : {LISTFILE_NAME, "plain.bin"}) {
        SCOPED_TRACE(lost);
        std::string bytes = ReadDisk(good);
        std::uint32_t header[8];
        std::memcpy(header, bytes.data(), sizeof header);
        ASSERT_EQ(header[0], 0x1A51504Du);
        const std::uint32_t blockAt = header[5], blocks = header[7];
        const DWORD index = BlockIndexOf(good, lost);
        ASSERT_LT(index, blocks);
        std::vector<std::uint32_t> table(blocks * 4);
        std::memcpy(table.data(), bytes.data() + blockAt, table.size() * 4);
        cipher.Decrypt(table.data(), table.size(), MPQ_KEY_BLOCK_TABLE);
        ASSERT_TRUE(table[index * 4 + 3] & MPQ_FILE_EXISTS);
        table[index * 4 + 3] &= ~std::uint32_t(MPQ_FILE_EXISTS);
        cipher.Encrypt(table.data(), table.size(), MPQ_KEY_BLOCK_TABLE);
        std::memcpy(bytes.data() + blockAt, table.data(), table.size() * 4);
        const std::string damaged = Write("damaged.mpq", bytes);

        // Read as far as it goes.
        EXPECT_EQ(LayerRead(damaged, "big.txt"), sample.big);
        EXPECT_EQ(LayerRead(damaged, "small.txt"), sample.small);
        // Not changed: the update does not open, the file keeps its bytes.
        const mpq::MPQHANDLE h = OpenUpdate(damaged);
        EXPECT_EQ(h, 0u);
        if (h) {
            mpq::MpqAddFileToArchiveEx(h, good.c_str(), "added.bin", 0x200, 2, 0);
            mpq::MpqCloseUpdatedArchive(h, 0);
        }
        EXPECT_EQ(ReadDisk(damaged), bytes);
    }
    // The same archive undamaged takes the change.
    const mpq::MPQHANDLE h = OpenUpdate(good);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(mpq::MpqAddFileToArchiveEx(h, good.c_str(), "added.bin", 0x200, 2, 0));
    ASSERT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
    EXPECT_EQ(StormNames(good).count("added.bin"), 1u);
}

// A hash table whose size is no power of two (a damaged header): StormLib
// finds slots by masking with the size less one, so lookups miss entries
// and its renaming asserts on the slot it did not find. Listed as far as it
// goes, never changed.
TEST_F(ArchiveSafety, AHashTableOfAnOddSizeIsNotChanged) {
    const Sample sample;
    const std::string good = Path("good.mpq");
    ASSERT_TRUE(MakeSample(good, sample));
    std::string bytes = ReadDisk(good);
    std::uint32_t hashSlots = 0;
    std::memcpy(&hashSlots, bytes.data() + 24, 4);
    ASSERT_EQ(hashSlots & (hashSlots - 1), 0u) << hashSlots;
    hashSlots += 1;  // the table now reaches 16 bytes into the block table
    std::memcpy(bytes.data() + 24, &hashSlots, 4);
    const std::string damaged = Write("damaged.mpq", bytes);

    // Still listed, every entry by its index where the lookups miss.
    EXPECT_EQ(LayerList(damaged).byName.size(), 5u);
    const mpq::MPQHANDLE h = OpenUpdate(damaged);
    EXPECT_EQ(h, 0u);
    if (h) {
        mpq::MpqAddFileToArchiveEx(h, good.c_str(), "added.bin", 0x200, 2, 0);
        mpq::MpqRenameFile(h, "small.txt", "renamed.txt");
        mpq::MpqCloseUpdatedArchive(h, 0);
    }
    EXPECT_EQ(ReadDisk(damaged), bytes);
}

// What the trial run's child does after each step: a chunk header that an
// overrun damaged, in memory given back, ends the process there and then.
TEST(HeapSweep, EndsAProcessWhoseHeapAnOverrunDamaged) {
    for (const bool overrun : {false, true}) {
        SCOPED_TRACE(overrun ? "overrun" : "sound");
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const rlimit core{0, 0};
            ::setrlimit(RLIMIT_CORE, &core);
            auto* first = static_cast<unsigned char*>(std::malloc(2000));
            void* second = std::malloc(2000);
            void* guard = std::malloc(16);
            std::free(second);  // too big for the per-thread cache: a chunk in the bins
            volatile std::size_t past = overrun ? 16 : 0;
            std::memset(first, 0xAB, ::malloc_usable_size(first) + past);
            mpq::detail::SweepHeap();
            (void)guard;  // nothing else touches the heap: only the sweep can find the damage
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (overrun) {
            EXPECT_TRUE(WIFSIGNALED(status));
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
    }
}
