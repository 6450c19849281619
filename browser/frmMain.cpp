// The main window's life cycle: building the window, start-up, the two
// window states, Close and Exit, and the dialog launchers.
#include "browser/frmMain.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QMenuBar>
#include <QProgressBar>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>
#include <QTreeWidget>

#include "app/ini.h"
#include "app/paths.h"
#include "app/program.h"
#include "app/prompts.h"
#include "app/shell.h"
#include "browser/filelistmodel.h"
#include "browser/layout.h"
#include "browser/twips.h"
#include "browser/widgets.h"
#include "config/configuration.h"
#include "config/languages.h"

namespace {

const char* const kSetting = "Setting";
const char* const kRecent = "Recent";
// The home page; [Setting] HomePage in the settings file overrides it.
const char* const kHomePage = "https://kestrune.org/";

// A stored number, or fallback when the text is missing or no number.
double ReadNumber(const QString& section, const QString& key, const QString& file,
                  double fallback) {
    const QString text = ReadIni(section, key, file, QString()).trimmed();
    bool ok = false;
    const double v = text.toDouble(&ok);
    return ok && std::isfinite(v) ? v : fallback;
}

// Written so that Form_Load reads it back with its "not 0" test.
QString Flag(bool on) { return on ? QStringLiteral("1") : QStringLiteral("0"); }

}  // namespace

// The order matters: RegisterLanguageTargets dereferences the menus and actions the three Build
// methods create, and Form_Load uses all the controls and may already open an archive before the
// constructor returns.
frmMain::frmMain(Options options, QWidget* parent)
    : QMainWindow(parent), options_(std::move(options)) {
    setObjectName("frmMain");
    // Every window, the dialogs and the About box included, shows it.
    QApplication::setWindowIcon(ProgramIcon());
    setAcceptDrops(true);
    BuildMenus();
    BuildToolbar();
    BuildCentral();
    RegisterLanguageTargets();
    Form_Load();
}

frmMain::~frmMain() = default;

// Dots per inch of the window's own screen, else of the primary one; with no screen at all 96 is
// assumed, so the twips conversions still have a usable figure.
double frmMain::Dpi() const {
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->logicalDotsPerInchX() : 96.0;
}

void frmMain::BuildMenus() {
    // Items are made without text; RegisterLanguageTargets later ties their captions to language
    // keys. An empty key sequence means no shortcut.
    auto item = [this](QMenu* menu, const char* name, QKeySequence key = {}) {
        QAction* a = menu->addAction(QString());
        a->setObjectName(name);
        if (!key.isEmpty()) a->setShortcut(key);
        return a;
    };
    auto menu = [this](const char* name) {
        QMenu* m = menuBar()->addMenu(QString());
        m->setObjectName(name);
        m->menuAction()->setObjectName(name);
        return m;
    };

    mnuFile = menu("mnuFile");
    mnuNew = item(mnuFile, "mnuNew", QKeySequence(Qt::CTRL | Qt::Key_N));
    mnuOpen = item(mnuFile, "mnuOpen", QKeySequence(Qt::CTRL | Qt::Key_O));
    mnuClose = item(mnuFile, "mnuClose", QKeySequence(Qt::CTRL | Qt::Key_L));
    mnuFile->addSeparator();
    mnuRecent = mnuFile->addMenu(QString());
    mnuRecent->setObjectName("mnuRecent");
    for (int i = 1; i <= 4; ++i) {
        mnuRecents[i] = mnuRecent->addAction(QStringLiteral("Nessun file recente"));
        mnuRecents[i]->setObjectName(QStringLiteral("mnuRecents(%1)").arg(i));
        mnuRecents[i]->setEnabled(false);
        // Only item 1 shows at first, disabled, as the "no recent archive" line. SetRecentItem
        // enables and shows an item once its slot holds a path.
        mnuRecents[i]->setVisible(i == 1);
        connect(mnuRecents[i], &QAction::triggered, this, [this, i] { mnuRecents_Click(i); });
    }
    mnuFile->addSeparator();
    mnuExit = item(mnuFile, "mnuExit");

    mnuEdit = menu("mnuEdit");
    mnuSelectAll = item(mnuEdit, "mnuSelectAll", QKeySequence(Qt::CTRL | Qt::Key_A));
    mnuDeselectAll = item(mnuEdit, "mnuDeselectAll", QKeySequence(Qt::CTRL | Qt::Key_U));
    mnuReverse = item(mnuEdit, "mnuReverse", QKeySequence(Qt::CTRL | Qt::Key_I));
    mnuEdit->addSeparator();
    mnuFind = item(mnuEdit, "mnuFind", QKeySequence(Qt::CTRL | Qt::Key_F));
    mnuFindNext = item(mnuEdit, "mnuFindNext", QKeySequence(Qt::Key_F3));

    mnuView = menu("mnuView");
    mnuTools = item(mnuView, "mnuTools");
    mnuTools->setCheckable(true);
    mnuStatus = item(mnuView, "mnuStatus");
    mnuStatus->setCheckable(true);
    mnuView->addSeparator();
    // The style items and the sort items are radio items: a dot, not a tick.
    auto* styles = new QActionGroup(this);
    mnuClassicStyle = item(mnuView, "mnuClassicStyle");
    mnuExplorerStyle = item(mnuView, "mnuExplorerStyle");
    for (QAction* a : {mnuClassicStyle, mnuExplorerStyle}) {
        a->setCheckable(true);
        styles->addAction(a);
    }
    mnuView->addSeparator();
    mnuArranges = mnuView->addMenu(QString());
    mnuArranges->setObjectName("mnuArranges");
    auto* sorts = new QActionGroup(this);
    for (int i = 0; i < 6; ++i) {
        mnuArrange[i] = mnuArranges->addAction(QString());
        mnuArrange[i]->setObjectName(QStringLiteral("mnuArrange(%1)").arg(i));
        mnuArrange[i]->setCheckable(true);
        sorts->addAction(mnuArrange[i]);
        // The index is captured by value, since the loop variable is gone by the time the item is
        // clicked.
        connect(mnuArrange[i], &QAction::triggered, this, [this, i] { mnuArrange_Click(i); });
    }
    // Only the handlers set the marks.
    sorts->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // Under this policy a click on the marked item clears its mark before the handler runs, so the
    // handler has to set it again.
    styles->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    mnuView->addSeparator();
    mnuRefresh = item(mnuView, "mnuRefresh", QKeySequence(Qt::Key_F5));

    mnuAction = menu("mnuAction");
    mnuAdd = item(mnuAction, "mnuAdd", QKeySequence(Qt::CTRL | Qt::Key_D));
    mnuAddDir = item(mnuAction, "mnuAddDir", QKeySequence(Qt::CTRL | Qt::Key_G));
    mnuExtract = item(mnuAction, "mnuExtract", QKeySequence(Qt::CTRL | Qt::Key_E));
    mnuRename = item(mnuAction, "mnuRename", QKeySequence(Qt::CTRL | Qt::Key_R));
    mnuDelete = item(mnuAction, "mnuDelete", QKeySequence(Qt::Key_Delete));

    mnuTool = menu("mnuTool");
    mnuMakeEXE = item(mnuTool, "mnuMakeEXE");
    mnuTool->addSeparator();
    mnuMPQEm = item(mnuTool, "mnuMPQEm");

    mnuOption = menu("mnuOption");
    mnuConfig = item(mnuOption, "mnuConfig");

    mnuInfo = menu("mnuInfo");
    mnuInfo->setTitle(QStringLiteral("&?"));  // no language key
    mnuHomePage = item(mnuInfo, "mnuHomePage");
    mnuInfo->addSeparator();
    mnuAbout = item(mnuInfo, "mnuAbout");

    // The two context menus are not on the menu bar.
    mnuPopup = new QMenu(this);
    mnuPopup->setObjectName("mnuPopup");
    mnuPopupOpen = item(mnuPopup, "mnuPopupOpen");
    mnuPopup->setDefaultAction(mnuPopupOpen);
    mnuPopup->addSeparator();
    mnuPopupExtract = item(mnuPopup, "mnuPopupExtract");
    mnuPopupRename = item(mnuPopup, "mnuPopupRename");
    mnuPopupDelete = item(mnuPopup, "mnuPopupDelete");
    mnuPopup->addSeparator();
    mnuPopupInfoFile = item(mnuPopup, "mnuPopupInfoFile");
    mnuExplorerPopup = new QMenu(this);
    mnuExplorerPopup->setObjectName("mnuExplorerPopup");
    mnuPopupCreateDir = item(mnuExplorerPopup, "mnuPopupCreateDir");

    // The map of commands: every item to its handler.
    const std::vector<std::pair<QAction*, void (frmMain::*)()>> commands = {
        {mnuNew, &frmMain::mnuNew_Click},
        {mnuOpen, &frmMain::mnuOpen_Click},
        {mnuClose, &frmMain::mnuClose_Click},
        {mnuExit, &frmMain::mnuExit_Click},
        {mnuSelectAll, &frmMain::mnuSelectAll_Click},
        {mnuDeselectAll, &frmMain::mnuDeselectAll_Click},
        {mnuReverse, &frmMain::mnuReverse_Click},
        {mnuFind, &frmMain::mnuFind_Click},
        {mnuFindNext, &frmMain::mnuFindNext_Click},
        {mnuTools, &frmMain::mnuTools_Click},
        {mnuStatus, &frmMain::mnuStatus_Click},
        {mnuClassicStyle, &frmMain::mnuClassicStyle_Click},
        {mnuExplorerStyle, &frmMain::mnuExplorerStyle_Click},
        {mnuRefresh, &frmMain::mnuRefresh_Click},
        {mnuAdd, &frmMain::mnuAdd_Click},
        {mnuAddDir, &frmMain::mnuAddDir_Click},
        {mnuExtract, &frmMain::mnuExtract_Click},
        {mnuRename, &frmMain::mnuRename_Click},
        {mnuDelete, &frmMain::mnuDelete_Click},
        {mnuMakeEXE, &frmMain::mnuMakeEXE_Click},
        {mnuMPQEm, &frmMain::mnuMPQEm_Click},
        {mnuConfig, &frmMain::mnuConfig_Click},
        {mnuHomePage, &frmMain::mnuHomePage_Click},
        {mnuAbout, &frmMain::mnuAbout_Click},
        {mnuPopupOpen, &frmMain::mnuPopupOpen_Click},
        {mnuPopupExtract, &frmMain::mnuPopupExtract_Click},
        {mnuPopupRename, &frmMain::mnuPopupRename_Click},
        {mnuPopupDelete, &frmMain::mnuPopupDelete_Click},
        {mnuPopupInfoFile, &frmMain::mnuPopupInfoFile_Click},
        {mnuPopupCreateDir, &frmMain::mnuPopupCreateDir_Click},
    };
    // The handler is copied into the lambda because the vector is local to this method. The lambda
    // also drops the checked flag that triggered carries, as the handlers take no argument.
    for (const auto& [action, handler] : commands)
        connect(action, &QAction::triggered, this, [this, handler = handler] { (this->*handler)(); });
}

// One key ties a button's parts together: it names the picture, the action, the entry in
// tbButtons, the language texts and the command that tbMenu_ButtonClick receives. Renaming a key
// means changing it in each of those places, SetArchiveCommandsEnabled included.
void frmMain::BuildToolbar() {
    tbMenu = addToolBar(QString());
    tbMenu->setObjectName("tbMenu");
    tbMenu->setMovable(false);
    tbMenu->setFloatable(false);
    tbMenu->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tbMenu->toggleViewAction()->setVisible(false);
    // QMainWindow would otherwise offer its own menu for hiding the toolbar, which would leave the
    // mnuTools mark, the state saved at exit, out of step with the bar.
    setContextMenuPolicy(Qt::NoContextMenu);
    struct Button {
        const char* key;
        QStyle::StandardPixmap fallback;
        bool separatorAfter;
    };
    const Button buttons[] = {
        {"new", QStyle::SP_FileIcon, false},
        {"open", QStyle::SP_DialogOpenButton, false},
        {"infompq", QStyle::SP_FileDialogInfoView, true},
        {"add", QStyle::SP_FileDialogNewFolder, false},
        {"extract", QStyle::SP_DialogSaveButton, false},
        {"delete", QStyle::SP_TrashIcon, false},
        {"view", QStyle::SP_FileDialogContentsView, false},
        {"infofile", QStyle::SP_MessageBoxInformation, true},
        {"exe", QStyle::SP_ComputerIcon, true},
        {"exit", QStyle::SP_DialogCloseButton, false},
    };
    for (const Button& b : buttons) {
        const QString key = QString::fromLatin1(b.key);
        QIcon icon(QStringLiteral(":/toolbar/%1.png").arg(key));
        // No available sizes means the picture could not be loaded from the resources; the style's
        // standard picture then stands in.
        if (icon.availableSizes().isEmpty()) icon = style()->standardIcon(b.fallback);
        QAction* a = tbMenu->addAction(icon, QString());
        a->setObjectName(QStringLiteral("tbMenu.%1").arg(key));
        tbButtons[key] = a;
        connect(a, &QAction::triggered, this, [this, key] { tbMenu_ButtonClick(key); });
        if (b.separatorAfter) tbMenu->addSeparator();
    }
}

// Creates the tree, the splitter and the list as children of one plain widget, with no Qt layout
// to place them. The list's and the splitter's events reach this window through callbacks, not
// virtual overrides, so each hook set here is the link to its handler.
void frmMain::BuildCentral() {
    auto* central = new QWidget(this);
    central->setObjectName("central");
    setCentralWidget(central);

    tvMPQ = new QTreeWidget(central);
    tvMPQ->setObjectName("tvMPQ");
    tvMPQ->setHeaderHidden(true);
    tvMPQ->setColumnCount(1);

    lblSplitter = new SplitterBar(central);
    lblSplitter->setObjectName("lblSplitter");
    lblSplitter->onMouseMove = [this](int button, int shift, double x, double y) {
        // Only x is converted to twips, the unit in which the splitter's position is kept and
        // stored; y goes on as it came.
        lblSplitter_MouseMove(button, shift, PixelsToTwips(static_cast<int>(x), Dpi()), y);
    };

    lwModel = new FileListModel(this);
    lwMPQ = new FileListView(central);
    lwMPQ->setObjectName("lwMPQ");
    lwMPQ->setModel(lwModel);
    // Designed widths in twips: name, extension, size, compressed, ratio, attributes.
    const int widths[FileListModel::kColumns] = {3000, 400, 1100, 1100, 800, 800};
    // A twip is 1/1440 inch, so at 96 dots per inch the 3000 of the name column become 200 pixels.
    for (int c = 0; c < FileListModel::kColumns; ++c)
        lwMPQ->setColumnWidth(c, TwipsToPixels(widths[c], Dpi()));
    // Header sections count from 0, while lwMPQ_ColumnClick expects 1 to 6.
    connect(lwMPQ->header(), &QHeaderView::sectionClicked, this,
            [this](int section) { lwMPQ_ColumnClick(section + 1); });
    lwModel->onLabelEdited = [this](int row, const QString& text) { lwMPQ_AfterLabelEdit(row, text); };
    lwMPQ->onMouseUp = [this](int button, int shift, double x, double y) {
        lwMPQ_MouseUp(button, shift, x, y);
    };
    lwMPQ->onDoubleClick = [this] { lwMPQ_DblClick(); };
    lwMPQ->onDragOver = [this](const QMimeData* d) { return lwMPQ_OLEDragOver(d); };
    lwMPQ->onDrop = [this](const QMimeData* d) { lwMPQ_OLEDragDrop(d); };
    lwMPQ->onStartDrag = [this] { lwMPQ_OLEStartDrag(); };

    StatusPanel1 = new QLabel(this);
    StatusPanel1->setObjectName("StatusBar1.Panel1");
    pbStatus = new QProgressBar(this);
    pbStatus->setObjectName("pbStatus");
    pbStatus->setTextVisible(false);
    pbStatus->setVisible(false);
    statusBar()->setObjectName("StatusBar1");
    // Both parts have stretch 1, so they share the bar's width evenly while the progress bar is
    // shown; it starts hidden.
    statusBar()->addWidget(StatusPanel1, 1);
    statusBar()->addPermanentWidget(pbStatus, 1);
}

// Ties each caption to the language key "frmMain." plus the control's name, so a language change
// can reach it. It reads the pointers at once, so it must run after the menus, toolbar and list
// exist. A new menu item needs an entry here, or it stays without text.
void frmMain::RegisterLanguageTargets() {
    const std::vector<std::pair<const char*, QAction*>> captions = {
        {"mnuFile", mnuFile->menuAction()}, {"mnuNew", mnuNew}, {"mnuOpen", mnuOpen},
        {"mnuClose", mnuClose}, {"mnuRecent", mnuRecent->menuAction()}, {"mnuExit", mnuExit},
        {"mnuEdit", mnuEdit->menuAction()}, {"mnuSelectAll", mnuSelectAll},
        {"mnuDeselectAll", mnuDeselectAll}, {"mnuReverse", mnuReverse}, {"mnuFind", mnuFind},
        {"mnuFindNext", mnuFindNext}, {"mnuView", mnuView->menuAction()}, {"mnuTools", mnuTools},
        {"mnuStatus", mnuStatus}, {"mnuClassicStyle", mnuClassicStyle},
        {"mnuExplorerStyle", mnuExplorerStyle}, {"mnuArranges", mnuArranges->menuAction()},
        {"mnuRefresh", mnuRefresh}, {"mnuAction", mnuAction->menuAction()}, {"mnuAdd", mnuAdd},
        {"mnuAddDir", mnuAddDir}, {"mnuExtract", mnuExtract}, {"mnuRename", mnuRename},
        {"mnuDelete", mnuDelete}, {"mnuTool", mnuTool->menuAction()}, {"mnuMakeEXE", mnuMakeEXE},
        {"mnuMPQEm", mnuMPQEm}, {"mnuOption", mnuOption->menuAction()}, {"mnuConfig", mnuConfig},
        {"mnuAbout", mnuAbout}, {"mnuHomePage", mnuHomePage}, {"mnuPopupOpen", mnuPopupOpen},
        {"mnuPopupExtract", mnuPopupExtract}, {"mnuPopupRename", mnuPopupRename},
        {"mnuPopupDelete", mnuPopupDelete}, {"mnuPopupInfoFile", mnuPopupInfoFile},
        {"mnuPopupCreateDir", mnuPopupCreateDir},
    };
    for (const auto& [name, action] : captions)
        RegisterCaption(QStringLiteral("frmMain.%1").arg(QLatin1String(name)), action);
    for (int i = 0; i < 6; ++i)
        RegisterCaption(QStringLiteral("frmMain.mnuArrange(%1)").arg(i), mnuArrange[i]);
    // The placeholder text only while item 1 stands for "no recent archive".
    RegisterLanguageTarget(this, QStringLiteral("frmMain.mnuRecents(1)"), [this](const QString& t) {
        // Once SetRecentItem has enabled the item it shows a path, which a language change must
        // not overwrite.
        if (!mnuRecents[1]->isEnabled()) mnuRecents[1]->setText(t);
    });
    // The language keys number the columns from 1, the model from 0.
    for (int c = 1; c <= FileListModel::kColumns; ++c)
        RegisterLanguageTarget(this, QStringLiteral("frmMain.lwMPQ.ColumnHeaders(%1)").arg(c),
                               [this, c](const QString& t) { lwModel->SetHeader(c - 1, t); });
    for (const auto& [key, action] : tbButtons) {
        RegisterCaption(QStringLiteral("frmMain.tbMenu.Buttons(%1).Caption").arg(key), action);
        RegisterToolTip(QStringLiteral("frmMain.tbMenu.Buttons(%1).ToolTipText").arg(key), action);
    }
}

void frmMain::SetStatusText(const QString& text) { StatusPanel1->setText(text); }
QString frmMain::StatusText() const { return StatusPanel1->text(); }

void frmMain::Form_Load() {
    // The command-line archive names a file from where the program was
    // started; it is taken before the working folder changes.
    const QString startFolder =
        options_.startFolder.isEmpty() ? QDir::currentPath() : options_.startFolder;
    // An absolute or a relative path is settled here, but the archive is opened only at the end,
    // when the controls and settings are ready.
    const QString commandLinePath = ResolveAgainst(CommandLineArchive(options_.arguments), startFolder);
    // 1. The program folder is the working folder.
    programFolder_ = options_.programFolder.isEmpty() ? ProgramFolder() : options_.programFolder;
    QDir::setCurrent(programFolder_);
    // 2. Radio marks on the View items come from their action groups.
    // 3. The temporary folder's path; nothing is created yet.
    TempFolder = DefaultTempFolder();
    // 4. The settings file.
    IniPath() = options_.iniPath.isEmpty() ? ResolveIniPath(programFolder_) : options_.iniPath;
    const QString ini = IniPath();
    const double dpi = Dpi();
    // 5, 6. Size, then position, centred by default on the screen. Stored
    // measures out of any screen's range count as missing; the window is
    // never larger than the desktop, and a position that would put it off
    // every screen is moved onto the nearest one.
    SetUpViewControls();
    const QScreen* scr = screen() ? screen() : QGuiApplication::primaryScreen();
    const QRect avail = scr ? scr->availableGeometry() : QRect(0, 0, 1024, 768);
    // Two nets for one value: ReadNumber replaces text that is no number, and value_or replaces a
    // number out of range. A stored width of "abc" or of 0 both give 8400, which is 560 pixels at
    // 96 dots per inch.
    const double width = TwipsInRange(ReadNumber(kSetting, "Width", ini, 8400), 1, kMaxStoredTwips)
                             .value_or(8400);
    const double height = TwipsInRange(ReadNumber(kSetting, "Height", ini, 5000), 1, kMaxStoredTwips)
                              .value_or(5000);
    // The inner max keeps the upper bound at 1 or more, because std::clamp requires that it is not
    // below the lower one.
    resize(std::clamp(TwipsToPixels(width, dpi), 1, std::max(1, avail.width())),
           std::clamp(TwipsToPixels(height, dpi), 1, std::max(1, avail.height())));
    // Uses the size just set, so the resize has to come first. On a screen 1024 pixels wide, a 560
    // pixel window starts at (1024 - 560) / 2 = 232 pixels, or 3480 twips at 96 dots per inch.
    const double centreLeft = PixelsToTwips(avail.x() + (avail.width() - this->width()) / 2, dpi);
    const double centreTop = PixelsToTwips(avail.y() + (avail.height() - this->height()) / 2, dpi);
    const double left =
        TwipsInRange(ReadNumber(kSetting, "Left", ini, centreLeft), -kMaxStoredTwips, kMaxStoredTwips)
            .value_or(centreLeft);
    const double top =
        TwipsInRange(ReadNumber(kSetting, "Top", ini, centreTop), -kMaxStoredTwips, kMaxStoredTwips)
            .value_or(centreTop);
    QList<QRect> screens;
    for (const QScreen* s : QGuiApplication::screens()) screens.append(s->availableGeometry());
    const QRect stored(QPoint(TwipsToPixels(left, dpi), TwipsToPixels(top, dpi)), size());
    move(PlaceOnScreens(stored, screens).topLeft());
    // Keeps the values as read, not as clamped or moved onto a screen; Form_Unload hands them to
    // StoredTwips beside the final pixels.
    loadedGeometryTwips_ = {left, top, width, height};
    // 7. The splitter, applied within its limits.
    splitterTwips_ = TwipsInRange(ReadNumber(kSetting, "Splitter", ini, 3000), -kMaxStoredTwips,
                                  kMaxStoredTwips)
                         .value_or(3000);
    ApplyStoredSplitter();
    // 8. The recent list.
    for (int i = 1; i <= 4; ++i) {
        // An empty slot is kept as an empty string and its menu item stays as BuildMenus left it.
        RecentFiles[i] = ReadIni(kRecent, QString::number(i), ini, QString());
        if (!RecentFiles[i].isEmpty()) SetRecentItem(i);
    }
    // 9, 10. The bars.
    mnuTools->setChecked(ReadNumber(kSetting, "ToolBar", ini, 1) != 0);
    tbMenu->setVisible(mnuTools->isChecked());
    mnuStatus->setChecked(ReadNumber(kSetting, "StatusBar", ini, 1) != 0);
    statusBar()->setVisible(mnuStatus->isChecked());
    // 11. Sorting; a stored column outside 0..5 or an order other than 0/1
    // counts as the default.
    // The range is checked on the number read, before it becomes an int.
    const double storedKey = ReadNumber(kSetting, "SortKey", ini, 0);
    // A fraction within the range is cut, so 4.5 becomes 4, while 5.5 fails the test and becomes
    // 0. The result indexes mnuArrange below, so it must stay within 0 to 5.
    const int sortKey = storedKey >= 0 && storedKey <= 5 ? static_cast<int>(storedKey) : 0;
    const double storedOrder = ReadNumber(kSetting, "SortOrder", ini, 0);
    const int sortOrder = storedOrder == 1 ? 1 : 0;
    lwModel->SetSortKey(sortKey);
    lwModel->SetSortOrder(sortOrder);
    // setChecked does not emit triggered, so this sets the mark without running mnuArrange_Click.
    mnuArrange[sortKey]->setChecked(true);
    // 12. The view style, applied with an empty listing.
    ExplorerStyle = ReadNumber(kSetting, "ExplorerStyle", ini, 0) != 0;
    if (ExplorerStyle) {
        mnuExplorerStyle_Click();
    } else {
        mnuClassicStyle_Click();
    }
    // 13. First run: the default compression rules.
    if (!FileExists(ini)) {
        WriteFirstRunRules(ini);
        firstRun_ = true;
    }
    // 14. The dialogs that stay loaded, then the configuration and the
    // stored language (which also give those dialogs their texts).
    LoadSecondaryWindows();
    LoadConfigurationHidden();
    // 15. A first run shows the configuration on its language page.
    if (firstRun_ && options_.showFirstRunDialog) ShowFirstRunConfiguration();
    // 16. No archive yet.
    mnuClose_Click();
    // 17, 18. The command-line archive.
    const QString& path = commandLinePath;
    ArchivePath = path;
    if (FileExists(path)) {
        OpenArchive(path);
    } else {
        // The window is still in its closed state from step 16, so only the path has to be taken
        // back.
        ArchivePath.clear();
    }
}

// The slot must be 1 to 4 and RecentFiles[slot] already filled. Enabling the item also tells the
// language target that it no longer shows the placeholder.
void frmMain::SetRecentItem(int slot) {
    QAction* a = mnuRecents[slot];
    a->setEnabled(true);
    a->setVisible(true);
    // "&" makes the digit the access key; a "&" in the path stays a "&".
    QString path = RecentFiles[slot];
    path.replace('&', QStringLiteral("&&"));
    // Slot 2 with "C:\R&D\a.mpq" gives "&2  C:\R&&D\a.mpq". The path is filled in last, so a "%1"
    // within it is not taken for a place marker.
    a->setText(QStringLiteral("&%1  %2").arg(slot).arg(path));
}

// Switches the commands that need an open archive. New, Open, Exit and the settings stay as they
// are, since they make sense without one.
void frmMain::SetArchiveCommandsEnabled(bool on) {
    for (QAction* a : {mnuClose, mnuSelectAll, mnuDeselectAll, mnuReverse, mnuFind, mnuAdd,
                       mnuAddDir, mnuExtract, mnuDelete, mnuRename, mnuRefresh, mnuMakeEXE})
        a->setEnabled(on);
    // Find Next is only switched off here; opening an archive does not enable it.
    if (!on) mnuFindNext->setEnabled(false);
    // Each key must be one that BuildToolbar uses: operator[] on the map would add a null action
    // for an unknown key, and the call would go through it.
    for (const char* key : {"infompq", "add", "extract", "delete", "view", "infofile", "exe"})
        tbButtons[QString::fromLatin1(key)]->setEnabled(on);
}

// Returns the window to its state without an archive. Form_Load relies on it too, so it must work
// when nothing is open.
void frmMain::mnuClose_Click() {
    ArchivePath.clear();
    tvMPQ->clear();
    lwModel->Clear();
    setWindowTitle(ProgramTitle());
    SetArchiveCommandsEnabled(false);
}

// ArchivePath must be set before the call, as the title is built from it.
void frmMain::EnterArchiveOpenState() {
    SetArchiveCommandsEnabled(true);
    setWindowTitle(ProgramTitle() + " - " + ArchivePath);
}

// Goes through closeEvent, so Exit waits for a running command just as the window's close button
// does.
void frmMain::mnuExit_Click() { close(); }

void frmMain::closeEvent(QCloseEvent* event) {
    // A command that yields between files still holds the archive open:
    // close once it has ended.
    if (Busy()) {
        // The event is refused now and the request remembered, so the user need not close the
        // window a second time.
        DeferClose();
        event->ignore();
        return;
    }
    Form_Unload();
    event->accept();
    // Ends the event loop explicitly, so the program does not depend on the state of the dialogs
    // that stay loaded.
    qApp->quit();
}

void frmMain::Form_Unload() {
    // A further close event finds the flag set, so the settings are written and the temporary
    // folder is emptied once only.
    if (unloaded_) return;
    unloaded_ = true;
    const QString ini = IniPath();
    const double dpi = Dpi();
    // Geometry saved while maximised (or minimised from there) is the normal
    // one; the position is the frame's, as move() takes it at start-up.
    QRect g = geometry();
    QPoint pos = this->pos();
    if ((windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)) && normalGeometry().isValid()) {
        g = normalGeometry();
        // normalGeometry leaves out the window frame, so the frame's offset is taken off. With
        // geometry at (8, 31), the frame at (0, 0) and a normal position of (100, 131), the result
        // is (92, 100).
        pos = g.topLeft() - (geometry().topLeft() - frameGeometry().topLeft());
    }
    const auto& [left, top, width, height] = loadedGeometryTwips_;
    // Pixels alone cannot give back every stored measure, since one pixel is 15 twips at 96 dots
    // per inch; the value read at start-up therefore goes along with each.
    WriteIni(kSetting, "Width", TwipsText(StoredTwips(g.width(), width, dpi)), ini);
    WriteIni(kSetting, "Height", TwipsText(StoredTwips(g.height(), height, dpi)), ini);
    WriteIni(kSetting, "Left", TwipsText(StoredTwips(pos.x(), left, dpi)), ini);
    WriteIni(kSetting, "Top", TwipsText(StoredTwips(pos.y(), top, dpi)), ini);
    // Already held in twips, so it is written without a conversion from pixels.
    WriteIni(kSetting, "Splitter", TwipsText(splitterTwips_), ini);
    WriteIni(kSetting, "ToolBar", Flag(mnuTools->isChecked()), ini);
    WriteIni(kSetting, "StatusBar", Flag(mnuStatus->isChecked()), ini);
    // The sort column and order come from the model, not from the menu marks.
    WriteIni(kSetting, "SortKey", QString::number(lwModel->SortKey()), ini);
    WriteIni(kSetting, "SortOrder", QString::number(lwModel->SortOrder()), ini);
    WriteIni(kSetting, "ExplorerStyle", Flag(ExplorerStyle), ini);
    // Empty slots are written as well, so that an older path does not stay behind in the file.
    for (int i = 1; i <= 4; ++i) WriteIni(kRecent, QString::number(i), RecentFiles[i], ini);
    // The temporary folder goes with everything in it; links are not followed.
    if (IsDirectory(TempFolder)) {
        DeleteFiles(TempFolder, "*", kAttrHidden | kAttrSystem, true);
        // rmdir removes only an empty folder, so if a file could not be deleted, the folder stays
        // with it.
        QDir().rmdir(TempFolder);
    }
}


void frmMain::mnuHomePage_Click() {
    // Read at each click, so a changed HomePage setting counts without a restart.
    ShellOpen(ReadIni(kSetting, "HomePage", IniPath(), QString::fromLatin1(kHomePage)));
}
