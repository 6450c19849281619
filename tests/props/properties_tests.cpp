/*
 * Checks the two property dialogs, one for a listed file and one for the open archive, from the
 * menu or toolbar call down to the text of each label and the size of the saved space bar. Rows
 * are put straight into the list model or come from a real archive. Handlers that show a dialog
 * block until it closes, so an OkWhenShown has to exist before they are called. The numbers are
 * formatted with the default locale, which the fixture sets for each test and puts back
 * afterwards.
 */
#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLocale>
#include <gtest/gtest.h>

#include "../browser/mainwindow_fixture.h"
#include "app/mpqheader.h"
#include "app/paths.h"
#include "browser/numbertexts.h"
#include "browser/filelistmodel.h"
#include "browser/frmInfoFile.h"
#include "browser/frmInfoMPQ.h"
#include "browser/listing.h"
#include "browser/widgets.h"
#include "config/configuration.h"
#include "config/languages.h"
#include "props_support.h"

namespace {

// Adds to the main window fixture a fixed number format, a builder for list rows and a way to
// measure the bar. The window w and the folder dir come from the base class.
class PropertiesTest : public MainWindowTest {
protected:
    // Filled when the fixture is constructed, thus before SetUp changes the default locale.
    // TearDown relies on that to restore the old one.
    QLocale saved;

    void SetUp() override {
        // Expected texts such as "1,000" and "75.00%" are in US English form, so the locale must
        // be set before anything is formatted.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        Start();
        Config().cfgListFiles.clear();
        // The tests address rows by number in the order they were appended, so sorting must not
        // move them.
        w->lwModel->SetSorted(false);
    }
    void TearDown() override { QLocale::setDefault(saved); }

    // Builds a row as the list would hold it, without an archive behind it. The sizes are cut to
    // 32 bits, so values from 4 GiB up would not survive.
    static FileRow Row(const QString& name, std::int64_t size, std::int64_t compressed,
                       const QString& attributes = "C--") {
        FileRow row;
        row.Tag = name.toUtf8();
        row.Text = name;
        row.Extension = GetFileExtension(name);
        row.FullSize = std::uint32_t(size);
        row.CompressedSize = std::uint32_t(compressed);
        row.Attributes = attributes;
        // Each row gets a NumberTexts object of its own, so no row shares one with another.
        row.Numbers = std::make_shared<NumberTexts>();
        return row;
    }
    void MakeCurrent(int row) {
        // NoUpdate moves the current index and leaves the selection alone. The two are separate,
        // and the properties command goes by the current row.
        w->lwMPQ->selectionModel()->setCurrentIndex(w->lwModel->index(row, 0),
                                                    QItemSelectionModel::NoUpdate);
    }
    // The bar's height and top inside its frame.
    static std::pair<int, int> Bar(QFrame* picSize, QFrame* picRatio) {
        // The bar's position is relative to its parent, so its top means something here only if
        // the frame is that parent.
        EXPECT_EQ(picRatio->parentWidget(), picSize);
        // Qt's bottom() is top + height - 1, hence the + 1. It also holds for an empty bar: with
        // height 0 and top 120 in a frame of 120, bottom() is 119.
        EXPECT_EQ(picRatio->geometry().bottom() + 1, picSize->height()) << "the bar stands on the bottom";
        return {picRatio->height(), picRatio->y()};
    }
};

// Both dialogs exist as soon as the window does, hidden and owned by it, with Italian texts and
// placeholders. A language file then replaces the texts it names and leaves the others.
TEST_F(PropertiesTest, DialogsAreLoadedHiddenWithTheirTexts) {
    ASSERT_NE(w->InfoFileDialog, nullptr);
    ASSERT_NE(w->InfoMPQDialog, nullptr);
    EXPECT_EQ(w->InfoFileDialog->parent(), w.get());
    EXPECT_EQ(w->InfoMPQDialog->parent(), w.get());
    EXPECT_FALSE(w->InfoFileDialog->isVisible());
    EXPECT_FALSE(w->InfoMPQDialog->isVisible());
    EXPECT_EQ(w->InfoFileDialog->windowTitle(), QString::fromUtf8("Proprietà"));
    EXPECT_EQ(w->InfoMPQDialog->lblLabel[6]->text(), "Files visualizzati:");
    EXPECT_EQ(w->InfoFileDialog->lblName->text(), "%NOME%");
    EXPECT_EQ(w->InfoMPQDialog->lblRatio->text(), "0%");

    // Every translatable text reaches its control.
    const QString lng = dir.filePath("Languages/Test.lng");
    // Property and Compression occur in both sections with different values, so a dialog that read
    // the wrong section would show it.
    ASSERT_TRUE(testsupport::WriteFile(lng,
        "[InfoMPQ]\r\nProperty=Archive\r\nNFiles=Files in archive:\r\nLast=Changed:\r\n"
        "Compression=Saving\r\n"
        "[InfoFile]\r\nProperty=File\r\nPath=Folder:\r\nName=Name:\r\nCompression=Packing\r\n"));
    LoadLanguage(lng);
    EXPECT_EQ(w->InfoMPQDialog->windowTitle(), "Archive");
    EXPECT_EQ(w->InfoMPQDialog->lblLabel[5]->text(), "Files in archive:");
    EXPECT_EQ(w->InfoMPQDialog->lblLabel[4]->text(), "Changed:");
    EXPECT_EQ(w->InfoMPQDialog->lblCompression->text(), "Saving");
    EXPECT_EQ(w->InfoMPQDialog->lblLabel[0]->text(), "Percorso:");  // not in the file
    EXPECT_EQ(w->InfoFileDialog->windowTitle(), "File");
    EXPECT_EQ(w->InfoFileDialog->lblLabel[6]->text(), "Folder:");
    EXPECT_EQ(w->InfoFileDialog->lblLabel[0]->text(), "Name:");
    EXPECT_EQ(w->InfoFileDialog->lblCompression->text(), "Packing");
    LoadLanguage(QString());
}

// The first row has no folder and the second has one, and they are opened by two routes, the popup
// menu and the toolbar. Both must end in the same dialog with the labels refilled.
TEST_F(PropertiesTest, FilePropertiesOfARootAndANestedRow) {
    w->lwModel->Append({Row("readme.txt", 1000, 250), Row("data\\ui\\b.blp", 2048, 2048, "CE-")});
    frmInfoFile* d = w->InfoFileDialog;

    MakeCurrent(0);
    {
        OkWhenShown ok(d);
        w->mnuPopupInfoFile_Click();
        EXPECT_TRUE(ok.Shown());
    }
    EXPECT_FALSE(d->isVisible());  // OK hid it; it keeps what it showed
    EXPECT_EQ(d->lblName->text(), "readme.txt");
    EXPECT_EQ(d->lblPath->text(), "");
    EXPECT_EQ(d->lblType->text(), GetFileTypeName("readme.txt"));
    EXPECT_EQ(d->lblSize->text(), "1,000");
    EXPECT_EQ(d->lblCompress->text(), "250");
    EXPECT_EQ(d->lblRatio->text(), "75.00%");
    EXPECT_EQ(d->lblRatio2->text(), "75.00%");
    EXPECT_EQ(d->lblAttibutes->text(), "C--");
    const int frame = d->picSize->height();
    ASSERT_GT(frame, 0);
    // 250 of 1000 bytes leaves 75 percent saved, so the bar takes three quarters of the frame and
    // starts one quarter down. In a frame of 120 that would be height 90 and top 30.
    EXPECT_EQ(Bar(d->picSize, d->picRatio), std::make_pair(frame * 3 / 4, frame - frame * 3 / 4));

    // Through the toolbar, on the nested row.
    MakeCurrent(1);
    {
        OkWhenShown ok(d);
        w->tbMenu_ButtonClick("infofile");
        EXPECT_TRUE(ok.Shown());
    }
    // The name is split behind the last backslash, and the folder part keeps that backslash.
    EXPECT_EQ(d->lblName->text(), "b.blp");
    EXPECT_EQ(d->lblPath->text(), "data\\ui\\");
    EXPECT_EQ(d->lblType->text(), GetFileTypeName("b.blp"));
    EXPECT_EQ(d->lblAttibutes->text(), "CE-");
    // 2048 of 2048 bytes saves nothing: the bar has no height and its top lies at the frame's
    // bottom edge. The bar of the first row must not remain.
    EXPECT_EQ(Bar(d->picSize, d->picRatio), std::make_pair(0, frame));
}

TEST_F(PropertiesTest, FilePropertiesNeedACurrentRow) {
    w->lwModel->Append({Row("readme.txt", 1000, 250)});
    // Selecting a row may also make it current, so the current index is cleared after it and not
    // before.
    w->lwMPQ->SetRowSelected(0, true);  // selected, but not current
    w->lwMPQ->selectionModel()->clearCurrentIndex();
    OkWhenShown ok(w->InfoFileDialog);
    w->mnuPopupInfoFile_Click();
    // The handler has to return without showing the dialog, and the label still has its
    // placeholder because nothing was filled in.
    EXPECT_FALSE(ok.Shown());
    EXPECT_EQ(w->InfoFileDialog->lblName->text(), "%NOME%");
}

// Runs the same sizes under three locales. If the grouping sign were misread, 1.000 against 250
// would give a negative saving and no bar, where three quarters are expected.
TEST_F(PropertiesTest, SavedSpaceBarFromTheSizesAsShown) {
    // The sizes are read back from the labels in the user's format: an
    // Italian "1.000" is a thousand, not one.
    const QLocale locales[] = {QLocale(QLocale::English, QLocale::UnitedStates),
                               QLocale(QLocale::Italian, QLocale::Italy), QLocale::c()};
    const struct {
        std::int64_t size, compressed;
        // The saved share, 1 - compressed / size: 250 of 1000 gives 0.75 and 0 of 1000 gives 1.0.
        // It is 0 where the packed size is equal or larger, and where the size is 0 and the
        // division has no useful result.
        double r;  // 0: no bar
    } cases[] = {
        {1000, 250, 0.75}, {4'000'000, 1'000'000, 0.75}, {1000, 1000, 0}, {1000, 1500, 0},
        {0, 0, 0}, {0, 10, 0}, {1000, 0, 1.0},
    };
    frmInfoFile* d = w->InfoFileDialog;
    const int frame = d->picSize->height();
    for (const QLocale& locale : locales) {
        // Must come before ShowRow, which writes the labels in whatever locale is the default at
        // that moment.
        QLocale::setDefault(locale);
        for (const auto& c : cases) {
            // Fills the labels and the bar without opening the dialog, so no OkWhenShown is needed
            // here.
            d->ShowRow(Row("a.txt", c.size, c.compressed));
            const int h = static_cast<int>(c.r * frame);
            EXPECT_EQ(Bar(d->picSize, d->picRatio), std::make_pair(h, frame - h))
                << locale.name().toStdString() << " " << c.size << "/" << c.compressed;
        }
    }
    EXPECT_EQ(SavedSpaceBarHeight(0.5, 120), 60);
    EXPECT_EQ(SavedSpaceBarHeight(-0.5, 120), 0);
    // A share that is not a number, as 0 / 0 gives, must also end as an empty bar and not reach
    // the conversion to a pixel height.
    EXPECT_EQ(SavedSpaceBarHeight(std::nan(""), 120), 0);
}

TEST_F(PropertiesTest, ArchivePropertiesOfARealArchive) {
    const QString archive = dir.filePath("normalMap.w3x");
    // The copy gives the archive a known folder, which the path label is compared with below.
    ASSERT_TRUE(QFile::copy(testsupport::Fixture("normalMap.w3x"), archive));
    ASSERT_TRUE(w->OpenArchive(archive));
    // Taken from the window after opening, because the dialog is given this sum and does not work
    // it out from the rows.
    const std::int64_t total = w->UncompressedTotal;
    ASSERT_GT(total, 0);
    frmInfoMPQ* d = w->InfoMPQDialog;
    {
        OkWhenShown ok(d);
        w->tbMenu_ButtonClick("infompq");
        EXPECT_TRUE(ok.Shown());
    }
    EXPECT_FALSE(d->isVisible());
    const QFileInfo file(archive);
    EXPECT_EQ(d->lblName->text(), "normalMap.w3x");
    // The folder is shown with its closing slash, while QTemporaryDir's path() has none.
    EXPECT_EQ(d->lblPath->text(), dir.path() + "/");
    EXPECT_EQ(d->lblSize->text(), "45,170");
    EXPECT_EQ(d->lblDecompress->text(), QLocale().toString(static_cast<qlonglong>(total)));
    EXPECT_EQ(d->lblNFiles->text(), "21");  // the header's count
    EXPECT_EQ(d->lblFilesView->text(), QString::number(w->lwModel->rowCount()));
    EXPECT_EQ(d->lblLast->text(), GeneralDateText(file.lastModified(), QLocale()));
    EXPECT_FALSE(d->lblLast->text().isEmpty());
    // The archive's saving compares its whole size on disk, 45170 bytes, with the unpacked total,
    // so headers and tables count against it.
    const double r = 1.0 - 45170.0 / static_cast<double>(total);
    EXPECT_EQ(d->lblRatio->text(), QLocale().toString(r * 100, 'f', 2) + "%");
    EXPECT_EQ(Bar(d->picSize, d->picRatio).first, SavedSpaceBarHeight(r, d->picSize->height()));
}

// In folder view the list holds one level of the archive, so the number of shown files and the
// header's count can differ. The loop first makes sure that no listed row carries a folder part.
TEST_F(PropertiesTest, FolderViewCountsTheShownRowsOnly) {
    w->mnuExplorerStyle_Click();
    ASSERT_TRUE(w->OpenArchive(testsupport::Fixture("normalMap.w3x")));
    const int shown = w->lwModel->rowCount();
    ASSERT_GT(shown, 0);
    for (int i = 0; i < shown; ++i) ASSERT_FALSE(w->lwModel->Row(i).Text.contains('\\'));
    OkWhenShown ok(w->InfoMPQDialog);
    w->ShowArchiveProperties();
    EXPECT_TRUE(ok.Shown());
    EXPECT_EQ(w->InfoMPQDialog->lblFilesView->text(), QString::number(shown));
    EXPECT_EQ(w->InfoMPQDialog->lblNFiles->text(), "21");
}

TEST_F(PropertiesTest, ArchivePropertiesWithoutASaving) {
    frmInfoMPQ* d = w->InfoMPQDialog;
    const int frame = d->picSize->height();
    w->ArchivePath = dir.filePath("big.mpq");
    // Filler without a signature: the size label gets a real size, 2000, while the count from the
    // header stays 0.
    ASSERT_TRUE(testsupport::WriteFile(w->ArchivePath, QByteArray(2000, 'x')));

    // Nothing listed yet.
    w->UncompressedTotal = 0;
    d->ShowArchive(w->ArchivePath, w->UncompressedTotal, 0);
    // With a total of 0 there is nothing to divide by, and the text is a plain "0%" without
    // decimals.
    EXPECT_EQ(d->lblRatio->text(), "0%");
    EXPECT_EQ(d->lblDecompress->text(), "0");
    EXPECT_EQ(d->lblNFiles->text(), "0");  // no header in there
    EXPECT_EQ(Bar(d->picSize, d->picRatio), std::make_pair(0, frame));

    // A file larger than what its entries hold.
    d->ShowArchive(w->ArchivePath, 1000, 3);
    EXPECT_EQ(d->lblSize->text(), "2,000");
    // 1 - 2000 / 1000 is -1. The text shows the loss as it is, while the bar stops at 0.
    EXPECT_EQ(d->lblRatio->text(), "-100.00%");
    EXPECT_EQ(d->lblFilesView->text(), "3");
    EXPECT_EQ(Bar(d->picSize, d->picRatio), std::make_pair(0, frame));

    // A total beyond 32 bits.
    d->ShowArchive(w->ArchivePath, 8'000'000'000LL, 3);
    // 8,000,000,000 is more than 4,294,967,295, the largest unsigned 32-bit value, so a total cut
    // on its way to the label would show here.
    EXPECT_EQ(d->lblDecompress->text(), "8,000,000,000");
    EXPECT_EQ(Bar(d->picSize, d->picRatio).first, frame);  // 1 - 2000/8e9 rounds to all of it

    // Total 0 again (a new, empty archive): no bar and 0%, nothing of the
    // archive shown before.
    d->ShowArchive(w->ArchivePath, 0, 3);
    EXPECT_EQ(d->lblRatio->text(), "0%");
    EXPECT_EQ(Bar(d->picSize, d->picRatio), std::make_pair(0, frame));

    // The archive has gone from disk since its listing.
    ASSERT_TRUE(QFile::remove(w->ArchivePath));
    d->ShowArchive(w->ArchivePath, 1000, 3);
    EXPECT_EQ(d->lblName->text(), "big.mpq");
    EXPECT_EQ(d->lblSize->text(), "0");
    EXPECT_EQ(d->lblLast->text(), "");
    EXPECT_EQ(d->lblNFiles->text(), "0");
    // A file that is gone counts as 0 bytes, and 1 - 0 / 1000 is a saving of 100 percent with a
    // full bar. The date is left empty.
    EXPECT_EQ(d->lblRatio->text(), "100.00%");
    EXPECT_EQ(Bar(d->picSize, d->picRatio), std::make_pair(frame, 0));
}

// The general form: four-digit year and seconds, in the locale's own order
// and separators.
TEST(GeneralDate, FourDigitYearAndSeconds) {
    // Day 5 and month 3 show both the order and the leading zeros: 05/03 in Italian, 3/5 in US
    // English. The hour 14 tells the 24-hour clock from 2 PM.
    const QDateTime when(QDate(2026, 3, 5), QTime(14, 7, 9));
    const struct {
        QLocale::Language language;
        QLocale::Territory territory;
        const char* expected;
    } cases[] = {
        {QLocale::Italian, QLocale::Italy, "05/03/2026 14:07:09"},
        {QLocale::German, QLocale::Germany, "05.03.2026 14:07:09"},
        {QLocale::English, QLocale::UnitedStates, "3/5/2026 2:07:09 PM"},
    };
    for (const auto& c : cases) {
        const QLocale locale(c.language, c.territory);
        // Adds the locale's name to a failure message, since the three rows share one date.
        SCOPED_TRACE(locale.name().toStdString());
        EXPECT_EQ(GeneralDateText(when, locale), QString::fromUtf8(c.expected));
    }
}

}  // namespace
