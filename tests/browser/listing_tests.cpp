/*
 * Checks how the files of an archive become rows in the main window's list, from single formatted
 * texts up to whole archives opened, listed and created through the window. The ListingFormats
 * tests need no window: they run tables of values through the formatting functions, and compare
 * rows made and sorted in bulk with a plain sequential result. The ListingTest ones build the
 * window with Start(), or by hand for special options, and hold it against smpq, StormLib and the
 * files on disk. Dialog replies are queued in answers before a command runs, and answers.asked
 * then tells what the user was shown.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProgressBar>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "archivelib/archive_fixture.h"
#include "browser/filelistmodel.h"
#include "browser/listing.h"
#include "config/configuration.h"
#include "mainwindow_fixture.h"
#include "support/testsupport.h"

namespace {

// Each letter has its own place, with a dash where it does not apply: either 0x100 or 0x200 gives
// C, 0x10000 gives E and 0x20000 gives X. Thus 0x30200 is "CEX", and a bit without a letter
// changes nothing.
TEST(ListingFormats, AttributeLetters) {
    const struct {
        std::uint32_t flags;
        const char* letters;
    } cases[] = {
        {0, "---"}, {0x100, "C--"}, {0x200, "C--"}, {0x10200, "CE-"},
        {0x30200, "CEX"}, {0x20000, "--X"}, {0x80000000u, "---"},
    };
    for (const auto& c : cases) EXPECT_EQ(AttributeLetters(c.flags), c.letters) << c.flags;
}

// The ratio is the share saved, not the share kept: 250 of 1000 bytes stored is 1 - 0.25, or
// 75.00%, and 1500 of 1000 is -50.00%. A full size of 0 must give 0.00% and not divide by zero.
// Locales are named outright so that the machine's own settings do not matter.
TEST(ListingFormats, SizesAndRatiosFollowTheLocale) {
    const QLocale en(QLocale::English, QLocale::UnitedStates);
    const QLocale it(QLocale::Italian, QLocale::Italy);
    EXPECT_EQ(SizeText(0, en), "0");
    EXPECT_EQ(SizeText(1234567, en), "1,234,567");
    EXPECT_EQ(SizeText(1234567, it), "1.234.567");
    EXPECT_EQ(SizeText(5'000'000'000LL, en), "5,000,000,000");  // beyond 32 bits
    EXPECT_EQ(RatioText(250, 1000, en), "75.00%");
    EXPECT_EQ(RatioText(250, 1000, it), "75,00%");
    EXPECT_EQ(RatioText(0, 0, en), "0.00%");         // empty file
    EXPECT_EQ(RatioText(1500, 1000, en), "-50.00%");  // stored larger than it is
}

// A listing formats its numbers once per pass, by itself where it can: its
// texts are the locale's, whatever the locale's separators, signs, digits
// and grouping.
TEST(ListingFormats, OnePassTextsAreTheLocaleTexts) {
    const QLocale locales[] = {
        QLocale::c(),
        QLocale(QLocale::English, QLocale::UnitedStates),
        QLocale(QLocale::Italian, QLocale::Italy),
        QLocale(QLocale::French, QLocale::France),      // a narrow no-break space between groups
        QLocale(QLocale::German, QLocale::Switzerland),  // an apostrophe
        QLocale(QLocale::Spanish, QLocale::Spain),
        QLocale(QLocale::Hindi, QLocale::India),         // groups of two above the thousands
        QLocale(QLocale::Arabic, QLocale::Egypt),        // digits of its own
        QLocale(QLocale::Persian, QLocale::Iran),
        QLocale::system(),
    };
    // The sizes sit where a digit or a group is gained (9 and 10, 999 and 1000), at the signed and
    // unsigned 32-bit limits and beyond, and below zero, where the sign joins the grouping.
    const std::int64_t sizes[] = {0, 1, 9, 10, 999, 1000, 4096, 65535, 999999, 1000000, 123456789,
                                  2147483647, 4294967295LL, 5000000000LL, -1, -1000, -123456789};
    // Pairs of compressed and full size, picked for rounding and odd divisors. 99999 of 100000
    // saves 0.001%, which rounds to zero; 100001 of 100000 does so from the negative side; 12125
    // of 100000 saves 87.875%, halfway between two results. {5, 0} and {123, -5} have no sensible
    // ratio, but both ways must still agree.
    const std::int64_t ratios[][2] = {{0, 0},       {0, 1},         {1, 1},     {250, 1000}, {1, 3},
                                      {2, 3},       {1, 7},         {1500, 1000}, {100001, 100000},
                                      {9999, 10000}, {99999, 100000}, {5, 0},    {4294967295LL, 1},
                                      {123, -5},    {1, 8},         {7, 8},     {12125, 100000}};
    for (const QLocale& locale : locales) {
        // One NumberTexts serves all the values of a locale, as in a listing, so anything it keeps
        // from one number to the next would show up as a difference.
        const NumberTexts numbers(locale);
        for (std::int64_t n : sizes)
            EXPECT_EQ(numbers.Size(n), SizeText(n, locale)) << locale.name().toStdString() << " " << n;
        for (const auto& r : ratios)
            EXPECT_EQ(numbers.Ratio(r[0], r[1]), RatioText(r[0], r[1], locale))
                << locale.name().toStdString() << " " << r[0] << "/" << r[1];
    }
}

TEST(ListingFormats, DetectFileExtensionKnowsItsSignatures) {
    // Matching is by exact bytes, case included. The last four rows must give no extension: "mpq"
    // in lower case, "MZ" without its third byte, three zero bytes, and letters that are no
    // signature.
    const struct {
        QByteArray header;
        const char* ext;
    } cases[] = {
        {"MPQ", ".mpq"}, {"SMK", ".smk"}, {"RIF", ".wav"}, {"MZ\x90", ".exe"},
        {"PK\x03", ".zip"}, {"MDL", ".mdx"}, {"BLP", ".blp"}, {"ID3", ".mp3"},
        {QByteArray("\x0A\x05\x01", 3), ".pcx"}, {"MTh", ".mid"}, {"BM6", ".bmp"},
        {"GIF", ".gif"}, {"\xFF\xD8\xFF", ".jpg"}, {"HM3", ".w3m"}, {"VER", ".chk"},
        {"TYP", ".chk"}, {"mpq", ""}, {"MZ", ""}, {QByteArray(3, '\0'), ""}, {"XYZ", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DetectFileExtension(c.header), QByteArray(c.ext)) << c.header.toHex().toStdString();
}

// Each %v is replaced, while %V stays because the placeholder is case-sensitive. "straße\" has 7
// characters and would have 8 with SS, which would shift positions between a name and its key.
TEST(ListingFormats, PlaceholdersAndKeys) {
    EXPECT_EQ(WithValue("a %v b %v %V", "x"), "a x b x %V");
    // ß would become SS with a whole-string upper case; keys keep the length.
    EXPECT_EQ(UpperCaseKey(QString::fromUtf8("straße\\")).size(), 7);
    EXPECT_EQ(UpperCaseKey("data\\Sound\\"), "DATA\\SOUND\\");
}

TEST(ListingFormats, NamesAreShownAsUtf8OrWindows1252) {
    // C3 A9 is valid UTF-8 for é. A lone E9 is not, since it announces bytes that do not follow,
    // so the name is read as Windows-1252, where E9 is é as well.
    EXPECT_EQ(DisplayName(QByteArray("caf\xC3\xA9")), QString::fromUtf8("café"));
    EXPECT_EQ(DisplayName(QByteArray("caf\xE9")), QString::fromUtf8("café"));
    mpq::FileListEntry e{};
    e.FullSize = 1000;
    e.CompressedSize = 250;
    e.Flags = 0x200;
    const FileRow row = MakeFileRow(QByteArray("units\\caf\xE9.mdx"), e, QLocale::c());
    // Only the shown text is decoded. The tag must stay byte for byte what the archive holds,
    // because files are opened by it and a re-encoded é would be another name.
    EXPECT_EQ(row.Tag, QByteArray("units\\caf\xE9.mdx"));  // the bytes stay
    EXPECT_EQ(row.Extension, "mdx");
    EXPECT_EQ(row.Attributes, "C--");
    EXPECT_EQ(row.Cell(2), "1000");  // "C" groups no digits
    EXPECT_EQ(row.Cell(3), "250");
    EXPECT_EQ(row.Cell(4), "75.00%");
}

// Names of every kind for large lists, whose rows are made and sorted in
// pieces side by side: shared prefixes, names equal but for case, letters
// beyond ASCII (also ones whose case changes their length when folded),
// characters beyond the first plane, duplicates.
std::vector<QByteArray> ManyNames(int count) {
    // The literal for "straße" is split before its "e" because a hex escape takes in every hex
    // digit that follows, and "\x9Fe" would be read as one number.
    const char* const parts[] = {"Units\\", "units\\", "UI\\", "war3map", "Sound\\Music\\", "",
                                 "\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "stra\xC3\x9F" "e", "STRASSE",
                                 "\xCE\xA3\xCE\xB9", "\xCF\x83\xCE\xB9", "\xF0\x9F\x98\x80", "\xE9t\xE9", "a", "A", "_", "~"};
    const int kinds = int(std::size(parts));
    std::vector<QByteArray> names;
    std::uint32_t seed = 12345;
    // A fixed seed yields the same names on every run, so a failure can be repeated. The shift
    // drops the lowest bits, which repeat after very few steps in such a generator: the last one
    // merely alternates, and next() % 2 would alternate with it.
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 8; };
    for (int i = 0; i < count; ++i) {
        QByteArray name;
        // k starts between 0 and 3 and runs down to 0, so a name has one to four parts, some of
        // which may be the empty one.
        for (int k = int(next() % 4); k >= 0; --k) name += parts[next() % kinds];
        if (next() % 3) name += QByteArray::number(next() % 500);
        name += (next() % 2) ? ".txt" : ".MDX";
        names.push_back(name);
    }
    return names;
}

TEST(ListingFormats, LargeListsSortAsOneCaseInsensitiveStableSort) {
    // From a short list to long ones; the odd 70,001 cannot be cut into an even number of equal
    // pieces, so a row lost or doubled at a seam would show.
    for (const int count : {100, 30'000, 70'001}) {
        const std::vector<QByteArray> names = ManyNames(count);
        RowMaker maker(QLocale::c());
        std::vector<mpq::FileListEntry> records(names.size());
        for (size_t i = 0; i < names.size(); ++i) {
            records[i].Exists = 1;
            // The size depends only on the length of the name: 10 bytes give 79190, 20 give 58380.
            // Many rows therefore share a size, and the size column has plenty of ties to test the
            // stable order with.
            records[i].FullSize = std::uint32_t(names[i].size() * 7919 % 100'000);
            records[i].CompressedSize = records[i].FullSize / 2;
            maker.Add(names[i], records[i]);
        }
        std::vector<FileRow> rows = maker.Make();
        ASSERT_EQ(rows.size(), names.size());
        // Made in pieces, each row is what one sequential pass makes.
        const auto numbers = std::make_shared<NumberTexts>(QLocale::c());
        for (size_t i = 0; i < names.size(); ++i) {
            const FileRow one = MakeFileRow(names[i], records[i], numbers);
            ASSERT_EQ(rows[i].Tag, one.Tag) << i;
            for (int column = 0; column < FileListModel::kColumns; ++column)
                ASSERT_EQ(rows[i].Cell(column), one.Cell(column)) << i << ", column " << column;
        }
        // Tags tell rows with equal texts apart.
        for (size_t i = 0; i < rows.size(); ++i) rows[i].Tag = QByteArray::number(qulonglong(i));
        // Column 0 is the name and column 2 the size; order 0 is ascending and 1 descending.
        for (const int column : {0, 2}) {
            for (const int order : {0, 1}) {
                SCOPED_TRACE(::testing::Message() << count << " rows, column " << column << ", order " << order);
                std::vector<int> expected(rows.size());
                for (size_t i = 0; i < rows.size(); ++i) expected[i] = int(i);
                // The reference compares the cell texts, for sizes too, so "1000" comes before
                // "999" in ascending order.
                auto text = [&](int i) { return rows[size_t(i)].Cell(column); };
                std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
                    const int c = QString::compare(text(a), text(b), Qt::CaseInsensitive);
                    // Descending turns the comparison round and not the finished list, so rows
                    // with equal texts keep the order they were added in both ways.
                    return order == 0 ? c < 0 : c > 0;
                });
                FileListModel model;
                // Sorting is set up before any row arrives, so Append has to put the rows in their
                // places itself.
                model.SetSort(column, order);
                model.SetSorted(true);
                model.Append(rows);
                ASSERT_EQ(model.rowCount(), int(rows.size()));
                // Counts every misplaced row but describes only the first three, so that one
                // sorting fault does not print thousands of lines.
                int wrong = 0;
                for (int i = 0; i < model.rowCount(); ++i)
                    if (model.Row(i).Tag != QByteArray::number(expected[size_t(i)]) && wrong++ < 3)
                        ADD_FAILURE() << "row " << i << ": " << model.Row(i).Text.toStdString() << " where "
                                      << text(expected[size_t(i)]).toStdString() << " belongs";
                EXPECT_EQ(wrong, 0);
            }
        }
    }
}

// The flat listing against smpq, on real archives.
class ListingTest : public MainWindowTest {
protected:
    QSet<QString> SmpqNames(const QString& archive) {
        int code = 0;
        const QByteArray out = testsupport::Run("smpq", {"-l", archive}, &code);
        QSet<QString> names;
        // "<size> <date> <time> <name>" per line.
        for (const QByteArray& line : out.split('\n')) {
            // The name is all that follows the third space, joined again because it may hold
            // spaces itself: "a b.txt" arrives as two fields. Lines with fewer than four fields,
            // such as the empty one after the last newline, are passed over.
            const QList<QByteArray> fields = line.trimmed().split(' ');
            if (fields.size() >= 4) names.insert(QString::fromUtf8(fields.mid(3).join(' ')));
        }
        return names;
    }
    // Being a set, it says nothing of order or of names listed twice; only which names appear is
    // compared.
    QSet<QString> ListedNames() {
        QSet<QString> names;
        // smpq shows "/" where the archive stores "\".
        for (int i = 0; i < w->lwModel->rowCount(); ++i)
            names.insert(QString(w->lwModel->Row(i).Text).replace('\\', '/'));
        return names;
    }
};

TEST_F(ListingTest, RealArchiveListsWhatSmpqLists) {
    Start();
    const QString archive = testsupport::Fixture("normalMap.w3x");
    ASSERT_TRUE(w->OpenArchive(archive));
    QSet<QString> expected = SmpqNames(archive);
    // If smpq did not run or printed nothing, the set is empty and the comparison below would tell
    // nothing about the listing.
    ASSERT_FALSE(expected.isEmpty());
    QSet<QString> listed = ListedNames();
    // smpq does not list the archive's own internal files.
    listed.remove("(listfile)");
    listed.remove("(attributes)");
    listed.remove("(signature)");
    expected.remove("(listfile)");
    expected.remove("(attributes)");
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(w->windowTitle(), "Kestrune - " + archive);
    EXPECT_EQ(w->RecentFiles[1], archive);
    EXPECT_EQ(w->StatusText(), "Pronto");
    EXPECT_FALSE(w->pbStatus->isVisible());
    EXPECT_GT(w->UncompressedTotal, 0);
}

TEST_F(ListingTest, ArchiveWithoutListFileShowsUnknownNamesThatOpen) {
    Start();
    // The configured list files could supply names that the archive lacks; without them its
    // nameless entries have to show up as such.
    Config().cfgListFiles.clear();
    ASSERT_TRUE(w->OpenArchive(testsupport::Fixture("listfilelessMap.w3x")));
    ASSERT_GT(w->lwModel->rowCount(), 0);
    int unknown = 0;
    for (int i = 0; i < w->lwModel->rowCount(); ++i)
        if (w->lwModel->Row(i).Text.contains("~unknowns")) ++unknown;
    EXPECT_GT(unknown, 0);
    // Each unnamed entry, with its guessed extension, still opens.
    mpq::MPQHANDLE archive = 0;
    // The archive is opened a second time, apart from the window, and each row is looked up by its
    // Tag. That shows the made-up names are ones the layer can resolve and not mere labels.
    const QByteArray path = testsupport::Fixture("listfilelessMap.w3x").toUtf8();
    ASSERT_TRUE(mpq::SFileOpenArchive(path.constData(), 0, 0, &archive));
    for (int i = 0; i < w->lwModel->rowCount(); ++i) {
        mpq::MPQHANDLE f = 0;
        EXPECT_TRUE(mpq::SFileOpenFileEx(archive, w->lwModel->Row(i).Tag.constData(), 0, &f))
            << w->lwModel->Row(i).Tag.toStdString();
        if (f) mpq::SFileCloseFile(f);
    }
    mpq::SFileCloseArchive(archive);
}

// ListArchive adds to the rows already there, whereas OpenArchive starts from an empty list. The
// total is counted anew on each pass, so it must not double with the rows.
TEST_F(ListingTest, ListingTwiceShowsEveryEntryTwiceAndTotalsTheSecond) {
    Start();
    const QString archive = testsupport::Fixture("normalMap.w3x");
    ASSERT_TRUE(w->ListArchive(archive));
    const int once = w->lwModel->rowCount();
    const std::int64_t total = w->UncompressedTotal;
    ASSERT_TRUE(w->ListArchive(archive));
    EXPECT_EQ(w->lwModel->rowCount(), 2 * once);
    EXPECT_EQ(w->UncompressedTotal, total);
}

TEST_F(ListingTest, BadInputNeverCrashesOrWrites) {
    Start();
    QTemporaryDir tmp;
    const QByteArray real = testsupport::ReadFile(testsupport::Fixture("normalMap.w3x"));
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    // Two cases are cut from a real archive: its first third, where the start is genuine but later
    // data is missing, and its first 64 bytes. The others hold nothing of an archive.
    const Case cases[] = {
        {"empty.mpq", QByteArray()},
        {"text.mpq", QByteArray("this is no archive at all\n")},
        {"truncated.mpq", real.left(real.size() / 3)},
        {"header-only.mpq", real.left(64)},
        {"garbage.mpq", QByteArray(70000, '\x5A')},
    };
    for (const Case& c : cases) {
        const QString path = tmp.path() + "/" + c.name;
        ASSERT_TRUE(testsupport::WriteFile(path, c.bytes));
        EXPECT_TRUE(w->OpenArchive(path)) << c.name;  // any existing file opens
        // The file is read back and compared in full, since a write could leave its size as it
        // was.
        EXPECT_EQ(testsupport::ReadFile(path), c.bytes) << c.name;
    }
    // A folder and a missing file are no archive: nothing opens, no path stays.
    EXPECT_FALSE(w->OpenArchive(tmp.path()));
    // The last damaged file was still open before this, so the empty path shows that a refused
    // open also drops the earlier archive.
    EXPECT_EQ(w->ArchivePath, "");
    EXPECT_FALSE(w->OpenArchive(tmp.path() + "/missing.mpq"));
    EXPECT_EQ(w->windowTitle(), "Kestrune");
}

// The bytes of an archive's list file as the listing reads them: in 1 MiB
// pieces up to 256 MiB, as far as the reads go; through the layer, or
// through StormLib directly.
std::string ListFileInPieces(const std::string& archive, bool direct) {
    std::string text, piece(1u << 20, '\0');
    HANDLE h = nullptr, f = nullptr;
    mpq::MPQHANDLE a = 0, lf = 0;
    // The list file is only tried once the archive is open. If either step fails, whichever
    // archive handle exists is closed and the empty text returned, so two readers that both refuse
    // a file compare as equal.
    if (direct ? !::SFileOpenArchive(archive.c_str(), 0, STREAM_FLAG_READ_ONLY, &h) ||
                     !::SFileOpenFileEx(h, "(listfile)", 0, &f)
               : !mpq::SFileOpenArchive(archive.c_str(), 0, 0, &a) || !mpq::SFileOpenFileEx(a, "(listfile)", 0, &lf)) {
        if (h) ::SFileCloseArchive(h);
        if (a) mpq::SFileCloseArchive(a);
        return text;
    }
    // The limit is tested before each read. With full pieces of 1 MiB the text ends at exactly 256
    // MiB, however much more the entry claims.
    while (text.size() < (256u << 20)) {
        DWORD read = 0;
        std::uint32_t got = 0;
        const bool ok = direct ? ::SFileReadFile(f, piece.data(), DWORD(piece.size()), &read, nullptr)
                               : mpq::SFileReadFile(lf, piece.data(), std::uint32_t(piece.size()), &got, nullptr);
        if (direct) got = ok ? read : 0;  // a failed read brings nothing
        // Appending comes before the test for the end, so a short last piece is kept.
        text.append(piece.data(), got);
        if (!ok || got == 0) break;
    }
    if (direct) ::SFileCloseArchive(h);
    else mpq::SFileCloseArchive(a);
    return text;
}

// A list file whose block entry claims far more than the map holds: the
// window reads it only as the trial run read it, run after run, gets the
// bytes StormLib's own reader gives, and lists every entry StormLib lists.
TEST_F(ListingTest, AListFileClaimingGigabytesListsWhatItCanRunAfterRun) {
    Start();
    QTemporaryDir tmp;
    // The claims lie around limits: the largest signed 32-bit value, one more than that, one byte
    // more than the 256 MiB ListFileInPieces reads, and a size well within it.
    const struct {
        const char* what;
        DWORD claim;
    } cases[] = {
        {"2 GiB less a byte", 0x7FFFFFFFu},
        {"2 GiB (StormLib does not open it)", 0x80000000u},
        {"just over 256 MiB", 0x10000001u},
        {"2 MiB", 0x00200000u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const QString path = tmp.path() + "/claim.mpq";
        // QFile::copy does not overwrite, so the copy from the previous case has to go first.
        QFile::remove(path);
        ASSERT_TRUE(QFile::copy(testsupport::Fixture("normalMap.w3x"), path));
        // The copy takes over the fixture's permissions, which may be read-only, and ClaimSize has
        // to write to it.
        QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        ASSERT_TRUE(archtest::ClaimSize(path.toStdString(), "(listfile)", c.claim));
        // StormLib's count is taken after the size was changed, so both sides look at the same
        // altered archive. Requiring more than one entry keeps a nearly empty listing from
        // passing.
        const std::size_t stored = archtest::StormFind(path.toStdString()).size();
        ASSERT_GT(stored, 1u);
        EXPECT_EQ(ListFileInPieces(path.toStdString(), false), ListFileInPieces(path.toStdString(), true));
        // The same window opens the file eight times, since a result that hung on leftover memory
        // or earlier rows could be right once and differ later.
        for (int run = 0; run < 8; ++run) {
            ASSERT_TRUE(w->OpenArchive(path));
            ASSERT_EQ(std::size_t(w->lwModel->rowCount()), stored) << "run " << run;
        }
    }
}

TEST_F(ListingTest, CommandLineArchiveIsOpenedAtStartUp) {
    const QString archive = testsupport::Fixture("normalMap.w3x");
    // The argument comes wrapped in quotes, and the path checked below is the bare one, so they
    // must be taken off before the file is opened.
    Start({"\"" + archive + "\""});
    EXPECT_EQ(w->ArchivePath, archive);
    EXPECT_GT(w->lwModel->rowCount(), 0);
    EXPECT_TRUE(w->mnuClose->isEnabled());
}

TEST_F(ListingTest, ARelativeCommandLineArchiveIsFoundFromTheStartingFolder) {
    // The same relative name in the program folder is a decoy: an empty file
    // that lists nothing.
    QTemporaryDir start;
    ASSERT_TRUE(QDir().mkpath(start.path() + "/maps"));
    ASSERT_TRUE(QFile::copy(testsupport::Fixture("normalMap.w3x"), start.path() + "/maps/x.w3x"));
    ASSERT_TRUE(QDir().mkpath(programFolder() + "/maps"));
    ASSERT_TRUE(testsupport::WriteFile(programFolder() + "/maps/x.w3x", ""));
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(start.path()));
    // The same file plainly, in quotes and through dot segments. The absolute path may keep those
    // segments, so both sides are brought to canonical form before they are compared.
    for (const QString& arg : {QStringLiteral("maps/x.w3x"), QStringLiteral("\"maps/x.w3x\""),
                               QStringLiteral("./maps/../maps/x.w3x")}) {
        Start({arg});
        EXPECT_TRUE(QFileInfo(w->ArchivePath).isAbsolute()) << arg.toStdString();
        EXPECT_EQ(QFileInfo(w->ArchivePath).canonicalFilePath(),
                  QFileInfo(start.path() + "/maps/x.w3x").canonicalFilePath());
        // The decoy is empty, so any row at all shows that the real map was opened.
        EXPECT_GT(w->lwModel->rowCount(), 0) << arg.toStdString();
        EXPECT_EQ(w->RecentFiles[1], w->ArchivePath);
        w.reset();
        QDir::setCurrent(start.path());  // the window made the program folder current
    }
    // Named from a start folder given outright, whatever is current.
    w = std::make_unique<frmMain>(
        frmMain::Options{programFolder(), ini(), {"maps/x.w3x"}, false, start.path()});
    EXPECT_EQ(w->ArchivePath, start.path() + "/maps/x.w3x");
    // The current folder belongs to the whole process, and the temporary one goes away with this
    // test, so the earlier one is set again.
    QDir::setCurrent(before);
}

TEST_F(ListingTest, NewGivesTheNameAFileOfItsOwnAndRefusesWhatIsNoFile) {
    Start();
    QTemporaryDir tmp;
    const QString t = tmp.path();
    ASSERT_TRUE(testsupport::WriteFile(t + "/target.bin", "target bytes"));
    ASSERT_TRUE(QFile::link(t + "/target.bin", t + "/link.mpq"));
    ASSERT_TRUE(testsupport::WriteFile(t + "/first.bin", "shared bytes"));
    // QFile::link makes symbolic links; the system's link() gives the same file a second, equal
    // name. Writing through either would change bytes that belong to another name.
    ASSERT_EQ(::link(QFile::encodeName(t + "/first.bin").constData(),
                     QFile::encodeName(t + "/hard.mpq").constData()), 0);
    ASSERT_TRUE(QFile::link(t + "/nowhere", t + "/dangling.mpq"));
    // Replaced: the name gets a new empty file, every other name keeps its bytes.
    for (const char* name : {"link.mpq", "hard.mpq", "dangling.mpq"}) {
        answers.saveAnswers = {t + "/" + name};
        w->mnuNew_Click();
        const QFileInfo made(t + "/" + name);
        EXPECT_EQ(w->ArchivePath, made.filePath()) << name;
        // isFile() follows links and would also be true for a link to a file, so a replaced link
        // has to be ruled out separately.
        EXPECT_FALSE(made.isSymLink()) << name;
        EXPECT_TRUE(made.isFile()) << name;
        EXPECT_EQ(made.size(), 0) << name;
    }
    // Emptying the files in place would have cleared both of these, and writing through the
    // dangling link would have created "nowhere".
    EXPECT_EQ(testsupport::ReadFile(t + "/target.bin"), "target bytes");
    EXPECT_EQ(testsupport::ReadFile(t + "/first.bin"), "shared bytes");
    EXPECT_FALSE(QFileInfo::exists(t + "/nowhere"));

    // Refused, without ever opening it: a FIFO (it would block), a link to
    // one, a folder, a device.
    ASSERT_EQ(::mkfifo(QFile::encodeName(t + "/fifo.mpq").constData(), 0644), 0);
    ASSERT_TRUE(QFile::link(t + "/fifo.mpq", t + "/fifolink.mpq"));
    ASSERT_TRUE(QDir().mkpath(t + "/folder.mpq"));
    QStringList refused = {t + "/fifo.mpq", t + "/fifolink.mpq", t + "/folder.mpq"};
    // A device of our own where we may make one (root); never opened either.
    if (::mknod(QFile::encodeName(t + "/null.mpq").constData(), S_IFCHR | 0600, makedev(1, 3)) == 0)
        refused << t + "/null.mpq";
    const QString before = w->ArchivePath;
    for (const QString& path : refused) {
        answers.asked.clear();
        answers.saveAnswers = {path};
        w->mnuNew_Click();
        ASSERT_EQ(answers.asked.size(), 2u) << path.toStdString();  // the dialog, then the message
        EXPECT_EQ(answers.asked[1].text,
                  QStringLiteral("Impossibile creare il file \"%1\".").arg(path));
        EXPECT_EQ(w->ArchivePath, before);
    }
    // lstat looks at the name itself without following or opening it, and shows that the refusal
    // left the FIFO in place.
    struct stat st {};
    ASSERT_EQ(::lstat(QFile::encodeName(t + "/fifo.mpq").constData(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    // Nothing of ours is left beside the names.
    QStringList left = QDir(t).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The device exists only where mknod was allowed, so it is taken out before the comparison.
    // The exact list then shows that replacing a file left no temporary one behind, hidden ones
    // included.
    left.removeAll("null.mpq");
    left.sort();
    EXPECT_EQ(left, (QStringList{"dangling.mpq", "fifo.mpq", "fifolink.mpq", "first.bin", "folder.mpq",
                                 "hard.mpq", "link.mpq", "target.bin"}));
}

TEST_F(ListingTest, NewCreatesAnEmptyFileAndAsksBeforeReplacingAGainedName) {
    Start();
    QTemporaryDir tmp;
    // The typed name has no extension and gains ".mpq", so the file created is not the one the
    // dialog returned.
    answers.saveAnswers = {tmp.path() + "/maps"};
    w->mnuNew_Click();
    EXPECT_EQ(w->ArchivePath, tmp.path() + "/maps.mpq");
    EXPECT_EQ(QFileInfo(w->ArchivePath).size(), 0);
    EXPECT_EQ(w->windowTitle(), "Kestrune - " + tmp.path() + "/maps.mpq");
    EXPECT_EQ(w->RecentFiles[1], tmp.path() + "/maps.mpq");

    // "maps" again: maps.mpq exists and the dialog never asked about it.
    ASSERT_TRUE(testsupport::WriteFile(tmp.path() + "/maps.mpq", "keep me"));
    answers.saveAnswers = {tmp.path() + "/maps"};
    // The dialog only knew of "maps", so the program has to ask about maps.mpq itself; with No,
    // its contents must stay.
    answers.messageAnswers = {Prompts::Answer::No};
    w->mnuNew_Click();
    EXPECT_EQ(testsupport::ReadFile(tmp.path() + "/maps.mpq"), "keep me");

    // Cancelled: nothing changes.
    const QString before = w->ArchivePath;
    // The queued answer was used up by the call before, so this dialog counts as cancelled.
    w->mnuNew_Click();
    EXPECT_EQ(w->ArchivePath, before);

    // A file that cannot be created: a message, the window as it was.
    answers.saveAnswers = {tmp.path() + "/no/such/folder/x.mpq"};
    w->mnuNew_Click();
    EXPECT_EQ(w->ArchivePath, before);
    EXPECT_EQ(answers.asked.back().kind, "message");
}

// Only the end of the name counts, in either case: "c.MPQ" stays as typed, while "d.mpq.bak" gains
// a further ".mpq" although it holds one in the middle.
TEST_F(ListingTest, NewArchiveNamesTable) {
    Start();
    QTemporaryDir tmp;
    const struct {
        const char* typed;
        const char* created;
    } cases[] = {
        {"a", "a.mpq"}, {"b.mpq", "b.mpq"}, {"c.MPQ", "c.MPQ"}, {"d.mpq.bak", "d.mpq.bak.mpq"},
    };
    for (const auto& c : cases) {
        answers.saveAnswers = {tmp.path() + "/" + c.typed};
        w->mnuNew_Click();
        EXPECT_EQ(w->ArchivePath, tmp.path() + "/" + c.created);
        EXPECT_TRUE(QFileInfo::exists(tmp.path() + "/" + c.created));
    }
}

TEST_F(ListingTest, OpenCancelledLeavesNoArchive) {
    Start();
    ASSERT_TRUE(w->OpenArchive(testsupport::Fixture("normalMap.w3x")));
    const auto recent = w->RecentFiles;
    // A cancelled Open still closes the archive that was open: path, title and rows are cleared,
    // while the recent files stay as they were.
    w->mnuOpen_Click();  // no answer: cancelled
    EXPECT_EQ(w->ArchivePath, "");
    EXPECT_EQ(w->windowTitle(), "Kestrune");
    EXPECT_EQ(w->lwModel->rowCount(), 0);
    EXPECT_EQ(w->RecentFiles, recent);
}

}  // namespace
