/*
 * Writes small files with an MPQ or BN3 header at chosen places and checks what
 * FindMpqHeaderOffset and GetMpqFileCount report for them. Three helpers build the bytes: a
 * header, filler, and one block laid over another at an offset. Further tests use a real map,
 * paths that cannot be read as files, and a file of 4 GiB. Both functions take a path and open the
 * file themselves, so a test must have written and closed it before calling them.
 */
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/mpqheader.h"
#include "support/testsupport.h"

namespace {

// A header: signature, 24 bytes, then the 32-bit count (little-endian).
QByteArray Header(const char* signature, std::uint32_t count) {
    // The length 4 is given because the signature's closing zero byte must not get into the
    // header.
    QByteArray h(signature, 4);
    h += QByteArray(24, '\0');
    // The lowest byte goes first: 0x01020304 is stored as 04 03 02 01, at bytes 28 to 31 of the
    // header.
    for (int i = 0; i < 4; ++i) h += static_cast<char>((count >> (8 * i)) & 0xFF);
    return h;
}

// A run of x can never hold a signature by chance, so the headers placed by the test are the ones
// there are to find.
QByteArray Junk(int size) { return QByteArray(size, 'x'); }

// Works on its own copy and returns it. A gap before the offset is filled with zeros: 1000 bytes
// of filler and a 32-byte header at 1024 give 1056 bytes, of which 1000 to 1023 are zero.
QByteArray At(QByteArray bytes, int offset, const QByteArray& what) {
    if (bytes.size() < offset + what.size()) bytes.resize(offset + what.size(), '\0');
    bytes.replace(offset, what.size(), what);
    return bytes;
}

// Headers are found at multiples of 512: the one at 1024 counts, the one at 1000 does not. In the
// row cut to 30 bytes just two count bytes remain, 0D and 0C, which read as 0x0C0D.
TEST(MpqHeaderScan, Cases) {
    const char* mpq = "MPQ\x1A";
    const char* bn3 = "BN3\x1A";
    const struct {
        const char* what;
        QByteArray bytes;
        // Offset -1 means that no header was found. The count cannot tell this, since it is 0 both
        // then and for a header that states 0.
        std::int64_t offset;
        std::int32_t count;
    } cases[] = {
        {"plain archive", Header(mpq, 7) + Junk(600), 0, 7},
        {"executable of 1000 bytes, archive at 1024",
         At(Junk(1000), 1024, Header(mpq, 0x01020304)) + Junk(100), 1024, 0x01020304},
        {"archive right behind 1000 bytes", Junk(1000) + Header(mpq, 5) + Junk(2000), -1, 0},
        {"two headers: the lower wins",
         At(At(Junk(2048), 512, Header(mpq, 5)), 1536, Header(mpq, 9)), 512, 5},
        {"BN3 counts as MPQ", Junk(512) + Header(bn3, 3), 512, 3},
        {"\"MPQ\" cut at the end", Junk(512) + "MPQ", -1, 0},
        {"signature alone at the end: count past the end is 0", Junk(512) + mpq, 512, 0},
        {"count cut short: missing bytes are 0", Header(mpq, 0x0A0B0C0D).left(30), 0, 0x0C0D},
        {"lower case is no signature", Header("mpq\x1A", 4), -1, 0},
        {"no 0x1A, no signature", Header("MPQ\x1B", 4), -1, 0},
        {"count read as signed", Header(mpq, 0xFFFFFFFEu), 0, -2},
        {"header with count 0", Header(mpq, 0), 0, 0},
        {"empty file", QByteArray(), -1, 0},
        {"shorter than four bytes", QByteArray("MPQ"), -1, 0},
        {"junk only", Junk(5000), -1, 0},
    };
    QTemporaryDir dir;
    int n = 0;
    for (const auto& c : cases) {
        // A new name for each row, so no result can come from the file of the row before.
        const QString path = dir.filePath(QString("case%1.bin").arg(n++));
        ASSERT_TRUE(testsupport::WriteFile(path, c.bytes));
        EXPECT_EQ(FindMpqHeaderOffset(path), c.offset) << c.what;
        EXPECT_EQ(GetMpqFileCount(path), c.count) << c.what;
        EXPECT_EQ(testsupport::ReadFile(path), c.bytes) << c.what << ": the file changed";
    }
}

TEST(MpqHeaderScan, RealMapArchive) {
    // A map: 512 bytes of map header, then the archive, whose block table
    // holds 21 entries (bytes 540..543 of the file).
    const QString map = testsupport::Fixture("normalMap.w3x");
    EXPECT_EQ(FindMpqHeaderOffset(map), 512);
    // The count sits 28 bytes into the header, and 512 + 28 gives the byte 540 named above.
    EXPECT_EQ(GetMpqFileCount(map), 21);
}

TEST(MpqHeaderScan, WhatIsNoReadableFileHoldsNoArchive) {
    QTemporaryDir dir;
    const QString missing = dir.filePath("missing.mpq");
    EXPECT_EQ(FindMpqHeaderOffset(missing), -1);
    EXPECT_EQ(GetMpqFileCount(missing), 0);
    EXPECT_FALSE(QFileInfo::exists(missing)) << "the scan must not create the file";

    EXPECT_EQ(FindMpqHeaderOffset(""), -1);
    EXPECT_EQ(FindMpqHeaderOffset(dir.path()), -1);
    EXPECT_EQ(GetMpqFileCount(dir.path()), 0);

    // A FIFO with no writer would block a plain open for reading.
    const QString fifo = dir.filePath("fifo");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(FindMpqHeaderOffset(fifo), -1);
    EXPECT_EQ(GetMpqFileCount(fifo), 0);

    if (::geteuid() != 0) {  // root reads everything
        const QString locked = dir.filePath("locked.mpq");
        ASSERT_TRUE(testsupport::WriteFile(locked, Header("MPQ\x1A", 3)));
        // Takes away all permission bits, the owner's too, so that opening the file for reading
        // fails.
        QFile::setPermissions(locked, QFileDevice::Permissions());
        EXPECT_EQ(FindMpqHeaderOffset(locked), -1);
        EXPECT_EQ(GetMpqFileCount(locked), 0);
    }
}

TEST(MpqHeaderScan, OffsetsBeyondFourGiB) {
    // A sparse file of exactly 4 GiB: a length cut to 32 bits would be 0
    // and no step would be tried. The header is at 0, so this costs one read.
    QTemporaryDir dir;
    const QString path = dir.filePath("big.mpq");
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Header("MPQ\x1A", 12));
    // The LL matters: 4 << 30 does not fit a 32-bit int. The low 32 bits of the resulting length
    // are all zero.
    if (!f.resize(4LL << 30)) GTEST_SKIP() << "no sparse files here";
    // Closing writes out what QFile still buffers, before the scan opens the same path by itself.
    f.close();
    EXPECT_EQ(FindMpqHeaderOffset(path), 0);
    EXPECT_EQ(GetMpqFileCount(path), 12);
}

}  // namespace
