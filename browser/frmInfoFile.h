#pragma once
// The file properties dialog: name, folder, type, sizes, ratio and
// attributes of the file list's current row, with a bar for the saved
// space. Loaded once and kept; OK only hides it.

#include <QDialog>
#include <QLocale>
#include <array>
#include <cstdint>

#include "browser/propertiesdialog.h"

class QFrame;
class QLabel;
class QPushButton;
struct FileRow;

// Height of the saved-space bar for ratio r in a frame of frameHeight:
// r × frameHeight when r is above 0, else 0.
int SavedSpaceBarHeight(double r, int frameHeight);
// Puts picRatio, inside picSize, on the frame's bottom with that height.
void SetSavedSpaceBar(QFrame* picSize, QFrame* picRatio, double r);
// A number as the locale shows it ("#,##0", grouping included) read back;
// text in the C form is accepted too, anything else reads as 0.
std::int64_t ReadBackNumber(const QString& text, const QLocale& locale = QLocale());
// The saved-space bar pair, made alike for both properties dialogs.
void MakeSavedSpaceBar(QWidget* parent, QFrame*& picSize, QFrame*& picRatio);

class frmInfoFile : public PropertiesDialog {
    Q_OBJECT
public:
    explicit frmInfoFile(QWidget* parent = nullptr);

    QLabel* lblName = nullptr;
    QLabel* lblType = nullptr;
    QLabel* lblSize = nullptr;
    QLabel* lblCompress = nullptr;
    QLabel* lblRatio2 = nullptr;
    QLabel* lblAttibutes = nullptr;
    QLabel* lblPath = nullptr;

    // Fills the value labels and the bar from a row of the file list.
    void ShowRow(const FileRow& row);
};
