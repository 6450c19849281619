// The MPQ Embedder: its file operations, then the dialog's states and
// messages driven through scripted answers.
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <array>
#include <memory>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/mpqheader.h"
#include "app/prompts.h"
#include "config/languages.h"
#include "tools/embedfile.h"
#include "tools/frmMPQEmbedder.h"
#include "tools_fixture.h"

using namespace toolstest;
using embed::Chunk;
using embed::Status;

namespace {

// Tests joining an MPQ archive to an executable and cutting the two apart again, first through the
// functions on files and then through the dialog. Appending pads the executable to a multiple of
// 512 and puts the archive there; the exports cut at that header offset. The file tests compare
// whole contents and folder listings, so a stray temporary file shows up as well. The dialog tests
// queue answers for the file prompts before calling a command, then read the state, the buttons
// and the message it leaves behind.
constexpr qint64 MiB = qint64{1} << 20;

// ---- chunks ----

struct ChunkCase {
    qint64 length;
    std::vector<Chunk> chunks;
};

TEST(EmbedChunks, CopiesRunInWholeMebibytesAndARemainder) {
    // 5 GiB and 3 bytes: 5 x 1024 whole chunks and one of 3 bytes, so the plan has 5121 entries.
    // The last offset does not fit in 32 bits, so a narrowing along the way would show.
    const qint64 big = 5 * 1024 * MiB + 3;  // beyond 32-bit lengths
    // A chunk is an offset and a length. An exact multiple of a mebibyte ends without an empty
    // chunk, and length 0 gives no chunk at all.
    const ChunkCase cases[] = {
        {0, {}},
        {1, {{0, 1}}},
        {3000, {{0, 3000}}},
        {MiB, {{0, MiB}}},
        {MiB + 1, {{0, MiB}, {MiB, 1}}},
        {3 * MiB, {{0, MiB}, {MiB, MiB}, {2 * MiB, MiB}}},
    };
    for (const ChunkCase& c : cases) EXPECT_EQ(embed::ChunkPlan(c.length), c.chunks) << c.length;
    const std::vector<Chunk> plan = embed::ChunkPlan(big);
    ASSERT_EQ(plan.size(), 5u * 1024 + 1);
    EXPECT_EQ(plan.back(), (Chunk{5 * 1024 * MiB, 3}));
}

// ---- executables ----

TEST(EmbedExeCheck, OnlyAFileBeginningWithMZIsAnExecutable) {
    QTemporaryDir dir;
    struct Case {
        QByteArray bytes;
        embed::ExeCheck expected;
    };
    // Two bytes decide, and in upper case: a file of just "MZ" passes, while an empty or one-byte
    // file is too short to match but still counts as readable.
    const Case cases[] = {
        {"", embed::ExeCheck::NotExecutable},
        {"M", embed::ExeCheck::NotExecutable},
        {"MZ", embed::ExeCheck::Executable},
        {"MZ\x90\x00 rest", embed::ExeCheck::Executable},
        {"mz", embed::ExeCheck::NotExecutable},
        {"ZM", embed::ExeCheck::NotExecutable},
        {Archive(512), embed::ExeCheck::NotExecutable},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString p = dir.path() + QStringLiteral("/f%1").arg(n++);
        ASSERT_TRUE(testsupport::WriteFile(p, c.bytes));
        EXPECT_EQ(embed::CheckExeFile(p), c.expected) << c.bytes.toStdString();
    }
    // A path that cannot be read as a file, be it missing or a folder, has its own result, apart
    // from a file that was read and did not match.
    EXPECT_EQ(embed::CheckExeFile(dir.path() + "/missing"), embed::ExeCheck::Unreadable);
    EXPECT_EQ(embed::CheckExeFile(dir.path()), embed::ExeCheck::Unreadable);
}

// ---- append and export ----

class EmbedFiles : public FilesTest {};

TEST_F(EmbedFiles, AppendPadsToA512MultipleAndTheExportsCutItBackApart) {
    struct Case {
        qint64 exe, archive, header;
    };
    // The header offset is the executable's size rounded up to 512: 1000 becomes 1024, and 1
    // becomes 512 with 511 zero bytes between.
    const Case cases[] = {
        {1000, 3000, 1024},       // 24 zero bytes between
        {1024, 3000, 1024},       // already aligned: no padding
        {1, 600, 512},
        {1000, MiB + 1, 1024},    // the archive in two chunks
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exe);
        const QByteArray exeBytes = Exe(c.exe), archiveBytes = Archive(c.archive);
        const QString exe = Make("game.exe", exeBytes);
        const QString archive = Make("patch.mpq", archiveBytes);
        // Owner rwx and group r-x make mode 0750, which the append has to keep. The check below
        // masks off the file type bits that stat returns along with it.
        ASSERT_TRUE(QFile::setPermissions(exe, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                                   QFile::ReadGroup | QFile::ExeGroup));

        ASSERT_EQ(embed::AppendArchive(exe, archive), Status::Ok);
        const QByteArray joined = testsupport::ReadFile(exe);
        ASSERT_EQ(joined.size(), c.header + c.archive);
        EXPECT_EQ(joined.left(c.exe), exeBytes);
        EXPECT_EQ(joined.mid(c.exe, c.header - c.exe), QByteArray(c.header - c.exe, '\0'));
        EXPECT_EQ(joined.mid(c.header), archiveBytes);
        EXPECT_EQ(FindMpqHeaderOffset(exe), c.header);
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(exe).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0750u);

        // The range runs from the first offset up to, but not including, the second; -1 stands for
        // the end of the file. The executable comes back with its padding, so one of 1000 bytes is
        // exported as 1024.
        ASSERT_EQ(embed::ExportPart(exe, 0, c.header, Path("part.exe")), Status::Ok);
        EXPECT_EQ(testsupport::ReadFile(Path("part.exe")), joined.left(c.header));
        ASSERT_EQ(embed::ExportPart(exe, c.header, -1, Path("part.mpq")), Status::Ok);
        EXPECT_EQ(testsupport::ReadFile(Path("part.mpq")), archiveBytes);
        // Nothing left behind but the four files.
        EXPECT_EQ(Entries(dir.path()), QStringList({"game.exe", "part.exe", "part.mpq", "patch.mpq"}));
    }
}

// The link has to stay a link while its target grows: 1000 padded to 1024, and 3000 more.
// Replacing the path as given would put a plain file in place of the link and leave the real
// executable without the archive.
TEST_F(EmbedFiles, AppendFollowsALinkToTheExecutable) {
    const QString exe = Make("real.exe", Exe(1000));
    const QString archive = Make("patch.mpq", Archive(3000));
    ASSERT_TRUE(QFile::link(exe, Path("link.exe")));
    ASSERT_EQ(embed::AppendArchive(Path("link.exe"), archive), Status::Ok);
    EXPECT_TRUE(QFileInfo(Path("link.exe")).isSymLink());
    EXPECT_EQ(QFileInfo(exe).size(), 4024);
}

TEST_F(EmbedFiles, AFailedAppendLeavesTheExecutableAsItWas) {
    const QByteArray exeBytes = Exe(1000);
    const QString exe = Make("game.exe", exeBytes);

    EXPECT_EQ(embed::AppendArchive(exe, Path("missing.mpq")), Status::ReadFailed);
    // The archive made here is also the one appended under the size limit below, where writing its
    // 3000 bytes would itself fail.
    EXPECT_EQ(embed::AppendArchive(Path("missing.exe"), Make("patch.mpq", Archive(3000))),
              Status::ReadFailed);

    // A write that runs out of room half-way (as on a full disk).
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    // Writing past the limit raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write returns an error that AppendArchive can report.
    auto* previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // 2000 lies between the 1000 bytes of the executable and the 4024 of the joined file, so the
    // failure comes part-way. Lowering just the soft limit allows it to be raised again
    // afterwards.
    small.rlim_cur = 2000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The result is kept and checked once the limit and the signal handler are back, so that a
    // failed check cannot leave the rest of the run under the limit.
    const Status s = embed::AppendArchive(exe, Path("patch.mpq"));
    ::setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_EQ(s, Status::WriteFailed);

    EXPECT_EQ(testsupport::ReadFile(exe), exeBytes);
    // Neither a partial copy nor a new missing.exe may be left in the folder.
    EXPECT_EQ(Entries(dir.path()), QStringList({"game.exe", "patch.mpq"}));
}

TEST_F(EmbedFiles, ExportsRefuseTheSourceItselfAndReplaceOtherTargets) {
    QByteArray joined = Exe(1024) + Archive(3000);
    const QString exe = Make("game.exe", joined);
    ASSERT_TRUE(QFile::link(exe, Path("alias.exe")));

    // The same file is recognised by where the path leads and not by its spelling: directly,
    // through a link, and through "/./". Otherwise the export would replace the executable with a
    // part of itself.
    EXPECT_EQ(embed::ExportPart(exe, 0, 1024, exe), Status::SameFile);
    EXPECT_EQ(embed::ExportPart(exe, 1024, -1, Path("alias.exe")), Status::SameFile);
    EXPECT_EQ(embed::ExportPart(exe, 1024, -1, dir.path() + "/./game.exe"), Status::SameFile);
    EXPECT_EQ(testsupport::ReadFile(exe), joined);

    // An existing target is replaced whole, not overwritten in part.
    Make("old.mpq", QByteArray(10000, 'x'));
    ASSERT_EQ(embed::ExportPart(exe, 1024, -1, Path("old.mpq")), Status::Ok);
    EXPECT_EQ(testsupport::ReadFile(Path("old.mpq")), Archive(3000));

    // Targets that cannot be written, and ranges outside the file.
    QDir().mkpath(Path("folder"));
    EXPECT_EQ(embed::ExportPart(exe, 1024, -1, Path("folder")), Status::WriteFailed);
    EXPECT_EQ(embed::ExportPart(exe, 1024, -1, Path("no/such/folder/x.mpq")), Status::WriteFailed);
    // The file has 4024 bytes, so an end of 5000 lies outside it and is refused rather than cut
    // short.
    EXPECT_EQ(embed::ExportPart(exe, 0, 5000, Path("x.exe")), Status::BadRange);
    EXPECT_EQ(embed::ExportPart(Path("missing.exe"), 0, 10, Path("x.exe")), Status::ReadFailed);
    EXPECT_EQ(Entries(dir.path()), QStringList({"alias.exe", "folder", "game.exe", "old.mpq"}));
}

// The archive starts at 2147484160, past what a signed 32-bit offset can hold and still a multiple
// of 512.
TEST_F(EmbedFiles, OffsetsBeyondTwoGibibytesWork) {
    // A sparse file: an archive 2 GiB + 512 bytes in, holes before it.
    const qint64 at = (qint64{1} << 31) + 512;
    const QByteArray archiveBytes = Archive(3000);
    QFile f(Path("huge.exe"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_EQ(f.write("MZ"), 2);
    // The resize leaves a hole that takes up no disk blocks where the file system supports it.
    // Where the size or the write is refused, the test is skipped instead of failing.
    if (!f.resize(at) || !f.seek(at) || f.write(archiveBytes) != archiveBytes.size())
        GTEST_SKIP() << "no room for a sparse file here";
    f.close();
    ASSERT_EQ(embed::ExportPart(Path("huge.exe"), at, -1, Path("tail.mpq")), Status::Ok);
    EXPECT_EQ(testsupport::ReadFile(Path("tail.mpq")), archiveBytes);
    // Six bytes across the edge of the hole: the two zeros before the archive and the four of its
    // signature. The expected bytes are given with their length because a string starting with a
    // zero would otherwise be read as empty.
    ASSERT_EQ(embed::ExportPart(Path("huge.exe"), at - 2, at + 4, Path("edge.bin")), Status::Ok);
    EXPECT_EQ(testsupport::ReadFile(Path("edge.bin")), QByteArray("\0\0MPQ\x1a", 6));
}

// ---- the dialog ----

const QString kNoFile = QString::fromUtf8("Nessun file aperto.");
// These are the built-in texts, compared word for word, so SetUp has to load that language first.
// They go through fromUtf8 for letters such as "è".
const QString kNoExe = QString::fromUtf8("Il file selezionato non è un file eseguibile.");
const QString kNoMpq = QString::fromUtf8("Il file selezionato non contiene un archivio MPQ.");
const QString kOkMpq = QString::fromUtf8("Il file selezionato contiene un archivio MPQ.");

class EmbedderDialog : public FilesTest {
protected:
    // The order of these members matters: they are destroyed in reverse, so the dialog goes first,
    // then the scope, and the answers the scope was given go last.
    ScriptedPrompts answers;
    ScopedPrompts scoped{&answers};
    std::unique_ptr<frmMPQEmbedder> d;

    void SetUp() override {
        LoadLanguage(QString());  // the built-in texts
        d = std::make_unique<frmMPQEmbedder>();
    }
    // Buttons Add, Export EXE, Export MPQ.
    std::array<bool, 3> Buttons() const {
        return {d->cmdAddMPQ->isEnabled(), d->cmdSaveEXE->isEnabled(), d->cmdSaveMPQ->isEnabled()};
    }
    // Queues the path before the command asks for it. An empty path stands for a cancelled prompt.
    void Browse(const QString& path) {
        answers.openAnswers.push_back(path);
        d->cmdBrowse_Click();
    }
};

using B = std::array<bool, 3>;

TEST_F(EmbedderDialog, StartsWithNoFileOnceTheLanguageIsLoaded) {
    EXPECT_EQ(d->windowTitle(), "MPQ Embedder");
    EXPECT_EQ(d->CurrentState(), frmMPQEmbedder::State::NoFile);
    EXPECT_EQ(d->lblMessage->text(), kNoFile);
    EXPECT_EQ(Buttons(), (B{false, false, false}));
    EXPECT_EQ(d->cmdAddMPQ->text(), "Aggiungi MPQ...");
    EXPECT_EQ(d->frmMessage->title(), "Informazioni");
    // A later load sets the captions but leaves the message as it stands.
    testsupport::WriteFile(Path("t.lng"), "[MPQEmbedder]\r\nNoFile=Nothing open\r\nAdd=Add MPQ...\r\n");
    Browse(Make("plain.mpq", Archive(600)));
    // The new file has a NoFile text too, but a file has been chosen by now, so that text must not
    // replace the message about it.
    LoadLanguage(Path("t.lng"));
    EXPECT_EQ(d->cmdAddMPQ->text(), "Add MPQ...");
    EXPECT_EQ(d->lblMessage->text(), kNoExe);
    // The loaded language is shared beyond this dialog, so the built-in one is put back for the
    // tests that follow.
    LoadLanguage(QString());
}

TEST_F(EmbedderDialog, BrowseSetsTheStateOfTheChosenFile) {
    struct Case {
        const char* name;
        QByteArray bytes;
        frmMPQEmbedder::State state;
        B buttons;
        QString message;
    };
    // The buttons follow from the state: adding needs an executable without an archive, exporting
    // needs one with it, and otherwise the three are off. The path is kept and shown even for a
    // file that is no executable.
    const Case cases[] = {
        {"plain.mpq", Archive(600), frmMPQEmbedder::State::NotExecutable, {false, false, false}, kNoExe},
        {"game.exe", Exe(1000), frmMPQEmbedder::State::ExeWithoutArchive, {true, false, false}, kNoMpq},
        {"joined.exe", Exe(1024) + Archive(600), frmMPQEmbedder::State::ExeWithArchive, {false, true, true}, kOkMpq},
        {"notes.txt", "just text", frmMPQEmbedder::State::NotExecutable, {false, false, false}, kNoExe},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString p = Make(c.name, c.bytes);
        Browse(p);
        EXPECT_EQ(d->ExePath, p);
        EXPECT_EQ(d->txtFile->text(), p);
        EXPECT_EQ(d->CurrentState(), c.state);
        EXPECT_EQ(Buttons(), c.buttons);
        EXPECT_EQ(d->lblMessage->text(), c.message);
    }
    ASSERT_FALSE(answers.asked.empty());
    EXPECT_EQ(answers.asked.back().kind, "open");
    EXPECT_EQ(answers.asked.back().text, "Apri File");
    EXPECT_EQ(answers.asked.back().extra, Lang().strFilterEXE);

    // A file that cannot be read says so, with every action off.
    Browse(Path("gone.exe"));
    // An unreadable file shares the state of a file that is no executable; the message is what
    // tells them apart.
    EXPECT_EQ(d->CurrentState(), frmMPQEmbedder::State::NotExecutable);
    EXPECT_EQ(Buttons(), (B{false, false, false}));
    EXPECT_EQ(d->lblMessage->text(), QString::fromUtf8("Impossibile leggere il file selezionato."));
}

TEST_F(EmbedderDialog, CancellingBrowseKeepsTheChosenExecutable) {
    const QString exe = Make("game.exe", Exe(1000));
    Browse(exe);
    Browse(QString());
    EXPECT_EQ(d->ExePath, exe);
    EXPECT_EQ(d->txtFile->text(), exe);
    EXPECT_EQ(Buttons(), (B{true, false, false}));
    EXPECT_EQ(d->lblMessage->text(), kNoMpq);
}

TEST_F(EmbedderDialog, AddThenBothExportsRoundTrip) {
    const QByteArray exeBytes = Exe(1000), archiveBytes = Archive(3000);
    const QString exe = Make("game.exe", exeBytes);
    Browse(exe);
    // The executable is already chosen, so this answer is the archive to append.
    answers.openAnswers.push_back(Make("patch.mpq", archiveBytes));
    d->cmdAddMPQ_Click();
    EXPECT_EQ(answers.asked.back().extra, Lang().strFilterMPQ);
    EXPECT_EQ(QFileInfo(exe).size(), 4024);
    EXPECT_EQ(FindMpqHeaderOffset(exe), 1024);
    EXPECT_EQ(d->CurrentState(), frmMPQEmbedder::State::ExeWithArchive);
    EXPECT_EQ(Buttons(), (B{false, true, true}));
    EXPECT_EQ(d->lblMessage->text(), kOkMpq);
    EXPECT_EQ(d->ExePath, exe);

    Make("out.exe", "an older file, longer than nothing");
    // Taken in order: the first by the EXE export, the second by the MPQ export.
    answers.saveAnswers = {Path("out.exe"), Path("out.mpq")};
    d->cmdSaveEXE_Click();
    d->cmdSaveMPQ_Click();
    // The export cuts at the header, so the 24 bytes of padding stay with the executable. Nothing
    // of the older text in out.exe remains.
    EXPECT_EQ(testsupport::ReadFile(Path("out.exe")), exeBytes + QByteArray(24, '\0'));
    EXPECT_EQ(testsupport::ReadFile(Path("out.mpq")), archiveBytes);
    EXPECT_EQ(d->MpqPath, Path("out.mpq"));
    EXPECT_EQ(answers.asked.back().kind, "save");
    EXPECT_EQ(answers.asked.back().text, "Salva File");
    EXPECT_EQ(d->lblMessage->text(), kOkMpq);

    // A text file next: not an executable, both exports off.
    Browse(Make("notes.txt", "text"));
    EXPECT_EQ(Buttons(), (B{false, false, false}));
}

TEST_F(EmbedderDialog, AddRefusesAnythingButAPlainArchive) {
    const QByteArray exeBytes = Exe(1000);
    const QString exe = Make("game.exe", exeBytes);
    Browse(exe);
    // An archive must start at offset 0 to be added. In joined.exe it starts at 1024, the text
    // file has none, and the empty answer cancels. In these cases the executable, the state and
    // the message stay as they were.
    const QString notPlain[] = {Make("joined.exe", Exe(1024) + Archive(600)), Make("notes.txt", "text"),
                                QString() /* cancelled */};
    for (const QString& chosen : notPlain) {
        answers.openAnswers.push_back(chosen);
        d->cmdAddMPQ_Click();
        EXPECT_EQ(testsupport::ReadFile(exe), exeBytes);
        EXPECT_EQ(d->CurrentState(), frmMPQEmbedder::State::ExeWithoutArchive);
        EXPECT_EQ(d->lblMessage->text(), kNoMpq);
    }
}

TEST_F(EmbedderDialog, AFailedAddSaysSoAndKeepsTheState) {
    const QString exe = Make("game.exe", Exe(1000));
    Browse(exe);
    ASSERT_TRUE(QFile::remove(exe));  // gone between the choice and the command
    answers.openAnswers.push_back(Make("patch.mpq", Archive(3000)));
    d->cmdAddMPQ_Click();
    // A failed append must not create the executable anew. The Add button stays on, so the command
    // can be tried again.
    EXPECT_FALSE(QFile::exists(exe));
    EXPECT_EQ(d->CurrentState(), frmMPQEmbedder::State::ExeWithoutArchive);
    EXPECT_EQ(Buttons(), (B{true, false, false}));
    EXPECT_EQ(d->lblMessage->text(),
              QString::fromUtf8("Impossibile aggiungere l'archivio: il file eseguibile non è stato modificato."));
}

TEST_F(EmbedderDialog, ExportOntoTheExecutableIsRefused) {
    const QByteArray joined = Exe(1024) + Archive(600);
    const QString exe = Make("joined.exe", joined);
    Browse(exe);
    answers.saveAnswers = {exe};
    d->cmdSaveMPQ_Click();
    EXPECT_EQ(testsupport::ReadFile(exe), joined);
    EXPECT_EQ(d->lblMessage->text(),
              QString::fromUtf8("La destinazione è il file eseguibile stesso: esportazione annullata."));
    EXPECT_EQ(Buttons(), (B{false, true, true}));
    // A failed write says so too; the next good export shows the state again.
    answers.saveAnswers = {Path("no/such/folder/out.exe"), Path("out.exe")};
    d->cmdSaveEXE_Click();
    EXPECT_EQ(d->lblMessage->text(), QString::fromUtf8("Esportazione non riuscita: nessun file è stato modificato."));
    d->cmdSaveEXE_Click();
    EXPECT_EQ(testsupport::ReadFile(Path("out.exe")), joined.left(1024));
    EXPECT_EQ(d->lblMessage->text(), kOkMpq);
}

// The executable changed behind our back: nothing is written, the window
// says why and shows the state of the file as it is now.
TEST_F(EmbedderDialog, ExportWhenTheArchiveIsGoneSaysSoAndShowsTheFileAsItIs) {
    const QString exe = Make("joined.exe", Exe(1024) + Archive(600));
    Browse(exe);
    // The new file is long enough for the old cut at 1024 to be a valid range, so an export
    // relying on the earlier offset would write those bytes without noticing. The header has to be
    // looked for again at export time.
    Make("joined.exe", Exe(2000));
    answers.saveAnswers = {Path("out.exe")};
    d->cmdSaveEXE_Click();
    EXPECT_FALSE(QFile::exists(Path("out.exe")));
    EXPECT_EQ(d->lblMessage->text(), Lang().strEmbNoMPQLeft);
    EXPECT_EQ(d->CurrentState(), frmMPQEmbedder::State::ExeWithoutArchive);
    EXPECT_TRUE(d->cmdAddMPQ->isEnabled());
    EXPECT_FALSE(d->cmdSaveEXE->isEnabled());
    EXPECT_FALSE(d->cmdSaveMPQ->isEnabled());

    // Gone altogether: it cannot be read any more.
    Browse(Make("joined.exe", Exe(1024) + Archive(600)));
    ASSERT_TRUE(QFile::remove(exe));
    answers.saveAnswers = {Path("out.mpq")};
    d->cmdSaveMPQ_Click();
    EXPECT_FALSE(QFile::exists(Path("out.mpq")));
    EXPECT_EQ(d->lblMessage->text(), Lang().strEmbReadFailed);
    // As after browsing to a missing file, unreadable counts as NotExecutable, which turns the
    // export off.
    EXPECT_EQ(d->CurrentState(), frmMPQEmbedder::State::NotExecutable);
    EXPECT_FALSE(d->cmdSaveMPQ->isEnabled());
}

}  // namespace
