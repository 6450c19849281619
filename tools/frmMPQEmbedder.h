#pragma once
// The MPQ Embedder: tells whether an archive is appended to an executable,
// appends one, or cuts the executable and the archive apart. Loaded hidden
// once per run; cmdClose only hides it, so its state lasts until the end.

#include <QDialog>
#include <QString>
#include <cstdint>

class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class frmMPQEmbedder : public QDialog {
    Q_OBJECT
public:
    enum class State { NoFile, NotExecutable, ExeWithoutArchive, ExeWithArchive };

    explicit frmMPQEmbedder(QWidget* parent = nullptr);

    // ---- fields ----
    QString ExePath;  // the chosen executable; "" until the first choice
    QString MpqPath;  // the archive of the Add or Export MPQ under way

    // ---- controls ----
    QLabel* Picture1 = nullptr;
    QLabel* lblFile = nullptr;
    QLineEdit* txtFile = nullptr;
    QPushButton* cmdBrowse = nullptr;
    QGroupBox* frmMessage = nullptr;
    QLabel* lblMessage = nullptr;
    QPushButton* cmdAddMPQ = nullptr;
    QPushButton* cmdSaveEXE = nullptr;
    QPushButton* cmdSaveMPQ = nullptr;
    QPushButton* cmdClose = nullptr;

    // ---- handlers ----
    // Enters the no-file state; runs by itself once, at the first language
    // load that reaches this window (its message is a language text).
    void Form_Load();
    void cmdBrowse_Click();
    void cmdAddMPQ_Click();
    void cmdSaveEXE_Click();
    void cmdSaveMPQ_Click();
    void cmdClose_Click();

    State CurrentState() const { return state_; }

private:
    void EnterState(State s);
    // Scans ExePath and enters the state that matches what it holds.
    void CheckExePath();
    // Shows a failure in the message label; the state stays as it was.
    void ShowFailure(const QString& text);
    // After a command that went well: the state's message again when a
    // failure text stands in its place.
    void ClearFailure();
    QString StateMessage(State s) const;
    // The scan again, at the time of the export: the archive's offset, or
    // -1 when ExePath holds none at a place after its start.
    std::int64_t ArchiveOffsetNow() const;
    void Export(bool executablePart, const QString& target);

    State state_ = State::NoFile;
    bool loaded_ = false;
    bool failureShown_ = false;
};
