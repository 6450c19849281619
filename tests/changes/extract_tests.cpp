// Extraction, viewing, the context menu, drops on the window and drags out.
#include <QDesktopServices>
#include <QDirIterator>
#include <QLabel>
#include <QMenu>
#include <QTest>

#include <set>
#include <sys/stat.h>

#include "../props/props_support.h"
#include "browser/dragout.h"
#include "browser/frmInfoFile.h"
#include "changes_fixture.h"

using changes::FileUrls;
using changes::OpenedUrls;
using changes::StormCreate;
using changes::Text;

namespace {

// Every file below folder, by relative path, with its bytes.
std::map<QString, QByteArray> Tree(const QString& folder) {
    std::map<QString, QByteArray> out;
    // Hidden files are included so that leftovers with a leading dot are counted, and System so
    // that broken links are too. Links to folders are not followed, so only what really lies below
    // the folder is listed.
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        out[QDir(folder).relativeFilePath(path)] = testsupport::ReadFile(path);
    }
    return out;
}

TEST_F(ChangesTest, ExtractionGivesTheBytesSmpqGives) {
    const QString archive = OpenCopy(testsupport::Fixture("normalMap.w3x"), "normalMap.w3x");
    ASSERT_GT(w->lwModel->rowCount(), 10);
    QDir().mkpath(Scratch("smpq"));
    int code = -1;
    // smpq extracts into its working directory, so it gets a folder of its own to compare with.
    testsupport::Run("smpq", {"-x", archive}, &code, Scratch("smpq"));
    ASSERT_EQ(code, 0);
    auto expected = Tree(Scratch("smpq"));
    // Without this, two empty trees would count as a match.
    ASSERT_FALSE(expected.empty());

    QDir().mkpath(Scratch("ours"));
    for (int i = 0; i < w->lwModel->rowCount(); ++i) w->lwMPQ->SetRowSelected(i, true);
    // NoUpdate makes the first row current without touching the selection of all rows just made.
    w->lwMPQ->selectionModel()->setCurrentIndex(w->lwModel->index(0, 0), QItemSelectionModel::NoUpdate);
    answers.folderAnswers.push_back(Scratch("ours"));
    w->mnuExtract_Click();
    auto ours = Tree(Scratch("ours"));
    // smpq leaves the archive's bookkeeping files out.
    for (const char* internal : {"(listfile)", "(attributes)", "(signature)"}) ours.erase(internal);
    // Equal counts, together with finding each expected name below, mean that neither side has a
    // file the other lacks.
    EXPECT_EQ(ours.size(), expected.size());
    for (const auto& [name, bytes] : expected) {
        ASSERT_TRUE(ours.count(name)) << name.toStdString();
        EXPECT_TRUE(ours[name] == bytes) << name.toStdString();
    }
    EXPECT_EQ(w->StatusText(), "Pronto");
}

TEST_F(ChangesTest, SortingKeepsTheSelectionAndTheCurrentRow) {
    NewArchive();
    // The sizes run from 1 to 5 bytes in an order that differs from the alphabet: by size
    // gamma.txt comes before epsilon.txt, by name after it. Sorting by size therefore really moves
    // rows.
    const std::map<QString, QByteArray> files = {
        {"beta.txt", "bb"}, {"Alpha.txt", "a"}, {"gamma.txt", "gggg"}, {"DELTA.txt", "ddd"}, {"epsilon.txt", "eeeee"}};
    QStringList names;
    for (const auto& [name, bytes] : files) {
        Disk("src/" + name, bytes);
        names << name;
    }
    w->AddFiles(names, Scratch("src"), "");
    // Rows that are not in files, such as the archive's own list file, are skipped, so the result
    // holds just the five names in their present order.
    auto order = [&] {
        QStringList out;
        for (int i = 0; i < w->lwModel->rowCount(); ++i)
            if (files.count(w->lwModel->Row(i).Text)) out << w->lwModel->Row(i).Text;
        return out;
    };
    // Mixed case sorts as if it were one case.
    EXPECT_EQ(order(), QStringList({"Alpha.txt", "beta.txt", "DELTA.txt", "epsilon.txt", "gamma.txt"}));

    // Both rows are selected, but gamma.txt is the current one, which the size sort and the info
    // dialog are checked against.
    Select({"gamma.txt", "Alpha.txt"}, "gamma.txt");
    w->lwMPQ_ColumnClick(1);  // the name again: descending
    EXPECT_EQ(order(), QStringList({"gamma.txt", "epsilon.txt", "DELTA.txt", "beta.txt", "Alpha.txt"}));
    w->mnuArrange_Click(2);  // by size
    ASSERT_GE(w->lwMPQ->CurrentRow(), 0);
    // The current row is checked by its tag, because its index may change with every sort.
    EXPECT_EQ(w->lwModel->Row(w->lwMPQ->CurrentRow()).Tag, "gamma.txt");

    QDir().mkpath(Scratch("out"));
    answers.folderAnswers.push_back(Scratch("out"));
    w->mnuExtract_Click();
    // Two sorts lie between selecting and extracting. A selection kept by row number instead of by
    // file would write other files here.
    EXPECT_EQ(Tree(Scratch("out")), (std::map<QString, QByteArray>{{"Alpha.txt", "a"}, {"gamma.txt", "gggg"}}));

    {
        OkWhenShown ok(w->InfoFileDialog);
        w->mnuPopupInfoFile_Click();
        EXPECT_TRUE(ok.Shown());
    }
    // The dialog describes the current row, even though Alpha.txt is selected as well.
    EXPECT_EQ(w->InfoFileDialog->lblName->text(), "gamma.txt");
}

// A fresh listing has a current row and no selection, as the list control
// has; Select all (even after the current row was lost) leaves one, so
// Extract writes every row the user sees selected.
TEST_F(ChangesTest, SelectAllOnAFreshListingThenExtractWritesEveryRow) {
    OpenCopy(testsupport::Fixture("normalMap.w3x"), "normalMap.w3x");
    const int rows = w->lwModel->rowCount();
    ASSERT_GT(rows, 10);
    EXPECT_EQ(w->lwMPQ->CurrentRow(), 0);
    EXPECT_TRUE(w->lwMPQ->SelectedRows().empty());

    for (bool lost : {false, true}) {
        SCOPED_TRACE(lost ? "current row lost" : "fresh listing");
        if (lost) {
            w->mnuDeselectAll_Click();
            // Clearing the selection may leave the current row in place, so it is taken away
            // separately by setting an invalid index.
            w->lwMPQ->selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
            ASSERT_EQ(w->lwMPQ->CurrentRow(), -1);
        }
        w->mnuSelectAll_Click();
        EXPECT_GE(w->lwMPQ->CurrentRow(), 0);
        const QString out = Scratch(lost ? "out2" : "out1");
        QDir().mkpath(out);
        answers.folderAnswers.push_back(out);
        w->mnuExtract_Click();
        std::set<QString> expected;
        // The expected paths come from the stored tags with backslashes turned into folder
        // separators. The bookkeeping files count here too, since their rows are selected like the
        // rest.
        for (int i = 0; i < rows; ++i)
            expected.insert(QString::fromUtf8(w->lwModel->Row(i).Tag).replace('\\', '/'));
        std::set<QString> written;
        for (const auto& [name, bytes] : Tree(out)) written.insert(name);
        EXPECT_EQ(written, expected);
    }
}

TEST_F(ChangesTest, ExtractOnlyTheSelectionAndNothingWhenCancelled) {
    NewArchive();
    Disk("src/x/y.txt", "y");
    Disk("src/z.txt", "z");
    Disk("src/empty.txt", "");
    // The name is given with a slash but stored with a backslash, which is why the row is selected
    // below as "x\y.txt".
    w->AddFiles({"x/y.txt", "z.txt", "empty.txt"}, Scratch("src"), "");
    QDir().mkpath(Scratch("out"));
    ASSERT_TRUE(testsupport::WriteFile(Scratch("out/z.txt"), QByteArray(500, 'o')));  // longer: replaced whole
    Select({"x\\y.txt", "z.txt", "empty.txt"});
    answers.folderAnswers.push_back("");
    w->mnuExtract_Click();
    // After the cancelled dialog the folder still holds only the z.txt planted above.
    EXPECT_EQ(Tree(Scratch("out")).size(), 1u);
    answers.folderAnswers.push_back(Scratch("out"));
    w->mnuExtract_Click();
    const auto out = Tree(Scratch("out"));
    // An entry without bytes still has to give a file, and z.txt must hold one byte with nothing
    // left of the 500 that were there.
    const std::map<QString, QByteArray> expected = {{"x/y.txt", "y"}, {"z.txt", "z"}, {"empty.txt", ""}};
    EXPECT_EQ(out, expected);
}

TEST_F(ChangesTest, NamesFromTheArchiveNeverLeadOutsideTheDestination) {
    const QString archive = Scratch("hostile.mpq");
    // Four names point outside in different ways: up through parent folders, from the root, up
    // again after a harmless first part, and to a drive. The fifth is ordinary and has to be
    // written all the same.
    ASSERT_TRUE(StormCreate(archive, {{"..\\..\\evil1.txt", "1"},
                                      {"\\abs.txt", "2"},
                                      {"a/../../evil3.txt", "3"},
                                      {"C:\\evil4.txt", "4"},
                                      {"fine\\ok.txt", "ok"}}));
    ASSERT_TRUE(w->OpenArchive(archive));
    // The destination lies three levels down, so that a name climbing two levels would still land
    // inside the scratch folder, where the counts below would find it.
    QDir().mkpath(Scratch("deep/er/out"));
    // A link planted where a file goes, and one where a folder level goes.
    ASSERT_TRUE(testsupport::WriteFile(Scratch("victim.txt"), "precious"));
    ASSERT_TRUE(QFile::link(Scratch("victim.txt"), Scratch("deep/er/out/(listfile)")));
    w->ExtractFiles({"..\\..\\evil1.txt", "\\abs.txt", "a/../../evil3.txt", "C:\\evil4.txt", "fine\\ok.txt",
                     "(listfile)"},
                    Scratch("deep/er/out"));
    EXPECT_EQ(testsupport::ReadFile(Scratch("victim.txt")), "precious");
    const auto out = Tree(Scratch("deep/er/out"));
    // Only fine/ok.txt and the list file may be there.
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out.at("fine/ok.txt"), "ok");
    // The link has to be replaced by a real file. Writing through it would have overwritten
    // victim.txt.
    EXPECT_FALSE(QFileInfo(Scratch("deep/er/out/(listfile)")).isSymLink());
    // Both outer folders contain the destination, so each must count the same two files. A third
    // would be one that climbed out.
    EXPECT_TRUE(Tree(Scratch("deep/er")).size() == 2 && Tree(Scratch("deep")).size() == 2);
    EXPECT_FALSE(QFileInfo::exists("/abs.txt") && testsupport::ReadFile("/abs.txt") == "2");
    // Four names were refused: the first is named and three are counted. The planted link is no
    // failure, since it was replaced.
    EXPECT_EQ(w->StatusText(), "Impossibile estrarre ..\\..\\evil1.txt e altri 3 file");

    struct stat st {};
    ASSERT_EQ(::stat(QFile::encodeName(Scratch("deep/er/out/fine/ok.txt")).constData(), &st), 0);
    // No execute bit may be set for owner, group or others on a file that comes from an archive.
    EXPECT_EQ(st.st_mode & 0111, 0u);

    // A folder level that is a link to elsewhere: nothing goes through it.
    QDir().mkpath(Scratch("other"));
    QDir().mkpath(Scratch("out2"));
    // Here the link stands for the folder level "fine". Unlike a link in a file's place it is not
    // replaced; the entry is reported as failed.
    ASSERT_TRUE(QFile::link(Scratch("other"), Scratch("out2/fine")));
    w->ExtractFiles({"fine\\ok.txt"}, Scratch("out2"));
    EXPECT_TRUE(QDir(Scratch("other")).isEmpty());
    EXPECT_EQ(w->StatusText(), "Impossibile estrarre fine\\ok.txt");
}

TEST_F(ChangesTest, MissingEntriesAndUnwritableDestinationsAreReported) {
    NewArchive();
    Disk("src/a.txt", "a");
    Disk("src/b.txt", "b");
    w->AddFiles({"a.txt", "b.txt"}, Scratch("src"), "");
    QDir().mkpath(Scratch("out"));
    // The missing entry comes first, to show that the files after it are still written.
    w->ExtractFiles({"gone.txt", "a.txt", "b.txt"}, Scratch("out"));
    EXPECT_EQ(Tree(Scratch("out")).size(), 2u);
    EXPECT_EQ(w->StatusText(), "Impossibile estrarre gone.txt");

    const QString plain = Disk("plainfile", "x");
    // The destination is an ordinary file, so no folder can be made or used there. The message
    // names the folder and not an entry, and the file keeps its content.
    w->ExtractFiles({"a.txt"}, plain);
    EXPECT_EQ(w->StatusText(), "Impossibile scrivere nella cartella " + plain);
    EXPECT_EQ(testsupport::ReadFile(plain), "x");

    // An empty destination or name list does nothing at all.
    w->SetStatusText("unchanged");
    w->ExtractFiles({"a.txt"}, "");
    w->ExtractFiles({}, Scratch("out"));
    EXPECT_EQ(w->StatusText(), "unchanged");
}

// An archive whose entry "liar.bin" claims almost 2 GiB, beside "honest.txt".
void MakeLiarArchive(const QString& archive) {
    ASSERT_TRUE(StormCreate(archive, {{"liar.bin", Text(1000)}, {"honest.txt", "honest"}}));
    HANDLE h = nullptr;
    ASSERT_TRUE(::SFileOpenArchive(QFile::encodeName(archive).constData(), 0, 0, &h));
    // The handle is really a pointer to StormLib's archive structure, which gives access to the
    // file table held in memory.
    auto* ha = static_cast<TMPQArchive*>(h);
    bool patched = false;
    for (DWORD i = 0; i < ha->dwFileTableSize; ++i) {
        TFileEntry& e = ha->pFileTable[i];
        if (e.szFileName && std::string(e.szFileName) == "liar.bin") {
            // 0x7FFFFF00 is 2147483392, just 256 bytes short of 2 GiB, while the entry was written
            // with only 1000 bytes.
            e.dwFileSize = 0x7FFFFF00;
            patched = true;
        }
    }
    ASSERT_TRUE(patched);
    // The size was changed behind the library's back, so the archive has to be marked as changed
    // for the flush to write the tables out.
    ha->dwFlags |= MPQ_FLAG_CHANGED;
    ASSERT_TRUE(::SFileFlushArchive(h));
    ::SFileCloseArchive(h);
}

// Extracting a damaged file next to "honest.txt" over an older copy of it:
// the older copy stays as it was, the sound file is written, the status
// bar names the damaged one, and nothing else is left in the folder.
void ExpectDamagedFileNotWritten(frmMain& w, const QString& folder, const char* damaged) {
    QDir().mkpath(folder);
    const QString old = folder + "/" + damaged;
    ASSERT_TRUE(testsupport::WriteFile(old, "old good file"));
    // The damaged file goes first, so honest.txt shows that extraction carries on after the
    // failure.
    w.ExtractFiles({damaged, "honest.txt"}, folder);
    EXPECT_EQ(testsupport::ReadFile(old), "old good file");
    EXPECT_EQ(testsupport::ReadFile(folder + "/honest.txt"), "honest");
    EXPECT_EQ(w.StatusText(), QString("Impossibile estrarre ") + damaged);
    EXPECT_EQ(Tree(folder).size(), 2u);  // no partial file left beside
}

TEST_F(ChangesTest, AnEntryClaimingMoreThanItHoldsFailsCleanly) {
    const QString archive = Scratch("liar.mpq");
    MakeLiarArchive(archive);
    ASSERT_TRUE(w->OpenArchive(archive));
    ExpectDamagedFileNotWritten(*w, Scratch("out"), "liar.bin");
}

TEST_F(ChangesTest, AFileFailingTheArchivesChecksumIsReportedAndNotWritten) {
    const QString archive = Scratch("checked.mpq");
    // With 3000 bytes, the one at position 1000 changed below lies well inside the content.
    const QByteArray plain = Text(3000);
    {
        // Stored uncompressed, so only the CRC32 and MD5 of "(attributes)"
        // can tell a changed byte.
        HANDLE h = nullptr, f = nullptr;
        ASSERT_TRUE(::SFileCreateArchive(QFile::encodeName(archive).constData(),
                                         MPQ_CREATE_LISTFILE | MPQ_CREATE_ATTRIBUTES | MPQ_CREATE_ARCHIVE_V1, 16, &h));
        for (const auto& [name, data] : {std::pair<const char*, QByteArray>{"plain.bin", plain}, {"honest.txt", "honest"}}) {
            ASSERT_TRUE(::SFileCreateFile(h, name, 0, DWORD(data.size()), 0, 0, &f));
            ASSERT_TRUE(::SFileWriteFile(f, data.constData(), DWORD(data.size()), 0));
            ASSERT_TRUE(::SFileFinishFile(f));
        }
        ASSERT_TRUE(::SFileOpenFileEx(h, "plain.bin", 0, &f));
        ULONGLONG offset = 0;
        // This gives the position of the entry's data within the archive file, which is needed
        // once the library has closed it.
        ASSERT_TRUE(::SFileGetFileInfo(f, SFileInfoByteOffset, &offset, sizeof offset, nullptr));
        ::SFileCloseFile(f);
        // Closing writes out the tables and the attributes, so the archive has to be closed before
        // its bytes are read and changed.
        ASSERT_TRUE(::SFileCloseArchive(h));
        QByteArray bytes = testsupport::ReadFile(archive);
        // One bit is flipped in place, so sizes and offsets stay right and only the checksums
        // disagree with the content.
        bytes[qsizetype(offset + 1000)] = char(bytes[qsizetype(offset + 1000)] ^ 0x20);
        ASSERT_TRUE(testsupport::WriteFile(archive, bytes));
    }
    ASSERT_TRUE(w->OpenArchive(archive));
    ExpectDamagedFileNotWritten(*w, Scratch("out"), "plain.bin");
}

TEST_F(ChangesTest, AFileThatCannotBeCompletedIsNotLeftAtAFreeName) {
    const QString archive = Scratch("liar.mpq");
    MakeLiarArchive(archive);
    ASSERT_TRUE(w->OpenArchive(archive));
    QDir().mkpath(Scratch("out"));
    // No older copies lie in the folder this time, so a file cut short would show up under the
    // entry's own name.
    w->ExtractFiles({"liar.bin", "honest.txt"}, Scratch("out"));
    EXPECT_EQ(Tree(Scratch("out")), (std::map<QString, QByteArray>{{"honest.txt", "honest"}}));
    EXPECT_EQ(w->StatusText(), "Impossibile estrarre liar.bin");
}

TEST_F(ChangesTest, ViewOpensOnlyTheCopyItHasJustWritten) {
    OpenedUrls opened;
    // Files that the program asks the desktop to open now reach opened instead, so no outside
    // program starts and the paths can be checked.
    QDesktopServices::setUrlHandler("file", &opened, "open");
    NewArchive();
    Disk("src/doc/a.txt", "first");
    Disk("src/b.txt", "second");
    w->AddFiles({"doc/a.txt", "b.txt"}, Scratch("src"), "");
    w->TempFolder = Scratch("temp/Kestrune");
    // Only the parent folder is made; the temporary folder itself has to be created by the window,
    // with the rights checked below.
    QDir().mkpath(Scratch("temp"));

    // The current row only, also with another selected.
    Select({"b.txt", "doc\\a.txt"}, "doc\\a.txt");
    // Both rows are selected, yet just the current one, doc\a.txt, may be opened.
    w->lwMPQ_DblClick();
    ASSERT_EQ(opened.urls.size(), 1);
    EXPECT_EQ(opened.urls[0].toLocalFile(), Scratch("temp/Kestrune/doc/a.txt"));
    EXPECT_EQ(testsupport::ReadFile(opened.urls[0].toLocalFile()), "first");
    struct stat st {};
    // lstat looks at the path itself, so a link would not pass for the folder it points to. The
    // mask 077 covers all rights of group and others.
    ASSERT_EQ(::lstat(QFile::encodeName(w->TempFolder).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u);  // the temporary folder is ours alone

    // A row whose stored file is gone: nothing is opened, not even an old copy.
    FileRow ghost;
    ghost.Tag = "doc\\a.txt.old";
    ghost.Text = "doc\\a.txt.old";
    // A file is planted where the copy would go, so opening by path without a successful
    // extraction would show these old bytes.
    ASSERT_TRUE(testsupport::WriteFile(w->TempFolder + "/doc/a.txt.old", "stale"));
    w->lwModel->SetSorted(false);
    w->lwModel->Append({ghost});
    Select({"doc\\a.txt.old"});
    w->mnuPopupOpen_Click();
    EXPECT_EQ(opened.urls.size(), 1);

    // A temporary folder someone else could write: another private one.
    const QString open = Scratch("shared");
    // The mode is set separately afterwards, because the rights given to a new folder are cut down
    // by the process's umask.
    QDir().mkpath(open);
    ::chmod(QFile::encodeName(open).constData(), 0777);
    w->TempFolder = open;
    Select({"b.txt"});
    w->lwMPQ_DblClick();
    ASSERT_EQ(opened.urls.size(), 2);
    // The window has to move to another folder and remember it in TempFolder, and nothing may be
    // written into the shared one.
    EXPECT_NE(w->TempFolder, open);
    EXPECT_EQ(opened.urls[1].toLocalFile(), w->TempFolder + "/b.txt");
    EXPECT_FALSE(QFileInfo::exists(open + "/b.txt"));
    // The handler is a local object, so it has to be taken off before it goes out of scope.
    QDesktopServices::unsetUrlHandler("file");
}

TEST_F(ChangesTest, TheContextMenuComesOnARightReleaseOverARow) {
    NewArchive();
    Disk("src/a.txt", "a");
    w->AddFiles({"a.txt"}, Scratch("src"), "");
    w->show();
    // The row's rectangle is asked for and clicked below, so the window first has to be really on
    // screen.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    const QRect rowRect = w->lwMPQ->visualRect(w->lwModel->index(0, 0));
    const QPoint overRow = rowRect.center();
    // A point two pixels above the lower edge of the view lies below the few rows of this listing.
    const QPoint empty(overRow.x(), w->lwMPQ->viewport()->height() - 2);
    const struct {
        Qt::MouseButton button;
        QPoint at;
        bool shown;
    } cases[] = {
        {Qt::RightButton, overRow, true},
        {Qt::LeftButton, overRow, false},
        {Qt::RightButton, empty, false},
    };
    for (const auto& c : cases) {
        QTest::mouseClick(w->lwMPQ->viewport(), c.button, {}, c.at);
        EXPECT_EQ(w->mnuPopup->isVisible(), c.shown) << int(c.button);
        if (c.shown) {
            EXPECT_EQ(w->mnuPopup->defaultAction(), w->mnuPopupOpen);
        }
        // The menu is hidden after each case, or the next one would find it still visible and
        // fail.
        w->mnuPopup->hide();
    }
}

TEST_F(ChangesTest, AnArchiveDroppedOnTheWindowOpensTheFirstItem) {
    const QString map = Scratch("dropped.w3x");
    ASSERT_TRUE(QFile::copy(testsupport::Fixture("normalMap.w3x"), map));
    QDir().mkpath(Scratch("afolder"));
    std::unique_ptr<QMimeData> folder(FileUrls({Scratch("afolder"), map}));
    // While hovering, the window accepts any files; only the drop looks at what the first item is.
    // It is a folder here, so nothing opens, although an archive comes second.
    ASSERT_TRUE(w->Form_OLEDragOver(folder.get()));
    w->Form_OLEDragDrop(folder.get());
    EXPECT_EQ(w->ArchivePath, "");

    std::unique_ptr<QMimeData> files(FileUrls({map, Scratch("afolder")}));
    Qt::DropAction action = Qt::IgnoreAction;
    // Without an archive the list itself refuses the drag, so this event sent to its viewport has
    // to find its way to the window.
    EXPECT_TRUE(changes::Drop(w->lwMPQ->viewport(), files.get(), Qt::CopyAction | Qt::MoveAction, &action));
    EXPECT_EQ(action, Qt::CopyAction);  // never a move: the source keeps its file
    EXPECT_EQ(w->ArchivePath, map);
    EXPECT_GT(w->lwModel->rowCount(), 0);
    EXPECT_EQ(w->windowTitle(), "Kestrune - " + map);
    EXPECT_TRUE(QFileInfo::exists(map));
    // With an archive open, the window takes no more.
    EXPECT_FALSE(w->Form_OLEDragOver(files.get()));
}

TEST_F(ChangesTest, DraggedRowsBecomeFilesOnlyWhenTheTargetAsks) {
    NewArchive();
    Disk("src/sub/x.txt", "x");
    Disk("src/y.txt", "y");
    Disk("src/z.txt", "z");
    w->AddFiles({"sub/x.txt", "y.txt", "z.txt"}, Scratch("src"), "");
    QDir().mkpath(Scratch("drag"));
    w->TempFolder = Scratch("drag/Kestrune");
    // The folder is made with rights for its owner alone, so the window can go on using it; one
    // that others can write would be exchanged for a new one.
    ASSERT_EQ(::mkdir(QFile::encodeName(w->TempFolder).constData(), 0700), 0);
    // Left over from an earlier drag or view, hidden folders included.
    ASSERT_TRUE(testsupport::WriteFile(w->TempFolder + "/stale.txt", "old"));
    ASSERT_TRUE(testsupport::WriteFile(w->TempFolder + "/.hidden/old.txt", "old"));
    Select({"sub\\x.txt", "y.txt"});
    DragOutData data(w.get());
    // Saying that there are URLs must not extract anything yet, as the stale file still being
    // there shows.
    EXPECT_TRUE(data.hasUrls());
    EXPECT_TRUE(QFileInfo::exists(w->TempFolder + "/stale.txt"));  // nothing done yet
    // Asking for the list is what empties the temporary folder and extracts the selected rows.
    const QByteArray list = data.data("text/uri-list");
    // A row inside a folder is offered as its topmost folder, so sub\x.txt gives the URL of "sub",
    // and the target receives the folder structure too.
    const QByteArray expected = QUrl::fromLocalFile(w->TempFolder + "/sub").toEncoded() + "\r\n" +
                                QUrl::fromLocalFile(w->TempFolder + "/y.txt").toEncoded() + "\r\n";
    EXPECT_EQ(list, expected);
    EXPECT_EQ(data.urls().size(), 2);
    // Only the two selected files are left: the old ones are gone, the hidden folder's too, and
    // z.txt was never extracted.
    EXPECT_EQ(Tree(w->TempFolder), (std::map<QString, QByteArray>{{"sub/x.txt", "x"}, {"y.txt", "y"}}));
    // The drag's own data is no drop for this window.
    EXPECT_FALSE(w->lwMPQ_OLEDragOver(&data));
}

}  // namespace

