#include "browser/propertiesdialog.h"

#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "browser/frmInfoFile.h"
#include "config/languages.h"

PropertiesDialog::PropertiesDialog(const QString& windowId,
                                   const std::array<const char*, 7>& captions, QWidget* parent)
    : QDialog(parent), windowId_(windowId) {
    setObjectName(windowId);
    setWindowTitle(QString::fromUtf8("Proprietà"));
    setModal(true);
    for (int i = 0; i < 7; ++i) {
        lblLabel[i] = new QLabel(QString::fromUtf8(captions[i]), this);
        lblLabel[i]->setObjectName(QStringLiteral("lblLabel(%1)").arg(i));
        RegisterCaption(QStringLiteral("%1.lblLabel(%2)").arg(windowId).arg(i), lblLabel[i]);
    }
}

QLabel* PropertiesDialog::ValueLabel(const char* name, const char* placeholder) {
    auto* l = new QLabel(QString::fromLatin1(placeholder), this);
    l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);  // archive names are never markup
    l->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return l;
}

void PropertiesDialog::LayOut(const std::array<QLabel*, 7>& values, int minimumWidth) {
    auto* grid = new QGridLayout;
    for (int i = 0; i < 7; ++i) {
        grid->addWidget(lblLabel[i], i, 0, Qt::AlignTop);
        grid->addWidget(values[i], i, 1);
    }
    grid->setColumnStretch(1, 1);

    lblCompression = new QLabel(QStringLiteral("Compressione"), this);
    lblCompression->setObjectName("lblCompression");
    RegisterCaption(windowId_ + ".lblCompression", lblCompression);
    MakeSavedSpaceBar(this, picSize, picRatio);
    lblRatio = ValueLabel("lblRatio", "0%");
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
    setMinimumWidth(minimumWidth);

    RegisterCaption(windowId_, static_cast<QWidget*>(this));
}

// OK hides the dialog; it stays loaded with what it shows.
void PropertiesDialog::cmdOK_Click() { accept(); }
