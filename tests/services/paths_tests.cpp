/*
 * Checks the path helpers on two levels: functions that split a name into folder, file name and
 * extension, and functions that probe, search and empty real folders. The string checks are case
 * tables run through parameterised tests, with the slash as separator for disk names and the
 * backslash for archive names. The disk checks build a small tree in a temporary folder owned by
 * the fixture, call the helpers on it and compare the returned text or what is left on disk. Some
 * links lead to a sibling folder outside the tree, where a search or delete that strays would
 * show.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <unistd.h>

#include "app/paths.h"
#include "support/testsupport.h"

using testsupport::WriteFile;

namespace {

// ---- Name functions --------------------------------------------------------

struct NameCase {
    const char* input;
    // Expected text after the last dot of the whole input, so it can contain a separator.
    const char* extension;
    const char* fileName;
    // Keeps its trailing separator, so folderPath followed by fileName gives the input back: "/a/"
    // and "b.txt" make "/a/b.txt".
    const char* folderPath;
};

// GoogleTest finds this overload by argument-dependent lookup and shows the input of a failed case
// instead of the raw bytes of the struct.
void PrintTo(const NameCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }

class DiskNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(DiskNameTest, SplitsAtLastSlashAndDot) {
    const NameCase& c = GetParam();
    EXPECT_EQ(GetFileExtension(c.input), c.extension);
    EXPECT_EQ(GetFileName(c.input), c.fileName);
    EXPECT_EQ(GetFolderPath(c.input), c.folderPath);
}

// Cases are named by position because inputs such as "/a/b.txt" hold characters that a test name
// may not have. A case inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, DiskNameTest,
    ::testing::Values(
        NameCase{"/a/b.txt", "txt", "b.txt", "/a/"},
        NameCase{"b.txt", "txt", "b.txt", ""},
        NameCase{"/a/", "", "", "/a/"},
        NameCase{"/x.y/readme", "y/readme", "readme", "/x.y/"},  // a dot in a folder counts
        NameCase{"a.tar.gz", "gz", "a.tar.gz", ""},
        NameCase{"readme", "", "readme", ""},
        NameCase{"a.", "", "a.", ""},
        NameCase{".hidden", "hidden", ".hidden", ""},
        NameCase{"dir\\b.TXT", "TXT", "dir\\b.TXT", ""},  // "\" is no separator on disk
        NameCase{"", "", "", ""}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

class ArchiveNameTest : public ::testing::TestWithParam<NameCase> {};

TEST_P(ArchiveNameTest, SplitsAtLastBackslash) {
    const NameCase& c = GetParam();
    EXPECT_EQ(arcname::GetFileName(c.input), c.fileName);
    EXPECT_EQ(arcname::GetFolderPath(c.input), c.folderPath);
    // The same extension function serves archive names too, since it looks for the last dot and
    // ignores separators of either kind.
    EXPECT_EQ(GetFileExtension(c.input), c.extension);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveNameTest,
    ::testing::Values(
        NameCase{"C:\\a\\b.txt", "txt", "b.txt", "C:\\a\\"},
        NameCase{"b.txt", "txt", "b.txt", ""},
        NameCase{"C:\\a\\", "", "", "C:\\a\\"},
        NameCase{"C:\\x.y\\readme", "y\\readme", "readme", "C:\\x.y\\"},
        NameCase{"war3map.j", "j", "war3map.j", ""},
        NameCase{"Units\\a/b.mdx", "mdx", "a/b.mdx", "Units\\"}),  // "/" is a name character
    [](const auto& info) { return "Case" + std::to_string(info.index); });

class FileKindTest : public ::testing::Test {
protected:
    // A failed ASSERT in SetUp keeps the test body from running, so no test judges a half-built
    // folder.
    void SetUp() override {
        ASSERT_TRUE(WriteFile(dir_.path() + "/file", "x"));
        ASSERT_TRUE(QDir().mkpath(dir_.path() + "/folder"));
        ASSERT_TRUE(QFile::link(dir_.path() + "/folder", dir_.path() + "/folderlink"));
        // QFile::link is called on the target and takes the link name second. Nothing creates
        // "gone", which leaves this link dangling.
        ASSERT_TRUE(QFile::link(dir_.path() + "/gone", dir_.path() + "/dangling"));
    }
    QTemporaryDir dir_;
};

// A link is judged by its target: folderlink is a directory and not a file, while dangling is
// neither.
TEST_F(FileKindTest, FileExistsAndIsDirectory) {
    const struct {
        const char* name;
        bool exists, isDir;
    } cases[] = {
        {"file", true, false},   {"folder", false, true}, {"folderlink", false, true},
        {"dangling", false, false}, {"missing", false, false},
    };
    for (const auto& c : cases) {
        const QString p = dir_.path() + "/" + c.name;
        EXPECT_EQ(FileExists(p), c.exists) << c.name;
        EXPECT_EQ(IsDirectory(p), c.isDir) << c.name;
    }
    // An empty path must not be taken for the current folder.
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(IsDirectory(""));
}

// ---- FindFiles and DeleteFiles ---------------------------------------------

// A tree under <tmp>/d and a folder outside it that links point to.
class TreeTest : public ::testing::Test {
protected:
    // The fixture does not create this folder; it appears with the first Make or MakeDir of a
    // test.
    QString D() const { return root_.path() + "/d"; }
    QString Outside() const { return root_.path() + "/outside"; }
    // The ASSERT returns from this helper only. A failed write marks the test as failed, but the
    // calling test body goes on.
    void Make(const QString& rel) const { ASSERT_TRUE(WriteFile(D() + "/" + rel, "data")); }
    void MakeDir(const QString& rel) const { ASSERT_TRUE(QDir().mkpath(D() + "/" + rel)); }
    // QFileInfo::exists follows links and is false for a dangling one, so the second check is
    // needed to count the link itself as an entry.
    bool Exists(const QString& rel) const { return QFileInfo::exists(D() + "/" + rel) ||
                                                   QFileInfo(D() + "/" + rel).isSymLink(); }
    // The separated result with the tree's folder cut away, for readable expectations.
    QString Rel(const QString& found) const {
        // replace works in place, hence the copy. It cuts every occurrence, so each entry of a
        // joined result loses its prefix.
        QString r = found;
        return r.replace(D() + "/", "");
    }
    // Holds both the tree and the outside folder, and removes them when the fixture of the test is
    // destroyed.
    QTemporaryDir root_;
};

TEST_F(TreeTest, FindsFilesThenSubFoldersDepthFirst) {
    Make("a.txt");
    Make("s/b.txt");
    const int mask = kAttrHidden | kAttrSystem;
    // Every found path is followed by the separator, the last one included.
    EXPECT_EQ(FindFiles(D(), "*", mask, true, "|"), D() + "/a.txt|" + D() + "/s/b.txt|");
    // A trailing slash on the folder must not lead to a doubled slash in the results.
    EXPECT_EQ(FindFiles(D() + "/", "*", mask, true, "|"), D() + "/a.txt|" + D() + "/s/b.txt|");
    EXPECT_EQ(FindFiles(D(), "*", mask, false, "|"), D() + "/a.txt|");
    // No descent without a wildcard.
    EXPECT_EQ(FindFiles(D(), "a.txt", mask, true, "|"), D() + "/a.txt|");
    // b.txt exists only in s. The pattern has neither * nor ?, so s is not entered and nothing is
    // found.
    EXPECT_EQ(FindFiles(D(), "b.txt", mask, true, "|"), "");
}

TEST_F(TreeTest, OrderPatternsAndSeparators) {
    // The files are made out of order, so the expected lists hold only if the search sorts. Files
    // of a folder come before its sub-folders, and capitals before small letters: s/B.LNG,
    // s/b.txt, then s/u/c.txt.
    for (const char* f : {"z.txt", "a.lng", "s/u/c.txt", "s/b.txt", "t/y.txt", "s/B.LNG", "noext"})
        Make(f);
    const struct {
        const char* pattern;
        const char* separator;
        QString expected;
    } cases[] = {
        {"*", "|", "a.lng|noext|z.txt|s/B.LNG|s/b.txt|s/u/c.txt|t/y.txt|"},
        {"*.txt", "\r\n", "z.txt\r\ns/b.txt\r\ns/u/c.txt\r\nt/y.txt\r\n"},
        {"*.lng", "|", "a.lng|"},  // matching is case-sensitive on Linux
        {"?.txt", "|", "z.txt|s/b.txt|s/u/c.txt|t/y.txt|"},
        {"*.*", "|", "a.lng|noext|z.txt|s/B.LNG|s/b.txt|s/u/c.txt|t/y.txt|"},  // "*.*" is every name
        {"[a].lng", "|", ""},  // brackets are plain characters
        {"nothing*", "|", ""},
    };
    for (const auto& c : cases) {
        const QString found = FindFiles(D(), c.pattern, kAttrHidden | kAttrSystem, true, c.separator);
        EXPECT_EQ(Rel(found), c.expected) << c.pattern;
    }
    // NUL as separator, as when a folder is added.
    EXPECT_EQ(FindFiles(D() + "/t", "*", 6, true, QString(QChar(0))), D() + "/t/y.txt" + QChar(0));
}

TEST_F(TreeTest, HiddenEntriesAndFolderMask) {
    Make("a.txt");
    Make(".h");
    Make(".hs/c.txt");  // in a hidden folder: never searched
    Make("s/.x");
    // The mask bits add to the ordinary files and do not replace them: a.txt is found along with
    // the dot files.
    EXPECT_EQ(Rel(FindFiles(D(), "*", kAttrHidden | kAttrSystem, true, "|")), ".h|a.txt|s/.x|");
    // Without the hidden bit both .h and s/.x drop out.
    EXPECT_EQ(Rel(FindFiles(D(), "*", 0, true, "|")), "a.txt|");
    // With the directory bit: folders only (visible ones unless hidden is asked).
    EXPECT_EQ(Rel(FindFiles(D(), "*", kAttrDirectory, false, "|")), "s|");
    // The hidden bit makes .hs itself a result, although file searches never look inside it.
    EXPECT_EQ(Rel(FindFiles(D(), "*", kAttrDirectory | kAttrHidden, false, "|")), ".hs|s|");
}

TEST_F(TreeTest, NeverFollowsLinkedFoldersAndSkipsSpecialFiles) {
    Make("a.txt");
    ASSERT_TRUE(WriteFile(Outside() + "/secret.txt", "keep"));
    ASSERT_TRUE(QFile::link(Outside(), D() + "/link"));
    ASSERT_TRUE(QFile::link(Outside() + "/secret.txt", D() + "/filelink"));
    // A named pipe is neither a regular file nor a folder, so it must not turn up in the result.
    ASSERT_EQ(::mkfifo(QFile::encodeName(D() + "/fifo").constData(), 0600), 0);
    // filelink is listed because it leads to a regular file. secret.txt does not appear under
    // link, since that folder is not entered.
    EXPECT_EQ(Rel(FindFiles(D(), "*", 6, true, "|")), "a.txt|filelink|");
    // A link to a folder is a folder to the mask, but never entered.
    EXPECT_EQ(Rel(FindFiles(D(), "*", kAttrDirectory, true, "|")), "link|");
    // The folder passed in may itself be a link.
    EXPECT_EQ(FindFiles(D() + "/link", "*", 6, true, "|"), D() + "/link/secret.txt|");
}

TEST_F(TreeTest, FindInMissingFolderGivesNothing) {
    EXPECT_EQ(FindFiles(D() + "/none", "*", 6, true, "|"), "");
    Make("a.txt");
    // A file passed as the folder gives an empty result, not the file itself.
    EXPECT_EQ(FindFiles(D() + "/a.txt", "*", 6, true, "|"), "");
}

TEST_F(TreeTest, DeleteEmptiesTreeButKeepsFolder) {
    Make("a.txt");
    Make(".h");
    Make("s/b.txt");
    Make("s/t/c.txt");
    // An empty sub-folder has to go as well, although it holds no file that could match.
    MakeDir("e");
    DeleteFiles(D(), "*", kAttrHidden | kAttrSystem, true);
    EXPECT_TRUE(QFileInfo(D()).isDir());
    // The Hidden flag is needed to notice a leftover .h, and NoDotAndDotDot because "." and ".."
    // would otherwise count as entries.
    EXPECT_TRUE(QDir(D()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));
}

TEST_F(TreeTest, DeleteLeavesWhatItMayNotTouch) {
    Make("a.txt");
    Make("s/b.txt");
    Make("s/.hs/c.txt");  // hidden folders are not searched, so s stays
    Make("k.tmp");
    Make("t/x.tmp");
    Make("t/keep.txt");
    Make("u/only.tmp");
    // Only matching files go; folders go only when they end up empty.
    DeleteFiles(D(), "*.tmp", 6, true);
    EXPECT_FALSE(Exists("k.tmp"));
    EXPECT_FALSE(Exists("t/x.tmp"));
    EXPECT_TRUE(Exists("t/keep.txt"));
    // u held nothing but only.tmp, so it became empty and went. t still has keep.txt and stays.
    EXPECT_FALSE(Exists("u"));
    EXPECT_TRUE(Exists("a.txt"));
    // No descent without a wildcard.
    DeleteFiles(D(), "b.txt", 6, true);
    EXPECT_TRUE(Exists("s/b.txt"));
    // Now everything visible matches: t loses keep.txt and goes, while s loses b.txt but still
    // holds .hs.
    DeleteFiles(D(), "*", 6, true);
    EXPECT_FALSE(Exists("a.txt"));
    EXPECT_FALSE(Exists("s/b.txt"));
    EXPECT_TRUE(Exists("s/.hs/c.txt"));
    EXPECT_FALSE(Exists("t"));
}

TEST_F(TreeTest, DeleteNeverGoesThroughLinks) {
    ASSERT_TRUE(WriteFile(Outside() + "/secret.txt", "keep"));
    ASSERT_TRUE(WriteFile(Outside() + "/sub/deep.txt", "keep"));
    Make("a.txt");
    MakeDir("s");
    ASSERT_TRUE(QFile::link(Outside(), D() + "/link"));
    ASSERT_TRUE(QFile::link(Outside(), D() + "/s/link2"));
    ASSERT_TRUE(QFile::link(Outside() + "/secret.txt", D() + "/filelink"));
    // The target never exists, so there is only the link entry to remove.
    ASSERT_TRUE(QFile::link(D() + "/gone", D() + "/dangling"));
    DeleteFiles(D(), "*", 6, true);
    // These outside files would vanish if a link were followed instead of removed.
    EXPECT_TRUE(QFileInfo::exists(Outside() + "/secret.txt"));
    EXPECT_TRUE(QFileInfo::exists(Outside() + "/sub/deep.txt"));
    EXPECT_FALSE(Exists("a.txt"));
    // Links go as entries, whatever they point to.
    EXPECT_TRUE(QDir(D()).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot));

    // A folder that is itself a link is refused whole.
    ASSERT_TRUE(QFile::link(Outside(), D() + "/link"));
    DeleteFiles(D() + "/link", "*", 6, true);
    // The trailing slash is a case of its own: the system resolves "link/" to the folder behind
    // the link, so a check made on that path would not see a link.
    DeleteFiles(D() + "/link/", "*", 6, true);
    EXPECT_TRUE(QFileInfo::exists(Outside() + "/secret.txt"));
    EXPECT_TRUE(QFileInfo::exists(Outside() + "/sub/deep.txt"));
}

TEST_F(TreeTest, DeleteRefusesEmptyRelativeAndRootFolders) {
    Make("a.txt");
    const QString before = QDir::currentPath();
    // From here "d" and "./d" really name the tree, so a.txt survives only if relative paths are
    // refused. From another current folder the calls would miss the tree and prove nothing.
    ASSERT_TRUE(QDir::setCurrent(root_.path()));
    DeleteFiles("d", "*", 6, true);
    DeleteFiles("./d", "*", 6, true);
    DeleteFiles("", "*", 6, true);
    // Now the current folder is the tree itself, which an empty path would hit if it were read as
    // "here".
    ASSERT_TRUE(QDir::setCurrent(D()));
    DeleteFiles("", "*", 6, true);
    // The current folder belongs to the whole process, and this one is removed along with the
    // fixture.
    QDir::setCurrent(before);
    EXPECT_TRUE(Exists("a.txt"));
}

TEST_F(TreeTest, FileInReadOnlyFolderStaysWithItsFolder) {
    if (::geteuid() == 0) GTEST_SKIP() << "root deletes from read-only folders";
    Make("a.txt");
    Make("s/b.txt");
    // Removing an entry needs write permission on the folder that holds it, so mode 0555 on s
    // protects b.txt, and s cannot go while it has content. The mode is put back after the delete
    // so that the temporary folder can be cleaned up.
    ASSERT_EQ(::chmod(QFile::encodeName(D() + "/s").constData(), 0555), 0);
    DeleteFiles(D(), "*", 6, true);
    ::chmod(QFile::encodeName(D() + "/s").constData(), 0755);
    // The failure inside s must not keep the rest of the tree from being deleted.
    EXPECT_FALSE(Exists("a.txt"));
    EXPECT_TRUE(Exists("s/b.txt"));
}

}  // namespace
