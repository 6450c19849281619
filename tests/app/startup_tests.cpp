#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "app/program.h"
#include "app/prompts.h"
#include "app/startup.h"
#include "support/testsupport.h"

namespace {

// Compares the whole text byte for byte, CRLF line ends included. With an empty fourth argument
// the identity name keeps its leading dot, ".kestrune".
TEST(Manifest, BytesFollowTheTemplate) {
    const QByteArray expected =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
        "    <assemblyIdentity processorArchitecture=\"x86\" version=\"1.2.0.0\" type=\"win32\" "
        "name=\".kestrune\"/>\r\n"
        "    <description>Kestrune</description>\r\n"
        "    <dependency>\r\n"
        "        <dependentAssembly>\r\n"
        "            <assemblyIdentity type=\"win32\" name=\"Microsoft.Windows.Common-Controls\" "
        "version=\"6.0.0.0\" publicKeyToken=\"6595b64144ccf1df\" language=\"*\" "
        "processorArchitecture=\"x86\"/>\r\n"
        "        </dependentAssembly>\r\n"
        "\r\n"
        "    </dependency>\r\n"
        "</assembly>";
    EXPECT_EQ(ManifestText(1, 2, 0, QString(), "kestrune", "Kestrune"), expected);
}

TEST(Manifest, PlaceholdersAreFilledEverywhereAndExactly) {
    const QByteArray text = ManifestText(10, 0, 7, "Acme", "tool", "#NAME# and #version#");
    EXPECT_TRUE(text.contains("version=\"10.0.7.0\""));
    // The fourth and fifth arguments are joined by a dot.
    EXPECT_TRUE(text.contains("name=\"Acme.tool\""));
    // The description is filled last, so a placeholder inside it stays.
    EXPECT_TRUE(text.contains("<description>#NAME# and #version#</description>"));
    // The text stops right after the closing tag, with no final line break.
    EXPECT_FALSE(text.endsWith("\r\n"));
}

class PrepareManifestTest : public ::testing::Test {
protected:
    // Google Test builds a new fixture object for each test, so each one starts with an empty
    // folder.
    QTemporaryDir dir;
    // Only a path: no program file is created here, and the manifest is expected beside it under
    // the same name plus ".manifest".
    QString program() const { return dir.path() + "/kestrune"; }
    QString manifest() const { return program() + ".manifest"; }
};

// Relaunch is expected only together with a written file, so the content on disk is compared too,
// using the program's own version constants.
TEST_F(PrepareManifestTest, MissingManifestIsWrittenAndAsksForARelaunch) {
    EXPECT_EQ(PrepareManifest(program(), false), StartupAction::Relaunch);
    EXPECT_EQ(testsupport::ReadFile(manifest()),
              ManifestText(kVersionMajor, kVersionMinor, kVersionRevision, QString(), "kestrune",
                           "Kestrune"));
}

// An empty file is the extreme case: it still counts as present, and the size of 0 afterwards
// shows that it was not rewritten.
TEST_F(PrepareManifestTest, PresentManifestIsLeftAloneWhateverItHolds) {
    ASSERT_TRUE(testsupport::WriteFile(manifest(), ""));
    EXPECT_EQ(PrepareManifest(program(), false), StartupAction::ShowMainWindow);
    EXPECT_EQ(QFileInfo(manifest()).size(), 0);
}

TEST_F(PrepareManifestTest, NoRelaunchLoop) {
    // A relaunched instance goes on even when the manifest is still missing.
    EXPECT_EQ(PrepareManifest(program(), true), StartupAction::ShowMainWindow);
    // With true as the second argument the missing file is not written either.
    EXPECT_FALSE(QFile::exists(manifest()));
    // A folder that cannot be written: go on to the main window.
    EXPECT_EQ(PrepareManifest(dir.path() + "/missing/kestrune", false),
              StartupAction::ShowMainWindow);
}

// The folder makes the manifest count as missing, yet writing a file at that path fails. The
// answer must then be the main window, because a relaunch would meet the same state again.
TEST_F(PrepareManifestTest, AFolderInTheManifestsPlaceCountsAsMissingButCannotBeWritten) {
    ASSERT_TRUE(QDir().mkpath(manifest()));
    EXPECT_FALSE(ManifestPresent(manifest()));
    EXPECT_EQ(PrepareManifest(program(), false), StartupAction::ShowMainWindow);
}

TEST(CommandLine, ArchivePathFromTheArgumentText) {
    struct Case {
        QStringList args;
        QString expected;
    };
    // Several arguments are joined with a space, so an unquoted path containing one survives. A
    // leading quote costs the text its first and last characters, whatever the last one is; a lone
    // quote leaves nothing.
    const Case cases[] = {
        {{}, ""},
        {{"/maps/a.mpq"}, "/maps/a.mpq"},
        {{"\"/maps/a b.mpq\""}, "/maps/a b.mpq"},
        {{"\"/maps/a.mpq"}, "/maps/a.mp"},  // loses its last character all the same
        {{"\""}, ""},
        {{"/maps/a", "b.mpq"}, "/maps/a b.mpq"},
    };
    // The joined arguments are printed on failure, to tell which row of the table broke.
    for (const Case& c : cases) EXPECT_EQ(CommandLineArchive(c.args), c.expected) << c.args.join('|').toStdString();
}

TEST(Filters, PairsBecomeQtFilters) {
    // Label and pattern alternate, separated by NUL. Each NUL is added as QChar(0), because a
    // QString made from a plain literal would end at the first one.
    const QString filter = QString("Archivi MPQ (*.mpq)") + QChar(0) + "*.mpq" + QChar(0) +
                           "Mappe (*.scm;*.scx)" + QChar(0) + "*.scm;*.scx" + QChar(0) +
                           "Tutti i files (*.*)" + QChar(0) + "*.*";
    // The pattern in brackets is rewritten for Qt: ";" becomes a space and "*.*" becomes "*",
    // while ";;" separates the pairs.
    EXPECT_EQ(QtFilterFromPairs(filter),
              "Archivi MPQ (*.mpq);;Mappe (*.scm *.scx);;Tutti i files (*)");
}

TEST(TempFolder, PrivateFolderIsMadeOrReplaced) {
    QTemporaryDir dir;
    const QString wanted = dir.path() + "/Kestrune";
    EXPECT_EQ(EnsurePrivateFolder(wanted), wanted);
    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(wanted).constData(), &st), 0);
    // The mask removes the file type bits, leaving the permissions: owner only.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(EnsurePrivateFolder(wanted), wanted);  // already ours

    // A link planted in its place, or a folder others can enter, is never used.
    const QString linked = dir.path() + "/Linked";
    ASSERT_TRUE(QDir().mkpath(dir.path() + "/elsewhere"));
    ASSERT_EQ(::symlink(QFile::encodeName(dir.path() + "/elsewhere").constData(),
                        QFile::encodeName(linked).constData()),
              0);
    const QString got = EnsurePrivateFolder(linked);
    EXPECT_NE(got, linked);
    // isDir follows links, so a link to a folder would pass it; this check rules that out.
    EXPECT_FALSE(QFileInfo(got).isSymLink());
    EXPECT_TRUE(QFileInfo(got).isDir());

    const QString open = dir.path() + "/Open";
    // mkpath is subject to the umask, so chmod sets the open mode explicitly.
    ASSERT_TRUE(QDir().mkpath(open));
    ::chmod(QFile::encodeName(open).constData(), 0777);
    EXPECT_NE(EnsurePrivateFolder(open), open);
}

// Queues one answer of each kind and asks twice. The second message box gives No and the second
// file dialog an empty path.
TEST(ScriptedPrompts, AnswersInOrderAndCancelsWhenOutOfAnswers) {
    ScriptedPrompts p;
    p.messageAnswers = {Prompts::Answer::Yes};
    p.openAnswers = {"/a"};
    EXPECT_EQ(p.MessageBox(nullptr, "q?", Prompts::Buttons::YesNo, Prompts::Icon::Question, true),
              Prompts::Answer::Yes);
    EXPECT_EQ(p.MessageBox(nullptr, "q?", Prompts::Buttons::YesNo, Prompts::Icon::Question, true),
              Prompts::Answer::No);
    EXPECT_EQ(p.OpenFileDialog(nullptr, "t", "f", "", false), "/a");
    EXPECT_EQ(p.OpenFileDialog(nullptr, "t", "f", "", false), "");
    // Calls that found no answer left are recorded as well: two message boxes and two dialogs make
    // 4.
    EXPECT_EQ(p.asked.size(), 4u);
}

}  // namespace
