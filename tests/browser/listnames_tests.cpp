// Which names a listing hands the library, and which unnamed entries it
// probes, on archives made with StormLib directly: "(listfile)" is then an
// ordinary stored file holding only what the test puts there.
#include <StormLib.h>

#include <QTemporaryDir>

#include "browser/filelistmodel.h"
#include "config/configuration.h"
#include "mainwindow_fixture.h"

namespace {

struct Stored {
    const char* name;
    QByteArray bytes;
};

// Stops writing at the first failure: once ok is false, the && chain skips the StormLib calls for
// the remaining files.
bool AddAll(HANDLE mpq, const std::vector<Stored>& files) {
    bool ok = true;
    for (const Stored& f : files) {
        HANDLE h = nullptr;
        ok = ok && SFileCreateFile(mpq, f.name, 0, static_cast<DWORD>(f.bytes.size()), 0, 0, &h) &&
             SFileWriteFile(h, f.bytes.constData(), static_cast<DWORD>(f.bytes.size()), 0) &&
             SFileFinishFile(h);
    }
    return ok;
}

// An archive of files with a plain "(listfile)", or none. A name in
// forgotten is then blotted out of the list file's bytes, so that the
// archive's own list no longer names that entry.
bool MakeArchive(const QString& path, const std::vector<Stored>& files, bool withListFile,
                 const QByteArray& forgotten = {}) {
    // Zeroing the structure leaves the flags for "(attributes)" and "(signature)" at 0, so
    // StormLib adds neither and the entry counts in the tests hold.
    SFILE_CREATE_MPQ info{};
    info.cbSize = sizeof info;
    info.dwMpqVersion = MPQ_FORMAT_VERSION_1;
    // A flag value of 0 means no list file. Uncompressed storage matters for the other case,
    // because the names are searched for as raw bytes below.
    info.dwFileFlags1 = withListFile ? MPQ_FILE_EXISTS : 0;  // stored plain
    info.dwSectorSize = 4096;
    info.dwMaxFileCount = 64;
    HANDLE mpq = nullptr;
    if (!SFileCreateArchive2(QFile::encodeName(path).constData(), &info, &mpq)) return false;
    // StormLib writes the list file when the archive is closed, so closing has to come before the
    // bytes are read back.
    if (!AddAll(mpq, files) || !SFileCloseArchive(mpq)) return false;
    if (forgotten.isEmpty()) return true;
    QByteArray bytes = testsupport::ReadFile(path);
    const qsizetype at = bytes.indexOf(forgotten + "\r\n");
    if (at < 0) return false;
    // The length stays the same, so "b.txt" becomes "qqqqq" and no offset in the archive moves.
    // The entry stays reachable under its real name, since the hash table is untouched.
    bytes.replace(at, forgotten.size(), QByteArray(forgotten.size(), 'q'));
    return testsupport::WriteFile(path, bytes);
}

class ListNamesTest : public MainWindowTest {
protected:
    QTemporaryDir tmp;
    QString external() const { return tmp.path() + "/names.txt"; }

    // Texts of the rows in sorted order. A "~" sorts after ASCII letters, so with one named and
    // one unnamed entry the unnamed one is at index 1.
    QStringList Listed() {
        QStringList names;
        for (int i = 0; i < w->lwModel->rowCount(); ++i) names << w->lwModel->Row(i).Text;
        names.sort();
        return names;
    }
    void SetUp() override {
        Start();
        ASSERT_TRUE(testsupport::WriteFile(external(), "b.txt\r\nsound.wav\r\n"));
    }
};

TEST_F(ListNamesTest, ExternalListsFollowUseListsWhenTheArchiveHasItsOwn) {
    const QString archive = tmp.path() + "/own.mpq";
    ASSERT_TRUE(MakeArchive(archive, {{"a.txt", "a"}, {"b.txt", "b"}}, true, "b.txt"));
    Config().cfgListFiles = external() + "\r\n";
    Config().cfgAutoDetectFile = 0;
    // The archive's own list yields a.txt in all three passes; b.txt is known to the external list
    // alone. With cfgUseLists at 1 that list is left out, with 0 or 2 it is consulted.
    const struct {
        int useLists;
        bool bNamed;
    } cases[] = {{1, false}, {0, true}, {2, true}};
    for (const auto& c : cases) {
        Config().cfgUseLists = c.useLists;
        ASSERT_TRUE(w->OpenArchive(archive));
        const QStringList names = Listed();
        EXPECT_TRUE(names.contains("a.txt")) << c.useLists;
        EXPECT_EQ(names.contains("b.txt"), c.bNamed) << c.useLists << " " << names.join(',').toStdString();
    }
}

TEST_F(ListNamesTest, WithoutItsOwnListTheExternalListsAloneNameEntries) {
    const QString archive = tmp.path() + "/bare.mpq";
    ASSERT_TRUE(MakeArchive(archive, {{"a.txt", "a"}, {"b.txt", "b"}}, false));
    Config().cfgListFiles = external() + "\r\n";
    Config().cfgAutoDetectFile = 0;
    // The value 1, which shuts out the external list above, must not do so here, where the archive
    // has no list of its own.
    for (int useLists : {1, 0}) {
        Config().cfgUseLists = useLists;
        ASSERT_TRUE(w->OpenArchive(archive));
        const QStringList names = Listed();
        EXPECT_TRUE(names.contains("b.txt")) << useLists;
        ASSERT_EQ(names.size(), 2) << names.join(",").toStdString();
        EXPECT_TRUE(names[1].startsWith("~unknowns\\unknown_")) << names[1].toStdString();
    }
    // No external list either: every entry is unnamed.
    Config().cfgListFiles.clear();
    ASSERT_TRUE(w->OpenArchive(archive));
    for (const QString& n : Listed()) EXPECT_TRUE(n.startsWith("~unknowns\\")) << n.toStdString();
}

TEST_F(ListNamesTest, OnlyUnnamedEntriesAreProbedAndOnlyWhenAsked) {
    const QString archive = tmp.path() + "/probe.mpq";
    ASSERT_TRUE(MakeArchive(archive,
                            {{"named.dat", "RIFF...."}, {"x1", "RIFF...."}, {"x2", "VER!"},
                             {"x3", "ab"}, {"x4", "nothing known"}},
                            false));
    Config().cfgListFiles.clear();
    ASSERT_TRUE(testsupport::WriteFile(external(), "named.dat\r\n"));
    Config().cfgListFiles = external() + "\r\n";

    Config().cfgAutoDetectFile = 1;
    ASSERT_TRUE(w->OpenArchive(archive));
    QStringList names = Listed();
    EXPECT_TRUE(names.contains("named.dat"));  // a named entry keeps its name
    // Captures names by reference, so the calls after the second opening count the new listing.
    const auto endingWith = [&](const char* ext) {
        return std::count_if(names.begin(), names.end(), [&](const QString& n) {
            return n.startsWith("~unknowns\\") && n.endsWith(ext);
        });
    };
    // Two entries start with RIFF, but named.dat is named by the external list, so x1 is the one
    // that gets .wav. The VER! in x2 gives .chk.
    EXPECT_EQ(endingWith(".wav"), 1) << names.join(",").toStdString();
    EXPECT_EQ(endingWith(".chk"), 1);
    EXPECT_EQ(std::count_if(names.begin(), names.end(),
                            [](const QString& n) { return n.startsWith("~unknowns\\") && !n.contains('.'); }),
              2);  // too short, or no known signature
    // The extension column follows the guessed name.
    for (int i = 0; i < w->lwModel->rowCount(); ++i) {
        if (w->lwModel->Row(i).Text.endsWith(".wav")) {
            EXPECT_EQ(w->lwModel->Row(i).Extension, "wav");
        }
    }

    // Reopening with detection off shows that the guessed extensions are gone and not kept from
    // the first opening.
    Config().cfgAutoDetectFile = 0;
    ASSERT_TRUE(w->OpenArchive(archive));
    names = Listed();
    EXPECT_EQ(endingWith(".wav") + endingWith(".chk"), 0);
}

}  // namespace
