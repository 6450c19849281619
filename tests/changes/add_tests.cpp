// Adding files and folders to real archives, read back by StormLib.
#include <QAction>
#include <QApplication>
#include <QDropEvent>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <sys/stat.h>
#include <unistd.h>

#include "browser/changetexts.h"
#include "changes_fixture.h"
#include "config/languages.h"

using changes::FileUrls;
using changes::StormHas;
using changes::StormRead;
using changes::StoredBytes;
using changes::Text;

namespace {

// Drives the window's add commands and drops on the list, then checks the outcome twice: in the
// archive, read through StormLib, and in the window's own rows and status text. Dialogs are
// answered from queues in answers, so an answer has to be pushed before the click that asks for
// it. Source files come from Disk in a scratch folder, and tests that need no dialog call AddFiles
// directly. DropTest builds on the same fixture and sends drag and drop events to the list's
// viewport, so acceptance and the chosen action are tested along with the storing.
TEST_F(ChangesTest, AddFilesStoresTheChosenFilesAtTheRootAndRelists) {
    const QString archive = NewArchive();
    Disk("in/a.txt", "alpha");
    Disk("in/b.bin", Text(5000));
    // Several files: the folder, then the names, NUL between them.
    answers.openAnswers.push_back(Scratch("in") + QChar(0) + "a.txt" + QChar(0) + "b.bin");
    w->mnuAdd_Click();
    // This has to stop the test when nothing was asked, because back() on an empty container is
    // undefined.
    ASSERT_FALSE(answers.asked.empty());
    EXPECT_EQ(answers.asked.back().kind, "open");
    EXPECT_EQ(answers.asked.back().text, "Apri File");
    EXPECT_EQ(answers.asked.back().extra, QString("Titti i files") + QChar(0) + "*.*");
    EXPECT_EQ(StoredBytes(archive, "a.txt"), "alpha");
    EXPECT_EQ(StoredBytes(archive, "b.bin"), Text(5000));
    // Texts() sorts the rows and leaves out "(listfile)" and "(attributes)", so only the two added
    // names remain, whatever the list's sorting.
    EXPECT_EQ(Texts(), (QStringList{"a.txt", "b.bin"}));
    EXPECT_EQ(w->StatusText(), "Pronto");

    // One file: its full path; stored under its bare name, replacing.
    Disk("other/a.txt", "replaced");
    answers.openAnswers.push_back(Scratch("other/a.txt"));
    w->mnuAdd_Click();
    EXPECT_EQ(StoredBytes(archive, "a.txt"), "replaced");
    // Replacing must not add a second row for the same name.
    EXPECT_EQ(Texts(), (QStringList{"a.txt", "b.bin"}));

    // Cancelled: nothing.
    const QDateTime before = QFileInfo(archive).lastModified();
    // An empty path is how the open dialog reports that it was cancelled.
    answers.openAnswers.push_back("");
    w->mnuAdd_Click();
    // QFileInfo caches what it has read, so a new one is made here to get the time from the disk
    // again.
    EXPECT_EQ(QFileInfo(archive).lastModified(), before);
}

TEST_F(ChangesTest, EachCompressionTypeAndEncryptionReachesTheArchive) {
    const QString archive = NewArchive();
    // The second value picks the compression: 0 stores plain, 1 gives mask 0x08 and 2 gives 0x02.
    // There is no rule for .txt, so those files fall back to cfgDefaultCompression, which counts
    // differently: there 0 gives 0x08 and 1 gives 0x02. Compare a.std with a.txt, and a.def with
    // b.txt.
    Config().cfgExtensions = {{".none", 0, 0}, {".std", 1, 0}, {".def", 2, 0}};
    // The text has to shrink when compressed, since StormLib keeps a sector raw, without a mask
    // byte, when compression does not make it smaller.
    const QByteArray body = Text(3000);
    const struct {
        const char* name;
        int defaultCompression;
        bool encrypt;
        int mask;  // -1: stored without compression
    } cases[] = {
        {"a.none", 0, false, -1}, {"a.std", 0, false, 0x08}, {"a.def", 0, false, 0x02},
        {"a.txt", 0, false, 0x08}, {"b.txt", 1, false, 0x02},
        {"e.none", 0, true, -1},   {"e.def", 0, true, 0x02},  {"e.txt", 0, true, 0x08},
    };
    for (const auto& c : cases) {
        // Both settings change between adds to one open archive, so a value remembered from an
        // earlier add would show up as a wrong flag or mask.
        Config().cfgDefaultCompression = c.defaultCompression;
        Config().cfgEncrypt = c.encrypt;
        Disk(QString("src/") + c.name, body);
        w->AddFiles({c.name}, Scratch("src"), "");
        const auto stored = StormRead(archive, c.name);
        ASSERT_TRUE(stored) << c.name;
        EXPECT_EQ(stored->data, body) << c.name;
        EXPECT_EQ((stored->flags & MPQ_FILE_COMPRESS) != 0, c.mask >= 0) << c.name;
        EXPECT_EQ((stored->flags & MPQ_FILE_ENCRYPTED) != 0, c.encrypt) << c.name;
        // StormRead takes the mask straight from the archive's bytes on disk, which it can do only
        // for unencrypted files. For encrypted ones it leaves -1, so their compression is checked
        // by the flag alone.
        if (c.mask >= 0 && !c.encrypt) {
            EXPECT_EQ(stored->mask, c.mask) << c.name;
        }
    }
}

// Builds a mono PCM file with 16-bit samples at 22050 Hz: a 44-byte header, then two bytes for
// each sample. For 20000 samples the data takes 40000 bytes and the whole file 40044.
QByteArray Wave(int samples) {
    // Shifting the bytes out by hand gives little-endian order on any host. 22050 is 0x5622 and
    // becomes 22 56 00 00; the explicit length 4 keeps the zero bytes, at which a plain C string
    // would end.
    auto le32 = [](quint32 v) {
        const char b[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
        return QByteArray(b, 4);
    };
    auto le16 = [](quint16 v) {
        const char b[2] = {char(v), char(v >> 8)};
        return QByteArray(b, 2);
    };
    QByteArray pcm;
    // The samples form a sawtooth that climbs by 37 and wraps below 2000: sample 54 is 1998 and
    // sample 55 is 35.
    for (int i = 0; i < samples; ++i) pcm += le16(quint16((i * 37) % 2000));
    // The RIFF size leaves out its own tag and size field, hence 36 plus the data instead of 44
    // plus the data. The byte rate 44100 is 22050 samples of 2 bytes, and the following 2 and 16
    // are the bytes per sample frame and the bits per sample.
    return "RIFF" + le32(36 + quint32(pcm.size())) + "WAVEfmt " + le32(16) + le16(1) + le16(1) + le32(22050) +
           le32(44100) + le16(2) + le16(16) + "data" + le32(quint32(pcm.size())) + pcm;
}

TEST_F(ChangesTest, AudioRulesGoThroughTheWaveCall) {
    const QString archive = NewArchive();
    Config().cfgExtensions = {{".wav", 3, 1}};
    const QByteArray wave = Wave(20000);
    Disk("snd/a.wav", wave);
    w->AddFiles({"a.wav"}, Scratch("snd"), "");
    const auto stored = StormRead(archive, "a.wav");
    ASSERT_TRUE(stored);
    EXPECT_TRUE(stored->flags & MPQ_FILE_COMPRESS);
    // The audio compression changes sample values but not their number, so the length has to
    // survive although the bytes do not.
    EXPECT_EQ(stored->data.size(), wave.size());
    EXPECT_NE(stored->data, wave);  // the audio compression is lossy
}

TEST_F(ChangesTest, AddFolderStoresNamesBelowTheChosenFolder) {
    const QString archive = NewArchive();
    Disk("maps/top.txt", "1");
    Disk("maps/sub/deep/a.txt", "2");
    Disk("maps/.hidden", "3");
    Disk("maps/.secret/x.txt", "4");  // hidden folders are not searched
    answers.folderAnswers.push_back(Scratch("maps"));
    w->mnuAddDir_Click();
    // A hidden file directly in a searched folder is added, while .secret/x.txt is not, because
    // its folder is never entered. Separators become backslashes in the archive.
    EXPECT_EQ(Texts(), (QStringList{".hidden", "sub\\deep\\a.txt", "top.txt"}));
    EXPECT_EQ(StoredBytes(archive, "sub\\deep\\a.txt"), "2");
    // The chosen folder's own name is not part of the stored names. A dropped folder differs:
    // there "pics" stays in front.
    EXPECT_FALSE(StormHas(archive, "maps\\top.txt"));

    // Cancel, or a folder without files: no archive access.
    const QDateTime before = QFileInfo(archive).lastModified();
    QDir().mkpath(Scratch("emptyfolder"));
    answers.folderAnswers.push_back("");
    w->mnuAddDir_Click();
    answers.folderAnswers.push_back(Scratch("emptyfolder"));
    w->mnuAddDir_Click();
    EXPECT_EQ(QFileInfo(archive).lastModified(), before);
}

TEST_F(ChangesTest, FilesThatCannotBeAddedAreNamedAndTheOthersStored) {
    const QString archive = NewArchive();
    Disk("src/good.txt", "good");
    w->AddFiles({"good.txt", "vanished.txt", "also-gone.txt"}, Scratch("src"), "");
    EXPECT_EQ(StoredBytes(archive, "good.txt"), "good");
    EXPECT_FALSE(StormHas(archive, "vanished.txt"));
    // The message names the first file that failed and counts the others: two failed, so one is
    // left to count.
    EXPECT_EQ(w->StatusText(), "Impossibile aggiungere vanished.txt e altri 1 file");
    EXPECT_EQ(Texts(), QStringList{"good.txt"});

    // An archive that opens neither way: a message in the status, nothing changed.
    const QString notArchive = Disk("junk.mpq", "this is not an archive");
    // The path is set by hand, without OpenArchive, so that it is the add itself that meets a file
    // which is no archive.
    w->ArchivePath = notArchive;
    w->AddFiles({"good.txt"}, Scratch("src"), "");
    EXPECT_EQ(w->StatusText(), "Impossibile modificare l'archivio " + notArchive);
    EXPECT_EQ(testsupport::ReadFile(notArchive), "this is not an archive");
}

class DropTest : public ChangesTest {
protected:
    // Delivered as the platform would: a drop event on the list's viewport.
    void DropOnList(const QStringList& paths) {
        // The drag and drop events only borrow the data, so it stays owned here and is freed after
        // the drop has been delivered.
        std::unique_ptr<QMimeData> data(FileUrls(paths));
        // It starts as a value the drop must not end with, so the check for CopyAction cannot pass
        // by accident.
        Qt::DropAction action = Qt::IgnoreAction;
        // Copy and move are both offered, as a file manager may do. The list has to settle on
        // copy, since a source could delete its files after a move.
        EXPECT_TRUE(changes::Drop(w->lwMPQ->viewport(), data.get(), Qt::CopyAction | Qt::MoveAction, &action));
        EXPECT_EQ(action, Qt::CopyAction);
    }
};

TEST_F(DropTest, DroppedItemsKeepTheirOwnRelativeNamesLastItemFirst) {
    const QString archive = NewArchive();
    Disk("one/pics/a.png", "a");
    Disk("one/pics/sub/b.png", "b");
    Disk("two/deeper/c.txt", "c");
    Disk("three/d.txt", "d");
    QDir().mkpath(Scratch("one/empty"));
    // The items differ on purpose: a folder with a subfolder, a file deep in a path, a file with a
    // trailing slash, an empty folder and a path that does not exist.
    DropOnList({Scratch("one/pics"), Scratch("two/deeper/c.txt"), Scratch("three/d.txt/"),
                Scratch("one/empty"), Scratch("missing.txt")});
    // A folder brings its own name and what lies below it, a file only its bare name, so
    // "two/deeper" is dropped. The empty folder and the missing path give no row and do not stop
    // the others.
    EXPECT_EQ(Texts(), (QStringList{"c.txt", "d.txt", "pics\\a.png", "pics\\sub\\b.png"}));
    ASSERT_TRUE(StormHas(archive, "pics\\sub\\b.png"));
    EXPECT_EQ(StoredBytes(archive, "pics\\sub\\b.png"), "b");
    EXPECT_EQ(StoredBytes(archive, "c.txt"), "c");
}

TEST_F(DropTest, TheListRefusesDropsWithoutAnArchiveAndTheWindowTakesThem) {
    std::unique_ptr<QMimeData> files(FileUrls({Disk("x.txt", "x")}));
    // The same data is offered to the list and to the window, and just one of them may take it.
    // Without an archive that is the window, which would open the file; with one it is the list,
    // which would add it.
    EXPECT_FALSE(w->lwMPQ_OLEDragOver(files.get()));
    EXPECT_TRUE(w->Form_OLEDragOver(files.get()));
    NewArchive();
    EXPECT_TRUE(w->lwMPQ_OLEDragOver(files.get()));
    EXPECT_FALSE(w->Form_OLEDragOver(files.get()));
    QMimeData text;
    text.setText("no files");
    EXPECT_FALSE(w->lwMPQ_OLEDragOver(&text));
}

TEST_F(DropTest, InTheFolderViewADropGoesIntoTheSelectedFolder) {
    // Folders spelled in mixed case and in Windows-1252: a drop stores the
    // folder as the archive spells it, so extraction gives one folder each.
    const QString archive = Scratch("spelled.mpq");
    // StormCreate writes the names byte for byte, so 0xFA reaches the archive as the single
    // Windows-1252 byte for ú.
    ASSERT_TRUE(changes::StormCreate(archive, {{"Pics\\x.png", "x"}, {"Pics\\Deep\\y.png", "y"},
                                               {"M\xFAsica\\a.wav", "a"}}));
    w->mnuExplorerStyle_Click();
    ASSERT_TRUE(w->OpenArchive(archive));
    // Tree nodes carry their folder path in upper case with a closing backslash as user data. The
    // search goes by that key and not by the label, and gives null when no node has it.
    auto node = [this](const QString& key) -> QTreeWidgetItem* {
        for (QTreeWidgetItemIterator it(w->tvMPQ); *it; ++it)
            if ((*it)->data(0, Qt::UserRole).toString() == key) return *it;
        return nullptr;
    };
    const struct {
        // The key is the node's upper-case path, while stored is the exact byte name expected in
        // the archive. In the Windows-1252 folder the new file name follows the same encoding, so
        // é becomes the one byte 0xE9.
        QString key;
        QString file;
        QByteArray stored;
    } cases[] = {
        {"PICS\\", "in/a.png", "Pics\\a.png"},
        {"PICS\\DEEP\\", "in/b.png", "Pics\\Deep\\b.png"},
        {QString::fromUtf8("MÚSICA\\"), "in/tone.wav", "M\xFAsica\\tone.wav"},
        {QString::fromUtf8("MÚSICA\\"), QString::fromUtf8("in/é.wav"), "M\xFAsica\\\xE9.wav"},
    };
    for (const auto& c : cases) {
        QTreeWidgetItem* folder = node(c.key);
        ASSERT_NE(folder, nullptr) << c.key.toStdString();
        // The current tree item decides the target folder, so it has to be set before the drop.
        w->tvMPQ->setCurrentItem(folder);
        DropOnList({Disk(c.file, c.file.toUtf8())});
        // Looking a name up in an MPQ ignores ASCII case, so StormRead would find "PICS\a.png" as
        // well. Only the list file shows the spelling that was really written.
        QList<QByteArray> names = StoredBytes(archive, "(listfile)").split('\n');
        for (QByteArray& n : names) n = n.trimmed();
        EXPECT_TRUE(names.contains(c.stored)) << c.file.toStdString();
        EXPECT_EQ(StoredBytes(archive, c.stored), c.file.toUtf8());
    }
    QDir().mkpath(Scratch("out"));
    w->mnuClassicStyle_Click();
    std::vector<QByteArray> all;
    for (int i = 0; i < w->lwModel->rowCount(); ++i) all.push_back(w->lwModel->Row(i).Tag);
    w->ExtractFiles(all, Scratch("out"));
    QStringList top = QDir(Scratch("out")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    top.sort();
    // On a file system that tells case apart, a folder stored in two spellings would be extracted
    // as two folders. One "Pics" and one "Música" show that old and new entries agree.
    EXPECT_EQ(top, (QStringList{QString::fromUtf8("Música"), "Pics"}));
    EXPECT_EQ(QDir(Scratch("out/Pics")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Deep"});

    // The root stands for the archive's root.
    NewArchive();
    w->ExplorerStyle = true;
    w->tvMPQ->clear();
    auto* root2 = new QTreeWidgetItem(QStringList{w->ArchivePath});
    // The tree is built by hand with nothing but a root, whose key is the archive's path in upper
    // case. The drop must see this as the root and not use the path as a folder name.
    root2->setData(0, Qt::UserRole, w->ArchivePath.toUpper());
    w->tvMPQ->addTopLevelItem(root2);
    w->tvMPQ->setCurrentItem(root2);
    DropOnList({Disk("in/b.png", "png2")});
    EXPECT_EQ(StoredBytes(w->ArchivePath, "b.png"), "png2");
}

TEST_F(ChangesTest, WhileAddingTheArchiveCommandsWaitAndACloseIsDeferred) {
    NewArchive();
    QStringList names;
    // The count stays below the 4096 files the fixture sets as the limit for new archives, yet is
    // large enough to keep the add going for a while.
    for (int i = 0; i < 3000; ++i) names << QString("f%1.txt").arg(i);
    for (const QString& n : names) Disk("many/" + n, n.toUtf8());
    struct Seen {
        // Each start value is the opposite of what is expected later, so the checks fail if the
        // timer's function never runs during the add.
        bool busy = false, addEnabled = true, extractEnabled = true, addButton = true, dropTaken = true;
        bool exitEnabled = false;
    } seen;
    std::unique_ptr<QMimeData> files(FileUrls({Disk("late.txt", "late")}));
    bool closedWhileBusy = false, closed = false;
    struct CloseSpy : QObject {
        std::function<void()> onClose;
        // Returning false lets the close event go on to the window; the spy only notes when it
        // came and whether the window was busy then.
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Close && onClose) onClose();
            return false;
        }
    } spy;
    spy.onClose = [&] {
        closed = true;
        closedWhileBusy = closedWhileBusy || w->Busy();
    };
    w->installEventFilter(&spy);
    // A zero timer fires as soon as events are processed. AddFiles is called right after it, so
    // the function runs in the middle of the add, if the add lets events through.
    QTimer::singleShot(0, w.get(), [&] {
        seen.busy = w->Busy();
        seen.addEnabled = w->mnuAdd->isEnabled();
        seen.extractEnabled = w->mnuExtract->isEnabled();
        seen.addButton = w->tbButtons["add"]->isEnabled();
        seen.exitEnabled = w->mnuExit->isEnabled();
        seen.dropTaken = w->lwMPQ_OLEDragOver(files.get());
        w->DeferClose();  // what closing the window asks for meanwhile
    });
    w->AddFiles(names, Scratch("many"), "");
    EXPECT_TRUE(seen.busy);
    EXPECT_FALSE(seen.addEnabled);
    EXPECT_FALSE(seen.extractEnabled);
    EXPECT_FALSE(seen.addButton);
    EXPECT_TRUE(seen.exitEnabled);
    EXPECT_FALSE(seen.dropTaken);
    // The close was asked for during the add, but it may not have come by the time AddFiles
    // returns.
    EXPECT_FALSE(closed);
    EXPECT_EQ(Texts().size(), 3000);
    // Afterwards the commands are back, and the deferred close comes.
    EXPECT_FALSE(w->Busy());
    EXPECT_TRUE(w->mnuAdd->isEnabled());
    EXPECT_TRUE(w->tbButtons["add"]->isEnabled());
    // The deferred close arrives through the event loop, so it needs this pass before it can be
    // seen.
    QCoreApplication::processEvents();
    EXPECT_TRUE(closed);
    EXPECT_FALSE(closedWhileBusy);
    w->removeEventFilter(&spy);
}

// Temporary files beside a target never take its name: names at the file
// system's limit of 255 bytes are created, changed, and extracted over.
TEST_F(ChangesTest, NamesAtTheFileNameLimitAreCreatedChangedAndExtractedOver) {
    // 251 letters and ".mpq" make 255 bytes, so a temporary name made by adding anything to this
    // one could not be created.
    const QString archive = NewArchive(QString(251, 'n') + ".mpq");
    // A new archive is an empty file at first; the first add below turns it into one that StormLib
    // can open.
    EXPECT_EQ(QFileInfo(archive).size(), 0);
    const QString stored = QString(251, 's') + ".txt";
    // The first round adds the entry and the second replaces it, so the archive is changed both
    // from empty and with content.
    for (const QByteArray bytes : {"first", "second"}) {
        answers.openAnswers.push_back(Disk("in/" + stored, bytes));
        w->mnuAdd_Click();
        EXPECT_EQ(StoredBytes(archive, stored.toUtf8()), bytes);
    }
    Disk("out/" + stored, "old");
    w->ExtractFiles({stored.toUtf8()}, Scratch("out"));
    EXPECT_EQ(testsupport::ReadFile(Scratch("out/" + stored)), "second");
    // Hidden files are listed too, so a leftover temporary file with a leading dot would be
    // noticed.
    EXPECT_EQ(QDir(Scratch("out")).entryList(QDir::Files | QDir::Hidden), QStringList{stored});
    EXPECT_EQ(w->StatusText(), "Pronto");
}

// The work copy of a change needs the archive's folder; when the folder is
// what refuses, the status bar says so.
TEST_F(ChangesTest, AChangeRefusedByTheArchivesFolderSaysWhy) {
    EXPECT_EQ(ChangeFailedText("/maps/a.mpq", mpq::UpdateObstacle::FolderNotWritable, "/maps"),
              "Impossibile modificare l'archivio /maps/a.mpq: la cartella /maps non è scrivibile");
    // With an unknown obstacle the folder is passed as well but must not be blamed.
    EXPECT_EQ(ChangeFailedText("/maps/a.mpq", mpq::UpdateObstacle::Unknown, "/maps"),
              "Impossibile modificare l'archivio /maps/a.mpq");
    if (::geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
    ASSERT_TRUE(QDir().mkpath(Scratch("locked")));
    const QString archive = NewArchive("locked/a.mpq");
    answers.openAnswers.push_back(Disk("in/a.txt", "alpha"));
    w->mnuAdd_Click();
    // This add works while the folder is still writable, so the refusal below can only come from
    // the changed mode.
    ASSERT_TRUE(StormHas(archive, "a.txt"));
    const QByteArray before = testsupport::ReadFile(archive);
    const QByteArray folder = QFile::encodeName(Scratch("locked"));
    // 0555 still lets the folder be listed and entered but no file be created in it. The archive
    // file itself keeps its own mode.
    ASSERT_EQ(::chmod(folder.constData(), 0555), 0);
    answers.openAnswers.push_back(Disk("in/b.txt", "bee"));
    w->mnuAdd_Click();
    // The message gives the folder with links resolved, so the expected text has to resolve the
    // scratch path in the same way.
    EXPECT_EQ(w->StatusText(), "Impossibile modificare l'archivio " + archive + ": la cartella " +
                                   QFileInfo(Scratch("locked")).canonicalFilePath() + " non è scrivibile");
    EXPECT_EQ(testsupport::ReadFile(archive), before);
    ::chmod(folder.constData(), 0755);
}

}  // namespace
