#pragma once
// The archive properties dialog: the open archive's folder, name, file
// size, total uncompressed size, date of last change, the file count its
// header records, the rows shown, and a bar for the saved space. Loaded
// once and kept; OK only hides it.

#include <QDialog>
#include <array>
#include <cstdint>

#include "browser/propertiesdialog.h"

class QDateTime;
class QFrame;
class QLocale;
class QLabel;
class QPushButton;

class frmInfoMPQ : public PropertiesDialog {
    Q_OBJECT
public:
    explicit frmInfoMPQ(QWidget* parent = nullptr);

    // Percorso, Nome, Dimensione, Decompresso, Ultima modifica, Files in archivio, Files visualizzati
    QLabel* lblPath = nullptr;
    QLabel* lblName = nullptr;
    QLabel* lblSize = nullptr;
    QLabel* lblDecompress = nullptr;
    QLabel* lblLast = nullptr;
    QLabel* lblNFiles = nullptr;
    QLabel* lblFilesView = nullptr;

    // Fills the dialog for the archive file at archivePath (read from disk
    // now) with the total and the row count of the last listing. With a
    // total not above 0 (a new, empty archive) the ratio is 0%.
    void ShowArchive(const QString& archivePath, std::int64_t uncompressedTotal, int rowsShown);
};

// A date and time in the locale's general form: its short date with the
// year in four digits, and its time with the seconds.
QString GeneralDateText(const QDateTime& when, const QLocale& locale);
