#pragma once
// The configuration dialog: four pages (General, Compression, List files,
// Language) over the configuration state. Loading fills the shared state
// (Config()) and applies the stored language; the rule handlers edit the
// shared rules at once; OK stores everything, Cancel loads again from the
// settings file. Closing it with the title-bar close box stores nothing and
// leaves it unloaded until it is next shown (Reload()).

#include <QDialog>
#include <QString>
#include <array>
#include <vector>

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QRadioButton;
class QTabBar;

// One entry of the language list: what it shows and the file name it
// applies and stores ("" for the built-in texts).
struct LanguageItem {
    QString text;
    QString tag;
};

// "Italiano (default)" and one item per language file (*.lng) directly in
// programFolder/Languages, named by its [Language] Name or else by its file
// name, sorted by text without regard to case. A file whose name the
// language loader would not resolve to that same file is left out.
std::vector<LanguageItem> LanguageItems(const QString& programFolder);
// Index of the item to select for the stored "Language" value: the file item
// whose tag equals it (exactly, else without regard to case), else the
// built-in item.
int LanguageItemFor(const std::vector<LanguageItem>& items, const QString& stored);

// The max-files box takes digits and Backspace (8); every other typed
// character gives 0, which drops it.
int MaxFilesKeyFilter(int keyAscii);
// The count a max-files text stands for: a whole number of decimal digits
// from 1 up; anything else (empty, pasted letters, 0) gives previous.
int MaxFilesFromText(const QString& text, int previous);

class frmConfig : public QDialog {
    Q_OBJECT
public:
    // owner: the window the dialog is centred on and modal to.
    // programFolder: where the Languages folder and MPQFile.ico are.
    // The constructor runs Form_Load; the dialog stays hidden.
    frmConfig(QWidget* owner, const QString& programFolder);
    ~frmConfig() override;

    // ---- controls ----
    QTabBar* tabConfig = nullptr;  // tabs 1..4 are indexes 0..3
    QWidget *picGeneral = nullptr, *picCompression = nullptr, *picFileList = nullptr,
            *picLanguage = nullptr;
    // page 1
    QCheckBox *chkEncrypt = nullptr, *chkAssociate = nullptr;
    QLabel* lblMaxFiles = nullptr;
    QLineEdit* txtMaxFiles = nullptr;
    // page 2
    QGroupBox* frmDefault = nullptr;
    QWidget* picDefault = nullptr;
    std::array<QLabel*, 4> lblLabel{};
    QComboBox *cmbDefaultComp = nullptr, *cmbDeflateLevel = nullptr;
    QGroupBox* frmCustom = nullptr;
    QWidget* picCustom = nullptr;
    QLineEdit* txtExtension = nullptr;
    QPushButton *cmdAdd = nullptr, *cmdRemove = nullptr;
    QListWidget* lstExtensions = nullptr;
    QComboBox* cmbCompression = nullptr;
    QGroupBox* frmAudioComp = nullptr;
    QWidget* picAudioComp = nullptr;
    std::array<QRadioButton*, 3> optAudio{};
    // page 3
    QLabel* lblFileList = nullptr;
    QListWidget* lstFileLists = nullptr;
    QPushButton *cmdAddList = nullptr, *cmdDelList = nullptr;
    QCheckBox *chkUse = nullptr, *chkAutoDetectFile = nullptr;
    // page 4
    QLabel* lblLanguage = nullptr;
    QListWidget* lvLanguages = nullptr;  // item data Qt::UserRole: the tag
    // below the pages
    QPushButton *cmdOK = nullptr, *cmdCancel = nullptr;

    // ---- handlers ----
    void Form_Load();
    void tabConfig_Click();
    void cmdAdd_Click();
    void cmdRemove_Click();
    void lstExtensions_Click();
    void cmbCompression_Click();
    void optAudio_Click(int index);
    // Returns the character to type, or 0 to drop it.
    int txtMaxFiles_KeyPress(int keyAscii) { return MaxFilesKeyFilter(keyAscii); }
    void cmdAddList_Click();
    void cmdDelList_Click();
    void lvLanguages_DblClick();
    void cmdOK_Click();
    void cmdCancel_Click();

    // ---- life cycle ----
    // Selects tab k (1..4) of tabConfig, which shows its page.
    void SelectTab(int k);
    int SelectedTab() const;  // 1..4
    // True after the title-bar close box: the next showing must Reload().
    bool Unloaded() const { return unloaded_; }
    // Back to the designed, empty state, then Form_Load: what unloading
    // and loading the dialog again amounts to.
    void Reload();
    // The rule behind the selected item of lstExtensions (an index of
    // Config().cfgExtensions), or -1.
    int SelectedRule() const;
    // The "Language" value last loaded or stored.
    const QString& StoredLanguage() const { return storedLanguage_; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void RegisterCaptions();
    void ResetControls();
    void ApplyBackColours();
    int ChosenAudioOption() const;

    QString programFolder_;
    QString storedLanguage_;
    bool unloaded_ = false;
};
