/*
 * Runs the dialog as a small state machine over the chosen executable. Browsing stores ExePath and
 * CheckExePath picks the state; EnterState then sets the buttons and the message together. The add
 * and export handlers first test the state, then ask for a path and leave the file work to the
 * embed functions. A failure text covers the state's message without changing the state, so the
 * user can try again. The window needs a language load before its first message can appear.
 */
#include "tools/frmMPQEmbedder.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLinearGradient>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

#include "app/mpqheader.h"
#include "app/prompts.h"
#include "config/languages.h"
#include "tools/embedfile.h"

namespace {

// Paints the title strip at run time, dark blue to light blue from left to right; the text
// rectangle starts 12 pixels in as a margin.
QPixmap Banner() {
    QPixmap pm(420, 48);
    QPainter p(&pm);
    QLinearGradient g(0, 0, pm.width(), 0);
    g.setColorAt(0, QColor(0, 0, 128));
    g.setColorAt(1, QColor(96, 128, 208));
    p.fillRect(pm.rect(), g);
    QFont f(QStringLiteral("Verdana"));
    f.setPointSizeF(15.75);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(pm.rect().adjusted(12, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft,
               QStringLiteral("MPQ Embedder"));
    return pm;
}

}  // namespace

frmMPQEmbedder::frmMPQEmbedder(QWidget* parent) : QDialog(parent) {
    setObjectName("frmMPQEmbedder");
    setWindowTitle(QStringLiteral("MPQ Embedder"));
    setModal(true);

    Picture1 = new QLabel(this);
    Picture1->setPixmap(Banner());
    lblFile = new QLabel(QString::fromUtf8("Inserisci il nome del file:"), this);
    txtFile = new QLineEdit(this);
    txtFile->setReadOnly(true);
    cmdBrowse = new QPushButton(QStringLiteral("..."), this);
    // A QDialog presses an auto-default button on Enter, so this is switched off here and for the
    // buttons below; Enter then starts no command by accident.
    cmdBrowse->setAutoDefault(false);
    frmMessage = new QGroupBox(QStringLiteral("Informazioni"), this);
    lblMessage = new QLabel(frmMessage);
    lblMessage->setWordWrap(true);
    // Room for two lines is kept from the start, so a message that wraps once does not change the
    // window's height.
    lblMessage->setMinimumHeight(lblMessage->fontMetrics().height() * 2);
    cmdAddMPQ = new QPushButton(QStringLiteral("Aggiungi MPQ..."), this);
    cmdSaveEXE = new QPushButton(QStringLiteral("Esporta EXE..."), this);
    cmdSaveMPQ = new QPushButton(QStringLiteral("Esporta MPQ..."), this);
    cmdClose = new QPushButton(QStringLiteral("Chiudi"), this);
    for (QPushButton* b : {cmdAddMPQ, cmdSaveEXE, cmdSaveMPQ, cmdClose}) b->setAutoDefault(false);
    const std::pair<QWidget*, const char*> names[] = {
        {Picture1, "Picture1"},     {lblFile, "lblFile"},     {txtFile, "txtFile"},
        {cmdBrowse, "cmdBrowse"},   {frmMessage, "frmMessage"}, {lblMessage, "lblMessage"},
        {cmdAddMPQ, "cmdAddMPQ"},   {cmdSaveEXE, "cmdSaveEXE"}, {cmdSaveMPQ, "cmdSaveMPQ"},
        {cmdClose, "cmdClose"}};
    for (const auto& [widget, name] : names) widget->setObjectName(name);

    auto* fileRow = new QHBoxLayout;
    fileRow->addWidget(txtFile, 1);
    fileRow->addWidget(cmdBrowse);
    auto* messageBox = new QVBoxLayout(frmMessage);
    messageBox->addWidget(lblMessage);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdAddMPQ);
    buttons->addWidget(cmdSaveEXE);
    buttons->addWidget(cmdSaveMPQ);
    buttons->addStretch(1);
    buttons->addWidget(cmdClose);
    auto* main = new QVBoxLayout(this);
    main->addWidget(Picture1);
    main->addWidget(lblFile);
    main->addLayout(fileRow);
    main->addWidget(frmMessage);
    main->addLayout(buttons);
    // The window follows its layout's size hint and cannot be resized by hand, so it adapts when
    // translated captions need more room.
    main->setSizeConstraint(QLayout::SetFixedSize);

    connect(cmdBrowse, &QPushButton::clicked, this, &frmMPQEmbedder::cmdBrowse_Click);
    connect(cmdAddMPQ, &QPushButton::clicked, this, &frmMPQEmbedder::cmdAddMPQ_Click);
    connect(cmdSaveEXE, &QPushButton::clicked, this, &frmMPQEmbedder::cmdSaveEXE_Click);
    connect(cmdSaveMPQ, &QPushButton::clicked, this, &frmMPQEmbedder::cmdSaveMPQ_Click);
    connect(cmdClose, &QPushButton::clicked, this, &frmMPQEmbedder::cmdClose_Click);

    // Until the first load the buttons wait like those of the no-file state.
    for (QPushButton* b : {cmdAddMPQ, cmdSaveEXE, cmdSaveMPQ}) b->setEnabled(false);

    RegisterCaption(QStringLiteral("frmMPQEmbedder.lblFile"), lblFile);
    RegisterCaption(QStringLiteral("frmMPQEmbedder.frmMessage"), frmMessage);
    RegisterCaption(QStringLiteral("frmMPQEmbedder.cmdAddMPQ"), cmdAddMPQ);
    RegisterCaption(QStringLiteral("frmMPQEmbedder.cmdSaveEXE"), cmdSaveEXE);
    RegisterCaption(QStringLiteral("frmMPQEmbedder.cmdSaveMPQ"), cmdSaveMPQ);
    RegisterCaption(QStringLiteral("frmMPQEmbedder.cmdClose"), cmdClose);
    // The loader reads the Embedder's messages before its captions, so when
    // the first caption arrives the no-file message is the loaded one.
    RegisterLanguageTarget(this, QStringLiteral("frmMPQEmbedder.lblFile"), [this](const QString&) {
        // The callback may run again at a later language load; loaded_ then keeps the state
        // already reached from falling back to NoFile.
        if (!loaded_) Form_Load();
    });
}

void frmMPQEmbedder::Form_Load() {
    loaded_ = true;
    EnterState(State::NoFile);
}

// Reads Lang() at each call, so the text is that of the language loaded at that moment. The empty
// string after the switch serves a value outside the enum.
QString frmMPQEmbedder::StateMessage(State s) const {
    switch (s) {
    case State::NoFile: return Lang().strEmbNoFile;
    case State::NotExecutable: return Lang().strEmbNoEXE;
    case State::ExeWithoutArchive: return Lang().strEmbNoMPQ;
    case State::ExeWithArchive: return Lang().strEmbOkMPQ;
    }
    return QString();
}

// The one place that changes state_, so buttons and message cannot drift apart from it. Adding and
// exporting exclude each other: ExeWithoutArchive enables the first, ExeWithArchive both exports,
// and the other two states none.
void frmMPQEmbedder::EnterState(State s) {
    state_ = s;
    failureShown_ = false;
    cmdAddMPQ->setEnabled(s == State::ExeWithoutArchive);
    cmdSaveEXE->setEnabled(s == State::ExeWithArchive);
    cmdSaveMPQ->setEnabled(s == State::ExeWithArchive);
    lblMessage->setText(StateMessage(s));
}

void frmMPQEmbedder::ShowFailure(const QString& text) {
    failureShown_ = true;
    lblMessage->setText(text);
}

void frmMPQEmbedder::ClearFailure() {
    // Entering the same state again restores its message and resets failureShown_; without a
    // failure on show the label is left alone.
    if (failureShown_) EnterState(state_);
}

void frmMPQEmbedder::cmdBrowse_Click() {
    const QString chosen =
        prompts().OpenFileDialog(this, Lang().strDlgOpen, Lang().strFilterEXE, QString(), false);
    if (chosen.isEmpty()) return;
    ExePath = chosen;
    txtFile->setText(ExePath);
    CheckExePath();
}

void frmMPQEmbedder::CheckExePath() {
    switch (embed::CheckExeFile(ExePath)) {
    case embed::ExeCheck::Unreadable:
        // EnterState must come before ShowFailure, because it writes the state's own message and
        // clears the failure flag. An unreadable file shares the state of a non-executable one and
        // differs only in the text.
        EnterState(State::NotExecutable);
        ShowFailure(Lang().strEmbReadFailed);
        return;
    case embed::ExeCheck::NotExecutable:
        EnterState(State::NotExecutable);
        return;
    case embed::ExeCheck::Executable:
        break;
    }
    // An executable begins with "MZ", so a header found lies after its start.
    EnterState(FindMpqHeaderOffset(ExePath) > 0 ? State::ExeWithArchive : State::ExeWithoutArchive);
}

void frmMPQEmbedder::cmdAddMPQ_Click() {
    // The handlers are public and can be called without the button, so the state is tested here as
    // well.
    if (state_ != State::ExeWithoutArchive) return;
    const QString chosen =
        prompts().OpenFileDialog(this, Lang().strDlgOpen, Lang().strFilterMPQ, QString(), false);
    if (chosen.isEmpty()) return;
    // Stored before the check below, so MpqPath keeps the choice even when it is refused.
    MpqPath = chosen;
    // Only a plain archive is appended: an executable that holds one, or a
    // file without any, is refused without a word.
    if (FindMpqHeaderOffset(MpqPath) != 0) return;
    if (embed::AppendArchive(ExePath, MpqPath) != embed::Status::Ok) {
        // The state stays ExeWithoutArchive, so the Add button remains enabled for another try.
        ShowFailure(Lang().strEmbAddFailed);
        return;
    }
    EnterState(State::ExeWithArchive);
}

// Offset 0 counts as none too: the file would then begin with the archive and have no executable
// part to cut off.
std::int64_t frmMPQEmbedder::ArchiveOffsetNow() const {
    const std::int64_t off = FindMpqHeaderOffset(ExePath);
    return off > 0 ? off : -1;
}

void frmMPQEmbedder::Export(bool executablePart, const QString& target) {
    // The executable may have changed since it was chosen; with no archive
    // left in it there is nothing to cut.
    const std::int64_t off = ArchiveOffsetNow();
    if (off < 0) {
        // Show what the file holds now, and why nothing was written.
        CheckExePath();
        // In the other states CheckExePath has already put a fitting message in the label, which
        // this text must not cover.
        if (state_ == State::ExeWithoutArchive) ShowFailure(Lang().strEmbNoMPQLeft);
        return;
    }
    // The archive's offset is the cut for both halves. With a header at 1024 the executable part
    // is [0, 1024) and the archive part runs from 1024 to the end, so zero bytes added as padding
    // stay with the executable.
    const embed::Status s = executablePart ? embed::ExportPart(ExePath, 0, off, target)
                                           : embed::ExportPart(ExePath, off, -1, target);
    switch (s) {
    case embed::Status::Ok: ClearFailure(); return;
    case embed::Status::SameFile: ShowFailure(Lang().strEmbExportOntoItself); return;
    // Read, write and range errors share one text.
    default: ShowFailure(Lang().strEmbExportFailed); return;
    }
}

void frmMPQEmbedder::cmdSaveEXE_Click() {
    if (state_ != State::ExeWithArchive) return;
    const QString target =
        prompts().SaveFileDialog(this, Lang().strDlgSave, Lang().strFilterEXE);
    if (target.isEmpty()) return;
    Export(true, target);
}

void frmMPQEmbedder::cmdSaveMPQ_Click() {
    if (state_ != State::ExeWithArchive) return;
    const QString target =
        prompts().SaveFileDialog(this, Lang().strDlgSave, Lang().strFilterMPQ);
    if (target.isEmpty()) return;
    // Set before the export runs, so it names the target even if the export fails.
    MpqPath = target;
    Export(false, target);
}

// done() hides the dialog without deleting it, so ExePath and the state are still there when it is
// shown again.
void frmMPQEmbedder::cmdClose_Click() { done(QDialog::Rejected); }
