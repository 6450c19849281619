/*
 * Checks reading and writing of ini settings on real files in a temporary folder. Reading is
 * tested with one sample file and a table of lookups, writing with a table that gives the exact
 * bytes before and after, followed by a read of the same key. The later tests deal with what
 * surrounds the text: permissions, links, files changed between two reads, pipes and folders that
 * take no files. A write that is refused returns false and must leave the old bytes as they were.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <chrono>
#include <ctime>
#include <functional>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

#include "app/ini.h"
#include "support/testsupport.h"

using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Each test gets a temporary folder of its own, which QTemporaryDir removes at the end, so files
// from one test are not seen by another.
class IniTest : public ::testing::Test {
protected:
    QString Path(const QString& name = "Kestrune.ini") const { return dir_.path() + "/" + name; }
    QTemporaryDir dir_;
};

// ---- Reading ---------------------------------------------------------------

const QByteArray kLong200 = QByteArray(200, 'x');

// One file for all lookups, with a trap on nearly every line: a byte order mark, a key before the
// first section, a repeated key, a repeated section in other case, mixed line ends and a last line
// without one. It uses kLong200, which therefore has to be defined above it.
const QByteArray kReadFile =
    "\xEF\xBB\xBF"
    "stray=before any section\r\n"
    "[Setting]\r\n"
    "Width=100\r\n"
    "width=200\r\n"
    "  Spaced Key \t=\t  padded value \t \r\n"
    "Quoted=\"  keep blanks  \"\r\n"
    "Single='x'\r\n"
    "Mismatch=\"x'\r\n"
    "Lone=\"\r\n"
    "Empty=\r\n"
    "Equals=a=b\r\n"
    "Long=" + kLong200 + "\r\n"
    "a line without an equals sign\r\n"
    "[ setting ]\r\n"
    "Height=5\r\n"
    "[Config]\n"
    "Ext1=.wav,3,1\n"
    "[Last]\n"
    "NoNewline=end";

struct ReadCase {
    // Also becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores and must differ from the other rows.
    const char* name;
    const char* section;
    const char* key;
    QString expected;
};

// GoogleTest finds this function by the argument's type and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const ReadCase& c, std::ostream* os) { *os << c.name; }

class IniReadTest : public IniTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(IniReadTest, FindsValueLikeGetPrivateProfileString) {
    ASSERT_TRUE(WriteFile(Path(), kReadFile));
    const ReadCase& c = GetParam();
    // The fallback "DEFAULT" occurs nowhere in the file. It keeps a missing key apart from one
    // that is there but empty, which gives "".
    EXPECT_EQ(ReadIni(c.section, c.key, Path(), "DEFAULT"), c.expected);
}

// Height is in the file, but under the second [ setting ], so its row expects the fallback. Width
// stands there twice, and whichever case is asked for, the first value, 100, is returned.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniReadTest,
    ::testing::Values(
        ReadCase{"SectionAndKeyIgnoreCase", "SETTING", "WIDTH", "100"},
        ReadCase{"FirstKeyWins", "Setting", "width", "100"},
        ReadCase{"KeyAndValueTrimmed", "setting", "spaced key", "padded value"},
        ReadCase{"QuotesRemovedBlanksKept", "Setting", "Quoted", "  keep blanks  "},
        ReadCase{"SingleQuotesRemoved", "Setting", "Single", "x"},
        ReadCase{"MismatchedQuotesKept", "Setting", "Mismatch", "\"x'"},
        ReadCase{"LoneQuoteKept", "Setting", "Lone", "\""},
        ReadCase{"EmptyIsNotMissing", "Setting", "Empty", ""},
        ReadCase{"SplitAtFirstEquals", "Setting", "Equals", "a=b"},
        ReadCase{"LongValueWhole", "Setting", "Long", QString(200, 'x')},
        ReadCase{"MissingKey", "Setting", "Nope", "DEFAULT"},
        ReadCase{"LineWithoutEqualsIsNoKey", "Setting", "a line without an equals sign", "DEFAULT"},
        // The second [setting] is never looked at.
        ReadCase{"FirstSectionWins", "Setting", "Height", "DEFAULT"},
        ReadCase{"KeysBeforeAnySectionIgnored", "", "stray", "DEFAULT"},
        ReadCase{"LfLines", "Config", "Ext1", ".wav,3,1"},
        ReadCase{"LastLineWithoutNewline", "Last", "NoNewline", "end"},
        ReadCase{"MissingSection", "Nope", "Width", "DEFAULT"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(IniTest, MissingOrUnreadableFileGivesDefault) {
    EXPECT_EQ(ReadIni("S", "k", Path("missing.ini"), "dflt"), "dflt");
    EXPECT_EQ(ReadIni("S", "k", dir_.path(), "dflt"), "dflt");  // a folder
    // An empty path counts as a file that cannot be read, like the folder above.
    EXPECT_EQ(ReadIni("S", "k", "", "dflt"), "dflt");
}

// Both encodings stand in one file, so the choice cannot be made once for the whole of it. The
// byte E9 followed by a blank is not valid UTF-8, so that value is read as Windows-1252, where 80
// is the euro sign and 96 an en dash.
TEST_F(IniTest, DecodesUtf8AndWindows1252Values) {
    ASSERT_TRUE(WriteFile(Path(), "[S]\r\nutf8=caf\xC3\xA9\r\ncp=caf\xE9 \x80\x96\r\n"));
    EXPECT_EQ(ReadIni("S", "utf8", Path(), ""), QString::fromUtf8("café"));
    EXPECT_EQ(ReadIni("S", "cp", Path(), ""), QString::fromUtf8("café €–"));
}

// Case is ignored beyond ASCII too: É and é must be equal whether they were stored as two UTF-8
// bytes or one Windows-1252 byte. Names therefore have to be decoded before they are compared.
TEST_F(IniTest, NonAsciiNamesIgnoreCaseInEitherEncoding) {
    ASSERT_TRUE(WriteFile(Path("u.ini"), "[\xC3\x89t\xC3\xA9]\r\nCl\xC3\xA9=1\r\n"));
    EXPECT_EQ(ReadIni(QString::fromUtf8("éTÉ"), QString::fromUtf8("CLÉ"), Path("u.ini"), ""), "1");
    ASSERT_TRUE(WriteFile(Path("w.ini"), "[\xC9t\xE9]\r\nCl\xE9=2\r\n"));
    EXPECT_EQ(ReadIni(QString::fromUtf8("été"), QString::fromUtf8("clé"), Path("w.ini"), ""), "2");
}

// ---- Writing ---------------------------------------------------------------

struct WriteCase {
    const char* name;
    // A null array means that no file exists before the write. That is different from an empty
    // one, which would create a file of 0 bytes.
    QByteArray before;
    const char* section;
    const char* key;
    QString value;
    // The whole file is compared byte for byte, so a changed line end or a lost comment fails the
    // row.
    QByteArray after;
};

void PrintTo(const WriteCase& c, std::ostream* os) { *os << c.name; }

class IniWriteTest : public IniTest, public ::testing::WithParamInterface<WriteCase> {};

TEST_P(IniWriteTest, ChangesOnlyTheKeyLine) {
    const WriteCase& c = GetParam();
    // Leaves the file out for the rows that test its creation by WriteIni.
    if (!c.before.isNull()) {
        ASSERT_TRUE(WriteFile(Path(), c.before));
    }
    ASSERT_TRUE(WriteIni(c.section, c.key, c.value, Path()));
    EXPECT_EQ(ReadFile(Path()), c.after);
    // Reading back shows that the stored form is understood again, quotes included, and that an
    // empty value is not taken for a missing key.
    EXPECT_EQ(ReadIni(c.section, c.key, Path(), "DEFAULT"), c.value);
}

// A replaced line keeps its text up to the value and its own line end: "  WIDTH = 5 " becomes "
// WIDTH = 100", and the second width stays 6. A new key goes behind the last line of its section
// that is not blank, with CRLF, even in a file that uses LF. A value such as " x" with blank ends
// gets quotes, since reading would trim it.
INSTANTIATE_TEST_SUITE_P(
    Cases, IniWriteTest,
    ::testing::Values(
        WriteCase{"NewFile", QByteArray(), "Setting", "Width", "100", "[Setting]\r\nWidth=100\r\n"},
        WriteCase{"ReplacesInPlaceKeepingEverythingElse",
                  "; comment = kept\r\n[Other]\nx=1\n[Setting]\r\n  WIDTH = 5 \r\nwidth=6\r\n"
                  "junk\r\n\r\n[Tail]\r\ny=2",
                  "setting", "width", "100",
                  "; comment = kept\r\n[Other]\nx=1\n[Setting]\r\n  WIDTH = 100\r\nwidth=6\r\n"
                  "junk\r\n\r\n[Tail]\r\ny=2"},
        WriteCase{"KeepsLfLineEndOfReplacedLine", "[S]\nk=old\nz=1\n", "S", "k", "new",
                  "[S]\nk=new\nz=1\n"},
        WriteCase{"MissingKeyAfterLastNonBlankLineOfSection",
                  "[A]\r\nk=1\r\n; note\r\n\r\n\r\n[B]\r\nm=2\r\n", "a", "j", "2",
                  "[A]\r\nk=1\r\n; note\r\nj=2\r\n\r\n\r\n[B]\r\nm=2\r\n"},
        WriteCase{"MissingKeyInEmptySection", "[A]\r\n[B]\r\n", "A", "k", "v",
                  "[A]\r\nk=v\r\n[B]\r\n"},
        WriteCase{"MissingKeyInLastSectionWithoutNewline", "[A]\r\nk=1", "A", "j", "2",
                  "[A]\r\nk=1\r\nj=2\r\n"},
        WriteCase{"MissingSectionAtEnd", "[A]\nk=1", "B", "x", "y", "[A]\nk=1\r\n[B]\r\nx=y\r\n"},
        WriteCase{"FirstOfDuplicateSections", "[A]\r\n[a]\r\nk=1\r\n", "A", "k", "2",
                  "[A]\r\nk=2\r\n[a]\r\nk=1\r\n"},
        WriteCase{"ByteOrderMarkKept", "\xEF\xBB\xBF[A]\r\n", "A", "k", "v",
                  "\xEF\xBB\xBF[A]\r\nk=v\r\n"},
        WriteCase{"EmptyValueKeepsKey", "[S]\r\nk=v\r\n", "S", "k", "", "[S]\r\nk=\r\n"},
        WriteCase{"ExtensionRuleRoundTrips", QByteArray(), "Config", "Ext1", ".wav,3,1",
                  "[Config]\r\nExt1=.wav,3,1\r\n"},
        WriteCase{"Utf8Written", QByteArray(), "S", "k", QString::fromUtf8("café €"),
                  "[S]\r\nk=caf\xC3\xA9 \xE2\x82\xAC\r\n"},
        // Values reading would change are protected by quotes.
        WriteCase{"BlankEndsQuoted", QByteArray(), "S", "k", " x\t", "[S]\r\nk=\" x\t\"\r\n"},
        WriteCase{"EnclosingQuotesQuoted", QByteArray(), "S", "k", "'a'", "[S]\r\nk=\"'a'\"\r\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// 200 characters go out and come back, so neither direction may cut a value at a smaller fixed
// length.
TEST_F(IniTest, LongValueWrittenAndReadWhole) {
    const QString value(200, 'v');
    ASSERT_TRUE(WriteIni("Lists", "1", value, Path()));
    EXPECT_EQ(ReadIni("Lists", "1", Path(), ""), value);
}

// Each CR or LF turns into one blank, so the text stays on a single line: CR LF before b gives two
// blanks, the lone LF and CR one each. Section and key names are treated the same way, as "T [U]"
// and "k j" show.
TEST_F(IniTest, LineBreaksInWrittenTextNeverMakeKeysOrSections) {
    ASSERT_TRUE(WriteIni("S", "k", "a\r\nb=evil\n[X]\rc=1", Path()));
    EXPECT_EQ(ReadFile(Path()), "[S]\r\nk=a  b=evil [X] c=1\r\n");
    EXPECT_EQ(ReadIni("S", "b", Path(), "none"), "none");
    EXPECT_EQ(ReadIni("X", "c", Path(), "none"), "none");
    ASSERT_TRUE(WriteIni("T\n[U]", "k\nj", "v", Path()));
    EXPECT_EQ(ReadIni("T [U]", "k j", Path(), ""), "v");
    EXPECT_EQ(ReadIni("U", "j", Path(), "none"), "none");
}

TEST_F(IniTest, NamesThatCannotBeStoredAreRefused) {
    ASSERT_TRUE(WriteFile(Path(), "[S]\r\nk=1\r\n"));
    // These could not be found again. An empty or blank key has no name, "a=b" would be split at
    // its equals sign into key a, and "[x]" would read as the start of a section.
    for (const char* key : {"", "  ", "a=b", "[x]"}) {
        EXPECT_FALSE(WriteIni("S", key, "v", Path())) << key;
    }
    EXPECT_FALSE(WriteIni(" ", "k", "v", Path()));
    // A refusal comes before any change to the file.
    EXPECT_EQ(ReadFile(Path()), "[S]\r\nk=1\r\n");
}

TEST_F(IniTest, KeepsPermissionBits) {
    ASSERT_TRUE(WriteFile(Path(), "[S]\r\nk=1\r\n"));
    // 0640 is chosen as a mode that a newly created file would not usually get, so a replacement
    // that forgot to copy the bits is noticed.
    ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), 0640), 0);
    ASSERT_TRUE(WriteIni("S", "k", "2", Path()));
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(Path()).constData(), &st), 0);
    // The mask drops the file type, which stat puts in the same field.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // No temporary file is left behind.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{"Kestrune.ini"});
}

TEST_F(IniTest, WritesThroughALinkToTheFile) {
    ASSERT_TRUE(WriteFile(Path("real.ini"), "[S]\r\nk=1\r\n"));
    ASSERT_TRUE(QFile::link(Path("real.ini"), Path("link.ini")));
    ASSERT_TRUE(WriteIni("S", "k", "2", Path("link.ini")));
    // Replacing by the given name would turn the link into a plain file and leave real.ini with
    // the old value. Both halves are checked.
    EXPECT_TRUE(QFileInfo(Path("link.ini")).isSymLink());
    EXPECT_EQ(ReadFile(Path("real.ini")), "[S]\r\nk=2\r\n");
}

// Replacing a file by renaming another over it needs rights on the folder and not on the file, so
// the missing write bit has to be looked at separately. Changing a key and adding one are both
// refused.
TEST_F(IniTest, AFileWithoutWritePermissionIsNotWrittenEvenInAWritableFolder) {
    // Also for root, who could replace it: no write bit means read-only.
    ASSERT_TRUE(WriteFile(Path(), "[S]\r\nk=1\r\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(Path()).constData(), 0444), 0);
    EXPECT_FALSE(WriteIni("S", "k", "2", Path()));
    EXPECT_FALSE(WriteIni("S", "new", "v", Path()));
    EXPECT_EQ(ReadFile(Path()), "[S]\r\nk=1\r\n");
    EXPECT_EQ(ReadIni("S", "k", Path(), ""), "1");
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(Path()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    // Through a link the file it names counts.
    ASSERT_TRUE(QFile::link(Path(), Path("link.ini")));
    EXPECT_FALSE(WriteIni("S", "k", "3", Path("link.ini")));
    EXPECT_EQ(ReadFile(Path()), "[S]\r\nk=1\r\n");
}

// Changes the file in ways that a remembered copy could miss, and expects the next read to show
// the new value each time. The rows run in order and build on each other: the value goes from 1 to
// 5 and then disappears.
TEST_F(IniTest, EveryReadSeesTheFileAsItIsNow) {
    const QByteArray path = QFile::encodeName(Path());
    // Written in place, keeping its size, with the time set back to what it was.
    auto inPlace = [&](const char* digit) {
        struct stat st {};
        ::stat(path.constData(), &st);
        QFile f(Path());
        // Byte 7 is the digit: "[S]" with CR LF takes 5 bytes and "k=" two more. One byte is
        // overwritten, so the size stays the same.
        if (!f.open(QIODevice::ReadWrite) || !f.seek(7) || f.write(digit) != 1) return false;
        f.close();
        // Puts back the access and modification times read before the write, so size and
        // modification time look unchanged to the next reader.
        const timespec times[2] = {st.st_atim, st.st_mtim};
        return ::utimensat(AT_FDCWD, path.constData(), times, 0) == 0;
    };
    auto age = [&] {  // as a file written an hour ago
        const timespec times[2] = {{std::time(nullptr) - 3600, 0}, {std::time(nullptr) - 3600, 0}};
        return ::utimensat(AT_FDCWD, path.constData(), times, 0) == 0;
    };
    const struct {
        const char* how;
        std::function<bool()> change;
        const char* expected;
    } cases[] = {
        {"just written, then in place within the same clock tick", [&] { return inPlace("2"); }, "2"},
        {"an old file, in place a tick later", [&] {
             // Reads the file once while it looks an hour old, so that anything kept from that
             // read would be in place before the change that follows.
             if (!age() || ReadIni("S", "k", Path(), "") != "2") return false;
             // The pause lets the file system's clock move on, which separates this row from the
             // first, where the change follows at once.
             std::this_thread::sleep_for(std::chrono::milliseconds(30));
             return inPlace("3");
         }, "3"},
        {"replaced", [&] { return WriteFile(Path("other.ini"), "[S]\r\nk=4\r\n") &&
                                   ::rename(QFile::encodeName(Path("other.ini")).constData(), path.constData()) == 0 &&
                                   age(); }, "4"},
        {"written by us", [&] { return WriteIni("S", "k", "5", Path()) && age(); }, "5"},
        {"removed", [&] { return QFile::remove(Path()); }, "gone"},
    };
    ASSERT_TRUE(WriteFile(Path(), "[S]\r\nk=1\r\n"));
    for (const auto& c : cases) {
        // Confirms that the old state differs from the expected one, and at the same time makes a
        // read take place before the change.
        EXPECT_NE(ReadIni("S", "k", Path(), "gone"), c.expected) << c.how;  // what was there before
        ASSERT_TRUE(c.change()) << c.how;
        EXPECT_EQ(ReadIni("S", "k", Path(), "gone"), c.expected) << c.how;
        // The same question through an IniFile built anew, since both ways of reading have to see
        // the change.
        EXPECT_EQ(IniFile(Path()).Read("S", "k", "gone"), c.expected) << c.how;
    }
    // A FIFO in the file's place gives the default at once.
    ASSERT_EQ(::mkfifo(path.constData(), 0644), 0);
    EXPECT_EQ(ReadIni("S", "k", Path(), "default"), "default");
}

TEST_F(IniTest, ANameAtTheFileNameLimitIsWrittenAndReplaced) {
    // 251 letters and ".ini" make 255. A temporary name formed by adding something to this one
    // would be too long, yet both creating and replacing must work.
    const QString path = Path(QString(251, 'k') + ".ini");  // 255 bytes, the file system's limit
    EXPECT_TRUE(WriteIni("S", "k", "1", path));
    EXPECT_TRUE(WriteIni("S", "k", "2", path));
    EXPECT_EQ(ReadIni("S", "k", path, "default"), "2");
    // Just the one file may be there, hidden ones counted, so no temporary file has stayed behind.
    EXPECT_EQ(QDir(dir_.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QFileInfo(path).fileName()});
}

TEST_F(IniTest, UnwritableFolderKeepsOldFile) {
    // Folder permissions do not stop root; the read-only /proc case below
    // holds for everyone.
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    const QString sub = dir_.path() + "/ro";
    ASSERT_TRUE(QDir().mkpath(sub));
    ASSERT_TRUE(WriteFile(sub + "/Kestrune.ini", "[S]\r\nk=1\r\n"));
    // Takes the write permission from the folder and leaves the file's own alone. It is given back
    // at the end, because the temporary folder could not be emptied otherwise.
    ASSERT_EQ(::chmod(QFile::encodeName(sub).constData(), 0555), 0);
    EXPECT_FALSE(WriteIni("S", "k", "2", sub + "/Kestrune.ini"));
    EXPECT_EQ(ReadFile(sub + "/Kestrune.ini"), "[S]\r\nk=1\r\n");
    ::chmod(QFile::encodeName(sub).constData(), 0755);
}

TEST_F(IniTest, FolderThatCannotTakeFilesKeepsOldFile) {
    // /proc takes no new files, not even from root.
    const QString existing = "/proc/self/comm";
    const QByteArray before = ReadFile(existing);
    // Without content to begin with, the comparison after the refused write would prove nothing.
    ASSERT_FALSE(before.isEmpty());
    EXPECT_FALSE(WriteIni("S", "k", "v", existing));
    EXPECT_EQ(ReadFile(existing), before);
    EXPECT_FALSE(WriteIni("S", "k", "v", "/proc/self/kestrune.ini"));
    // Missing folders on the way to the file are not created, and the write fails.
    EXPECT_FALSE(WriteIni("S", "k", "v", Path("no/such/folder.ini")));
    EXPECT_FALSE(WriteIni("S", "k", "v", dir_.path()));  // a folder is not a settings file
}

}  // namespace
