/*
 * Runs the modal settings dialog: builds four pages of controls, fills them from the settings
 * file, and on OK stores everything and updates the file association. Rule edits go into the
 * shared Config() state at once, while the other controls are read only on OK; Cancel undoes rule
 * edits by loading the file again. Loading needs the controls emptied first, since it only adds
 * items. Several handlers are also called directly, and signal blockers keep changes made by code
 * from running them at the wrong moment.
 */
#include "config/frmConfig.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>

#include "app/ini.h"
#include "app/paths.h"
#include "app/program.h"
#include "app/prompts.h"
#include "config/association.h"
#include "config/configuration.h"
#include "config/languages.h"

namespace {

// Frames, picture boxes, option buttons and check boxes share this back
// colour; lists, boxes, buttons and the tab strip keep their own.
const QColor kBackColour(252, 252, 254);

const char* const kDefaultLanguageText = "Italiano (default)";

// Six digits, so the largest count that can be typed is 999999.
constexpr int kMaxFilesLength = 6;

// Orders texts as the list controls show them: without regard to case, ties
// broken by case so the order is total.
bool TextLess(const QString& a, const QString& b) {
    // ".MP3" and ".mp3" are equal in the first comparison; the second puts ".MP3" first, as
    // capitals have lower codes.
    const int c = a.compare(b, Qt::CaseInsensitive);
    return c != 0 ? c < 0 : a < b;
}

// lstExtensions keeps its items sorted.
void InsertSorted(QListWidget* list, const QString& text) {
    // Passes every item that does not sort after text. In an empty list, or when text sorts last,
    // row ends at count() and the item is appended.
    int row = 0;
    while (row < list->count() && !TextLess(text, list->item(row)->text())) ++row;
    list->insertItem(row, text);
}

// Goes by the selection, not by currentItem(), because a list can have a current item that is not
// selected. The list still owns the item; deleting it also takes it out of the list.
QListWidgetItem* SelectedItem(const QListWidget* list) {
    const QList<QListWidgetItem*> items = list->selectedItems();
    return items.isEmpty() ? nullptr : items.first();
}

// Check boxes and option buttons fill their background with the Button
// role, not Window: each widget gets the colour in the role it paints with.
void SetBackColour(QWidget* w) {
    QPalette p = w->palette();
    p.setColor(QPalette::Window, kBackColour);
    p.setColor(w->backgroundRole(), kBackColour);
    w->setPalette(p);
    // A plain child widget lets its parent show through unless it is told to fill its background.
    w->setAutoFillBackground(true);
}

// A widget that keeps its place in the layout while hidden, so the pages
// and the audio frame never make the fixed-size dialog jump.
void KeepPlaceWhenHidden(QWidget* w) {
    QSizePolicy sp = w->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    w->setSizePolicy(sp);
}

}  // namespace

// ---- pure helpers ----

std::vector<LanguageItem> LanguageItems(const QString& programFolder) {
    std::vector<LanguageItem> items;
    // The empty tag marks the built-in language. The item takes part in the sorting below, so its
    // index is not fixed.
    items.push_back({QString::fromLatin1(kDefaultLanguageText), QString()});
    // The folder itself only: an item is applied by its bare file name,
    // which can only ever name a file directly in Languages.
    const QString found = FindFiles(programFolder + QStringLiteral("/Languages/"),
                                    QStringLiteral("*.lng"), kAttrHidden | kAttrSystem, false,
                                    QStringLiteral("|"));
    // The search result is one string of paths joined by "|"; an empty one gives no parts, and
    // only the built-in item remains.
    for (const QString& path : found.split(u'|', Qt::SkipEmptyParts)) {
        const QString tag = GetFileName(path);
        // A "|" inside a file name splits it into pieces that are no files;
        // a name the loader refuses ("\", "..") would apply other texts than
        // the item shows. Neither is offered.
        if (!FileExists(path) || GetFileName(LanguageFilePath(programFolder, tag)) != tag)
            continue;
        // The name inside the file is what the user sees, while the tag stays the bare file name
        // that gets stored. A file without a name is listed by its file name.
        QString name = ReadIni(QStringLiteral("Language"), QStringLiteral("Name"), path, QString());
        if (name.isEmpty()) name = tag;
        items.push_back({name, tag});
    }
    // Two files that give the same name keep the order in which they were found.
    std::stable_sort(items.begin(), items.end(), [](const LanguageItem& a, const LanguageItem& b) {
        return TextLess(a.text, b.text);
    });
    return items;
}

int LanguageItemFor(const std::vector<LanguageItem>& items, const QString& stored) {
    // An exact match wins even after a caseless one: for stored "german.lng", an earlier
    // "German.lng" is only remembered and used if no exact match follows. An empty or unknown name
    // ends at the built-in item, which is found by its empty tag.
    int builtIn = 0, caseless = -1;
    for (int i = 0; i < static_cast<int>(items.size()); ++i) {
        const QString& tag = items[i].tag;
        if (tag.isEmpty()) {
            builtIn = i;
            continue;
        }
        if (tag == stored) return i;  // the file the loader picks first
        if (caseless < 0 && !stored.isEmpty() && tag.compare(stored, Qt::CaseInsensitive) == 0)
            caseless = i;
    }
    return caseless >= 0 ? caseless : builtIn;
}

// Returns the character code to let it through or 0 to drop it; 8 is the backspace.
int MaxFilesKeyFilter(int keyAscii) {
    return (keyAscii >= '0' && keyAscii <= '9') || keyAscii == 8 ? keyAscii : 0;
}

int MaxFilesFromText(const QString& text, int previous) {
    if (text.isEmpty() || text.size() > 9) return previous;  // 9 digits always fit 32 bits
    for (QChar c : text)
        if (c < u'0' || c > u'9') return previous;
    const int n = text.toInt();
    // Leading zeros are harmless, "007" gives 7, but "0" is no usable count and keeps the previous
    // number.
    return n > 0 ? n : previous;
}

// ---- the dialog ----

frmConfig::frmConfig(QWidget* owner, const QString& programFolder)
    : QDialog(owner), programFolder_(programFolder) {
    setObjectName("frmConfig");
    // A fixed dialog frame with only the close box.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    setModal(true);
    // The order matters: the later steps use the controls made here, and Form_Load expects the
    // empty lists that ResetControls leaves.
    BuildControls();
    RegisterCaptions();
    ResetControls();
    Form_Load();
}

frmConfig::~frmConfig() = default;

void frmConfig::BuildControls() {
    auto* top = new QVBoxLayout(this);
    // Ties the dialog to the size its layout asks for, so the user cannot resize it.
    top->setSizeConstraint(QLayout::SetFixedSize);

    tabConfig = new QTabBar(this);
    tabConfig->setObjectName("tabConfig");
    tabConfig->setDrawBase(false);
    tabConfig->setExpanding(false);
    // The tabs start without text; RegisterCaptions connects them to the language texts.
    for (int k = 1; k <= 4; ++k) tabConfig->addTab(QString());
    top->addWidget(tabConfig);

    auto* strip = new QFrame(this);
    strip->setFrameShape(QFrame::StyledPanel);
    auto* stack = new QGridLayout(strip);
    top->addWidget(strip);

    auto page = [&](const char* name) {
        auto* w = new QWidget(strip);
        w->setObjectName(name);
        w->setMinimumWidth(440);
        KeepPlaceWhenHidden(w);
        // All pages share one grid cell and so lie on top of each other; tabConfig_Click shows one
        // and hides the others.
        stack->addWidget(w, 0, 0);
        return w;
    };
    auto button = [](const char* name, QWidget* parent) {
        auto* b = new QPushButton(parent);
        b->setObjectName(name);
        // Otherwise Return pressed in a text box could set off one of the dialog's buttons.
        b->setAutoDefault(false);
        return b;
    };

    // Page 1: General.
    picGeneral = page("picGeneral");
    {
        auto* l = new QVBoxLayout(picGeneral);
        chkEncrypt = new QCheckBox(picGeneral);
        chkEncrypt->setObjectName("chkEncrypt");
        chkAssociate = new QCheckBox(picGeneral);
        chkAssociate->setObjectName("chkAssociate");
        lblMaxFiles = new QLabel(picGeneral);
        lblMaxFiles->setObjectName("lblMaxFiles");
        lblMaxFiles->setWordWrap(true);
        txtMaxFiles = new QLineEdit(picGeneral);
        txtMaxFiles->setObjectName("txtMaxFiles");
        txtMaxFiles->setMaxLength(kMaxFilesLength);
        txtMaxFiles->setFixedWidth(90);
        // Lets eventFilter see each key before the box does.
        txtMaxFiles->installEventFilter(this);
        l->addWidget(chkEncrypt);
        l->addWidget(chkAssociate);
        l->addSpacing(8);
        l->addWidget(lblMaxFiles);
        l->addWidget(txtMaxFiles);
        l->addStretch(1);
    }

    // Page 2: Compression.
    picCompression = page("picCompression");
    {
        auto* l = new QVBoxLayout(picCompression);
        frmDefault = new QGroupBox(picCompression);
        frmDefault->setObjectName("frmDefault");
        auto* fl = new QVBoxLayout(frmDefault);
        picDefault = new QWidget(frmDefault);
        picDefault->setObjectName("picDefault");
        fl->addWidget(picDefault);
        auto* g = new QGridLayout(picDefault);
        for (int i = 0; i < 4; ++i) {
            // Made without a parent, which the layouts supply: the first two labels on joining the
            // grid of picDefault, the last two when the left column is added to the grid of
            // picCustom.
            lblLabel[i] = new QLabel;
            lblLabel[i]->setObjectName(QStringLiteral("lblLabel(%1)").arg(i));
        }
        cmbDefaultComp = new QComboBox(picDefault);
        cmbDefaultComp->setObjectName("cmbDefaultComp");
        cmbDeflateLevel = new QComboBox(picDefault);
        cmbDeflateLevel->setObjectName("cmbDeflateLevel");
        g->addWidget(lblLabel[0], 0, 0);
        g->addWidget(cmbDefaultComp, 0, 1);
        g->addWidget(lblLabel[1], 1, 0);
        g->addWidget(cmbDeflateLevel, 1, 1);
        l->addWidget(frmDefault);

        frmCustom = new QGroupBox(picCompression);
        frmCustom->setObjectName("frmCustom");
        auto* cl = new QVBoxLayout(frmCustom);
        picCustom = new QWidget(frmCustom);
        picCustom->setObjectName("picCustom");
        cl->addWidget(picCustom);
        auto* cg = new QGridLayout(picCustom);
        txtExtension = new QLineEdit(picCustom);
        txtExtension->setObjectName("txtExtension");
        cmdAdd = button("cmdAdd", picCustom);
        cmdRemove = button("cmdRemove", picCustom);
        lstExtensions = new QListWidget(picCustom);
        lstExtensions->setObjectName("lstExtensions");
        lstExtensions->setSelectionMode(QAbstractItemView::SingleSelection);
        lstExtensions->setFixedWidth(120);
        cmbCompression = new QComboBox(picCustom);
        cmbCompression->setObjectName("cmbCompression");
        frmAudioComp = new QGroupBox(picCustom);
        frmAudioComp->setObjectName("frmAudioComp");
        KeepPlaceWhenHidden(frmAudioComp);
        auto* al = new QVBoxLayout(frmAudioComp);
        picAudioComp = new QWidget(frmAudioComp);
        picAudioComp->setObjectName("picAudioComp");
        al->addWidget(picAudioComp);
        auto* ol = new QVBoxLayout(picAudioComp);
        for (int i = 0; i < 3; ++i) {
            // Option buttons with the same parent exclude each other, so checking one unchecks the
            // others.
            optAudio[i] = new QRadioButton(picAudioComp);
            optAudio[i]->setObjectName(QStringLiteral("optAudio(%1)").arg(i));
            ol->addWidget(optAudio[i]);
        }
        auto* left = new QVBoxLayout;
        left->addWidget(lblLabel[2]);
        left->addWidget(txtExtension);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(cmdAdd);
        buttons->addWidget(cmdRemove);
        left->addLayout(buttons);
        left->addWidget(lblLabel[3]);
        left->addWidget(cmbCompression);
        left->addWidget(frmAudioComp);
        left->addStretch(1);
        cg->addLayout(left, 0, 0);
        cg->addWidget(lstExtensions, 0, 1);
        l->addWidget(frmCustom);
    }

    // Page 3: List files.
    picFileList = page("picFileList");
    {
        auto* l = new QVBoxLayout(picFileList);
        lblFileList = new QLabel(picFileList);
        lblFileList->setObjectName("lblFileList");
        lstFileLists = new QListWidget(picFileList);
        lstFileLists->setObjectName("lstFileLists");
        lstFileLists->setSelectionMode(QAbstractItemView::SingleSelection);
        cmdAddList = button("cmdAddList", picFileList);
        cmdDelList = button("cmdDelList", picFileList);
        chkUse = new QCheckBox(picFileList);
        chkUse->setObjectName("chkUse");
        chkAutoDetectFile = new QCheckBox(picFileList);
        chkAutoDetectFile->setObjectName("chkAutoDetectFile");
        l->addWidget(lblFileList);
        l->addWidget(lstFileLists, 1);
        auto* buttons = new QHBoxLayout;
        buttons->addWidget(cmdAddList);
        buttons->addWidget(cmdDelList);
        buttons->addStretch(1);
        l->addLayout(buttons);
        l->addWidget(chkUse);
        l->addWidget(chkAutoDetectFile);
    }

    // Page 4: Language.
    picLanguage = page("picLanguage");
    {
        auto* l = new QVBoxLayout(picLanguage);
        lblLanguage = new QLabel(picLanguage);
        lblLanguage->setObjectName("lblLanguage");
        lvLanguages = new QListWidget(picLanguage);
        lvLanguages->setObjectName("lvLanguages");
        lvLanguages->setSelectionMode(QAbstractItemView::SingleSelection);
        l->addWidget(lblLanguage);
        l->addWidget(lvLanguages, 1);
    }

    auto* bottom = new QHBoxLayout;
    bottom->addStretch(1);
    cmdOK = button("cmdOK", this);
    cmdCancel = button("cmdCancel", this);
    bottom->addWidget(cmdOK);
    bottom->addWidget(cmdCancel);
    top->addLayout(bottom);

    // Connected only after all pages exist: adding the first tab already changes the current
    // index, and tabConfig_Click would then have reached for pages not yet made.
    connect(tabConfig, &QTabBar::currentChanged, this, [this] { tabConfig_Click(); });
    connect(cmdAdd, &QPushButton::clicked, this, [this] { cmdAdd_Click(); });
    connect(cmdRemove, &QPushButton::clicked, this, [this] { cmdRemove_Click(); });
    // Follows the selection rather than the mouse, so moving with the arrow keys shows the rule as
    // well.
    connect(lstExtensions, &QListWidget::itemSelectionChanged, this,
            [this] { lstExtensions_Click(); });
    connect(cmbCompression, &QComboBox::currentIndexChanged, this,
            [this] { cmbCompression_Click(); });
    for (int i = 0; i < 3; ++i)
        connect(optAudio[i], &QRadioButton::toggled, this, [this, i](bool on) {
            // Switching options toggles two buttons, one off and one on; only the one going on
            // carries the new level.
            if (on) optAudio_Click(i);
        });
    connect(cmdAddList, &QPushButton::clicked, this, [this] { cmdAddList_Click(); });
    connect(cmdDelList, &QPushButton::clicked, this, [this] { cmdDelList_Click(); });
    connect(lvLanguages, &QListWidget::itemDoubleClicked, this, [this] { lvLanguages_DblClick(); });
    connect(cmdOK, &QPushButton::clicked, this, [this] { cmdOK_Click(); });
    connect(cmdCancel, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
}

void frmConfig::RegisterCaptions() {
    const QString p = QStringLiteral("frmConfig.");
    RegisterCaption(QStringLiteral("frmConfig"), this);
    // Tabs are numbered from 1 in the caption names and from 0 in the bar. k is captured by value
    // because it ends with the loop.
    for (int k = 1; k <= 4; ++k)
        RegisterLanguageTarget(tabConfig, p + QStringLiteral("tabConfig.Tabs(%1)").arg(k),
                               [this, k](const QString& text) { tabConfig->setTabText(k - 1, text); });
    // Each name gets the prefix in front, so the OK button is registered as "frmConfig.cmdOK".
    // Text boxes and lists have no caption and are not in the table.
    const std::pair<const char*, QWidget*> captions[] = {
        {"lblMaxFiles", lblMaxFiles},   {"chkEncrypt", chkEncrypt},
        {"chkAssociate", chkAssociate}, {"frmDefault", frmDefault},
        {"lblLabel(0)", lblLabel[0]},   {"lblLabel(1)", lblLabel[1]},
        {"frmCustom", frmCustom},       {"lblLabel(2)", lblLabel[2]},
        {"lblLabel(3)", lblLabel[3]},   {"frmAudioComp", frmAudioComp},
        {"optAudio(0)", optAudio[0]},   {"optAudio(1)", optAudio[1]},
        {"optAudio(2)", optAudio[2]},   {"cmdAdd", cmdAdd},
        {"cmdRemove", cmdRemove},       {"lblFileList", lblFileList},
        {"cmdAddList", cmdAddList},     {"cmdDelList", cmdDelList},
        {"chkUse", chkUse},             {"chkAutoDetectFile", chkAutoDetectFile},
        {"lblLanguage", lblLanguage},   {"cmdOK", cmdOK},
        {"cmdCancel", cmdCancel},
    };
    for (const auto& [name, widget] : captions) RegisterCaption(p + QLatin1String(name), widget);
}

void frmConfig::ApplyBackColours() {
    for (QWidget* w : std::initializer_list<QWidget*>{
             picGeneral, picCompression, picFileList, picLanguage, frmDefault, picDefault,
             frmCustom, picCustom, frmAudioComp, picAudioComp, optAudio[0], optAudio[1],
             optAudio[2], chkEncrypt, chkAssociate, chkUse, chkAutoDetectFile})
        SetBackColour(w);
}

// The state the window design gives before its load handler runs.
void frmConfig::ResetControls() {
    const QList<QObject*> controls = {tabConfig,     lstExtensions,  lstFileLists,  lvLanguages,
                                      cmbCompression, cmbDefaultComp, cmbDeflateLevel,
                                      optAudio[0],    optAudio[1],    optAudio[2]};
    // The blockers hold until the function returns. Without them, clearing lstExtensions could run
    // lstExtensions_Click, which disables cmbCompression and changes its entry in the middle of
    // the reset.
    std::vector<std::unique_ptr<QSignalBlocker>> blockers;
    for (QObject* o : controls) blockers.push_back(std::make_unique<QSignalBlocker>(o));

    tabConfig->setCurrentIndex(0);
    lstExtensions->clear();
    lstFileLists->clear();
    lvLanguages->clear();
    cmbCompression->clear();
    cmbDefaultComp->clear();
    cmbDeflateLevel->clear();
    // Takes back the disabling done by lstExtensions_Click when no rule is selected.
    cmbCompression->setEnabled(true);
    txtExtension->clear();
    txtMaxFiles->clear();
    for (QCheckBox* c : {chkEncrypt, chkAssociate, chkUse, chkAutoDetectFile}) c->setChecked(false);
    optAudio[0]->setChecked(true);
    frmAudioComp->setVisible(false);
}

void frmConfig::Reload() {
    // Form_Load appends to the lists, so without this step every entry would show up twice.
    ResetControls();
    unloaded_ = false;
    Form_Load();
}

void frmConfig::Form_Load() {
    // 1. Colours.
    ApplyBackColours();

    // 2. Rules, maximum file count, association and encryption flags, the
    // default compression and deflate level; the list files too, shown in
    // step 7. The shared state takes it all at once.
    const StoredConfiguration stored = LoadConfiguration(IniPath());
    // Replaces the whole shared state, including rule edits that were never stored; this is what
    // makes Cancel work.
    Config() = stored.state;
    storedLanguage_ = stored.language;
    // The list is sorted but cfgExtensions keeps the stored order, so a row number in the list is
    // not a rule index.
    for (const ExtensionSetting& rule : Config().cfgExtensions)
        InsertSorted(lstExtensions, rule.Extension);
    txtMaxFiles->setText(QString::number(Config().cfgDefaultMaxFiles));
    chkAssociate->setChecked(stored.associate == 1);
    chkEncrypt->setChecked(Config().cfgEncrypt);

    // 3. The fixed English lists; "None" runs the type handler, which
    // changes nothing while no rule is selected.
    cmbCompression->addItems({"None", "Standard", "Deflate", "Audio"});
    cmbCompression->setCurrentIndex(0);
    // The eleven entries match the stored range 0..10: index 0 is the default and index 10 is
    // level 9. Moving an entry would change the meaning of numbers already stored.
    cmbDeflateLevel->addItems({"Default", "0 (none)", "1 (best speed)", "2", "3", "4", "5", "6",
                               "7", "8", "9 (best compression)"});
    cmbDeflateLevel->setCurrentIndex(0);
    cmbDefaultComp->addItems({"Standard", "Deflate"});
    cmbDefaultComp->setCurrentIndex(0);

    // 4. The stored defaults (loading keeps them within the lists' ranges).
    cmbDefaultComp->setCurrentIndex(Config().cfgDefaultCompression);
    cmbDeflateLevel->setCurrentIndex(Config().cfgDefaultDeflateLevel);

    // 5. The stored language.
    LoadLanguage(LanguageFilePath(programFolder_, storedLanguage_));

    // 6. The language list.
    const std::vector<LanguageItem> languages = LanguageItems(programFolder_);
    for (const LanguageItem& item : languages) {
        auto* it = new QListWidgetItem(item.text, lvLanguages);
        // The built-in item carries no data, which reads back as an empty string, the stored form
        // of the built-in language.
        if (!item.tag.isEmpty()) it->setData(Qt::UserRole, item.tag);
    }
    // This also selects the item, and OK stores the selected one. If the stored file is gone, the
    // built-in item is selected and OK then stores the empty name.
    lvLanguages->setCurrentRow(LanguageItemFor(languages, storedLanguage_));

    // 7. List files, list use, type guessing.
    lstFileLists->addItems(stored.listFiles);
    chkUse->setChecked(Config().cfgUseLists == 1);
    chkAutoDetectFile->setChecked(Config().cfgAutoDetectFile == 1);

    // 8. The selected tab's page.
    tabConfig_Click();
}

void frmConfig::SelectTab(int k) {
    // k counts from 1; a number without a tab leaves the current tab as it is.
    if (k >= 1 && k <= tabConfig->count()) tabConfig->setCurrentIndex(k - 1);
}

// Gives 0 when the bar has no current tab, as currentIndex() is then -1.
int frmConfig::SelectedTab() const { return tabConfig->currentIndex() + 1; }

void frmConfig::tabConfig_Click() {
    const int k = SelectedTab();
    if (k < 1 || k > 4) return;
    // The pages must stand in the order of the tabs, since the tab number alone picks the page.
    const std::array<QWidget*, 4> pages = {picGeneral, picCompression, picFileList, picLanguage};
    for (int i = 0; i < 4; ++i) pages[i]->setVisible(i == k - 1);
}

// ---- rules ----

int frmConfig::SelectedRule() const {
    // The rule is found by its text, because list and rules are ordered differently: with stored
    // rules ".wav" and ".mp3", row 0 shows ".mp3", which is rule 1.
    const QListWidgetItem* item = SelectedItem(lstExtensions);
    if (!item) return -1;
    const std::vector<ExtensionSetting>& rules = Config().cfgExtensions;
    for (size_t i = 0; i < rules.size(); ++i)
        if (rules[i].Extension == item->text()) return static_cast<int>(i);
    return -1;
}

int frmConfig::ChosenAudioOption() const {
    for (int i = 0; i < 3; ++i)
        if (optAudio[i]->isChecked()) return i;
    return 0;
}

void frmConfig::cmdAdd_Click() {
    QString text = txtExtension->text();
    if (text.isEmpty()) return;
    if (!text.startsWith(u'.')) {
        text.prepend(u'.');
        // The box shows the completed text, "wav" as ".wav", even if the rule is then turned down
        // below.
        txtExtension->setText(text);
    }
    // A "," would split the stored rule text into other parts.
    if (text.contains(u',')) return;
    std::vector<ExtensionSetting>& rules = Config().cfgExtensions;
    // The comparison is exact, so ".WAV" and ".wav" are two rules. This keeps each text unique
    // among rules added here, which SelectedRule relies on.
    for (const ExtensionSetting& rule : rules)
        if (rule.Extension == text) return;

    ExtensionSetting rule;
    rule.Extension = text;
    // The new rule takes the type shown in the box at this moment; no entry at all (-1) counts as
    // 0, "None".
    rule.Compression = std::max(0, cmbCompression->currentIndex());
    // Only Audio, type 3, has an option; the other types start with level 0.
    rule.Level = rule.Compression == 3 ? ChosenAudioOption() : 0;
    // Goes to the end of the stored order, wherever the sorted list shows it.
    rules.push_back(rule);
    {
        const QSignalBlocker block(lstExtensions);  // the new item is not selected
        InsertSorted(lstExtensions, text);
    }
    txtExtension->clear();
}

void frmConfig::cmdRemove_Click() {
    // Looked up before the item is deleted, because the index comes from the item's text.
    const int rule = SelectedRule();
    if (rule < 0) return;
    std::vector<ExtensionSetting>& rules = Config().cfgExtensions;
    // Later rules move down by one. The list needs no matching change, as its items are tied to
    // rules by text.
    rules.erase(rules.begin() + rule);
    // Taking the item out selects nothing else and shows no other rule.
    const QSignalBlocker block(lstExtensions);
    if (QListWidgetItem* item = SelectedItem(lstExtensions)) delete item;
    // Removing an item can make a neighbour current, so selection and current row are both
    // cleared. With the signals still blocked, cmbCompression keeps its entry and stays enabled
    // for the next Add.
    lstExtensions->clearSelection();
    lstExtensions->setCurrentRow(-1);
}

void frmConfig::lstExtensions_Click() {
    const int rule = SelectedRule();
    if (rule < 0) {
        // With no rule selected the box only presents a fixed type; it is enabled again once a
        // rule is selected.
        const QSignalBlocker block(cmbCompression);
        cmbCompression->setCurrentIndex(1);  // "Standard"
        cmbCompression->setEnabled(false);
        return;
    }
    // A copy, because the two handlers called below write into this same rule.
    const ExtensionSetting shown = Config().cfgExtensions[rule];
    cmbCompression->setEnabled(true);
    {
        // Set silently and followed by a direct call: if the new rule has the same type as the
        // last one, no signal would come, and the audio frame still has to be shown or hidden.
        const QSignalBlocker block(cmbCompression);
        cmbCompression->setCurrentIndex(std::clamp(shown.Compression, 0, 3));
    }
    cmbCompression_Click();
    const int level = std::clamp(shown.Level, 0, 2);
    {
        const QSignalBlocker b0(optAudio[0]), b1(optAudio[1]), b2(optAudio[2]);
        optAudio[level]->setChecked(true);
    }
    // Called directly for the same reason: the option may already be the checked one.
    optAudio_Click(level);
}

void frmConfig::cmbCompression_Click() {
    const int rule = SelectedRule();
    // Without a selected rule the choice changes nothing stored; it only sets the type of the next
    // rule added.
    if (rule < 0) return;
    const int type = cmbCompression->currentIndex();
    if (type < 0) return;
    // Takes effect in the shared state at once. Level is left alone, so going from Audio to
    // Deflate and back keeps the audio option.
    Config().cfgExtensions[rule].Compression = type;
    frmAudioComp->setVisible(type == 3);
}

void frmConfig::optAudio_Click(int index) {
    const int rule = SelectedRule();
    // With no rule selected the checked option simply waits for ChosenAudioOption, which
    // cmdAdd_Click asks.
    if (rule < 0 || index < 0 || index > 2) return;
    Config().cfgExtensions[rule].Level = index;
}

// ---- the max-files box ----

bool frmConfig::eventFilter(QObject* watched, QEvent* event) {
    // Returning true swallows the key, false hands it on to the box. A result of 0 from
    // txtMaxFiles_KeyPress means that the character is to be dropped.
    if (watched == txtMaxFiles && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        switch (key->key()) {
            // Keys that type nothing into the box: moving on, the dialog's
            // own keys, deleting.
            case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Escape:
            case Qt::Key_Return: case Qt::Key_Enter: case Qt::Key_Delete:
                return false;
            case Qt::Key_Backspace:
                return txtMaxFiles_KeyPress(8) == 0;
            default:
                break;
        }
        // The clipboard shortcuts type control characters, which are dropped.
        if (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut) ||
            key->matches(QKeySequence::Copy))
            return true;
        const QString text = key->text();
        // Arrow keys, Home and End carry no text, so the loop does nothing and they still reach
        // the box. One refused character drops the whole key press.
        for (QChar c : text)
            if (txtMaxFiles_KeyPress(c.unicode()) == 0) return true;
        return false;
    }
    return QDialog::eventFilter(watched, event);
}

// ---- list files ----

void frmConfig::cmdAddList_Click() {
    const QString path =
        prompts().OpenFileDialog(this, Lang().strDlgOpen, Lang().strFilterTXT, QString(), false);
    if (path.isEmpty()) return;
    for (int i = 0; i < lstFileLists->count(); ++i)
        if (lstFileLists->item(i)->text() == path) return;
    // Only the list control changes here; cmdOK_Click reads its items back and stores them.
    lstFileLists->addItem(path);
}

void frmConfig::cmdDelList_Click() {
    QListWidgetItem* item = SelectedItem(lstFileLists);
    if (!item) return;
    const Prompts::Answer a = prompts().MessageBox(this, Lang().strMsgRemoveFileList,
                                                   Prompts::Buttons::YesNo,
                                                   Prompts::Icon::Question, true);
    // Deleting the item takes it out of the list; the file on disk is not touched.
    if (a == Prompts::Answer::Yes) delete item;
}

// ---- language ----

void frmConfig::lvLanguages_DblClick() {
    const QListWidgetItem* item = SelectedItem(lvLanguages);
    if (!item) return;
    // A preview: the texts change at once, but storedLanguage_ does not, so Cancel can return to
    // the stored language.
    LoadLanguage(LanguageFilePath(programFolder_, item->data(Qt::UserRole).toString()));
}

// ---- OK, Cancel, close ----

void frmConfig::cmdOK_Click() {
    StoredConfiguration values;
    ConfigState& s = values.state;
    // The copy brings the rules along; the remaining fields are overwritten from the controls
    // below or rebuilt by the store.
    s = Config();  // the rules as edited
    s.cfgDefaultCompression = std::max(0, cmbDefaultComp->currentIndex());
    s.cfgDefaultDeflateLevel = std::max(0, cmbDeflateLevel->currentIndex());
    // An empty box, or pasted text that is no count, keeps the number in force.
    s.cfgDefaultMaxFiles = MaxFilesFromText(txtMaxFiles->text(), Config().cfgDefaultMaxFiles);
    // Shows what is really stored: an emptied box goes back to the previous number.
    txtMaxFiles->setText(QString::number(s.cfgDefaultMaxFiles));
    values.associate = chkAssociate->isChecked() ? 1 : 0;
    s.cfgEncrypt = chkEncrypt->isChecked();
    // With no language item selected the stored language stays, and is put
    // back on screen in place of a preview.
    const QListWidgetItem* item = SelectedItem(lvLanguages);
    values.language = item ? item->data(Qt::UserRole).toString() : storedLanguage_;
    LoadLanguage(LanguageFilePath(programFolder_, values.language));
    s.cfgUseLists = chkUse->isChecked() ? 1 : 0;
    for (int i = 0; i < lstFileLists->count(); ++i) values.listFiles << lstFileLists->item(i)->text();
    s.cfgAutoDetectFile = chkAutoDetectFile->isChecked() ? 1 : 0;

    const StoredConfiguration result = StoreConfiguration(IniPath(), values);
    // Takes the returned state rather than values, since the store drops list files that no longer
    // exist and rebuilds cfgListFiles without them.
    Config() = result.state;
    storedLanguage_ = result.language;
    if (result.listFiles != values.listFiles) {  // vanished files leave the list
        lstFileLists->clear();
        lstFileLists->addItems(result.listFiles);
    }

    // The registry follows the settings file: every OK writes or removes
    // the association, changed or not.
    if (values.associate == 1) {
        // A failure here only brings a message: the settings are already stored, and the dialog
        // closes as accepted all the same.
        if (!WriteAssociation(programFolder_, ProgramFilePath()))
            prompts().MessageBox(this,
                                 Lang().strMsgAssociateFailed,
                                 Prompts::Buttons::Ok, Prompts::Icon::Exclamation, false);
    } else {
        DeleteAssociation();
    }

    done(QDialog::Accepted);
}

void frmConfig::cmdCancel_Click() {
    // Closing comes first, so the controls are emptied and refilled out of sight. The reload then
    // restores Config(), which already held the rule edits, and puts the stored language back
    // after a preview.
    done(QDialog::Rejected);
    Reload();
}

void frmConfig::keyPressEvent(QKeyEvent* event) {
    // Esc presses Cancel (QDialog would only hide).
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Goes through the button, so Esc takes the same path as a mouse click, reload included.
        cmdCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}

void frmConfig::closeEvent(QCloseEvent* event) {
    // The close box stores nothing; the next showing loads afresh.
    unloaded_ = true;
    QDialog::closeEvent(event);
}
