// Reading and listing through the archive library, checked against smpq and
// against StormLib read directly.

#include <QCoreApplication>
#include <QDir>
#include <QRegularExpression>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <set>

#include "archive_fixture.h"

namespace {

using namespace archtest;

// smpq -l hides the archive's own bookkeeping files and shows "/" between
// folders; the listing shows them and keeps the stored "\".
std::map<std::string, std::uint32_t> SmpqListing(const QByteArray& text) {
    // Captures the leading number as the size, skips two columns, then takes the whole rest after
    // one blank as the name. Matching one blank rather than a run keeps names that start with
    // blanks or contain them intact. Lines without this shape, such as an empty last one, are
    // dropped.
    static const QRegularExpression row(R"(^\s*(\d+)\s+\S+\s+\S+\s(.*)$)");
    std::map<std::string, std::uint32_t> out;
    for (const QByteArray& line : text.split('\n')) {
        // Latin-1 maps each byte to one character and back again below, so name bytes above 0x7F
        // come out unchanged. Decoding as UTF-8 could replace them and the names would no longer
        // compare equal.
        const QRegularExpressionMatch m = row.match(QString::fromLatin1(line));
        if (!m.hasMatch()) continue;
        QByteArray name = m.captured(2).toLatin1();
        name.replace('/', '\\');
        out[name.toStdString()] = m.captured(1).toUInt();
    }
    return out;
}

// The parameter is the file name of a test map, so each map shows up as a test of its own.
class RealArchives : public ArchiveFixture, public ::testing::WithParamInterface<const char*> {};

TEST_P(RealArchives, ListTheNamesAndSizesSmpqLists) {
    const std::string archive = testsupport::Fixture(GetParam()).toStdString();
    QByteArray smpqText;
    ASSERT_EQ(Smpq({"-l", Q(archive)}, &smpqText), 0);
    std::map<std::string, std::uint32_t> expected = SmpqListing(smpqText);
    // An empty map here means the row pattern matched nothing, which is better reported at once
    // than as a puzzling difference further down.
    ASSERT_FALSE(expected.empty());
    // Where no list names an entry smpq shows StormLib's "File%08u.ext" and
    // the listing its "~unknowns" name of the hash slot StormLib found it in.
    std::map<std::string, std::uint32_t> slotOf;
    // Keyed by StormLib's own name for the entry, pseudo names included, because that is the name
    // smpq prints as well.
    for (const StormEntry& e : StormFind(archive)) slotOf[e.name] = e.hashIndex;
    std::map<std::string, std::uint32_t> renamed;
    for (const auto& [name, size] : expected) {
        unsigned index = 0;
        char ext[8];
        // Both conversions must succeed: "File00000012.xxx" yields 12 and "xxx" and is renamed,
        // while "Filename.txt" fails at the number and stays as it is. The width 7 leaves room for
        // the terminator in ext. The index itself goes unused, since it counts entries and not
        // hash slots; the slot is looked up by the full name.
        if (std::sscanf(name.c_str(), "File%8u.%7s", &index, ext) == 2) {
            ASSERT_EQ(slotOf.count(name), 1u) << name;
            char unknown[64];
            std::snprintf(unknown, sizeof unknown, "~unknowns\\unknown_%08X", slotOf[name]);
            renamed[unknown] = size;
        } else {
            renamed[name] = size;
        }
    }
    const Listing listing = LayerList(archive);
    // smpq leaves the bookkeeping files out, so they are taken out of the layer's listing before
    // the maps are compared.
    EXPECT_EQ(WithoutInternalFiles(listing), renamed);

    // Every record sits at its hash-table slot; the rest are zero.
    std::set<std::uint32_t> used;
    for (const StormEntry& e : StormFind(archive)) {
        // Has to stop the test and not just note a failure: the next line indexes the records with
        // this slot.
        ASSERT_LT(e.hashIndex, listing.records.size());
        const mpq::FileListEntry& r = listing.records[e.hashIndex];
        used.insert(e.hashIndex);
        EXPECT_NE(r.Exists, 0u) << e.name;
        EXPECT_EQ(r.FullSize, e.size) << e.name;
        EXPECT_EQ(r.CompressedSize, e.compressed) << e.name;
        EXPECT_EQ(r.Flags, e.flags) << e.name;
    }
    // The comparison covers the whole record, so a stray byte in the name buffer of an unused slot
    // fails as well as a stray number.
    const mpq::FileListEntry zero{};
    for (std::size_t i = 0; i < listing.records.size(); ++i)
        if (!used.count(std::uint32_t(i))) { EXPECT_EQ(std::memcmp(&listing.records[i], &zero, sizeof zero), 0) << i; }

    // And every listed name reads back what StormLib reads.
    for (const StormEntry& e : StormFind(archive)) {
        // An unnamed entry has a different name on each side, so each reader gets its own: the
        // layer the name from its record, StormLib the pseudo name. Both results are optionals, so
        // a file that one side reads and the other refuses counts as a difference.
        const std::string listed = listing.records[e.hashIndex].FileName;
        EXPECT_EQ(LayerRead(archive, listed), StormRead(archive, e.name)) << listed;
    }
}

INSTANTIATE_TEST_SUITE_P(TestData, RealArchives,
                         ::testing::Values("normalMap.w3x", "listfilelessMap.w3x", "wavTest.w3x"));

class ArchiveListing : public ArchiveFixture {};

TEST_F(ArchiveListing, ExternalListNamesTheEntriesOfAListlessArchive) {
    const std::string named = testsupport::Fixture("normalMap.w3x").toStdString();
    const std::string listless = testsupport::Fixture("listfilelessMap.w3x").toStdString();
    // The list comes out of the map that still has one; both maps hold the same entries, so it
    // fits the listless one too.
    const std::string names = LayerRead(named, "(listfile)").value();
    const std::string listPath = Write("lists/war3.txt", names);

    const Listing bare = LayerList(listless);
    // The list file is passed as a line of text holding its path. The line end must be stripped,
    // or the path would lead to no file.
    const Listing listed = LayerList(listless, listPath + "\r\n");
    std::map<std::string, std::uint32_t> expected = WithoutInternalFiles(LayerList(named));
    EXPECT_EQ(WithoutInternalFiles(listed), expected);
    // The same entries sit in the same slots either way.
    for (std::size_t i = 0; i < bare.records.size(); ++i) {
        EXPECT_EQ(bare.records[i].Exists, listed.records[i].Exists);
        EXPECT_EQ(bare.records[i].FullSize, listed.records[i].FullSize);
    }
    // A name in the text names its entry as well as a list file does.
    const Listing oneName = LayerList(listless, "war3map.j");
    EXPECT_EQ(oneName.byName.count("war3map.j"), 1u);
    // An equal count shows that the name took the place of the entry's unknown name and did not
    // add a second row.
    EXPECT_EQ(oneName.byName.size(), bare.byName.size());
}

TEST_F(ArchiveListing, UnknownNamesOpenWithAndWithoutAnExtension) {
    const std::string archive = testsupport::Fixture("listfilelessMap.w3x").toStdString();
    const std::string named = testsupport::Fixture("normalMap.w3x").toStdString();
    // war3map.w3r lies in hash slot 4; slot 6 is free, and the table has 64
    // slots (0x40 is past it).
    ASSERT_EQ(UnknownOf(archive, "war3map.w3r"), "~unknowns\\unknown_00000004");
    // Read from the map with names, so the expected bytes do not depend on the lookup under test.
    const std::string expected = StormRead(named, "war3map.w3r").value();
    // The accepted form is the folder in either case, exactly eight digits, then nothing or an
    // extension, whose text does not matter. Seven digits, another character after the digits, a
    // free slot, a slot past the table or a missing folder all fail.
    const struct {
        const char* name;
        bool opens;
    } cases[] = {
        {"~unknowns\\unknown_00000004", true},     {"~unknowns\\unknown_00000004.w3r", true},
        {"~unknowns\\unknown_00000004.wav", true}, {"~UNKNOWNS\\unknown_00000004.wav", true},
        {"~unknowns\\unknown_00000004\\x", false}, {"~unknowns\\unknown_0000004", false},
        {"~unknowns\\unknown_00000004_", false},   {"~unknowns\\unknown_00000006", false},
        {"~unknowns\\unknown_00000040", false},    {"unknown_00000004", false},
    };
    for (const auto& c : cases) {
        const auto data = LayerRead(archive, c.name);
        EXPECT_EQ(data.has_value(), c.opens) << c.name;
        if (c.opens && data) { EXPECT_EQ(*data, expected) << c.name; }
    }
}

TEST_F(ArchiveListing, AnUnknownNameNeverReachesANamedEntry) {
    const std::string archive = Path("lookalike.mpq");
    ASSERT_TRUE(StormCreate(archive, {{"first.txt", "entry zero"}, {"~unknowns\\unknown_00000000", "stored"}}, true));
    // The stored look-alike is itself; first.txt has a name, so no form of
    // its slot reaches it, and neither does StormLib's pseudo name.
    const std::string first = UnknownOf(archive, "first.txt");
    // An empty name would make the reads below ask for ".txt" and prove nothing about the slot.
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(LayerRead(archive, "~unknowns\\unknown_00000000"), "stored");
    EXPECT_EQ(LayerRead(archive, first + ".txt"), std::nullopt);
    // Should first.txt hash to slot 0, its unknown name would be the very name stored above and
    // would rightly open that file, so the check applies to other slots only.
    if (first != "~unknowns\\unknown_00000000") { EXPECT_EQ(LayerRead(archive, first), std::nullopt); }
    // first.txt is entry 0, so this is the form StormLib would give it if it had no name.
    EXPECT_EQ(LayerRead(archive, "File00000000.xxx"), std::nullopt);
    EXPECT_EQ(LayerRead(archive, "first.txt"), "entry zero");
}

TEST_F(ArchiveListing, ListTextLinesAreNamesUnlessTheyAreAbsoluteListFilePaths) {
    const std::string archive = Path("plain.mpq");
    // Made without a list file of its own, so a name in the listing can come from nowhere but the
    // text passed in.
    ASSERT_TRUE(StormCreate(archive, {{"a.txt", "A"}, {"b.txt", "B"}, {"c\\d.txt", "D"}, {"e.txt", "E"}}, false));
    Write("names.txt", "b.txt\n");
    // The last line ends in a bare CR and names nothing stored; it must add no row.
    const std::string list = Write("lists/more.txt", "c\\d.txt\r\nnot stored\r");

    // The working folder belongs to the whole process, so it is put back before the checks, and
    // later tests do not run inside a temporary folder.
    const std::string cwd = QDir::currentPath().toStdString();
    ASSERT_TRUE(QDir::setCurrent(dir.path()));
    // CR, LF and CR LF all end lines; a relative line is a name even where
    // the working folder holds a file of that name; a folder path is a name.
    const Listing listing = LayerList(archive, "a.txt\rnames.txt\n" + list + "\r\n" + Path("lists") + "\r\n");
    QDir::setCurrent(Q(cwd));
    std::set<std::string> names;
    for (const auto& [name, r] : listing.byName) names.insert(name);
    // a.txt is named by its line and c\d.txt through the absolute list path. names.txt was taken
    // as a name that matches no entry, so its content was not read and b.txt stays unknown. e.txt
    // is mentioned nowhere.
    EXPECT_EQ(names, (std::set<std::string>{"a.txt", "c\\d.txt", UnknownOf(archive, "b.txt"),
                                            UnknownOf(archive, "e.txt")}));
}

TEST_F(ArchiveListing, TheArchivesOwnListLinesAreNeverOpenedAsPaths) {
    // An entry whose stored name is the path of a list file on disk that
    // would name the hidden entry: the listing must not read that file.
    const std::string decoy = Write("decoy.txt", "hidden.txt\r\n");
    const std::string archive = Path("decoy.mpq");
    // Without a list file nothing in the archive names hidden.txt, so its name can show up only if
    // the decoy on disk is read.
    ASSERT_TRUE(StormCreate(archive, {{"hidden.txt", "secret"}}, false));
    mpq::MPQHANDLE h = OpenUpdate(archive);
    ASSERT_NE(h, 0u);
    const std::string source = Write("src/one.txt", "one");
    // The content comes from one.txt, but the stored name is the full path of the decoy. The close
    // then writes that path into the archive's list file.
    ASSERT_TRUE(mpq::MpqAddFileToArchiveEx(h, source.c_str(), decoy.c_str(), 1, 0, 0));
    ASSERT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
    // Without the path in the list file the listing would never meet it, and the checks below
    // would pass for the wrong reason.
    ASSERT_NE(LayerRead(archive, "(listfile)").value_or("").find(decoy), std::string::npos);

    Listing listing = LayerList(archive);
    EXPECT_EQ(listing.byName.count(decoy), 1u);
    // Still shown under its slot name, which proves that the decoy was not opened.
    EXPECT_EQ(listing.byName.count(UnknownOf(archive, "hidden.txt")), 1u);
    // The same file given as an external list (by another path) is read.
    const std::string alias = Write("alias.txt", ReadDisk(decoy));
    listing = LayerList(archive, alias);
    EXPECT_EQ(listing.byName.count("hidden.txt"), 1u);
}

TEST_F(ArchiveListing, NamesComeBackByteForByteAndLongOnesAreCut) {
    // 5 + 400 + 4 = 409 characters, well past the 259 a record's name can hold.
    const std::string longName = "deep\\" + std::string(400, 'x') + ".txt";
    const std::vector<std::pair<std::string, std::string>> files = {
        {"caf\xE9\\na\xEFve file;1 .txt", "latin-1 bytes"},
        {" lead and trail ", "blanks"},
        {"slash/inside\xFF.bin", "a slash is just a byte"},
        {longName, "long"},
    };
    std::string names;
    for (const auto& f : files) names += f.first + "\r\n";
    const std::string list = Write("names.txt", names);
    // Named by the archive's own list, and by an external list.
    for (const bool own : {true, false}) {
        // Each pass has its own archive, one with a list file and one without. The second gets its
        // names from the list on disk, so both sources must keep the bytes alike.
        const std::string archive = Path(own ? "own.mpq" : "external.mpq");
        ASSERT_TRUE(StormCreate(archive, files, own));
        const Listing listing = LayerList(archive, own ? std::string() : list);
        std::set<std::string> listed;
        for (const auto& [name, size] : WithoutInternalFiles(listing)) listed.insert(name);
        EXPECT_EQ(listed, (std::set<std::string>{files[0].first, files[1].first, files[2].first,
                                                 longName.substr(0, 259)}))
            << own;
        // Index 259 is where the terminator of a cut name goes: 259 characters, then the zero.
        for (const auto& r : listing.records) EXPECT_EQ(r.FileName[259], '\0');
        for (int i = 0; i < 3; ++i) EXPECT_EQ(LayerRead(archive, files[i].first), files[i].second) << own << i;
        // The cut affects the listing alone; the entry still opens by its full name.
        EXPECT_EQ(LayerRead(archive, longName), "long");
    }
}

TEST_F(ArchiveListing, TwoReadersOfOneArchiveAtOnce) {
    const std::string archive = testsupport::Fixture("normalMap.w3x").toStdString();
    mpq::MPQHANDLE a = 0, b = 0;
    ASSERT_TRUE(mpq::SFileOpenArchive(archive.c_str(), 0, 0, &a));
    ASSERT_TRUE(mpq::SFileOpenArchive(archive.c_str(), 0, 0, &b));
    EXPECT_NE(a, b);
    mpq::MPQHANDLE fa = 0, fb = 0;
    ASSERT_TRUE(mpq::SFileOpenFileEx(a, "war3map.j", 0, &fa));
    ASSERT_TRUE(mpq::SFileOpenFileEx(b, "war3map.j", 0, &fb));
    // Listed while a file is open on each handle; the reads further down show that this did not
    // move or close fa.
    const Listing la = LayerList(a), lb = LayerList(b);
    EXPECT_EQ(WithoutInternalFiles(la), WithoutInternalFiles(lb));
    char x[100], y[100];
    std::uint32_t rx = 0, ry = 0;
    EXPECT_TRUE(mpq::SFileReadFile(fa, x, 100, &rx, nullptr));
    EXPECT_TRUE(mpq::SFileCloseArchive(b));  // takes fb with it
    EXPECT_FALSE(mpq::SFileReadFile(fb, y, 100, &ry, nullptr));
    // Goes on at byte 100, where the first read of fa stopped, though the other archive has been
    // closed in between. Together the two pieces make the first 200 bytes.
    EXPECT_TRUE(mpq::SFileReadFile(fa, y, 100, &ry, nullptr));
    EXPECT_EQ(std::string(x, 100) + std::string(y, 100), StormRead(archive, "war3map.j").value().substr(0, 200));
    EXPECT_TRUE(mpq::SFileCloseFile(fa));
    EXPECT_TRUE(mpq::SFileCloseArchive(a));
}

TEST(ArchiveReadFile, ACountBeyondTheEndReadsWhatIsLeft) {
    const std::string archive = testsupport::Fixture("normalMap.w3x").toStdString();
    const std::string whole = StormRead(archive, "war3map.w3i").value();  // 261 bytes
    mpq::MPQHANDLE a = 0, f = 0;
    ASSERT_TRUE(mpq::SFileOpenArchive(archive.c_str(), 0, 0, &a));
    ASSERT_TRUE(mpq::SFileOpenFileEx(a, "war3map.w3i", 0, &f));
    EXPECT_EQ(mpq::SFileGetFileInfo(f, 5), 261);
    std::string buffer(1000, '\0');
    // A value no read here could return, so a count that was left unwritten is noticed.
    std::uint32_t read = 12345;
    EXPECT_TRUE(mpq::SFileReadFile(f, buffer.data(), 200, nullptr, nullptr));  // read may be null
    // Asks for 800 with 261 - 200 = 61 left: a short read succeeds and reports 61.
    EXPECT_TRUE(mpq::SFileReadFile(f, buffer.data() + 200, 800, &read, nullptr));
    EXPECT_EQ(read, 61u);
    EXPECT_EQ(buffer.substr(0, 261), whole);
    // At the end of the file a read still succeeds, with a count of 0. A caller looping until
    // everything is read must check the count as well as the result.
    EXPECT_TRUE(mpq::SFileReadFile(f, buffer.data(), 10, &read, nullptr));
    EXPECT_EQ(read, 0u);
    EXPECT_FALSE(mpq::SFileReadFile(f, nullptr, 10, &read, nullptr));
    mpq::SFileCloseFile(f);
    mpq::SFileCloseArchive(a);
}

class NotAnArchive : public ArchiveFixture {};

TEST_F(NotAnArchive, NothingOpensAndNoSlotsAreReported) {
    const std::string good = ReadDisk(testsupport::Fixture("normalMap.w3x").toStdString());
    std::string huge(1024, '\0');
    // The words are signature, header size, archive size, version with the sector shift in the
    // upper half, hash and block table positions, then their entry counts. A hash slot takes 16
    // bytes, so 0x10000000 slots make 2^32 bytes, which is 0 in 32 bits: a size check in that
    // width would see an empty table.
    const std::uint32_t header[8] = {0x1A51504D, 32, 1024, 3u << 16, 32, 32 + 256, 0x10000000, 1};
    std::memcpy(huge.data(), header, sizeof header);
    std::string bigClaim = huge;
    const std::uint32_t claim = 0x100000;  // a million slots in a 1 KiB file
    // Offset 24 is the hash table's count. 0x100000 slots of 16 bytes are 16 MiB, which does not
    // wrap, so this case needs the plain comparison with the file's size.
    std::memcpy(bigClaim.data() + 24, &claim, 4);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty.mpq", ""},
        {"text.mpq", "just some text, no archive here\n"},
        {"head.mpq", good.substr(0, 600)},
        {"half.mpq", good.substr(0, good.size() / 2)},
        {"tables-cut.mpq", good.substr(0, good.size() - 1200)},
        {"huge-table.mpq", huge},
        {"big-claim.mpq", bigClaim},
    };
    for (const auto& c : cases) {
        const std::string path = Write(c.name, c.bytes);
        // Starts as a made-up id, so a failed open that left it alone would hand 12345 to the
        // calls below.
        mpq::MPQHANDLE a = 12345;
        mpq::SFileOpenArchive(path.c_str(), 0, 0, &a);
        // Whether the open itself succeeds is left open here; what counts is that the number of
        // slots gives a caller nothing to list.
        const std::int64_t n = mpq::SFileGetFileInfo(a, 2);
        EXPECT_LE(n, 1) << c.name;
        if (n > 1) LayerList(a);  // would be a bug; at least it must not crash
        mpq::SFileCloseArchive(a);
    }
    QDir(dir.path()).mkdir("folder.mpq");
    for (const std::string& path : {Path("folder.mpq"), Path("missing.mpq"), std::string()}) {
        mpq::MPQHANDLE a = 12345;
        EXPECT_FALSE(mpq::SFileOpenArchive(path.c_str(), 0, 0, &a)) << path;
        // A failed open must clear the id, so that the caller's old value is not mistaken for an
        // open archive.
        EXPECT_EQ(a, 0u);
        EXPECT_LE(mpq::SFileGetFileInfo(a, 2), 1);
    }
    EXPECT_FALSE(mpq::SFileOpenArchive(nullptr, 0, 0, nullptr));
}

TEST(ArchiveHandles, StaleAndForeignIdsFailEverywhere) {
    const std::string archive = testsupport::Fixture("normalMap.w3x").toStdString();
    mpq::MPQHANDLE a = 0, closedArchive = 0, file = 0, closedFile = 0;
    ASSERT_TRUE(mpq::SFileOpenArchive(archive.c_str(), 0, 0, &closedArchive));
    // Never closed by itself: closing its archive on the next line is what makes this id stale.
    ASSERT_TRUE(mpq::SFileOpenFileEx(closedArchive, "war3map.j", 0, &closedFile));
    ASSERT_TRUE(mpq::SFileCloseArchive(closedArchive));
    ASSERT_TRUE(mpq::SFileOpenArchive(archive.c_str(), 0, 0, &a));
    ASSERT_TRUE(mpq::SFileOpenFileEx(a, "war3map.j", 0, &file));
    // A new archive must not get the id of the closed one, or a stale id would quietly reach it.
    EXPECT_NE(a, closedArchive);

    // One more than the 64 slots of this map's hash table.
    std::vector<mpq::FileListEntry> records(65);
    char buffer[16];
    std::uint32_t read = 0;
    // Ids that are no archive: none, closed ones, a file's, made-up ones.
    for (const mpq::MPQHANDLE id : {0u, closedArchive, closedFile, file, 0xFFFFFFFFu, 0x7FFF1234u}) {
        mpq::MPQHANDLE out = 99;
        EXPECT_LE(mpq::SFileGetFileInfo(id, 2), 1) << id;
        EXPECT_FALSE(mpq::SFileOpenFileEx(id, "war3map.j", 0, &out)) << id;
        EXPECT_EQ(out, 0u);
        EXPECT_FALSE(mpq::SFileListFiles(id, "", records.data(), 0)) << id;
        EXPECT_FALSE(mpq::SFileCloseArchive(id)) << id;
        // The source file exists, so the refusal can only come from the id.
        EXPECT_FALSE(mpq::MpqAddFileToArchiveEx(id, archive.c_str(), "x", 1, 0, 0)) << id;
        EXPECT_FALSE(mpq::MpqDeleteFile(id, "war3map.j")) << id;
        EXPECT_FALSE(mpq::MpqRenameFile(id, "war3map.j", "y")) << id;
        EXPECT_FALSE(mpq::MpqCloseUpdatedArchive(id, 0)) << id;
    }
    // Ids that are no file.
    for (const mpq::MPQHANDLE id : {0u, closedFile, a, 0xFFFFFFFFu}) {
        // Files report a bad id with a negative size, since 0 is a valid length.
        EXPECT_LT(mpq::SFileGetFileInfo(id, 5), 0) << id;
        EXPECT_FALSE(mpq::SFileReadFile(id, buffer, sizeof buffer, &read, nullptr)) << id;
        EXPECT_FALSE(mpq::SFileCloseFile(id)) << id;
    }
    // The live ones still work, and close once.
    EXPECT_TRUE(mpq::SFileReadFile(file, buffer, sizeof buffer, &read, nullptr));
    EXPECT_TRUE(mpq::SFileCloseFile(file));
    EXPECT_FALSE(mpq::SFileCloseFile(file));
    // The archive is live here, so it is the missing record buffer that is refused.
    EXPECT_FALSE(mpq::SFileListFiles(a, "", nullptr, 0));
    EXPECT_TRUE(mpq::SFileCloseArchive(a));
    EXPECT_FALSE(mpq::SFileCloseArchive(a));
}

TEST(ArchiveVersion, NamesStormLibAndCutsToTheBuffer) {
    char buffer[255];
    std::memset(buffer, 'x', sizeof buffer);
    const int c = mpq::SFMpqGetVersionString2(buffer, sizeof buffer);
    // The returned count includes the terminator, hence one less for the text.
    const std::string text(buffer, std::size_t(c - 1));
    EXPECT_EQ(std::strlen(buffer), std::size_t(c - 1));
    EXPECT_NE(text.find("StormLib " STORMLIB_VERSION_STRING), std::string::npos) << text;
    std::memset(buffer, 'x', sizeof buffer);
    // Nine bytes hold eight characters and the terminator. The byte after them keeps its 'x',
    // which shows that nothing was written past the given size.
    EXPECT_EQ(mpq::SFMpqGetVersionString2(buffer, 9), 9);
    EXPECT_EQ(std::string(buffer), text.substr(0, 8));
    EXPECT_EQ(buffer[9], 'x');
    EXPECT_EQ(mpq::SFMpqGetVersionString2(buffer, 0), 0);
    // A null buffer yields 0 even though the size claims room.
    EXPECT_EQ(mpq::SFMpqGetVersionString2(nullptr, 10), 0);
}

}  // namespace
