#pragma once
// What the two properties dialogs share: seven captioned value rows beside
// a saved-space bar, and an OK button that only hides the dialog.

#include <QDialog>
#include <array>

class QFrame;
class QLabel;
class QPushButton;

class PropertiesDialog : public QDialog {
    Q_OBJECT
public:
    std::array<QLabel*, 7> lblLabel{};
    QLabel* lblCompression = nullptr;
    QFrame* picSize = nullptr;
    QFrame* picRatio = nullptr;
    QLabel* lblRatio = nullptr;
    QPushButton* cmdOK = nullptr;

    void cmdOK_Click();

protected:
    // windowId names the window for the language loader ("frmInfoFile").
    PropertiesDialog(const QString& windowId, const std::array<const char*, 7>& captions,
                     QWidget* parent);
    // A value label showing its designed placeholder.
    QLabel* ValueLabel(const char* name, const char* placeholder);
    // Lays the rows (captions beside values) out next to the bar, OK below.
    void LayOut(const std::array<QLabel*, 7>& values, int minimumWidth);

private:
    QString windowId_;
};
