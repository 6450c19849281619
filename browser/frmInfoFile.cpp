/*
 * Fills the properties dialog of one listed entry and draws its saved-space bar. ShowRow copies
 * the row's display texts into the labels, reads the two sizes back from them and passes the saved
 * share to SetSavedSpaceBar. The bar is one frame inside another, and only the inner one is
 * resized.
 */
#include "browser/frmInfoFile.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <cmath>

#include "app/paths.h"
#include "browser/filelistmodel.h"
#include "config/languages.h"

namespace {
constexpr int kBarWidth = 28;
constexpr int kBarHeight = 120;
}  // namespace

int SavedSpaceBarHeight(double r, int frameHeight) {
    // Written as !(r > 0) because every comparison with NaN is false; r < 0 would let it through
    // to the rounding.
    if (!(r > 0) || frameHeight <= 0) return 0;  // NaN included
    return static_cast<int>(std::lround(std::min(r, 1.0) * frameHeight));
}

void SetSavedSpaceBar(QFrame* picSize, QFrame* picRatio, double r) {
    const int frame = picSize->height();
    const int h = SavedSpaceBarHeight(r, frame);
    // Child coordinates run downwards from the top of picSize, so the bar is moved down to stand
    // on the bottom edge: a share of 0.25 in a height of 120 gives height 30 at y 90.
    picRatio->setGeometry(0, frame - h, picSize->width(), h);
}

std::int64_t ReadBackNumber(const QString& text, const QLocale& locale) {
    bool ok = false;
    qlonglong v = locale.toLongLong(text, &ok);
    // Text the locale cannot read gets a second try in the C locale; if that fails too, the result
    // is 0.
    if (!ok) v = QLocale::c().toLongLong(text, &ok);
    return ok ? v : 0;
}

void MakeSavedSpaceBar(QWidget* parent, QFrame*& picSize, QFrame*& picRatio) {
    picSize = new QFrame(parent);
    picSize->setObjectName("picSize");
    picSize->setFixedSize(kBarWidth, kBarHeight);
    // Without this a plain child frame does not paint the Window colour set below.
    picSize->setAutoFillBackground(true);
    QPalette frame = picSize->palette();
    frame.setColor(QPalette::Window, Qt::white);
    picSize->setPalette(frame);
    picRatio = new QFrame(picSize);
    picRatio->setObjectName("picRatio");
    picRatio->setAutoFillBackground(true);
    QPalette bar = picRatio->palette();
    bar.setColor(QPalette::Window, QColor(0, 0, 160));
    picRatio->setPalette(bar);
    picRatio->setGeometry(0, kBarHeight, kBarWidth, 0);
}

frmInfoFile::frmInfoFile(QWidget* parent)
    : PropertiesDialog(QStringLiteral("frmInfoFile"),
                       {"Nome:", "Tipo:", "Dimensione:", "Compresso:", "Percentuale:", "Attributi:",
                        "Percorso:"},
                       parent) {
    lblName = ValueLabel("lblName", "%NOME%");
    lblType = ValueLabel("lblType", "%TIPO%");
    lblSize = ValueLabel("lblSize", "%DIMENSIONE%");
    lblCompress = ValueLabel("lblCompress", "%COMPRESSO%");
    lblRatio2 = ValueLabel("lblRatio2", "%PERCENTUALE%");
    lblAttibutes = ValueLabel("lblAttibutes", "%ATTRIBUTI%");
    lblPath = ValueLabel("lblPath", "%PERCORSO%");
    // The same order as the captions given to the base class.
    LayOut({lblName, lblType, lblSize, lblCompress, lblRatio2, lblAttibutes, lblPath}, 360);
}

void frmInfoFile::ShowRow(const FileRow& row) {
    const QString& name = row.Text;
    lblName->setText(arcname::GetFileName(name));
    lblPath->setText(arcname::GetFolderPath(name));
    // The file's own name alone: a dot in a folder's name is no extension.
    lblType->setText(GetFileTypeName(arcname::GetFileName(name)));
    lblSize->setText(row.Cell(2));
    lblCompress->setText(row.Cell(3));
    lblRatio->setText(row.Cell(4));
    lblRatio2->setText(row.Cell(4));
    lblAttibutes->setText(row.Cell(5));

    // The bar from the sizes as shown.
    const std::int64_t s = ReadBackNumber(lblSize->text());
    const std::int64_t c = ReadBackNumber(lblCompress->text());
    // Sizes 200 and 150 give 0.25. An entry that grew gives a negative share, which draws no bar,
    // and a size of 0 skips the division.
    const double r = s > 0 ? 1.0 - static_cast<double>(c) / static_cast<double>(s) : 0.0;
    SetSavedSpaceBar(picSize, picRatio, r);
}

