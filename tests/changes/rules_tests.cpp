// The pure parts: which rule stores a file and how, the entries a folder or
// a drop becomes, and where an extracted name may land on disk.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "browser/addrules.h"
#include "browser/extractpath.h"
#include "support/testsupport.h"

namespace {

using Call = AddMethod::Call;

// Runs tables of cases through the functions that pick an add method, match an extension rule,
// build an add entry and vet an archived name, then drives ExtractDestination against a real
// temporary folder. The table tests touch no disk: a row holds an input and its exact expected
// result, and Rules merely gives a braced list a type that auto can deduce. The disk tests share a
// fixture whose Put runs Begin, Write and Commit in that order, and then inspect the folder for
// contents, links, mode bits and leftovers.
std::vector<ExtensionSetting> Rules(std::initializer_list<ExtensionSetting> rules) { return rules; }

// The rule's compression type picks the branch, and the rule's own level counts for type 3 alone:
// .wav ends in 1 and .aud in 2. With Deflate the last number is the default level minus one, so 0
// becomes -1, 4 becomes 3 and 10 becomes 9. Encrypting adds 0x10000 to the second member and
// leaves the rest as it was, as when 0x201 becomes 0x10201.
TEST(AddRules, EveryRowOfTheTable) {
    const auto rules = Rules({{".none", 0, 0}, {".std", 1, 0}, {".def", 2, 2}, {".wav", 3, 1},
                              {".aud", 3, 2}, {".odd", 7, 0}});
    const struct {
        const char* name;
        int defaultCompression, deflateLevel;
        bool encrypt;
        AddMethod expected;
    } cases[] = {
        {"a.none", 0, 0, false, {Call::File, 0x1, 0, 0}},
        {"a.none", 0, 0, true, {Call::File, 0x10001, 0, 0}},
        {"a.std", 1, 5, false, {Call::File, 0x201, 8, 0}},
        {"a.std", 1, 5, true, {Call::File, 0x10201, 8, 0}},
        // Deflate takes the default level, never the rule's own.
        {"a.def", 0, 0, false, {Call::File, 0x201, 2, -1}},
        {"a.def", 0, 10, false, {Call::File, 0x201, 2, 9}},
        {"a.def", 0, 4, true, {Call::File, 0x10201, 2, 3}},
        {"a.wav", 0, 0, false, {Call::Wave, 0x201, 0, 1}},
        {"a.wav", 0, 0, true, {Call::Wave, 0x10201, 0, 1}},
        {"a.aud", 1, 3, false, {Call::Wave, 0x201, 0, 2}},
        {"a.odd", 0, 0, false, {Call::Skip, 0, 0, 0}},
        // No rule: Standard for 0, Deflate for anything else.
        {"a.txt", 0, 0, false, {Call::File, 0x201, 8, 0}},
        {"a.txt", 0, 7, true, {Call::File, 0x10201, 8, 0}},
        {"a.txt", 1, 0, false, {Call::File, 0x201, 2, -1}},
        {"a.txt", 1, 10, false, {Call::File, 0x201, 2, 9}},
        {"a.txt", 5, 1, false, {Call::File, 0x201, 2, 0}},
        {"noext", 0, 0, false, {Call::File, 0x201, 8, 0}},
    };
    // The inputs are streamed because the same name occurs under several settings and would not
    // identify the failing row by itself.
    for (const auto& c : cases)
        EXPECT_EQ(ChooseAddMethod(rules, c.name, c.defaultCompression, c.deflateLevel, c.encrypt), c.expected)
            << c.name << " comp " << c.defaultCompression << " level " << c.deflateLevel << " enc " << c.encrypt;
}

// MatchingRule returns the index of the rule, or -1. The last dot is searched in the whole stored
// name, so one in a folder name counts too. A rule is compared without its first character,
// whatever that is: "" and "." both leave nothing to compare, and even "trailing.", whose
// extension is empty, must not match them.
TEST(AddRules, MatchingIgnoresCaseTakesTheFirstAndLooksAfterTheLastDot) {
    const auto rules = Rules({{".txt", 0, 0}, {".dat", 1, 0}, {".DAT", 2, 0}, {"wav", 0, 0},
                              {"", 0, 0}, {".", 0, 0}, {".W3X", 0, 0}});
    const struct {
        const char* name;
        int rule;
    } cases[] = {
        {"readme.TXT", 0},
        {"sub\\readme.Txt", 0},
        {"x.dat", 1},     // .dat and .DAT both match: the first in order wins
        {"x.DAT", 1},
        {"map.w3x", 6},
        {"old.d\\data", -1},  // the extension is "d\data"
        {"a.txt.bak", -1},
        {"x.av", 3},      // a rule without its dot loses its first letter
        {"x.wav", -1},
        {"noext", -1},    // empty rule extensions match nothing
        {"trailing.", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(MatchingRule(rules, c.name), c.rule) << c.name;
}

// Exactly one separator may appear at each joint, whether or not the folder already ends in one:
// "/in" and "/in/" give the same source, and "DATA" gains the backslash that "PICS\" already has.
// An empty archive folder adds none, since a leading backslash would change the stored name.
TEST(AddRules, EntriesJoinTheSourceAndPutTheArchiveFolderInFront) {
    const struct {
        const char* folder;
        const char* relative;
        const char* archiveFolder;
        const char* source;
        // Uses backslashes like the stored name but leaves out the archive folder.
        const char* relativeShown;
        const char* stored;
    } cases[] = {
        {"/in", "a.wav", "", "/in/a.wav", "a.wav", "a.wav"},
        {"/in/", "a.wav", "", "/in/a.wav", "a.wav", "a.wav"},
        {"/maps", "sub/deep/a.txt", "", "/maps/sub/deep/a.txt", "sub\\deep\\a.txt", "sub\\deep\\a.txt"},
        {"/x/", "pics/a.png", "PICS\\", "/x/pics/a.png", "pics\\a.png", "PICS\\pics\\a.png"},
        {"/x/", "a.png", "DATA", "/x/a.png", "a.png", "DATA\\a.png"},
        {"/", "etc/a", "", "/etc/a", "etc\\a", "etc\\a"},
    };
    for (const auto& c : cases) {
        const AddEntry e = MakeAddEntry(c.folder, c.relative, c.archiveFolder);
        EXPECT_EQ(e.source, c.source) << c.relative;
        EXPECT_EQ(e.relative, c.relativeShown) << c.relative;
        EXPECT_EQ(e.stored, QByteArray(c.stored)) << c.relative;
    }
    // Stored names are UTF-8 bytes, so é takes two bytes here and not the single E9 of
    // Windows-1252.
    EXPECT_EQ(MakeAddEntry("/in", "é.txt", "").stored, QByteArray("\xC3\xA9.txt"));
}

// A bad name is refused as a whole, not repaired. Both kinds of slash separate parts, and a part
// may not be empty, "." or "..", so "a\" fails on its empty last part while "..." and "..b" pass.
// One letter and a colon at the start is refused even without a separator, but "ab:c" passes
// because its colon comes third.
TEST(ExtractPath, TraversalNamesAreRefusedAndOthersStayBelow) {
    const struct {
        QByteArray name;
        const char* relative;  // "" = refused
    } cases[] = {
        {"a\\b\\c.txt", "a/b/c.txt"},
        {"war3map.j", "war3map.j"},
        {"~unknowns\\unknown_0000001F.wav", "~unknowns/unknown_0000001F.wav"},
        {"a/b.txt", "a/b.txt"},
        {"...\\x", ".../x"},
        {"a\\..b", "a/..b"},
        {"ab:c\\d", "ab:c/d"},
        {"\xE9t\xE9.txt", "\xC3\xA9t\xC3\xA9.txt"},  // Windows-1252 shown and written as UTF-8
        {"..\\..\\x", ""},
        {"a\\..\\..\\b", ""},
        {"a/../../b", ""},
        {"..", ""},
        {".", ""},
        {"a\\.\\b", ""},
        {"\\etc\\passwd", ""},
        {"/etc/passwd", ""},
        {"C:\\x", ""},
        {"c:x", ""},
        {"Z:", ""},
        {"a\\\\b", ""},
        {"a//b", ""},
        {"a\\", ""},
        {"", ""},
    };
    // Qt treats a null QString as equal to an empty one, so either counts as refused.
    for (const auto& c : cases)
        EXPECT_EQ(ExtractRelativePath(c.name), QString::fromUtf8(c.relative)) << c.name.toStdString();
}

class DestinationTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString Path(const QString& r) const { return dir.path() + "/" + r; }
    static std::vector<QByteArray> Parts(const char* name) { return ExtractPathParts(name); }
    // Stops at the first step that returns false, so true means that all three succeeded. For
    // empty contents Write is called with size 0 and has to report success.
    bool Put(ExtractDestination& d, const char* name, const QByteArray& bytes, QString* written = nullptr) {
        return d.Begin(Parts(name)) && d.Write(bytes.constData(), size_t(bytes.size())) && d.Commit(written);
    }
    // Hidden and System also list dot files and dangling links, so a leftover temporary cannot
    // escape notice under such a name. The sorting makes the result comparable with a fixed list.
    QStringList Entries(const QString& folder) const {
        return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                                      QDir::Name);
    }
};

TEST_F(DestinationTest, WritesLevelsAndReplacesWholeWithoutExecuteBits) {
    QDir().mkpath(Path("out"));
    ExtractDestination d(Path("out"));
    ASSERT_TRUE(d.IsOpen());
    QString written;
    ASSERT_TRUE(Put(d, "a\\b\\c.txt", "stored", &written));
    EXPECT_EQ(written, Path("out/a/b/c.txt"));
    EXPECT_EQ(testsupport::ReadFile(written), "stored");
    // A longer old file is replaced whole; an empty stored file is empty.
    ASSERT_TRUE(testsupport::WriteFile(Path("out/long.txt"), QByteArray(1000, 'x')));
    ASSERT_TRUE(Put(d, "long.txt", "short"));
    // Writing over the old 1000 bytes without truncating would leave 995 of them behind the 5 new
    // ones.
    EXPECT_EQ(testsupport::ReadFile(Path("out/long.txt")), "short");
    ASSERT_TRUE(Put(d, "empty", ""));
    EXPECT_TRUE(QFileInfo(Path("out/empty")).isFile());
    EXPECT_EQ(QFileInfo(Path("out/empty")).size(), 0);

    // The umask can be read only by setting it, so it is set to 0 and put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(written).constData(), &st), 0);
    // The expected mode follows the umask of whoever runs the test: 022 gives 0644, 077 gives
    // 0600.
    EXPECT_EQ(st.st_mode & 0777, 0644 & ~mask);
    EXPECT_EQ(st.st_mode & 0111, 0u);
    EXPECT_EQ(Entries(Path("out")), (QStringList{"a", "empty", "long.txt"}));  // no temporary left
}

TEST_F(DestinationTest, PlantedLinksAreNeverFollowed) {
    QDir().mkpath(Path("out"));
    QDir().mkpath(Path("elsewhere"));
    ASSERT_TRUE(testsupport::WriteFile(Path("elsewhere/victim.txt"), "precious"));
    ASSERT_TRUE(QFile::link(Path("elsewhere/victim.txt"), Path("out/file.txt")));
    ASSERT_TRUE(QFile::link(Path("elsewhere"), Path("out/dir")));
    ExtractDestination d(Path("out"));
    // At the file's name: the link itself is replaced.
    ASSERT_TRUE(Put(d, "file.txt", "stored"));
    // Reading file.txt would give "stored" even if the bytes had gone through the link, so the
    // link test and the victim's contents are what tell the two apart.
    EXPECT_FALSE(QFileInfo(Path("out/file.txt")).isSymLink());
    EXPECT_EQ(testsupport::ReadFile(Path("out/file.txt")), "stored");
    EXPECT_EQ(testsupport::ReadFile(Path("elsewhere/victim.txt")), "precious");
    // As a folder level: refused, nothing written through it.
    EXPECT_FALSE(d.Begin(Parts("dir\\victim.txt")));
    // This name does not exist behind the link, so the refusal must come from the link itself and
    // not from finding an existing file.
    EXPECT_FALSE(d.Begin(Parts("dir\\new.txt")));
    EXPECT_EQ(testsupport::ReadFile(Path("elsewhere/victim.txt")), "precious");
    EXPECT_EQ(Entries(Path("elsewhere")), QStringList{"victim.txt"});
}

TEST_F(DestinationTest, AnAbortedFileLeavesTheOldOneAndNoTemporary) {
    QDir().mkpath(Path("out"));
    ASSERT_TRUE(testsupport::WriteFile(Path("out/keep.txt"), "good old content"));
    ExtractDestination d(Path("out"));
    ASSERT_TRUE(d.Begin(Parts("keep.txt")));
    ASSERT_TRUE(d.Write("par", 3));
    d.Abort();
    // The three bytes already written must not have reached the final name; that happens at
    // Commit.
    EXPECT_EQ(testsupport::ReadFile(Path("out/keep.txt")), "good old content");
    EXPECT_EQ(Entries(Path("out")), QStringList{"keep.txt"});
    // A file where a folder level should be: refused.
    EXPECT_FALSE(d.Begin(Parts("keep.txt\\x")));
    // A folder where the file should be: the rename fails, the folder stays.
    QDir().mkpath(Path("out/folder/inner"));
    // Begin does not look at what occupies the final name, so the clash shows up only at Commit.
    ASSERT_TRUE(d.Begin(Parts("folder")));
    EXPECT_FALSE(d.Commit(nullptr));
    EXPECT_TRUE(QFileInfo(Path("out/folder/inner")).isDir());
    // Abort was not called and d is still alive, so the failed Commit must have removed its
    // temporary itself.
    EXPECT_EQ(Entries(Path("out")), (QStringList{"folder", "keep.txt"}));
}

// A null path has to fail as well, rather than stand for the current folder.
TEST_F(DestinationTest, AMissingOrNonFolderDestinationDoesNotOpen) {
    ASSERT_TRUE(testsupport::WriteFile(Path("plain"), "x"));
    EXPECT_FALSE(ExtractDestination(Path("plain")).IsOpen());
    EXPECT_FALSE(ExtractDestination(Path("missing")).IsOpen());
    EXPECT_FALSE(ExtractDestination(QString()).IsOpen());
}

}  // namespace
