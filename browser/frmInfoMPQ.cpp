#include "browser/frmInfoMPQ.h"

#include <QDateTime>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/mpqheader.h"
#include "app/paths.h"
#include "browser/frmInfoFile.h"
#include "browser/listing.h"
#include "config/languages.h"

frmInfoMPQ::frmInfoMPQ(QWidget* parent) : QDialog(parent) {
    setObjectName("frmInfoMPQ");
    setWindowTitle(QString::fromUtf8("Proprietà"));
    setModal(true);

    auto* grid = new QGridLayout;
    const char* const captions[7] = {"Percorso:", "Nome:", "Dimensione:", "Decompresso:",
                                     "Ultima modifica:", "Files in archivio:", "Files visualizzati:"};
    for (int i = 0; i < 7; ++i) {
        lblLabel[i] = new QLabel(QString::fromUtf8(captions[i]), this);
        lblLabel[i]->setObjectName(QStringLiteral("lblLabel(%1)").arg(i));
        RegisterCaption(QStringLiteral("frmInfoMPQ.lblLabel(%1)").arg(i), lblLabel[i]);
    }
    auto value = [this](const char* name, const char* placeholder) {
        auto* l = new QLabel(QString::fromLatin1(placeholder), this);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    lblPath = value("lblPath", "%POSIZIONE%");
    lblName = value("lblName", "%NOME%");
    lblSize = value("lblSize", "%DIMENSIONE%");
    lblDecompress = value("lblDecompress", "%DECOMPRESSO%");
    lblLast = value("lblLast", "%ULTIMAMODIFICA%");
    lblNFiles = value("lblNFiles", "%NUMEROFILES%");
    lblFilesView = value("lblFilesView", "%FILESVISUALIZZATI%");
    lblPath->setWordWrap(true);
    QLabel* const values[7] = {lblPath, lblName, lblSize, lblDecompress, lblLast, lblNFiles, lblFilesView};
    for (int i = 0; i < 7; ++i) {
        grid->addWidget(lblLabel[i], i, 0, Qt::AlignTop);
        grid->addWidget(values[i], i, 1);
    }
    grid->setColumnStretch(1, 1);

    lblCompression = new QLabel(QStringLiteral("Compressione"), this);
    lblCompression->setObjectName("lblCompression");
    RegisterCaption("frmInfoMPQ.lblCompression", lblCompression);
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
    setMinimumWidth(400);

    RegisterCaption("frmInfoMPQ", static_cast<QWidget*>(this));
}

void frmInfoMPQ::ShowArchive(const QString& archivePath, std::int64_t uncompressedTotal,
                             int rowsShown) {
    const QLocale locale;
    // Read from disk now; an archive gone since its listing shows size 0,
    // no date and no header count.
    const QFileInfo file(archivePath);
    const bool present = file.isFile();
    lblName->setText(GetFileName(archivePath));
    lblPath->setText(GetFolderPath(archivePath));
    lblSize->setText(SizeText(present ? file.size() : 0, locale));
    lblDecompress->setText(SizeText(uncompressedTotal, locale));
    lblFilesView->setText(QString::number(rowsShown));
    lblNFiles->setText(QString::number(GetMpqFileCount(archivePath)));
    const QDateTime changed = present ? file.lastModified() : QDateTime();
    lblLast->setText(changed.isValid() ? locale.toString(changed, QLocale::ShortFormat) : QString());

    double r = 0;
    if (uncompressedTotal > 0) {
        // From the numbers as shown, as the file dialog does.
        const std::int64_t size = ReadBackNumber(lblSize->text(), locale);
        const std::int64_t total = ReadBackNumber(lblDecompress->text(), locale);
        if (total > 0) {
            r = 1.0 - static_cast<double>(size) / static_cast<double>(total);
            lblRatio->setText(RatioText(size, total, locale));
        }
    }
    SetSavedSpaceBar(picSize, picRatio, r);
}

void frmInfoMPQ::cmdOK_Click() { accept(); }
