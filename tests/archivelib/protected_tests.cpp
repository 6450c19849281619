// Maps whose headers and tables a protector bent on purpose: the layer lists
// and reads them exactly as StormLib itself does, opened as the layer opens
// archives.

#include <cstdio>
#include <cstring>

#include "archive_fixture.h"

namespace {

using namespace archtest;

// What StormLib lists and reads, opened with the layer's flags; entries it
// knows no name of are keyed as the layer names them.
std::map<std::string, std::string> StormContents(const std::string& archive) {
    std::map<std::string, std::string> out;
    HANDLE h = nullptr;
    if (!::SFileOpenArchive(archive.c_str(), 0,
                            STREAM_FLAG_READ_ONLY | MPQ_OPEN_FORCE_MPQ_V1 | MPQ_OPEN_CHECK_SECTOR_CRC, &h))
        return out;
    SFILE_FIND_DATA fd;
    HANDLE search = ::SFileFindFirstFile(h, "*", &fd, nullptr);
    for (bool more = search != nullptr; more; more = ::SFileFindNextFile(search, &fd)) {
        std::string name = fd.cFileName;
        // StormLib names an entry it knows no name of "File%08u.xxx" (its
        // index, an extension it guessed); the layer by its hash slot.
        unsigned index = 0;
        if (name.size() == 16 && std::sscanf(name.c_str(), "File%8u.", &index) == 1 && index == fd.dwBlockIndex) {
            char unknown[40];
            std::snprintf(unknown, sizeof unknown, "~unknowns\\unknown_%08X", unsigned(fd.dwHashIndex));
            name = unknown;
        }
        HANDLE f = nullptr;
        std::string data(fd.dwFileSize, '\0');
        DWORD read = 0;
        if (::SFileOpenFileEx(h, fd.cFileName, 0, &f)) {
            if (!::SFileReadFile(f, data.data(), DWORD(data.size()), &read, nullptr)) data = "(unreadable)";
            ::SFileCloseFile(f);
        }
        out[name] = data;
    }
    if (search) ::SFileFindClose(search);
    ::SFileCloseArchive(h);
    return out;
}

std::map<std::string, std::string> LayerContents(const std::string& archive) {
    std::map<std::string, std::string> out;
    mpq::MPQHANDLE a = 0;
    if (!mpq::SFileOpenArchive(archive.c_str(), 0, 0, &a)) return out;
    for (const auto& [name, record] : LayerList(a).byName) {
        out[name] = LayerRead(a, name).value_or("(unreadable)");
        EXPECT_EQ(record.FullSize, out[name].size()) << name;
    }
    mpq::SFileCloseArchive(a);
    return out;
}

void Put32(std::string& bytes, std::size_t at, std::uint32_t value) { std::memcpy(bytes.data() + at, &value, 4); }

using ArchiveProtected = ArchiveFixture;

constexpr std::size_t kHeader = 0x200;  // normalMap.w3x's archive header; its tables count from there

TEST_F(ArchiveProtected, ListsAndReadsWhatStormLibListsAndReads) {
    const std::string map = ReadDisk(testsupport::Fixture("normalMap.w3x").toStdString());
    ASSERT_EQ(map.compare(kHeader, 4, "MPQ\x1A"), 0);
    auto with = [&](std::size_t field, std::uint32_t value, std::string bytes, std::size_t header = kHeader) {
        Put32(bytes, header + field, value);
        return bytes;
    };
    // A user-data block at 0x200 whose header offset leads to no header;
    // the archive follows at 0x600.
    std::string decoy(0x400, '\0');
    decoy.replace(0, 4, "MPQ\x1B");
    Put32(decoy, 4, 16);
    Put32(decoy, 8, 0x1000);
    Put32(decoy, 12, 16);
    const std::string behindDecoy = map.substr(0, kHeader) + decoy + map.substr(kHeader);
    std::string text = map;
    text.replace(kHeader + 4, 8, "Protecte");  // header size and archive size
    std::string protector = with(28, 200, behindDecoy, 0x600);
    protector.replace(0x600 + 4, 8, "Protecte");

    const struct {
        const char* what;
        std::string bytes;
        bool named = true;  // false: StormLib finds no name, so neither does the layer
    } cases[] = {
        {"intact", map},
        {"user-data block leading to no header", behindDecoy},
        {"text in the header-size and archive-size fields", text},
        {"hash table claimed past the file (0x10000400 slots, 1,024 in 32 bits)", with(24, 0x10000400u, map)},
        {"hash table claimed 0x10000040 slots (its real 64 in 32 bits)", with(24, 0x10000040u, map)},
        {"block table claimed past the file", with(28, 0x00319601u, map)},
        {"hash size not a power of two", with(24, 65, map), false},
        {"all of a protector's at once", protector},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = Write("case.mpq", c.bytes);
        const auto storm = StormContents(path);
        ASSERT_EQ(storm.size(), 21u);
        EXPECT_EQ(storm.count("war3map.j"), c.named ? 1u : 0u);
        const auto layer = LayerContents(path);
        EXPECT_EQ(layer.size(), storm.size());
        for (const auto& [name, data] : storm) {
            const auto it = layer.find(name);
            EXPECT_TRUE(it != layer.end() && it->second == data) << name;
        }
    }
}

// What the layer still refuses StormLib refuses as well, or lists nothing of.
TEST_F(ArchiveProtected, AHeaderWithoutTablesInTheFileIsNoArchive) {
    const std::string map = ReadDisk(testsupport::Fixture("normalMap.w3x").toStdString());
    const std::uint32_t room = std::uint32_t(map.size() - kHeader);
    const struct {
        const char* what;
        std::size_t field;
        std::uint32_t value;
    } cases[] = {
        {"hash table starting past the file", 16, room + 4096},
        {"block table starting past the file", 20, room + 4096},
        {"hash table of no bytes in 32 bits", 24, 0x10000000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bytes = map;
        Put32(bytes, kHeader + c.field, c.value);
        const std::string path = Write("case.mpq", bytes);
        EXPECT_TRUE(StormContents(path).empty());
        mpq::MPQHANDLE a = 0;
        EXPECT_FALSE(mpq::SFileOpenArchive(path.c_str(), 0, 0, &a));
        EXPECT_LE(mpq::SFileGetFileInfo(a, 2), 1);
    }
}

}  // namespace
