#pragma once
// The main window: menu bar, toolbar, folder tree, file list, splitter and
// status bar with its progress bar. Handlers are named after the control and
// the event they serve; each group lives in the source file of its subject.

#include <QByteArray>
#include <QHash>
#include <QIcon>
#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <map>
#include <vector>

class QAction;
class QActionGroup;
class QLabel;
class QMenu;
class QMimeData;
class QProgressBar;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;
class FileListModel;
class FileListView;
class SplitterBar;
class frmConfig;
class frmInfoFile;
class frmInfoMPQ;
class frmMPQEmbedder;
class TreeNodeIndex;
struct ListingOptions;
struct ListingView;
struct AddEntry;       // adding, deleting, extracting
struct ExtractOutcome;
class QUrl;
struct Layout;
struct LayoutInput;

class frmMain : public QMainWindow {
    Q_OBJECT
public:
    struct Options {
        QString programFolder;  // "" = the executable's folder
        QString iniPath;        // "" = resolved from the program folder
        QStringList arguments;  // command-line arguments after the program name
        bool showFirstRunDialog = true;
        QString startFolder = {};  // working folder at start; "" = the one at Form_Load
    };

    explicit frmMain(Options options, QWidget* parent = nullptr);
    ~frmMain() override;

    // ---- fields ----
    QString ArchivePath;
    std::int64_t UncompressedTotal = 0;
    QString FindText;
    std::array<QString, 5> RecentFiles;  // slots 1..4; [0] unused
    bool ExplorerStyle = false;
    QString TempFolder;

    // ---- controls ----
    QMenu* mnuFile = nullptr;
    QAction *mnuNew = nullptr, *mnuOpen = nullptr, *mnuClose = nullptr, *mnuExit = nullptr;
    QMenu* mnuRecent = nullptr;
    std::array<QAction*, 5> mnuRecents{};  // 1..4
    QMenu* mnuEdit = nullptr;
    QAction *mnuSelectAll = nullptr, *mnuDeselectAll = nullptr, *mnuReverse = nullptr,
            *mnuFind = nullptr, *mnuFindNext = nullptr;
    QMenu* mnuView = nullptr;
    QAction *mnuTools = nullptr, *mnuStatus = nullptr, *mnuClassicStyle = nullptr,
            *mnuExplorerStyle = nullptr, *mnuRefresh = nullptr;
    QMenu* mnuArranges = nullptr;
    std::array<QAction*, 6> mnuArrange{};  // 0..5
    QMenu* mnuAction = nullptr;
    QAction *mnuAdd = nullptr, *mnuAddDir = nullptr, *mnuExtract = nullptr, *mnuRename = nullptr,
            *mnuDelete = nullptr;
    QMenu* mnuTool = nullptr;
    QAction *mnuMakeEXE = nullptr, *mnuMPQEm = nullptr;
    QMenu* mnuOption = nullptr;
    QAction* mnuConfig = nullptr;
    QMenu* mnuInfo = nullptr;
    QAction *mnuHomePage = nullptr, *mnuAbout = nullptr;
    QMenu* mnuPopup = nullptr;
    QAction *mnuPopupOpen = nullptr, *mnuPopupExtract = nullptr, *mnuPopupRename = nullptr,
            *mnuPopupDelete = nullptr, *mnuPopupInfoFile = nullptr;
    QMenu* mnuExplorerPopup = nullptr;
    QAction* mnuPopupCreateDir = nullptr;

    QToolBar* tbMenu = nullptr;
    std::map<QString, QAction*> tbButtons;  // by key: "new", "open", ... "exit"
    QTreeWidget* tvMPQ = nullptr;
    SplitterBar* lblSplitter = nullptr;
    FileListView* lwMPQ = nullptr;
    FileListModel* lwModel = nullptr;
    QLabel* StatusPanel1 = nullptr;  // panel 1 of the status bar
    QProgressBar* pbStatus = nullptr;

    // ---- the secondary windows that stay loaded for the whole run ----
    frmConfig* ConfigDialog = nullptr;
    frmInfoMPQ* InfoMPQDialog = nullptr;
    frmInfoFile* InfoFileDialog = nullptr;
    frmMPQEmbedder* EmbedderDialog = nullptr;

    // ---- life cycle, states and window commands ----
    void Form_Load();
    void Form_Unload();
    void mnuClose_Click();
    void mnuExit_Click();
    void mnuAbout_Click();
    void mnuConfig_Click();
    void mnuMPQEm_Click();
    void mnuHomePage_Click();
    void EnterArchiveOpenState();
    bool FirstRun() const { return firstRun_; }
    const QString& ProgramFolderPath() const { return programFolder_; }
    // The status bar's first panel.
    void SetStatusText(const QString& text);
    QString StatusText() const;

    // ---- layout, view styles, sorting ----
    void Form_Resize();
    void lblSplitter_MouseMove(int button, int shift, double x, double y);
    void mnuClassicStyle_Click();
    void mnuExplorerStyle_Click();
    void mnuTools_Click();
    void mnuStatus_Click();
    void lwMPQ_ColumnClick(int columnIndex1);  // 1..6
    void mnuArrange_Click(int index);          // 0..5

    // ---- listing ----
    bool ListArchive(const QString& archiveFile);
    bool ListFolderFiles(const QString& path, const QString& folder);

    // ---- folder tree ----
    bool BuildFolderTree(const QString& path);
    bool NodeExists(const QString& key) const;
    void tvMPQ_NodeClick(QTreeWidgetItem* node);
    void tvMPQ_MouseUp(int button, int shift, double x, double y);
    void mnuPopupCreateDir_Click();

    // ---- opening, creating, recent archives ----
    void mnuOpen_Click();
    void mnuRecents_Click(int index);  // 1..4
    void mnuNew_Click();
    void mnuRefresh_Click();
    void AddRecentFile(const QString& fileName);
    // Reset, then list path by view style; recent list, state and caption on success.
    bool OpenArchive(const QString& path);

    // ---- adding ----
    void AddFiles(const QStringList& files, const QString& sourceFolder,
                  const QString& archiveFolder);
    void mnuAdd_Click();
    void mnuAddDir_Click();
    bool lwMPQ_OLEDragOver(const QMimeData* data);
    void lwMPQ_OLEDragDrop(const QMimeData* data);

    // ---- deleting and renaming ----
    void mnuDelete_Click();
    void mnuPopupDelete_Click();
    void mnuRename_Click();
    void mnuPopupRename_Click();
    void lwMPQ_AfterLabelEdit(int row, const QString& newText);

    // ---- extraction, viewing, drag-and-drop ----
    void ExtractFiles(const std::vector<QByteArray>& files, const QString& destFolder);
    void mnuExtract_Click();
    void mnuPopupExtract_Click();
    void lwMPQ_DblClick();
    void mnuPopupOpen_Click();
    void lwMPQ_MouseUp(int button, int shift, double x, double y);
    bool Form_OLEDragOver(const QMimeData* data);
    void Form_OLEDragDrop(const QMimeData* data);
    void lwMPQ_OLEStartDrag();

    // ---- toolbar, properties ----
    void tbMenu_ButtonClick(const QString& key);
    void mnuPopupInfoFile_Click();
    void ShowArchiveProperties();

    // ---- find and selection ----
    void mnuSelectAll_Click();
    void mnuDeselectAll_Click();
    void mnuReverse_Click();
    void mnuFind_Click();
    void mnuFindNext_Click();

    // ---- tools ----
    void mnuMakeEXE_Click();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildMenus();
    void BuildToolbar();
    void BuildCentral();
    void RegisterLanguageTargets();
    void SetArchiveCommandsEnabled(bool on);
    void SetRecentItem(int slot);
    void LoadSecondaryWindows();
    void LoadConfigurationHidden();
    void ShowFirstRunConfiguration();
    ListingOptions CurrentListingOptions() const;
    ListingView StatusListingView();
    double Dpi() const;
    void ApplyStoredSplitter();

    // lblSplitter's left edge and the tree's width, in twips. The splitter's
    // edge is what "Splitter" stores; the tree keeps its designed width until
    // a splitter position within the limits is applied.
    double splitterTwips_ = 3000;
    // Left, top, width and height as read at start-up, in twips.
    std::array<double, 4> loadedGeometryTwips_{};
    double treeTwips_ = 3135;

    Options options_;
    QString programFolder_;
    bool firstRun_ = false;
    bool unloaded_ = false;

    // layout and tree
    // Status panels, the tree's hooks and its key index; once, at start-up.
    void SetUpViewControls();
    void SetUpTree();
    LayoutInput CurrentLayoutInput() const;
    void ApplyLayout(const Layout& layout);
    int ClientTop() const;  // pixels from the window's top to the client area
    QTreeWidgetItem* AddTreeNode(QTreeWidgetItem* parent, const QString& key, const QString& text,
                                 const QString& image, const QString& selectedImage,
                                 const QByteArray& spelling = {});
    QTreeWidgetItem* FindNode(const QString& key) const;
    QTreeWidgetItem* SelectedNode() const;
    // The keys of the tree's nodes, kept beside the tree (it follows
    // tvMPQ->clear() and nodes added elsewhere by itself).
    TreeNodeIndex* nodeIndex_ = nullptr;
    QHash<QString, QIcon> treeIcons_;  // by image keys: "close/open", "mpqfile"
    QLabel* StatusPanel2 = nullptr;  // the progress bar's place

    // adding, deleting, extracting
public:
    // True while an archive command runs that yields to the event loop: the
    // archive commands are disabled meanwhile, and a close has to wait.
    bool Busy() const { return busyDepth_ > 0; }
    // Closes the window as soon as the running command has ended.
    void DeferClose();

private:
    friend class DragOutData;
    void BeginBusy();
    void EndBusy();
    // One open for update, every entry stored, one close, then the flat
    // relisting. False when the archive could not be opened.
    bool AddEntries(const std::vector<AddEntry>& entries);
    // 0 when the archive opens for update neither as an existing archive
    // nor as a new one.
    std::uint32_t OpenArchiveForUpdate(const QString& path) const;
    ExtractOutcome ExtractNames(const std::vector<QByteArray>& files, const QString& destFolder,
                                bool yieldToEvents);
    // TempFolder made private to us (and remembered when it had to move);
    // "" when no such folder can be had.
    QString PrivateTempFolder();
    // The drag-out's files: the selection extracted into the emptied
    // temporary folder, and that folder's top-level entries.
    QList<QUrl> DragOutFiles();
    std::vector<QByteArray> SelectedTags() const;

    int busyDepth_ = 0;
    bool closeDeferred_ = false;
    std::vector<std::pair<QAction*, bool>> busySaved_;
};
