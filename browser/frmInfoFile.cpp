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
    if (!(r > 0) || frameHeight <= 0) return 0;  // NaN included
    return static_cast<int>(std::lround(std::min(r, 1.0) * frameHeight));
}

void SetSavedSpaceBar(QFrame* picSize, QFrame* picRatio, double r) {
    const int frame = picSize->height();
    const int h = SavedSpaceBarHeight(r, frame);
    picRatio->setGeometry(0, frame - h, picSize->width(), h);
}

std::int64_t ReadBackNumber(const QString& text, const QLocale& locale) {
    bool ok = false;
    qlonglong v = locale.toLongLong(text, &ok);
    if (!ok) v = QLocale::c().toLongLong(text, &ok);
    return ok ? v : 0;
}

void MakeSavedSpaceBar(QWidget* parent, QFrame*& picSize, QFrame*& picRatio) {
    picSize = new QFrame(parent);
    picSize->setObjectName("picSize");
    picSize->setFixedSize(kBarWidth, kBarHeight);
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

frmInfoFile::frmInfoFile(QWidget* parent) : QDialog(parent) {
    setObjectName("frmInfoFile");
    setWindowTitle(QString::fromUtf8("Proprietà"));
    setModal(true);

    auto* grid = new QGridLayout;
    const char* const captions[7] = {"Nome:", "Tipo:", "Dimensione:", "Compresso:",
                                     "Percentuale:", "Attributi:", "Percorso:"};
    for (int i = 0; i < 7; ++i) {
        lblLabel[i] = new QLabel(QString::fromUtf8(captions[i]), this);
        lblLabel[i]->setObjectName(QStringLiteral("lblLabel(%1)").arg(i));
        RegisterCaption(QStringLiteral("frmInfoFile.lblLabel(%1)").arg(i), lblLabel[i]);
    }
    auto value = [this](const char* name, const char* placeholder) {
        auto* l = new QLabel(QString::fromLatin1(placeholder), this);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);  // archive names are never markup
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    lblName = value("lblName", "%NOME%");
    lblType = value("lblType", "%TIPO%");
    lblSize = value("lblSize", "%DIMENSIONE%");
    lblCompress = value("lblCompress", "%COMPRESSO%");
    lblRatio2 = value("lblRatio2", "%PERCENTUALE%");
    lblAttibutes = value("lblAttibutes", "%ATTRIBUTI%");
    lblPath = value("lblPath", "%PERCORSO%");
    QLabel* const values[7] = {lblName, lblType, lblSize, lblCompress, lblRatio2, lblAttibutes, lblPath};
    for (int i = 0; i < 7; ++i) {
        grid->addWidget(lblLabel[i], i, 0);
        grid->addWidget(values[i], i, 1);
    }
    grid->setColumnStretch(1, 1);

    lblCompression = new QLabel(QStringLiteral("Compressione"), this);
    lblCompression->setObjectName("lblCompression");
    RegisterCaption("frmInfoFile.lblCompression", lblCompression);
    MakeSavedSpaceBar(this, picSize, picRatio);
    lblRatio = value("lblRatio", "0%");
    // Room for any percentage, so the text never gets cut after a fill.
    lblRatio->setAlignment(Qt::AlignCenter);
    lblRatio->setMinimumWidth(lblRatio->fontMetrics().horizontalAdvance(QStringLiteral("-100.00%")) + 8);
    auto* barColumn = new QVBoxLayout;
    barColumn->addWidget(lblCompression, 0, Qt::AlignHCenter);
    barColumn->addWidget(picSize, 0, Qt::AlignHCenter);
    barColumn->addWidget(lblRatio, 0, Qt::AlignHCenter);
    barColumn->addStretch();

    cmdOK = new QPushButton(QStringLiteral("OK"), this);
    cmdOK->setObjectName("cmdOK");
    cmdOK->setDefault(true);
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });

    auto* top = new QHBoxLayout;
    top->addLayout(grid, 1);
    top->addSpacing(12);
    top->addLayout(barColumn);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(cmdOK);
    auto* root = new QVBoxLayout(this);
    root->addLayout(top);
    root->addLayout(buttons);
    setMinimumWidth(360);

    RegisterCaption("frmInfoFile", static_cast<QWidget*>(this));
}

void frmInfoFile::ShowRow(const FileRow& row) {
    const QString& name = row.Text;
    lblName->setText(arcname::GetFileName(name));
    lblPath->setText(arcname::GetFolderPath(name));
    // The file's own name alone: a dot in a folder's name is no extension.
    lblType->setText(GetFileTypeName(arcname::GetFileName(name)));
    lblSize->setText(row.SubItems[1]);
    lblCompress->setText(row.SubItems[2]);
    lblRatio->setText(row.SubItems[3]);
    lblRatio2->setText(row.SubItems[3]);
    lblAttibutes->setText(row.SubItems[4]);

    // The bar from the sizes as shown.
    const std::int64_t s = ReadBackNumber(lblSize->text());
    const std::int64_t c = ReadBackNumber(lblCompress->text());
    const double r = s > 0 ? 1.0 - static_cast<double>(c) / static_cast<double>(s) : 0.0;
    SetSavedSpaceBar(picSize, picRatio, r);
}

void frmInfoFile::cmdOK_Click() { accept(); }
