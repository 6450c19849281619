// Archives that must not fool the archive library: signed ones, names that
// look like the names of unnamed entries, and damaged or hostile files.

#define LTM_DESC
#include <tomcrypt.h>

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include <malloc.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <set>

#include "archive_fixture.h"
#include "platform/archivelib_hooks.h"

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
    _exit(mutants::StormSignWeakly(archive) ? 0 : 1);
}();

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

// "named.txt" is known from the archive's list file; "hidden.txt" is not.
// named and hidden are the "~unknowns" names of their hash slots.
class UnknownNames : public ArchiveFixture {
protected:
    std::string archive, named, hidden;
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
        named = UnknownOf(archive, "named.txt");
        hidden = UnknownOf(archive, "hidden.txt");
        ASSERT_EQ(WithoutInternalFiles(LayerList(archive)),
                  (std::map<std::string, std::uint32_t>{{"named.txt", 5}, {hidden, 6}}));
    }
};

TEST_F(UnknownNames, StandOnlyForEntriesWithoutAKnownName) {
    const std::string source = Write("in/x.wav", "replacement");
    enum Op { Extract, Add, Delete, Rename };
    const std::string noEntry = "~unknowns\\unknown_00000FFF";  // past the table
    const struct {
        const char* what;
        Op op;
        std::string name;
        bool succeeds;
        std::map<std::string, std::string> after;  // stored names and contents (StormLib's view)
    } cases[] = {
        {"extract named", Extract, named, false, {}},
        {"extract named .txt", Extract, named + ".txt", false, {}},
        {"extract unnamed", Extract, hidden + ".wav", true, {}},
        {"add named: a new entry", Add, named + ".wav", true,
         {{"named.txt", "named"}, {"hidden.txt", "hidden"}, {named + ".wav", "replacement"}}},
        {"add unnamed: takes its place, still unnamed", Add, hidden + ".wav", true,
         {{"named.txt", "named"}, {"hidden.txt", "replacement"}}},
        {"add no entry: a new entry", Add, noEntry, true,
         {{"named.txt", "named"}, {"hidden.txt", "hidden"}, {noEntry, "replacement"}}},
        {"delete named", Delete, named, false, {{"named.txt", "named"}, {"hidden.txt", "hidden"}}},
        {"delete unnamed", Delete, hidden + ".wav", true, {{"named.txt", "named"}}},
        {"rename named", Rename, named, false, {{"named.txt", "named"}, {"hidden.txt", "hidden"}}},
        {"rename unnamed", Rename, hidden, true, {{"named.txt", "named"}, {"new\\name.txt", "hidden"}}},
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
        if (c.op == Add) ok = mpq::MpqAddFileToArchiveEx(h, source.c_str(), c.name.c_str(), 0x201, 2, -1);
        if (c.op == Delete) ok = mpq::MpqDeleteFile(h, c.name.c_str());
        if (c.op == Rename) ok = mpq::MpqRenameFile(h, c.name.c_str(), "new\\name.txt");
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
    // A stored file named like the named entry's unknown name, and list
    // lines that are StormLib's pseudo name of the hidden entry and its
    // unknown name.
    const std::string source = Write("in/x.txt", "look-alike");
    mpq::MPQHANDLE h = OpenUpdate(archive);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(mpq::MpqAddFileToArchiveEx(h, source.c_str(), named.c_str(), 0x201, 2, -1));
    ASSERT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
    const Listing listing = LayerList(archive, "File00000001.xxx\r\n" + hidden + "\r\n");
    std::multiset<std::string> names;
    for (const auto& r : listing.records)
        if (r.Exists && r.FileName[0] != '(') names.insert(r.FileName);
    EXPECT_EQ(names, (std::multiset<std::string>{"named.txt", named, hidden}));
    EXPECT_EQ(LayerRead(archive, named), "look-alike");
    EXPECT_EQ(LayerRead(archive, hidden), "hidden");

    // A stored name that spells the hidden entry's own unknown name takes
    // that name; the hidden entry is shown under another that reaches it.
    // (Through the layer that name would replace the hidden entry: another
    // writer stores it.)
    HANDLE storm = nullptr;
    ASSERT_TRUE(::SFileOpenArchive(archive.c_str(), 0, 0, &storm));
    ASSERT_TRUE(::SFileAddFileEx(storm, source.c_str(), hidden.c_str(), MPQ_FILE_COMPRESS, MPQ_COMPRESSION_ZLIB,
                                 MPQ_COMPRESSION_NEXT_SAME));
    ASSERT_TRUE(::SFileCloseArchive(storm));
    std::map<std::string, std::string> rows;
    for (const auto& r : LayerList(archive).records)
        if (r.Exists && r.FileName[0] != '(') rows[r.FileName] = LayerRead(archive, r.FileName).value_or("?");
    EXPECT_EQ(rows, (std::map<std::string, std::string>{
                        {"named.txt", "named"}, {named, "look-alike"}, {hidden, "look-alike"}, {hidden + ".xxx", "hidden"}}));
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

TEST_F(ArchiveSafety, AFileFlaggedAsAPatchIsListedButNotRead) {
    // StormLib reads a patch file's header, of a length the file gives, into
    // a buffer of 28 bytes: a stray flag in a map overran the heap.
    const Sample sample;
    const std::string archive = Path("patch.mpq");
    ASSERT_TRUE(MakeSample(archive, sample));
    std::string bytes = ReadDisk(archive);
    mutants::Tables t;
    ASSERT_TRUE(t.Load(bytes));
    for (const char* name : {"big.txt", "plain.bin"}) {
        const long slot = t.Find(name);
        ASSERT_GE(slot, 0) << name;
        t.block[t.hash[std::size_t(slot)][3]][3] |= MPQ_FILE_PATCH_FILE;
    }
    t.Store(bytes);
    Write("patch.mpq", bytes);
    for (int run = 0; run < 4; ++run) {
        const Listing listing = LayerList(archive);
        EXPECT_EQ(listing.byName.count("big.txt"), 1u);
        EXPECT_EQ(LayerRead(archive, "big.txt"), std::nullopt);
        EXPECT_EQ(LayerRead(archive, "plain.bin"), std::nullopt);
        EXPECT_EQ(LayerRead(archive, "small.txt"), sample.small);
    }
}

TEST_F(ArchiveSafety, AnAttributesFileFlaggedAsAPatchIsNotTakenIn) {
    // StormLib's open reads "(attributes)" itself: flagged as a patch, with
    // a patch header claiming 1 KiB, it overran the heap in the open.
    const std::string archive = Path("patched-attributes.mpq");
    const std::string text = Text(6000);
    ASSERT_TRUE(StormCreate(archive, {{"a.txt", text}, {"b.txt", "bee"}}, true, true));
    std::string bytes = ReadDisk(archive);
    mutants::Tables t;
    ASSERT_TRUE(t.Load(bytes));
    const long slot = t.Find("(attributes)");
    ASSERT_GE(slot, 0);
    auto& entry = t.block[t.hash[std::size_t(slot)][3]];
    entry[3] |= MPQ_FILE_PATCH_FILE;
    mutants::Put32(bytes, t.header + entry[0], 0x400);
    t.Store(bytes);
    Write("patched-attributes.mpq", bytes);
    for (int run = 0; run < 4; ++run) {
        const Listing listing = LayerList(archive);
        EXPECT_EQ(listing.byName.count("a.txt"), 1u);
        EXPECT_EQ(LayerRead(archive, "a.txt"), text);
        EXPECT_EQ(LayerRead(archive, "b.txt"), "bee");
    }
}

TEST_F(ArchiveSafety, ASectorTableClaimingAnOddSizeIsNotRead) {
    // StormLib reads a sector offset table again at the size its first
    // offset claims, into whole DWORDs: 27 bytes went into 24, over the
    // heap's own bookkeeping.
    const std::string archive = Path("odd-sectors.mpq");
    const std::string text = Text(14000);
    ASSERT_TRUE(StormCreate(archive, {{"a.txt", text}, {"b.txt", "bee"}}, true));
    std::string bytes = ReadDisk(archive);
    mutants::Tables t;
    ASSERT_TRUE(t.Load(bytes));
    const long slot = t.Find("a.txt");
    ASSERT_GE(slot, 0);
    const auto& entry = t.block[t.hash[std::size_t(slot)][3]];
    ASSERT_EQ(mutants::Get32(bytes, t.header + entry[0]), 20u);  // four sectors and the end
    mutants::Put32(bytes, t.header + entry[0], 27);
    Write("odd-sectors.mpq", bytes);
    for (int run = 0; run < 4; ++run) {
        const Listing listing = LayerList(archive);
        EXPECT_EQ(listing.byName.count("a.txt"), 1u);
        EXPECT_EQ(LayerRead(archive, "a.txt"), std::nullopt);
        EXPECT_EQ(LayerRead(archive, "b.txt"), "bee");
    }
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
    const std::set<std::string> unknowns{UnknownOf(good, "big.txt"), UnknownOf(good, "plain.bin"),
                                         UnknownOf(good, "small.txt")};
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
        {"block table claimed huge", with(28, 0x01000000u, bytes), true, {}},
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
using TableCipher = mutants::Cipher;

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

// ---- the update's worker and its commit ------------------------------------

// Changes that must fail leave the archive byte for byte and nothing beside it.
class ContainedChange : public ArchiveSafety {
protected:
    void TearDown() override { mpq::detail::Hooks() = {}; }
};

// StormLib's change open follows a user-data block that its classic open,
// the listing's, passes by: here to a second archive further on. The
// change would land there while the listing shows the first.
TEST_F(ContainedChange, NeverLandsInAnotherHeaderThanTheListingShows) {
    const std::string first = Path("first.mpq"), second = Path("second.mpq");
    ASSERT_TRUE(StormCreate(first, {{"a.txt", "alpha"}}, true));
    ASSERT_TRUE(StormCreate(second, {{"b.txt", "beta"}}, true));
    std::string body = ReadDisk(first);
    body.resize((body.size() + 511) / 512 * 512, '\0');
    std::string userData(512, '\0');
    const std::uint32_t fields[] = {0x1B51504D, 16, std::uint32_t(512 + body.size()), 16};
    std::memcpy(userData.data(), fields, sizeof fields);
    const std::string bytes = userData + body + ReadDisk(second);
    const std::string archive = Write("both.mpq", bytes);
    ASSERT_EQ(WithoutInternalFiles(LayerList(archive)).count("a.txt"), 1u);

    const mpq::MPQHANDLE h = OpenUpdate(archive);
    EXPECT_EQ(h, 0u);
    if (h) {
        EXPECT_FALSE(mpq::MpqDeleteFile(h, "a.txt"));
        mpq::MpqCloseUpdatedArchive(h, 0);
    }
    EXPECT_TRUE(ReadDisk(archive) == bytes);
    EXPECT_EQ(Others({"first.mpq", "second.mpq", "both.mpq"}), QStringList());
}

// StormLib appends after the largest position plus compressed size the
// block table claims: one entry claiming to end near 4 GiB would make the
// small archive that large.
TEST_F(ContainedChange, ASaveThatWouldBlowTheFileUpIsRefused) {
    const Sample sample;
    const std::string good = Path("good.mpq");
    ASSERT_TRUE(MakeSample(good, sample));
    std::string bytes = ReadDisk(good);
    std::uint32_t header[8];
    std::memcpy(header, bytes.data(), sizeof header);
    const std::uint32_t blockAt = header[5], blocks = header[7];
    const DWORD index = BlockIndexOf(good, "plain.bin");
    std::vector<std::uint32_t> table(blocks * 4);
    std::memcpy(table.data(), bytes.data() + blockAt, table.size() * 4);
    const TableCipher cipher;
    cipher.Decrypt(table.data(), table.size(), MPQ_KEY_BLOCK_TABLE);
    table[index * 4] = 0xFFFF0000u;  // position; the compressed size stays 3000
    cipher.Encrypt(table.data(), table.size(), MPQ_KEY_BLOCK_TABLE);
    std::memcpy(bytes.data() + blockAt, table.data(), table.size() * 4);
    const std::string archive = Write("claims.mpq", bytes);

    const std::string source = Write("in/new.txt", "new");
    const mpq::MPQHANDLE h = OpenUpdate(archive);
    if (h) {
        mpq::MpqAddFileToArchiveEx(h, source.c_str(), "new.txt", 0x201, 2, -1);
        mpq::MpqDeleteFile(h, "small.txt");
        EXPECT_FALSE(mpq::MpqCloseUpdatedArchive(h, 0));
    }
    EXPECT_EQ(ReadDisk(archive), bytes);
    EXPECT_EQ(Others({"good.mpq", "claims.mpq", "in"}), QStringList());
}

// The worker dies, hangs or answers what was not asked at each kind of
// request: that call and every later one of the update fail, this process
// goes on, the archive keeps its bytes and nothing is left beside it.
TEST_F(ContainedChange, AWorkerThatFailsFailsTheChangeOnly) {
    using mpq::detail::Request;
    const Sample sample;
    const std::string archive = Path("sample.mpq");
    ASSERT_TRUE(MakeSample(archive, sample));
    const std::string bytes = ReadDisk(archive);
    const std::string source = Write("in/new.txt", "new");
    // In the order the steps below run them.
    const Request order[] = {Request::Open, Request::Add, Request::OpenFile, Request::Delete, Request::Rename,
                             Request::Finish};
    const struct {
        Request on;
        char fault;
    } cases[] = {{Request::Open, 'c'},   {Request::Add, 'c'},      {Request::OpenFile, 'c'}, {Request::Delete, 'c'},
                 {Request::Rename, 'c'}, {Request::Finish, 'c'},   {Request::Add, 'h'},      {Request::Finish, 'h'},
                 {Request::Rename, 'g'}, {Request::OpenFile, 'g'}, {Request::Finish, 'g'}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(1, c.fault) + " on request " + std::to_string(int(c.on)));
        auto& hooks = mpq::detail::Hooks();
        hooks.faultOn = c.on;
        hooks.fault = c.fault;
        hooks.deadlineScale = 0.02;
        const mpq::MPQHANDLE h = mpq::MpqOpenArchiveForUpdate(archive.c_str(), 5, 1024);
        bool failed = h == 0;
        EXPECT_EQ(failed, c.on == Request::Open);
        auto step = [&](Request r, bool ok) {
            const bool expected = !failed && r != c.on;
            EXPECT_EQ(ok, expected) << int(r);
            failed = failed || !ok;
        };
        if (h) {
            step(order[1], mpq::MpqAddFileToArchiveEx(h, source.c_str(), "new.txt", 0x201, 2, -1));
            mpq::MPQHANDLE file = 0;
            step(order[2], mpq::SFileOpenFileEx(h, "big.txt", 0, &file));
            if (file) mpq::SFileCloseFile(file);
            step(order[3], mpq::MpqDeleteFile(h, "small.txt"));
            step(order[4], mpq::MpqRenameFile(h, "plain.bin", "renamed.bin"));
            step(order[5], mpq::MpqCloseUpdatedArchive(h, 0));
        }
        EXPECT_EQ(ReadDisk(archive), bytes);
        EXPECT_EQ(Others({"sample.mpq"}), QStringList());
        hooks = {};
    }
    // Without faults the same change is saved.
    const mpq::MPQHANDLE h = OpenUpdate(archive);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(mpq::MpqRenameFile(h, "plain.bin", "renamed.bin"));
    EXPECT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
    EXPECT_EQ(StormRead(archive, "renamed.bin"), sample.plain);
}

// A full disk while StormLib saves a signed archive: its close after the
// failed flush would flush again and assert.
TEST_F(ContainedChange, ADiskFullWhileSavingASignedArchiveLeavesIt) {
    const std::string archive = Path("signed.mpq");
    ASSERT_TRUE(StormCreate(archive, {{"a.txt", Text(3000, "a")}, {"b.txt", "bee"}}, true));
    ASSERT_TRUE(SignWeakly(archive));
    const std::string bytes = ReadDisk(archive);
    const std::string source = Write("in/new.txt", Text(20000, "new"));
    for (const std::uint64_t room : {1u, 256u}) {
        SCOPED_TRACE(room);
        mpq::detail::Hooks().fileAllowance = room;
        const mpq::MPQHANDLE h = OpenUpdate(archive);
        ASSERT_NE(h, 0u);
        mpq::MpqAddFileToArchiveEx(h, source.c_str(), "new.txt", 0x201, 2, -1);
        mpq::MpqDeleteFile(h, "b.txt");
        EXPECT_FALSE(mpq::MpqCloseUpdatedArchive(h, 0));
        EXPECT_TRUE(ReadDisk(archive) == bytes);
        EXPECT_EQ(Others({"signed.mpq", "in"}), QStringList());
    }
    // With room on the disk the same change is saved and signed.
    mpq::detail::Hooks() = {};
    const mpq::MPQHANDLE h = OpenUpdate(archive);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(mpq::MpqAddFileToArchiveEx(h, source.c_str(), "new.txt", 0x201, 2, -1));
    ASSERT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
    EXPECT_EQ(VerifySignature(archive), DWORD(ERROR_WEAK_SIGNATURE_OK));
}

// A kill at each step of the commit, in a child process: the archive is
// the original or the whole change, and after the next update nothing is
// left beside it.
static const char* killAt = nullptr;

TEST_F(ContainedChange, AKillAtEachStepOfTheCommitLeavesTheOriginalOrTheWholeChange) {
    const Sample sample;
    const std::string archive = Path("sample.mpq");
    ASSERT_TRUE(MakeSample(archive, sample));
    const std::string source = Write("in/new.txt", "new");
    for (const char* step : {"checked", "synced", "linked", "renamed"}) {
        SCOPED_TRACE(step);
        const std::string before = ReadDisk(archive);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            killAt = step;
            mpq::detail::Hooks().commitStep = [](const char* now) {
                if (std::strcmp(now, killAt) == 0) ::raise(SIGKILL);
            };
            const mpq::MPQHANDLE h = OpenUpdate(archive);
            const bool ok = h && mpq::MpqAddFileToArchiveEx(h, source.c_str(), step, 0x201, 2, -1);
            _exit(ok && mpq::MpqCloseUpdatedArchive(h, 0) ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status));
        if (ReadDisk(archive) != before) {
            EXPECT_STREQ(step, "renamed");
            EXPECT_EQ(StormRead(archive, step), "new");
        }
        EXPECT_EQ(StormRead(archive, "big.txt"), sample.big);

        const mpq::MPQHANDLE h = OpenUpdate(archive);
        ASSERT_NE(h, 0u);
        EXPECT_TRUE(mpq::MpqDeleteFile(h, "small.txt") || StormRead(archive, "small.txt") == std::nullopt);
        mpq::MpqAddFileToArchiveEx(h, source.c_str(), "small.txt", 0x201, 2, -1);
        EXPECT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
        EXPECT_EQ(Others({"sample.mpq", "in"}), QStringList());
    }
}

// Two processes changing one archive at once: a second update waits for
// the first, or fails; it never replaces the first one's change.
TEST_F(ContainedChange, TwoUpdatesAtOnceNeverLoseAChange) {
    const std::string archive = Path("shared.mpq");
    ASSERT_TRUE(StormCreate(archive, {{"a.txt", "alpha"}}, true));
    const std::string source = Write("in/new.txt", Text(2000, "new"));
    constexpr int kRounds = 10;
    int pipes[2][2];
    pid_t children[2];
    for (int p = 0; p < 2; ++p) {
        ASSERT_EQ(::pipe(pipes[p]), 0);
        children[p] = ::fork();
        ASSERT_GE(children[p], 0);
        if (children[p] == 0) {
            for (int i = 0; i < kRounds; ++i) {
                const std::string name = "p" + std::to_string(p) + "_" + std::to_string(i) + ".txt";
                const mpq::MPQHANDLE h = OpenUpdate(archive);
                if (h && mpq::MpqAddFileToArchiveEx(h, source.c_str(), name.c_str(), 0x201, 2, -1) &&
                    mpq::MpqCloseUpdatedArchive(h, 0)) {
                    const std::string line = name + "\n";
                    if (::write(pipes[p][1], line.data(), line.size()) != ssize_t(line.size())) _exit(2);
                } else if (h) {
                    mpq::MpqCloseUpdatedArchive(h, 0);
                }
            }
            _exit(0);
        }
        ::close(pipes[p][1]);
    }
    std::set<std::string> saved;
    for (int p = 0; p < 2; ++p) {
        std::string text;
        char buffer[512];
        for (ssize_t n; (n = ::read(pipes[p][0], buffer, sizeof buffer)) > 0;) text.append(buffer, std::size_t(n));
        ::close(pipes[p][0]);
        int status = 0;
        ASSERT_EQ(::waitpid(children[p], &status, 0), children[p]);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            saved.insert(text.substr(start, end - start));
    }
    EXPECT_GE(saved.size(), std::size_t(kRounds));
    const std::set<std::string> names = StormNames(archive);
    for (const std::string& name : saved) EXPECT_EQ(names.count(name), 1u) << name;
    EXPECT_EQ(Others({"shared.mpq"}), QStringList());
}
