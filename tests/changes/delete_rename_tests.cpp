// Deleting and renaming, seen by StormLib afterwards.
#include <QLineEdit>
#include <QTest>

#include "browser/extractpath.h"
#include "changes_fixture.h"

using changes::StormHas;
using changes::StormRead;
using changes::StoredBytes;

namespace {

// Tests deleting and renaming through the window's own commands, on an archive that SetUp fills
// with five small files. EditLabel works the in-place editor as a user would, while the answers to
// the questions that follow have to be queued before it is called. Each outcome is then looked up
// on both sides, in the archive through StormLib and in the list through RowOf, since a failed
// change has to leave the two as they were.
class EditTest : public ChangesTest {
protected:
    QString archive;

    void SetUp() override {
        // The base class starts the window and sets the file limit, both of which NewArchive
        // needs.
        ChangesTest::SetUp();
        archive = NewArchive();
        QStringList names;
        for (const char* n : {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"}) {
            // Each file's content carries its original name, so after a rename the bytes still
            // tell which file they came from.
            Disk(QString("src/") + n, QByteArray("content of ") + n);
            names << n;
        }
        w->AddFiles(names, Scratch("src"), "");
        ASSERT_EQ(RowOf("e.txt") >= 0, true);
        // Questions asked while the archive was being set up are forgotten, so the tests can count
        // from zero.
        answers.asked.clear();
    }

    // The user types text into the label editor of the row and presses Enter.
    void EditLabel(const QByteArray& tag, const QString& text) {
        // Select also makes the row current, not just selected.
        Select({tag});
        // A child widget counts as visible only when its window is shown, and the search for the
        // editor relies on that.
        w->show();
        w->mnuRename_Click();
        QLineEdit* editor = nullptr;
        // An editor from an earlier rename may still exist while it waits for deletion, so only
        // the visible one is taken.
        for (QLineEdit* e : w->lwMPQ->findChildren<QLineEdit*>())
            if (e->isVisible()) editor = e;
        ASSERT_NE(editor, nullptr);
        editor->setText(text);
        QTest::keyClick(editor, Qt::Key_Return);
        QCoreApplication::processEvents();
        // processEvents does not carry out deferred deletions here, so they are flushed
        // separately. Otherwise closed editors would pile up over the calls that the table tests
        // make.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
};

TEST_F(EditTest, DeleteAsksOnceThenDeletesTheSelectedRowsInListOrder) {
    // Two neighbours and one row further on: if rows were removed by index without allowing for
    // the shift, d.txt could go in place of e.txt.
    Select({"b.txt", "c.txt", "e.txt"});
    answers.messageAnswers.push_back(Prompts::Answer::Yes);
    w->mnuDelete_Click();
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0].text, "Sei sicuro di volere eliminare i files?");
    for (const char* gone : {"b.txt", "c.txt", "e.txt"}) EXPECT_FALSE(StormHas(archive, gone)) << gone;
    for (const char* kept : {"a.txt", "d.txt"}) EXPECT_TRUE(StormHas(archive, kept)) << kept;
    EXPECT_EQ(Texts(), (QStringList{"a.txt", "d.txt"}));
    EXPECT_EQ(w->StatusText(), "Pronto");
}

TEST_F(EditTest, DeleteAnsweredNoOrWithoutSelectionTouchesNothing) {
    const QDateTime before = QFileInfo(archive).lastModified();
    Select({"a.txt"});
    answers.messageAnswers.push_back(Prompts::Answer::No);
    w->mnuDelete_Click();
    w->lwMPQ->clearSelection();
    w->mnuDelete_Click();  // no question at all
    // The one question comes from the first click, which was answered No.
    EXPECT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(QFileInfo(archive).lastModified(), before);
    EXPECT_EQ(Texts().size(), 5);
}

TEST_F(EditTest, ADeleteThatFailsKeepsItsRow) {
    // A row whose stored file is gone already.
    FileRow ghost;
    ghost.Tag = "ghost.txt";
    ghost.Text = "ghost.txt";
    w->lwModel->SetSorted(false);
    w->lwModel->Append({ghost});
    // A file that can be deleted is selected with the ghost, to show that one failure does not
    // hold back the other deletion or keep its row.
    Select({"a.txt", "ghost.txt"});
    answers.messageAnswers.push_back(Prompts::Answer::Yes);
    w->mnuDelete_Click();
    EXPECT_FALSE(StormHas(archive, "a.txt"));
    EXPECT_GE(RowOf("ghost.txt"), 0);
    EXPECT_LT(RowOf("a.txt"), 0);
    EXPECT_EQ(w->StatusText(), "Impossibile cancellare ghost.txt");
}

TEST_F(EditTest, RenameThroughTheLabelEditor) {
    answers.messageAnswers.push_back(Prompts::Answer::Yes);
    EditLabel("b.txt", "sub\\renamed.dat");
    ASSERT_EQ(answers.asked.size(), 1u);
    EXPECT_EQ(answers.asked[0].text, "Vuoi rinominare il file \"b.txt\" in \"sub\\renamed.dat\"?");
    EXPECT_FALSE(StormHas(archive, "b.txt"));
    EXPECT_EQ(StoredBytes(archive, "sub\\renamed.dat"), "content of b.txt");
    const int row = RowOf("sub\\renamed.dat");
    ASSERT_GE(row, 0);
    EXPECT_EQ(w->lwModel->Row(row).Text, "sub\\renamed.dat");
    // The row's extension, held without its dot, has to follow the new name, as "dat" shows here.
    EXPECT_EQ(w->lwModel->Row(row).Extension, "dat");
}

TEST_F(EditTest, RenameRefusedAnsweredNoOrCollidingKeepsTheOldLabel) {
    const QDateTime before = QFileInfo(archive).lastModified();
    // One table with extraction: what extraction refuses, a rename refuses
    // too, with a message of its own; what it takes, a rename asks about.
    const struct {
        // The rule applies to whole path parts: ".." alone is refused, but "..x" and "y..txt" are
        // ordinary names. In the same way a drive letter counts only at the very start, so
        // "sub\C:x.txt" passes.
        QString text;
        const char* message;  // "" = extraction takes it and the question is asked (answered No)
    } cases[] = {
        {"", "Impossibile rinominare il file! Il nome è vuoto"},
        {"\\abs.txt", "Impossibile rinominare il file! Il nome contiene una cartella senza nome"},
        {"dir\\", "Impossibile rinominare il file! Il nome contiene una cartella senza nome"},
        {"a\\\\b.txt", "Impossibile rinominare il file! Il nome contiene una cartella senza nome"},
        {"/abs.txt", "Impossibile rinominare il file! Il nome contiene una cartella senza nome"},
        {"sub\\..\\..\\x.txt", "Impossibile rinominare il file! Il nome contiene \".\" o \"..\""},
        {"../x.txt", "Impossibile rinominare il file! Il nome contiene \".\" o \"..\""},
        {".\\x.txt", "Impossibile rinominare il file! Il nome contiene \".\" o \"..\""},
        {"C:\\x.txt", "Impossibile rinominare il file! Il nome inizia con una lettera di unità"},
        {"c:x.txt", "Impossibile rinominare il file! Il nome inizia con una lettera di unità"},
        {QString(260, 'x'), "Impossibile rinominare il file! Il nome supera i 259 byte"},
        {"fine.txt", ""},
        {"sub\\C:x.txt", ""},
        {"..x\\y..txt", ""},
    };
    for (const auto& c : cases) {
        // The name of 260 letters is the one case where the two differ: extraction accepts it as a
        // path, but a rename refuses it for its length. It is therefore left out of the refusals
        // expected from ExtractPathParts.
        const bool extractionRefuses = *c.message != 0 && c.text.size() < 260;
        EXPECT_EQ(ExtractPathParts(c.text.toUtf8()).empty(), extractionRefuses) << c.text.toStdString();
        answers.asked.clear();
        if (!*c.message) answers.messageAnswers.push_back(Prompts::Answer::No);
        EditLabel("a.txt", c.text);
        // Exactly one box may appear, either the refusal or the question. A refused name must not
        // be asked about as well.
        ASSERT_EQ(answers.asked.size(), 1u) << c.text.toStdString();
        if (*c.message) {
            EXPECT_EQ(answers.asked[0].text, QString::fromUtf8(c.message));
        } else {
            EXPECT_TRUE(answers.asked[0].text.startsWith("Vuoi rinominare")) << c.text.toStdString();
        }
        EXPECT_GE(RowOf("a.txt"), 0);
    }
    EXPECT_EQ(QFileInfo(archive).lastModified(), before);

    // Onto an existing name: the fixed message, nothing renamed.
    answers.asked.clear();
    // Yes confirms the rename, and Ok then closes the message that the name is taken.
    answers.messageAnswers = {Prompts::Answer::Yes, Prompts::Answer::Ok};
    EditLabel("a.txt", "c.txt");
    ASSERT_EQ(answers.asked.size(), 2u);
    EXPECT_EQ(answers.asked[1].text, "Impossibile rinominare il file! File gia esistente");
    EXPECT_EQ(StoredBytes(archive, "a.txt"), "content of a.txt");
    EXPECT_EQ(StoredBytes(archive, "c.txt"), "content of c.txt");
    EXPECT_EQ(w->lwModel->Row(RowOf("a.txt")).Text, "a.txt");
}

TEST_F(EditTest, ARenameTheLibraryRefusesKeepsTheOldLabel) {
    // The row names a file the archive no longer has.
    FileRow ghost;
    ghost.Tag = "ghost.txt";
    ghost.Text = "ghost.txt";
    w->lwModel->SetSorted(false);
    w->lwModel->Append({ghost});
    answers.messageAnswers.push_back(Prompts::Answer::Yes);
    // The new name is valid and free, so the refusal can come only from the archive, where
    // ghost.txt does not exist.
    EditLabel("ghost.txt", "spirit.txt");
    EXPECT_GE(RowOf("ghost.txt"), 0);
    EXPECT_LT(RowOf("spirit.txt"), 0);
    EXPECT_FALSE(StormHas(archive, "spirit.txt"));
    EXPECT_EQ(w->StatusText(), "Impossibile rinominare ghost.txt");
}

// The names the archive's own list holds, byte for byte.
QList<QByteArray> ListedNames(const QString& archive) {
    QList<QByteArray> names = StoredBytes(archive, "(listfile)").split('\n');
    // The list file's lines end in CR and LF; the split removes the LF and trimming the CR. The
    // empty piece after the last line is removed below.
    for (QByteArray& n : names) n = n.trimmed();
    names.removeAll(QByteArray());
    return names;
}

TEST_F(EditTest, ARenameWritesTheNameInTheEncodingItWasShownIn) {
    // A folder stored in Windows-1252, as old archives hold it, and one in UTF-8.
    const QString old = Scratch("old.mpq");
    ASSERT_TRUE(changes::StormCreate(old, {{"M\xFAsica\\a.txt", "a"}, {"caf\xC3\xA9\\b.txt", "b"}}));
    ASSERT_TRUE(w->OpenArchive(old));
    const struct {
        // The cases build on each other: a tag is often the name an earlier case stored, so their
        // order matters. The first result "M\xFAsica\b.txt", for example, is what the second case
        // renames.
        QByteArray tag;
        QString text;       // typed
        QByteArray stored;  // "" = refused
    } cases[] = {
        {"M\xFAsica\\a.txt", QString::fromUtf8("Música\\b.txt"), "M\xFAsica\\b.txt"},
        {"M\xFAsica\\b.txt", QString::fromUtf8("Músicas\\b.txt"), "M\xFAsicas\\b.txt"},
        {"M\xFAsicas\\b.txt", QString::fromUtf8("Músicas\\€.txt"), "M\xFAsicas\\\x80.txt"},
        {"caf\xC3\xA9\\b.txt", QString::fromUtf8("café\\ü.txt"), "caf\xC3\xA9\\\xC3\xBC.txt"},
        // No Windows-1252 byte for these: the folder would change, so no.
        {"M\xFAsicas\\\x80.txt", QString::fromUtf8("Músicas\\日本.txt"), ""},
    };
    for (const auto& c : cases) {
        answers.asked.clear();
        answers.messageAnswers = {Prompts::Answer::Yes};
        EditLabel(c.tag, c.text);
        // The names are compared as raw bytes, since the same text could be stored in either
        // encoding. The euro sign has to become 0x80 in the Windows-1252 folder, and ü the two
        // bytes C3 BC in the UTF-8 one.
        const QList<QByteArray> names = ListedNames(old);
        if (c.stored.isEmpty()) {
            // The refusal takes the place of the question, so it is the only box and the old name
            // stays listed.
            ASSERT_EQ(answers.asked.size(), 1u);
            EXPECT_EQ(answers.asked[0].text, QString::fromUtf8("Impossibile rinominare il file! Il nome contiene "
                                                               "caratteri che la codifica del nome non può scrivere"));
            EXPECT_TRUE(names.contains(c.tag));
            continue;
        }
        EXPECT_TRUE(names.contains(c.stored)) << c.text.toStdString();
        EXPECT_FALSE(names.contains(c.tag)) << c.text.toStdString();
        const int row = RowOf(c.stored);
        ASSERT_GE(row, 0) << c.text.toStdString();
        // Whatever bytes were stored, the row has to show the text as it was typed.
        EXPECT_EQ(w->lwModel->Row(row).Text, c.text);
    }
}

}  // namespace
