// Changing archives through the archive library; what it writes is read
// back with StormLib directly and with smpq.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QProcessEnvironment>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>

#include "archive_fixture.h"

namespace {

using namespace archtest;

// ---- the helper process of the interruption test --------------------------
//
// Started as this same binary with KESTRUNE_ARCHIVELIB_CHILD set, it runs an
// update before any test and reports on stdout: "hold" then waits with the
// update open, "close" goes on to close it.
void RunUpdateChild(const std::string& mode) {
    // Each way out of this function is _exit with its own code, so neither the test framework nor
    // static destructors run in the child. Codes 1 to 4 stand for missing variables, a failed
    // open, a failed add and a failed write; 0 and 5 tell how the close went.
    const char* archive = std::getenv("KESTRUNE_ARCHIVELIB_ARCHIVE");
    const char* source = std::getenv("KESTRUNE_ARCHIVELIB_SOURCE");
    if (!archive || !source) _exit(1);
    // Flags 5 open an archive that is already there. 4096 is the file count asked for, well above
    // the 200 names added below.
    const mpq::MPQHANDLE h = mpq::MpqOpenArchiveForUpdate(archive, 5, 4096);
    if (h == 0) _exit(2);
    for (int i = 0; i < 200; ++i) {
        // The names run from file0 to file199, and the parent looks for the last one to tell a
        // complete archive. Flags 0x201 hold the replace bit 1: the parent runs this on the same
        // archive several times, so after a close that got through the names are already taken,
        // and without that bit the next run would end with code 3.
        const std::string name = "added\\file" + std::to_string(i) + ".txt";
        if (!mpq::MpqAddFileToArchiveEx(h, source, name.c_str(), 0x201, 2, -1)) _exit(3);
    }
    // Written straight to the descriptor because _exit does not flush stdio buffers. The parent
    // starts its delay when it sees this line, so it has to come after the last add and directly
    // before the close.
    if (::write(1, "ready\n", 6) != 6) _exit(4);
    if (mode == "hold") {
        // pause returns after a handled signal, hence the loop; the parent ends this process by
        // killing it.
        for (;;) ::pause();
    }
    const bool closed = mpq::MpqCloseUpdatedArchive(h, 0);
    _exit(closed ? 0 : 5);
}

// The initializer runs during static initialization, ahead of main and therefore of the test
// runner. In the child the call does not return; in a normal run the variable is unset and the
// constant is simply false.
[[maybe_unused]] const bool kIsChild = [] {
    const char* mode = std::getenv("KESTRUNE_ARCHIVELIB_CHILD");
    if (mode) RunUpdateChild(mode);
    return false;
}();

// ---- helpers ----------------------------------------------------------------

// A 16-bit mono PCM WAV of a second of a tone.
std::string Wave() {
    // One second at 22050 samples of two bytes gives 44100 data bytes, and with the 44 header
    // bytes a file of 44144. The helpers copy integers as they lie in memory, which matches the
    // little-endian WAV format on a little-endian machine.
    const std::uint32_t rate = 22050, samples = rate, dataBytes = samples * 2;
    std::string w;
    auto u32 = [&](std::uint32_t v) { w.append(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { w.append(reinterpret_cast<const char*>(&v), 2); };
    w += "RIFF";
    // A RIFF size leaves out the first eight bytes of the file: 36 + 44100 = 44136.
    u32(36 + dataBytes);
    w += "WAVEfmt ";
    // The format chunk is 16 bytes long: PCM, one channel, the sample rate, 44100 bytes a second,
    // two bytes a sample frame, 16 bits a sample. The order of these calls is the layout on disk.
    u32(16);
    u16(1);
    u16(1);
    u32(rate);
    u32(rate * 2);
    u16(2);
    u16(16);
    w += "data";
    u32(dataBytes);
    // The product turns into a double before the division by the rate, so no phase is lost to
    // integer division. The peak of 12000 stays well inside the 16-bit range.
    for (std::uint32_t i = 0; i < samples; ++i)
        u16(std::uint16_t(std::int16_t(12000 * std::sin(i * 2 * 3.14159265 * 440 / rate))));
    return w;
}

// The compression mask byte in front of a one-sector file's data, read from
// the archive file itself: what the entry was really compressed with.
int FirstSectorMask(const std::string& archive, const std::string& name) {
    // Returns -1 when the archive or the entry cannot be opened or queried, 0 for an entry stored
    // without compression, and otherwise the mask byte. StormLib supplies the position and the
    // flags; the byte itself comes from the raw file.
    HANDLE h = nullptr, f = nullptr;
    if (!::SFileOpenArchive(archive.c_str(), 0, STREAM_FLAG_READ_ONLY, &h)) return -1;
    ULONGLONG offset = 0;
    DWORD flags = 0;
    const bool ok = ::SFileOpenFileEx(h, name.c_str(), 0, &f) &&
                    ::SFileGetFileInfo(f, SFileInfoByteOffset, &offset, sizeof offset, nullptr) &&
                    ::SFileGetFileInfo(f, SFileInfoFlags, &flags, sizeof flags, nullptr);
    // f is still null when the open failed, as the chain above stops at its first failure. Both
    // handles are closed before any of the early returns below.
    if (f) ::SFileCloseFile(f);
    ::SFileCloseArchive(h);
    if (!ok) return -1;
    // An entry without the compress flag has no sector offset table, so the four bytes read below
    // would be file data.
    if (!(flags & MPQ_FILE_COMPRESS)) return 0;
    const std::string bytes = ReadDisk(archive);
    std::uint32_t table = 0;  // the sector offset table's first entry: where sector 0 starts
    // The table is read as plain numbers, so this works for unencrypted entries only. With an
    // entry at 32 and a first table value of 8, the mask is the byte at 40. A sector that did not
    // shrink is stored without a mask byte, so the source has to be compressible.
    std::memcpy(&table, bytes.data() + offset, 4);
    return static_cast<unsigned char>(bytes[std::size_t(offset + table)]);
}

// Splits at CR or LF and drops empty pieces, so CRLF, LF and a missing final line end give the
// same result: "a\r\nb" yields a and b, the empty stretch between CR and LF being skipped. A set
// is returned because the order of a list file does not matter to the tests.
std::set<std::string> Lines(const std::string& text) {
    std::set<std::string> out;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) end = text.size();
        if (end > start) out.insert(text.substr(start, end - start));
        start = end + 1;
    }
    return out;
}

// Adds to the shared fixture an archive written by another program, so that updates are also tried
// on input the archive library did not produce itself.
class ArchiveUpdate : public ArchiveFixture {
protected:
    // a.txt, sub\b.txt and c.txt, made by smpq.
    std::string SmpqArchive(const std::string& name = "smpq.mpq") {
        Write("in/a.txt", Text(3000, "alpha"));
        Write("in/sub/b.txt", Text(500, "beta"));
        Write("in/c.txt", "gamma");
        // smpq runs inside the "in" folder so that the stored names are relative to it, and the
        // target therefore needs "../" to land beside that folder.
        const QString in = Q(Path("in")), target = Q("../" + name);
        int code = -1;
        // Two calls are needed because the options hold for a whole call: the first creates the
        // archive with PKWARE compression, the second appends c.txt with ZLIB and encryption under
        // an adjusted key. The exit codes are checked with EXPECT, as ASSERT cannot be used in a
        // function that returns a value.
        testsupport::Run("smpq", {"-c", "-q", "-M", "1", "-C", "PKWARE", target, "a.txt", "sub/b.txt"}, &code, in);
        EXPECT_EQ(code, 0);
        testsupport::Run("smpq", {"-a", "-q", "-E", "-F", "-C", "ZLIB", target, "c.txt"}, &code, in);
        EXPECT_EQ(code, 0);
        return Path(name);
    }
};

// ---- tests ------------------------------------------------------------------

TEST_F(ArchiveUpdate, ANewArchiveFromTheEmptyFileHoldsWhatWasAdded) {
    // The file exists but has zero bytes. Flags 5 refuse it because there is no archive to open,
    // while flags 1 take it as the place for a new one.
    const std::string archive = Write("new.mpq", "");
    ASSERT_EQ(mpq::MpqOpenArchiveForUpdate(archive.c_str(), 5, 1024), 0u);  // no archive yet
    const mpq::MPQHANDLE h = mpq::MpqOpenArchiveForUpdate(archive.c_str(), 1, 1024);
    ASSERT_NE(h, 0u);

    const std::string text = Write("src/text.txt", Text(3000));
    const std::string empty = Write("src/empty.txt", "");
    const std::string wave = Write("src/tone.wav", Wave());
    // In the flags, 0x1 allows replacing, 0x200 compresses, 0x10000 encrypts and 0x20000 adjusts
    // the key. The replace bit belongs to the call and is not stored, so 0x30201 comes back as
    // 0x30200. A mask of -1 skips that check, which also serves the empty file, having no sector,
    // and the waves.
    const struct Case {
        const char* name;
        bool isWave;
        std::uint32_t flags, type;  // type: compression, or audio quality
        std::int32_t level;
        int mask;                    // first sector's compression, -1 when encrypted
        std::uint32_t stormFlags;    // what StormLib must report of 0x200, 0x10000, 0x20000
    } cases[] = {
        {"none.txt", false, 0x1, 0, 0, 0, 0},
        {"standard.txt", false, 0x201, 8, 0, 0x08, 0x200},
        {"deflate.txt", false, 0x201, 2, -1, 0x02, 0x200},
        {"deflate9.txt", false, 0x201, 2, 9, 0x02, 0x200},
        {"secret.txt", false, 0x10201, 8, 0, -1, 0x10200},
        {"keyed.txt", false, 0x30201, 2, 0, -1, 0x30200},
        {"plain-secret.txt", false, 0x10001, 0, 0, -1, 0x10000},
        {"folder\\sub\\deep.txt", false, 0x201, 8, 0, 0x08, 0x200},
        {"empty.txt", false, 0x201, 8, 0, -1, 0x200},
        {"sound\\normal.wav", true, 0x201, 0, 0, -1, 0x200},
        {"sound\\low.wav", true, 0x201, 1, 0, -1, 0x200},
        {"sound\\high.wav", true, 0x201, 2, 0, -1, 0x200},
    };
    for (const Case& c : cases) {
        // Each branch is a named string that outlives the loop, so the reference does not bind to
        // a temporary.
        const std::string& source = c.isWave ? wave : (std::strcmp(c.name, "empty.txt") == 0 ? empty : text);
        // For a wave the type column is passed as the audio quality and the level column is not
        // used.
        const bool ok = c.isWave ? mpq::MpqAddWaveToArchive(h, source.c_str(), c.name, c.flags, c.type)
                                 : mpq::MpqAddFileToArchiveEx(h, source.c_str(), c.name, c.flags, c.type, c.level);
        EXPECT_TRUE(ok) << c.name;
    }
    // A refused add must not spoil the update: the close below still has to succeed, and the list
    // file compared further down must not name bzip.txt.
    EXPECT_FALSE(mpq::MpqAddFileToArchiveEx(h, text.c_str(), "bzip.txt", 0x201, 0x10, 0));  // not offered
    ASSERT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
    EXPECT_EQ(Others({"new.mpq"}), QStringList());

    const auto stored = StormByName(archive);
    std::set<std::string> names;
    for (const Case& c : cases) {
        names.insert(c.name);
        ASSERT_EQ(stored.count(c.name), 1u) << c.name;
        const StormEntry& e = stored.at(c.name);
        const std::string expected = ReadDisk(c.isWave ? wave : (std::strcmp(c.name, "empty.txt") == 0 ? empty : text));
        EXPECT_EQ(e.size, expected.size()) << c.name;
        // 0x30200 picks out the compress bit and the two encryption bits; other bits StormLib
        // reports for an entry are left out of the comparison.
        EXPECT_EQ(e.flags & 0x30200, c.stormFlags) << c.name;
        if (c.mask >= 0) { EXPECT_EQ(FirstSectorMask(archive, c.name), c.mask) << c.name; }
        // A failed read turns into "?", which differs from the expected contents, so it shows up
        // as a mismatch under the entry's name instead of throwing.
        const std::string back = StormRead(archive, c.name).value_or("?");
        // Quality 2 is expected to be lossless, so those waves are compared byte for byte like the
        // other files.
        if (!c.isWave || c.type == 2) {
            EXPECT_EQ(back, expected) << c.name;
        } else {
            // Lossy audio keeps the length and the first sector (the header).
            EXPECT_EQ(back.size(), expected.size()) << c.name;
            // 4096 bytes are the 44 header bytes and the first 2026 samples, and these have to
            // match exactly even though later samples may differ.
            EXPECT_EQ(back.substr(0, 4096), expected.substr(0, 4096)) << c.name;
        }
    }
    // The lowest quality may come out as large as the normal one, but lossy audio has to be
    // strictly smaller than the lossless copy.
    EXPECT_LE(stored.at("sound\\low.wav").compressed, stored.at("sound\\normal.wav").compressed);
    EXPECT_LT(stored.at("sound\\normal.wav").compressed, stored.at("sound\\high.wav").compressed);
    // Compared as whole sets, so a missing name and an extra one both fail.
    EXPECT_EQ(Lines(StormRead(archive, "(listfile)").value_or("")), names);

    QByteArray smpqText;
    ASSERT_EQ(Smpq({"-l", Q(archive)}, &smpqText), 0);
    // smpq prints folders with a slash, so folder\\sub\\deep.txt is looked for as
    // folder/sub/deep.txt.
    for (const Case& c : cases) EXPECT_TRUE(smpqText.contains(QByteArray(c.name).replace('\\', '/'))) << c.name;
}

// Flags 1 are for making an archive, so a file with contents is refused whatever it holds, a valid
// map included, and keeps its bytes. The list named expected gathers the files this test creates,
// so that the last check can show nothing else was left behind.
TEST_F(ArchiveUpdate, OnlyAnEmptyOrMissingFileBecomesANewArchive) {
    const std::string archive = ReadDisk(testsupport::Fixture("normalMap.w3x").toStdString());
    const struct {
        const char* name;
        std::string bytes;
    } files[] = {
        {"notes.txt", "someone's notes\n"},
        {"map.w3x", archive},
        {"damaged.w3x", archive.substr(0, archive.size() / 2)},
        {"zeros.bin", std::string(4096, '\0')},
    };
    QStringList expected;
    for (const auto& f : files) {
        const std::string path = Write(f.name, f.bytes);
        expected << f.name;
        EXPECT_EQ(mpq::MpqOpenArchiveForUpdate(path.c_str(), 1, 1024), 0u) << f.name;
        EXPECT_EQ(ReadDisk(path), f.bytes) << f.name;
    }
    // Flags 5 wants an archive: neither these nor an empty file, a folder or
    // nothing at all open.
    const std::string empty = Write("empty.mpq", "");
    expected << "empty.mpq";
    QDir(dir.path()).mkdir("folder");
    // map.w3x is left out of this list because it is a valid archive, which flags 5 are meant to
    // open.
    for (const std::string& path :
         {Path("notes.txt"), Path("damaged.w3x"), Path("zeros.bin"), empty, Path("folder"), Path("missing.mpq")})
        EXPECT_EQ(mpq::MpqOpenArchiveForUpdate(path.c_str(), 5, 1024), 0u) << path;
    EXPECT_EQ(mpq::MpqOpenArchiveForUpdate(Path("folder").c_str(), 1, 1024), 0u);
    // Nothing creates the missing parent folders; the open fails at once instead of leaving the
    // error to the close.
    EXPECT_EQ(mpq::MpqOpenArchiveForUpdate(Path("no/such/folder.mpq").c_str(), 1, 1024), 0u);
    EXPECT_EQ(mpq::MpqOpenArchiveForUpdate(nullptr, 1, 1024), 0u);

    // A missing file: made at the close when something was added, and left
    // missing when nothing was.
    mpq::MPQHANDLE h = mpq::MpqOpenArchiveForUpdate(Path("unused.mpq").c_str(), 1, 1024);
    ASSERT_NE(h, 0u);
    // A close with nothing added counts as a success, although no file results from it.
    EXPECT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
    EXPECT_FALSE(QFileInfo::exists(Q(Path("unused.mpq"))));
    h = mpq::MpqOpenArchiveForUpdate(Path("made.mpq").c_str(), 1, 1024);
    ASSERT_NE(h, 0u);
    const std::string source = Write("in/x.txt", "x");
    // Flags 1 without 0x200 store the file uncompressed.
    EXPECT_TRUE(mpq::MpqAddFileToArchiveEx(h, source.c_str(), "x.txt", 1, 0, 0));
    EXPECT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
    EXPECT_EQ(StormRead(Path("made.mpq"), "x.txt"), "x");
    expected << "made.mpq";
    EXPECT_EQ(Others(expected), QStringList());
}

// The replace bit is tested in both states on one handle. Reads through that handle show what the
// update has so far: the old contents after the refused adds, the new ones right after the
// accepted add and before the close.
TEST_F(ArchiveUpdate, AnExistingEntryIsReplacedOnlyWithFlagOne) {
    const std::string archive = SmpqArchive();
    const std::string before = StormRead(archive, "a.txt").value();
    const std::string source = Write("new/a.txt", "replacement");
    mpq::MPQHANDLE h = OpenUpdate(archive);
    ASSERT_NE(h, 0u);
    EXPECT_FALSE(mpq::MpqAddFileToArchiveEx(h, source.c_str(), "a.txt", 0x200, 8, 0));
    EXPECT_FALSE(mpq::MpqAddFileToArchiveEx(h, source.c_str(), "A.TXT", 0x200, 8, 0));  // names ignore case
    EXPECT_EQ(LayerRead(h, "a.txt"), before);
    EXPECT_TRUE(mpq::MpqAddFileToArchiveEx(h, source.c_str(), "a.txt", 0x201, 8, 0));
    EXPECT_EQ(LayerRead(h, "a.txt"), "replacement");
    ASSERT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
    EXPECT_EQ(StormRead(archive, "a.txt"), "replacement");
    // Still three names: the new file took the place of the old entry and did not become a second
    // one.
    EXPECT_EQ(StormNames(archive), (std::set<std::string>{"a.txt", "c.txt", "sub\\b.txt"}));
}

TEST_F(ArchiveUpdate, ASourceThatCannotBeReadChangesNothing) {
    const std::string archive = SmpqArchive();
    const std::string before = ReadDisk(archive);
    QDir(dir.path()).mkdir("a-folder");
    // Opening a FIFO for reading normally blocks until a writer appears, and there is none here.
    // An add that did so would hang the test instead of returning false.
    const std::string fifo = Path("a-fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    mpq::MPQHANDLE h = OpenUpdate(archive);
    ASSERT_NE(h, 0u);
    // The empty string is tried as a path too. The file call and the wave call are both made for
    // each source, so neither may accept what the other refuses.
    for (const std::string& source : {Path("missing.txt"), Path("a-folder"), fifo, std::string()}) {
        EXPECT_FALSE(mpq::MpqAddFileToArchiveEx(h, source.c_str(), "new.txt", 0x201, 8, 0)) << source;
        EXPECT_FALSE(mpq::MpqAddWaveToArchive(h, source.c_str(), "new.wav", 0x201, 0)) << source;
    }
    mpq::MPQHANDLE file = 0;
    EXPECT_FALSE(mpq::SFileOpenFileEx(h, "new.txt", 0, &file));
    EXPECT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
    // Since no add succeeded, the close has nothing to save, and the archive must be the same byte
    // for byte, not merely have the same entries.
    EXPECT_EQ(ReadDisk(archive), before);

    // Next to a good add, a failed one leaves no entry behind either.
    h = OpenUpdate(archive);
    const std::string good = Write("in/good.txt", "good");
    EXPECT_FALSE(mpq::MpqAddFileToArchiveEx(h, Path("missing.txt").c_str(), "bad.txt", 0x201, 8, 0));
    EXPECT_TRUE(mpq::MpqAddFileToArchiveEx(h, good.c_str(), "good.txt", 0x201, 8, 0));
    // The source is readable here, so the length of the stored name is what makes this add fail.
    const std::string tooLong(260, 'n');
    EXPECT_FALSE(mpq::MpqAddFileToArchiveEx(h, good.c_str(), tooLong.c_str(), 0x201, 8, 0));
    EXPECT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
    EXPECT_EQ(StormNames(archive), (std::set<std::string>{"a.txt", "c.txt", "good.txt", "sub\\b.txt"}));
    EXPECT_EQ(WithoutInternalFiles(LayerList(archive)).size(), 4u);
}

// Renames and deletes are mixed in one update, and the result is checked through the open handle,
// StormLib, the list file and smpq. The refused calls in between must leave no trace in any of
// them.
TEST_F(ArchiveUpdate, DeleteAndRenameKeepTheListFileUpToDate) {
    const std::string archive = SmpqArchive();
    const std::string a = StormRead(archive, "a.txt").value();
    // An MPQ file key is made from the name without its folder, and an adjusted key also from the
    // entry's position and size. Renaming c.txt to c2.txt therefore needs the data encrypted anew,
    // or it would read back as garbage under the new name.
    const std::string c = StormRead(archive, "c.txt").value();  // encrypted with an adjusted key
    mpq::MPQHANDLE h = OpenUpdate(archive);
    ASSERT_NE(h, 0u);
    mpq::MPQHANDLE file = 0;
    // An update handle answers whether a name exists, as the rename needs.
    EXPECT_TRUE(mpq::SFileOpenFileEx(h, "sub\\b.txt", 0, &file));
    EXPECT_TRUE(mpq::SFileCloseFile(file));
    EXPECT_FALSE(mpq::MpqRenameFile(h, "a.txt", "sub\\b.txt"));  // taken
    EXPECT_FALSE(mpq::MpqRenameFile(h, "nope.txt", "x.txt"));
    EXPECT_FALSE(mpq::MpqRenameFile(h, "a.txt", ""));
    EXPECT_TRUE(mpq::MpqRenameFile(h, "a.txt", "renamed\\a2.txt"));
    EXPECT_TRUE(mpq::MpqRenameFile(h, "c.txt", "secret\\c2.txt"));
    EXPECT_TRUE(mpq::MpqDeleteFile(h, "sub\\b.txt"));
    // Deleting the same name twice has to fail the second time, before the close has written
    // anything.
    EXPECT_FALSE(mpq::MpqDeleteFile(h, "sub\\b.txt"));
    EXPECT_FALSE(mpq::MpqDeleteFile(h, "nope.txt"));
    EXPECT_FALSE(mpq::SFileOpenFileEx(h, "sub\\b.txt", 0, &file));
    EXPECT_EQ(LayerRead(h, "renamed\\a2.txt"), a);
    ASSERT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));

    const std::set<std::string> expected{"renamed\\a2.txt", "secret\\c2.txt"};
    EXPECT_EQ(StormNames(archive), expected);
    EXPECT_EQ(Lines(StormRead(archive, "(listfile)").value_or("")), expected);
    EXPECT_EQ(StormRead(archive, "renamed\\a2.txt"), a);
    EXPECT_EQ(StormRead(archive, "secret\\c2.txt"), c);
    // Both encryption bits must survive: a rename that stored the file in plain form would still
    // read back correctly above.
    EXPECT_EQ(StormByName(archive).at("secret\\c2.txt").flags & 0x30000, 0x30000u);
    QByteArray smpqText;
    ASSERT_EQ(Smpq({"-l", Q(archive)}, &smpqText), 0);
    EXPECT_TRUE(smpqText.contains("renamed/a2.txt"));
    // The new name ends in a2.txt, so it cannot match this text by itself; a hit would mean that
    // the old name is still listed.
    EXPECT_FALSE(smpqText.contains("a.txt\n"));
}

// Without a list file an entry is addressed by the made-up name its row is shown under. These
// names are noted before the update and used again after it, which shows that they still lead to
// the same entries.
TEST_F(ArchiveUpdate, UnnamedEntriesChangeByTheirUnknownNames) {
    const std::string archive = Path("listless.mpq");
    ASSERT_TRUE(
        StormCreate(archive, {{"zero.txt", "0"}, {"one.txt", "1"}, {"two.txt", "2"}, {"three.txt", "3"}}, false));
    const std::string zero = UnknownOf(archive, "zero.txt"), one = UnknownOf(archive, "one.txt"),
                      two = UnknownOf(archive, "two.txt"), three = UnknownOf(archive, "three.txt");
    const std::string source = Write("in/new.wav", "replacement of two");
    mpq::MPQHANDLE h = OpenUpdate(archive);
    ASSERT_NE(h, 0u);
    // The shown name works with an extension appended, as here, and without one, as in the delete
    // below.
    EXPECT_TRUE(mpq::MpqRenameFile(h, (zero + ".txt").c_str(), "named.txt"));
    EXPECT_TRUE(mpq::MpqDeleteFile(h, one.c_str()));
    // The unnamed entry counts as existing, so without the replace bit the add is refused just as
    // for a named one.
    EXPECT_FALSE(mpq::MpqAddFileToArchiveEx(h, source.c_str(), three.c_str(), 0x200, 8, 0));
    // With flag 1 the file takes the unnamed entry's place: the same slot,
    // still without a name (the name StormLib does not know now leads to it).
    const std::string upper = "~UNKNOWNS" + two.substr(9) + ".wav";
    EXPECT_TRUE(mpq::MpqAddFileToArchiveEx(h, source.c_str(), upper.c_str(), 0x201, 8, 0));
    EXPECT_TRUE(mpq::MpqAddFileToArchiveEx(h, source.c_str(), "added.txt", 0x201, 2, -1));
    ASSERT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));

    // The archive had no list file; it has one now, with what it learned.
    EXPECT_EQ(Lines(StormRead(archive, "(listfile)").value_or("")), (std::set<std::string>{"named.txt", "added.txt"}));
    const Listing listing = LayerList(archive);
    // The replaced entry keeps its unknown name and now has the 18 bytes of "replacement of two".
    // The deleted one has no row.
    EXPECT_EQ(WithoutInternalFiles(listing), (std::map<std::string, std::uint32_t>{
                                                 {"named.txt", 1}, {two, 18}, {"added.txt", 18}, {three, 1}}));
    EXPECT_EQ(LayerRead(archive, "named.txt"), "0");
    EXPECT_EQ(LayerRead(archive, three), "3");
    EXPECT_EQ(LayerRead(archive, two), "replacement of two");
    // StormLib finds a file by the hashes of its name and needs no list for that, so the true
    // names still work as keys.
    EXPECT_EQ(StormRead(archive, "three.txt"), "3");
    EXPECT_EQ(StormRead(archive, "one.txt"), std::nullopt);               // deleted
    EXPECT_EQ(StormRead(archive, "two.txt"), "replacement of two");       // replaced in place
}

// What every unnamed row of a listing reads, by its shown name.
std::map<std::string, std::string> UnnamedContents(const std::string& archive) {
    // A row that cannot be read stays in the map with "?" as its contents, so it is seen as
    // changed and not as missing.
    std::map<std::string, std::string> out;
    for (const auto& [name, r] : LayerList(archive).byName)
        if (name.rfind("~unknowns\\", 0) == 0) out[name] = LayerRead(archive, name).value_or("?");
    return out;
}

std::size_t ListedRows(const std::string& archive) {
    // Rows are counted from the records, because a map keyed by name would fold two rows with the
    // same name into one. Comparing this count with the size of that map is how the tests find
    // duplicate names.
    std::size_t rows = 0;
    for (const auto& r : LayerList(archive).records) rows += r.Exists != 0;
    return rows;
}

TEST_F(ArchiveUpdate, UnnamedEntriesKeepTheirNamesAcrossSaves) {
    // A real map without a list file: a user extracts its unnamed entries
    // and adds one back under the name it was shown with (the type guess
    // appended), then deletes another. Every other unnamed row keeps its
    // name and its content through both saves, and no two rows share a name.
    const std::string archive = CopyFixture("listfilelessMap.w3x");
    const std::map<std::string, std::string> before = UnnamedContents(archive);
    // The picks below take the second and third row in name order, so at least three are needed;
    // asking for more than four leaves others that must stay unchanged.
    ASSERT_GT(before.size(), 4u);
    const std::size_t rows = ListedRows(archive);
    const std::string replaced = std::next(before.begin(), 2)->first;
    const std::string deleted = std::next(before.begin(), 1)->first;
    const std::string source = Write("in/back.w3r", "edited and added back");

    mpq::MPQHANDLE h = OpenUpdate(archive);
    ASSERT_NE(h, 0u);
    // The add uses the name with .w3r appended, but the row is expected under its old name without
    // it.
    ASSERT_TRUE(mpq::MpqAddFileToArchiveEx(h, source.c_str(), (replaced + ".w3r").c_str(), 0x201, 2, -1));
    ASSERT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
    std::map<std::string, std::string> expected = before;
    expected[replaced] = "edited and added back";
    EXPECT_EQ(UnnamedContents(archive), expected);
    // placeholder
    EXPECT_EQ(ListedRows(archive), rows + 1);  // the list file the change made
    EXPECT_EQ(LayerList(archive).byName.size(), ListedRows(archive));  // every row its own name

    h = OpenUpdate(archive);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(mpq::MpqDeleteFile(h, deleted.c_str()));
    ASSERT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
    expected.erase(deleted);
    EXPECT_EQ(UnnamedContents(archive), expected);
    EXPECT_EQ(LayerList(archive).byName.size(), ListedRows(archive));
}

// Replacing or deleting through one slot must not touch the other, although both lead to the same
// data at first. The check compares the full map of unnamed rows after each save.
TEST_F(ArchiveUpdate, TwoSlotsOfOneUnnamedEntryAreTwoRows) {
    // A second hash slot leading to an unnamed entry, as some protectors
    // write: the two rows change apart.
    const std::string archive = Path("shared.mpq");
    ASSERT_TRUE(StormCreate(archive, {{"a.txt", "alpha"}, {"b.txt", "beta"}}, false));
    {
        HANDLE h = nullptr;
        ASSERT_TRUE(::SFileOpenArchive(archive.c_str(), 0, 0, &h));
        // StormLib has no public call for this, so its own structures are edited directly. The
        // slot index comes from the open file, so it has to be read before that file is closed.
        auto* ha = static_cast<TMPQArchive*>(h);
        HANDLE f = nullptr;
        ASSERT_TRUE(::SFileOpenFileEx(h, "a.txt", 0, &f));
        const TMPQHash original = ha->pHashTable[static_cast<TMPQFile*>(f)->dwHashIndex];
        ::SFileCloseFile(f);
        DWORD free = 0;
        while (ha->pHashTable[free].dwBlockIndex != HASH_ENTRY_FREE) ++free;
        // The whole slot is copied, so the block index, which leads to the data, is the same in
        // both. The search above takes the first free slot and needs the table to have one.
        ha->pHashTable[free] = original;
        ha->pHashTable[free].dwName1 ^= 0x5A5A5A5A;  // another name, the same entry
        // Without this flag the close would see nothing to save and the edited table would not
        // reach the disk.
        ha->dwFlags |= MPQ_FLAG_CHANGED;
        ASSERT_TRUE(::SFileCloseArchive(h));
    }
    const std::map<std::string, std::string> before = UnnamedContents(archive);
    // Two files but three rows: the slot of a.txt, its altered copy and the slot of b.txt. The two
    // that read "alpha" are the pair under test.
    ASSERT_EQ(before.size(), 3u);
    std::vector<std::string> alphas;
    for (const auto& [name, data] : before)
        if (data == "alpha") alphas.push_back(name);
    ASSERT_EQ(alphas.size(), 2u);

    const std::string source = Write("in/new.txt", "replaced");
    mpq::MPQHANDLE h = OpenUpdate(archive);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(mpq::MpqAddFileToArchiveEx(h, source.c_str(), alphas[0].c_str(), 0x201, 2, -1));
    ASSERT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
    std::map<std::string, std::string> expected = before;
    // Only the row that was written to changes; its twin must still read "alpha", so the shared
    // data may not be overwritten for both.
    expected[alphas[0]] = "replaced";
    EXPECT_EQ(UnnamedContents(archive), expected);

    h = OpenUpdate(archive);
    ASSERT_NE(h, 0u);
    ASSERT_TRUE(mpq::MpqDeleteFile(h, alphas[0].c_str()));
    ASSERT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
    expected.erase(alphas[0]);
    EXPECT_EQ(UnnamedContents(archive), expected);
}

TEST_F(ArchiveUpdate, TwoNamesOfOneEntryAreTwoRowsAndAreNotLostToASave) {
    // The list names two slots that lead to one entry: StormLib keeps one
    // name per entry, the listing one per slot. StormLib's save would write
    // only one of the names back, so such an archive is not changed.
    const std::string archive = Path("alias.mpq");
    ASSERT_TRUE(StormCreate(archive, {{"a.txt", "alpha"}, {"alias.txt", "other"}, {"b.txt", "beta"}}, true));
    std::string bytes = ReadDisk(archive);
    mutants::Tables t;
    ASSERT_TRUE(t.Load(bytes));
    const long a = t.Find("a.txt"), alias = t.Find("alias.txt");
    // Find gives a signed index, and a negative one would become a huge number in the cast below,
    // so both are checked first.
    ASSERT_GE(a, 0);
    ASSERT_GE(alias, 0);
    // The fourth field of an MPQ hash entry is the block index. Copying it makes alias.txt lead to
    // the data of a.txt, so it reads "alpha", five bytes, instead of "other".
    t.hash[std::size_t(alias)][3] = t.hash[std::size_t(a)][3];
    // The tables are edited in memory, put back into the bytes and then written to disk, in that
    // order. The same bytes serve as the reference at the end of the test.
    t.Store(bytes);
    Write("alias.mpq", bytes);

    const Listing listing = LayerList(archive);
    EXPECT_EQ(WithoutInternalFiles(listing),
              (std::map<std::string, std::uint32_t>{{"a.txt", 5}, {"alias.txt", 5}, {"b.txt", 4}}));
    EXPECT_EQ(LayerRead(archive, "alias.txt"), "alpha");
    EXPECT_EQ(LayerRead(archive, "a.txt"), "alpha");

    const std::string source = Write("in/new.txt", "new");
    const mpq::MPQHANDLE h = OpenUpdate(archive);
    // The update may be refused at the open or at the close, and either will do. What counts is
    // that no save goes through and the archive keeps its bytes.
    if (h) {
        EXPECT_TRUE(mpq::MpqAddFileToArchiveEx(h, source.c_str(), "new.txt", 0x201, 2, -1));
        EXPECT_FALSE(mpq::MpqCloseUpdatedArchive(h, 0));
    }
    EXPECT_EQ(ReadDisk(archive), bytes);
}

// Good and bad items are mixed so that a failure in the middle would show if it stopped the rest
// or shifted the results.
TEST_F(ArchiveUpdate, AddingSeveralAtOnceGivesEachTheResultOfItsOwnCall) {
    const std::string archive = Path("batch.mpq");
    ASSERT_TRUE(StormCreate(archive, {{"kept.txt", "kept"}}, true));
    const std::string a = Write("in/a.txt", "first"), b = Write("in/b.txt", Text(9000, "second"));
    const std::string wave = Write("in/w.wav", Wave());
    const std::string longName(300, 'n');
    // An item holds the source, the stored name, the flags, whether it is a wave, and the
    // compression or quality. kept.txt occurs twice: it is refused without the replace bit and
    // accepted later with it, so a result mixed up between the two would be noticed.
    const struct {
        const char* what;
        mpq::AddItem item;
        bool ok;
    } cases[] = {
        {"a file", {a.c_str(), "a.txt", 0x201, false, 2}, true},
        {"a missing source", {"/nowhere/x.txt", "x.txt", 0x201, false, 2}, false},
        {"a stored name without the replace flag", {b.c_str(), "kept.txt", 0x200, false, 8}, false},
        {"a name too long to store", {a.c_str(), longName.c_str(), 0x201, false, 0}, false},
        {"a compression of no known kind", {a.c_str(), "odd.txt", 0x201, false, 77}, false},
        {"a wave", {wave.c_str(), "w.wav", 0x201, true, 1}, true},
        {"a replacement", {b.c_str(), "kept.txt", 0x201, false, 8}, true},
    };
    std::vector<mpq::AddItem> items;
    // The items hold bare pointers into the strings above, which have to live until the call below
    // has returned.
    for (const auto& c : cases) items.push_back(c.item);
    mpq::MPQHANDLE h = OpenUpdate(archive);
    ASSERT_NE(h, 0u);
    std::vector<std::pair<std::size_t, bool>> results;
    // The callback gets the item's index and its result. Both are recorded in the order of
    // arrival, so the loop below also checks that the results come in the order of the items.
    mpq::MpqAddFilesToArchive(h, items.data(), items.size(), [&](std::size_t i, bool ok) { results.emplace_back(i, ok); });
    // An ASSERT, because the loop below uses the positions in results to index cases.
    ASSERT_EQ(results.size(), std::size(cases));
    for (std::size_t i = 0; i < results.size(); ++i) {
        EXPECT_EQ(results[i].first, i);
        EXPECT_EQ(results[i].second, cases[i].ok) << cases[i].what;
    }
    ASSERT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
    EXPECT_EQ(StormNames(archive), (std::set<std::string>{"a.txt", "kept.txt", "w.wav"}));
    EXPECT_EQ(StormRead(archive, "kept.txt"), ReadDisk(b));
    EXPECT_EQ(StormRead(archive, "a.txt"), "first");
}

// Small sources are read by the window's side and larger ones by the worker:
// each kind of source, either side of the size that parts them, is stored
// byte for byte with its modification time, and one that is no file fails
// without stalling the others.
TEST_F(ArchiveUpdate, EverySourceIsStoredAsOnDiskWhicheverSideReadsIt) {
    const std::string archive = Path("sources.mpq");
    {
        // The archive is made with StormLib directly to choose its attributes: without
        // MPQ_ATTRIBUTE_FILETIME no modification times would be kept, and the time check at the
        // end would have nothing to compare.
        SFILE_CREATE_MPQ info{};
        info.cbSize = sizeof info;
        info.dwMpqVersion = MPQ_FORMAT_VERSION_1;
        info.dwFileFlags1 = info.dwFileFlags2 = MPQ_FILE_DEFAULT_INTERNAL;
        info.dwAttrFlags = MPQ_ATTRIBUTE_CRC32 | MPQ_ATTRIBUTE_FILETIME;
        info.dwSectorSize = 4096;
        info.dwMaxFileCount = 64;
        HANDLE h = nullptr;
        ASSERT_TRUE(::SFileCreateArchive2(archive.c_str(), &info, &h));
        ASSERT_TRUE(::SFileCloseArchive(h));
    }
    std::string noise;
    std::uint32_t x = 12345;
    // A generator with a fixed seed gives the same 307200 bytes on each run. Unsigned overflow
    // wraps by definition, and the top byte is taken because the low bits of such a generator
    // repeat quickly.
    for (int i = 0; i < (300 << 10); ++i) noise += char((x = x * 1103515245u + 12345u) >> 24);
    const std::string fifo = Path("in.fifo"), folder = Path("in.folder");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // just-small.bin has 65536 bytes and just-large.bin one more, to lie on either side of the
    // limit. The FIFO and the folder have to stay last, as the loop that reads the entries back
    // skips the final two.
    const struct {
        const char* name;
        std::string bytes;  // what the source holds; no source for the last two
    } cases[] = {
        {"empty.bin", ""},
        {"line.txt", "one line\n"},
        {"just-small.bin", noise.substr(0, 64 << 10)},
        {"just-large.bin", noise.substr(0, (64 << 10) + 1)},
        {"large.bin", noise},
        {"text.txt", Text(200 << 10)},
        {"fifo.bin", {}},
        {"folder.bin", {}},
    };
    std::vector<std::string> sources;
    std::vector<mpq::AddItem> items;
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const std::string name = cases[i].name;
        std::string source = name == "fifo.bin" ? fifo : name == "folder.bin" ? folder : Write("in/" + name, cases[i].bytes);
        // A time of its own for each, to tell whose time each entry got.
        const timespec times[2] = {{1600000000 + time_t(i) * 1000, 0}, {1600000000 + time_t(i) * 1000, 0}};
        ASSERT_EQ(::utimensat(AT_FDCWD, source.c_str(), times, 0), 0);
        sources.push_back(source);
    }
    // The items are built in a second loop because they keep pointers into sources. While that
    // vector still grows, its strings may move, and the pointers to short ones would dangle.
    for (std::size_t i = 0; i < std::size(cases); ++i) items.push_back({sources[i].c_str(), cases[i].name, 0x201, false, 2});
    mpq::MPQHANDLE h = OpenUpdate(archive);
    ASSERT_NE(h, 0u);
    std::vector<bool> results;
    mpq::MpqAddFilesToArchive(h, items.data(), items.size(), [&](std::size_t, bool ok) { results.push_back(ok); });
    // The two sources that are no regular files fail at the end, and the six before them are
    // unaffected.
    EXPECT_EQ(results, (std::vector<bool>{true, true, true, true, true, true, false, false}));
    ASSERT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));

    HANDLE storm = nullptr;
    ASSERT_TRUE(::SFileOpenArchive(archive.c_str(), 0, STREAM_FLAG_READ_ONLY, &storm));
    for (std::size_t i = 0; i + 2 < std::size(cases); ++i) {
        const auto& c = cases[i];
        EXPECT_EQ(StormRead(archive, c.name), c.bytes) << c.name;
        HANDLE f = nullptr;
        ULONGLONG fileTime = 0;
        ASSERT_TRUE(::SFileOpenFileEx(storm, c.name, 0, &f)) << c.name;
        EXPECT_TRUE(::SFileGetFileInfo(f, SFileInfoFileTime, &fileTime, sizeof fileTime, nullptr)) << c.name;
        ::SFileCloseFile(f);
        // A file time counts steps of 100 nanoseconds from 1601. The constant is the distance to
        // 1970, and each second adds ten million steps, so line.txt at index 1 is expected at
        // 1600001000 seconds after 1970.
        const ULONGLONG expected = 0x019DB1DED53E8000ull + 10000000ull * ULONGLONG(1600000000 + i * 1000);
        EXPECT_EQ(fileTime, expected) << c.name;
    }
    ::SFileCloseArchive(storm);
    EXPECT_EQ(StormNames(archive).count("fifo.bin") + StormNames(archive).count("folder.bin"), 0u);
}

// Three views of one archive are compared: the file on disk, the open update and a reader opened
// beforehand. Changes must stay inside the update until the close, and the reader must not notice
// them even then.
TEST_F(ArchiveUpdate, WorksOnACopyUntilTheClose) {
    const std::string archive = SmpqArchive();
    // An unusual mode, so that a replaced file with default permissions would be noticed after the
    // close.
    ASSERT_EQ(::chmod(archive.c_str(), 0640), 0);
    const std::string before = ReadDisk(archive);
    const std::string a = StormRead(archive, "a.txt").value();
    mpq::MPQHANDLE reader = 0;
    ASSERT_TRUE(mpq::SFileOpenArchive(archive.c_str(), 0, 0, &reader));

    const std::string source = Write("in/new.txt", Text(2000, "new"));
    mpq::MPQHANDLE h = OpenUpdate(archive);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(mpq::MpqAddFileToArchiveEx(h, source.c_str(), "new.txt", 0x201, 8, 0));
    EXPECT_TRUE(mpq::MpqAddFileToArchiveEx(h, source.c_str(), "a.txt", 0x201, 8, 0));
    EXPECT_TRUE(mpq::MpqDeleteFile(h, "c.txt"));
    EXPECT_EQ(ReadDisk(archive), before);  // nothing written to the original yet
    // Opening the path afresh during the update still gives the old archive.
    EXPECT_EQ(LayerRead(archive, "new.txt"), std::nullopt);
    EXPECT_EQ(Others({"smpq.mpq"}), QStringList());  // the working copy has no name yet
    ASSERT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
    EXPECT_EQ(Others({"smpq.mpq"}), QStringList());

    struct stat st {};
    ASSERT_EQ(::stat(archive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(StormNames(archive), (std::set<std::string>{"a.txt", "new.txt", "sub\\b.txt"}));
    EXPECT_EQ(StormRead(archive, "a.txt"), ReadDisk(source));

    // The reader that was open all along still sees the archive it opened.
    EXPECT_EQ(WithoutInternalFiles(LayerList(reader)).count("new.txt"), 0u);
    EXPECT_EQ(WithoutInternalFiles(LayerList(reader)).count("c.txt"), 1u);
    // The reader keeps its old contents only if the close puts a new file in place; writing over
    // the old one would change the data under the open handle.
    EXPECT_EQ(LayerRead(reader, "a.txt"), a);
    mpq::SFileCloseArchive(reader);
}

TEST_F(ArchiveUpdate, AFailedCloseLeavesTheOriginalAndNoCopy) {
    const std::string archive = SmpqArchive();
    const std::string source = Write("in/new.txt", "new");
    mpq::MPQHANDLE h = OpenUpdate(archive);
    ASSERT_NE(h, 0u);
    EXPECT_TRUE(mpq::MpqAddFileToArchiveEx(h, source.c_str(), "new.txt", 0x201, 8, 0));
    // Someone else changes the archive meanwhile: our older copy must not
    // replace their change.
    ASSERT_EQ(Smpq({"-a", "-q", "-C", "ZLIB", Q(archive), "in/new.txt"}), 0);
    // Taken after the other program's change, because that state, and not the one at the open, is
    // what must remain.
    const std::string theirs = ReadDisk(archive);
    EXPECT_FALSE(mpq::MpqCloseUpdatedArchive(h, 0));
    EXPECT_EQ(ReadDisk(archive), theirs);
    EXPECT_EQ(Others({"smpq.mpq"}), QStringList());
    // placeholder
    EXPECT_FALSE(mpq::MpqCloseUpdatedArchive(h, 0));  // the handle is gone either way
}

// The work copy needs the archive's folder: an archive that may be written
// in a folder that may not is refused, and the reason says so.
TEST(UpdateObstacle, TheFolderIsTheReasonOnlyForAWritableArchive) {
    // The two numbers are error codes for the archive and its folder, 0 meaning no error. The
    // folder is blamed only when the archive has none and the folder's code is one of the three
    // that mean writing is denied. Taking plain numbers lets a read-only file system be covered
    // without mounting one.
    const struct {
        int archive, folder;
        mpq::UpdateObstacle why;
    } cases[] = {
        {0, EACCES, mpq::UpdateObstacle::FolderNotWritable},
        {0, EROFS, mpq::UpdateObstacle::FolderNotWritable},
        {0, EPERM, mpq::UpdateObstacle::FolderNotWritable},
        {0, 0, mpq::UpdateObstacle::Unknown},
        {EACCES, EACCES, mpq::UpdateObstacle::Unknown},  // the archive itself is read-only
        {ENOENT, EACCES, mpq::UpdateObstacle::Unknown},
        {0, ENOENT, mpq::UpdateObstacle::Unknown},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mpq::UpdateObstacleFrom(c.archive, c.folder), c.why) << c.archive << " " << c.folder;
}

// The locked archive is a copy, and it has to be written before the folder loses its write
// permission. The link lies in a writable folder, so looking at the link's own folder would give
// the wrong answer.
TEST_F(ArchiveUpdate, AnArchiveInAFolderThatCannotBeWrittenIsRefusedForIt) {
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const std::string archive = SmpqArchive();
    const std::string folder = Path("locked");
    ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
    const std::string locked = Path("locked/locked.mpq");
    Write("locked/locked.mpq", ReadDisk(archive));
    const std::string link = Path("link.mpq");
    ASSERT_EQ(::symlink(locked.c_str(), link.c_str()), 0);
    // 0555 takes away writing but still lets the folder be entered, so the archive in it can be
    // opened. The mode is set back at the end so that the folder's contents can be removed.
    ASSERT_EQ(::chmod(folder.c_str(), 0555), 0);
    EXPECT_EQ(OpenUpdate(locked), 0u);
    // Through a link, the folder of the file it leads to.
    for (const std::string& path : {locked, link}) {
        std::string why;
        EXPECT_EQ(mpq::WhyUpdateFails(path.c_str(), &why), mpq::UpdateObstacle::FolderNotWritable) << path;
        // The reported folder is compared with its resolved path, because the temporary folder may
        // itself be reached through a link.
        char real[PATH_MAX];
        ASSERT_NE(::realpath(folder.c_str(), real), nullptr);
        EXPECT_EQ(why, real);
    }
    EXPECT_EQ(mpq::WhyUpdateFails(archive.c_str()), mpq::UpdateObstacle::Unknown);
    ::chmod(folder.c_str(), 0755);
}

// The same binary is started as a child that does the update, killed at chosen moments, and the
// archive is then examined from here. The rounds work on one archive, so a close that got through
// in one round is the starting point of the next.
TEST_F(ArchiveUpdate, KillingTheProcessMidUpdateLeavesTheOriginal) {
    // A bigger archive makes the close take long enough to be hit inside.
    const std::string original = testsupport::Fixture("wavTest.w3x").toStdString();
    const std::string archive = CopyFixture("wavTest.w3x");
    const std::string before = ReadDisk(archive);
    const std::string source = Write("in/payload.txt", Text(20000, "payload"));
    // Returns whether the child got as far as "ready"; how it ended is not looked at, since it may
    // have finished before the kill.
    auto run = [&](const char* mode, int killAfterMs) -> bool {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("KESTRUNE_ARCHIVELIB_CHILD", mode);
        env.insert("KESTRUNE_ARCHIVELIB_ARCHIVE", Q(archive));
        env.insert("KESTRUNE_ARCHIVELIB_SOURCE", Q(source));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        if (!child.waitForStarted(10000)) return false;
        QByteArray out;
        QElapsedTimer timer;
        timer.start();
        // Output is gathered piece by piece because the line may arrive split. It is read before
        // the state is checked, so the last words of a child that has just exited still count.
        while (!out.contains("ready\n") && timer.elapsed() < 60000) {
            child.waitForReadyRead(100);
            out += child.readAllStandardOutput();
            if (child.state() == QProcess::NotRunning) break;
        }
        if (!out.contains("ready\n")) return false;
        if (killAfterMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(killAfterMs));
        // On Unix this sends SIGKILL, which the child cannot catch, so none of its cleanup runs.
        // Waiting for its end makes sure that it no longer writes when the archive is read.
        child.kill();
        child.waitForFinished(10000);
        return true;
    };

    // Killed with the update open: the original is exactly as it was.
    ASSERT_TRUE(run("hold", 0));
    EXPECT_EQ(ReadDisk(archive), before);

    // Killed at some moment of the close: the original, or the whole new
    // archive, never anything between.
    for (int delay : {0, 1, 2, 3, 5, 8, 13, 21}) {
        // Read anew in each round, since an earlier one may have replaced the archive.
        const std::string now = ReadDisk(archive);
        ASSERT_TRUE(run("close", delay)) << delay;
        const std::string after = ReadDisk(archive);
        // Unchanged bytes mean that the kill came before the replacement. Otherwise the last added
        // file and a file from the original map must both be readable, as a sign that the new
        // archive is whole.
        if (after == now) continue;
        EXPECT_EQ(StormNames(archive).count("added\\file199.txt"), 1u) << delay;
        EXPECT_EQ(StormRead(archive, "added\\file199.txt"), ReadDisk(source)) << delay;
        EXPECT_EQ(StormRead(archive, "config.txt"), StormRead(original, "config.txt"));
    }
    // Killed runs leave no working copies behind.
    EXPECT_EQ(Others({"wavTest.w3x"}), QStringList());
}

// First the limits of the requested count are tried on new archives, then a small archive is
// filled until an add is refused and reopened with a larger count.
TEST_F(ArchiveUpdate, TheFileCountIsClampedAndGrowsUpToTheMaximum) {
    for (const std::uint32_t requested : {0u, 1u, 0xFFFFFFFFu}) {
        const std::string archive = Path("count" + std::to_string(requested) + ".mpq");
        const mpq::MPQHANDLE h = mpq::MpqOpenArchiveForUpdate(archive.c_str(), 1, requested);
        ASSERT_NE(h, 0u) << requested;
        const std::int64_t slotCount = mpq::SFileGetFileInfo(h, 2);
        EXPECT_GE(slotCount, 4) << requested;
        EXPECT_LE(slotCount, HASH_TABLE_SIZE_MAX) << requested;
        // Hash table sizes are powers of two, so a size above half the maximum and not beyond it
        // is the maximum itself.
        if (requested > HASH_TABLE_SIZE_MAX) { EXPECT_GT(slotCount, HASH_TABLE_SIZE_MAX / 2); }
        mpq::MpqCloseUpdatedArchive(h, 0);
    }

    const std::string archive = Path("small.mpq");
    const std::string source = Write("in/x.txt", "x");
    mpq::MPQHANDLE h = mpq::MpqOpenArchiveForUpdate(archive.c_str(), 1, 4);
    ASSERT_NE(h, 0u);
    int added = 0;
    // Counts the adds that succeed and stops at the first refusal. The bound of 100 ends the loop
    // if no refusal comes, and the check below then fails.
    while (added < 100 && mpq::MpqAddFileToArchiveEx(h, source.c_str(), ("f" + std::to_string(added)).c_str(), 1, 0, 0))
        ++added;
    EXPECT_GE(added, 4);
    EXPECT_LT(added, 100);
    ASSERT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));

    // Opened again with a higher maximum, the full archive takes more.
    h = mpq::MpqOpenArchiveForUpdate(archive.c_str(), 5, 64);
    ASSERT_NE(h, 0u);
    for (int i = 0; i < 20; ++i)
        EXPECT_TRUE(mpq::MpqAddFileToArchiveEx(h, source.c_str(), ("g" + std::to_string(i)).c_str(), 1, 0, 0)) << i;
    ASSERT_TRUE(mpq::MpqCloseUpdatedArchive(h, 0));
    const Listing listing = LayerList(archive);
    EXPECT_EQ(WithoutInternalFiles(listing).size(), std::size_t(added + 20));
    // An entry's place in the hash table depends on its name and the table's size. A name lost
    // while the table grew would show up here as an unknown row.
    for (const auto& [name, size] : WithoutInternalFiles(listing)) EXPECT_EQ(name.find("~unknowns"), std::string::npos);
}

}  // namespace
