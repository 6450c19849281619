#pragma once
// Interface languages: the table of translatable texts, the loader that
// applies a language file, and the shared texts other code reads.
//
// Windows do not hand their controls to the loader; they register targets
// by id, and the loader sets every registered target of each row it reads.
// A target registered after a load gets the loaded value at once, so a
// window built later needs nothing but its registrations.
//
// Target ids: "<window>.<control>" for a caption ("frmMain.mnuFile",
// "frmInfoMPQ" for a window's own caption), "(<index>)" after a control of
// a control array ("frmMain.mnuArrange(0)", "frmInfoMPQ.lblLabel(3)"),
// "frmMain.lwMPQ.ColumnHeaders(1)".."(6)", "frmMain.tbMenu.Buttons(new).Caption"
// and ".ToolTipText", "frmConfig.tabConfig.Tabs(1)".."(4)". The control
// names are those of LanguageTable(). "frmMain.mnuRecents(1)" gets the
// no-recent-files text at every load; its setter must ignore it while the
// item shows an archive path.

#include <QString>
#include <functional>
#include <span>

class QObject;
class QAction;
class QWidget;

struct LanguageTexts {
    QString strLangAuthor;
    QString strStatusDelete, strStatusExtract, strStatusAdd, strStatusReady, strStatusOpen,
        strStatusReadList, strStatusAdditionalList;
    QString strMsgDelete, strMsgRemoveFileList, strMsgCreateDir;
    QString strVersion, strThisProgramUse;
    QString strEmbNoFile, strEmbOkMPQ, strEmbKoMPQ, strEmbNoMPQ, strEmbIsMPQ, strEmbNoEXE;
    QString strFilterMPQ, strFilterEXE, strFilterAllMPQ;  // NUL-separated pairs
    // Qt's own translation that goes with the language ("it": qtbase_it).
    QString strQtLanguage;
    // Failures and questions of the archive commands.
    QString strMsgOpenFailed, strMsgChangeFailed, strMsgChangeFolderNotWritable, strMsgSaveFailed,
        strMsgAddFailed, strMsgExtractFailed, strMsgDeleteFailed, strMsgRenameFailed, strMsgMoreFailed,
        strMsgFolderNotWritable, strMsgTempFolderFailed;
    QString strMsgRename, strMsgRenameExists, strMsgRenameEmpty, strMsgRenameInvalid,
        strMsgRenameTooLong, strMsgRenameDotDot, strMsgRenameEmptyPart, strMsgRenameDriveLetter,
        strMsgRenameEncoding;
    QString strMsgNewExists, strMsgNewFailed, strMsgNewFailedWhy, strMsgAssociateFailed;
    QString strEmbReadFailed, strEmbAddFailed, strEmbExportFailed, strEmbExportOntoItself,
        strEmbNoMPQLeft;
    // Dialog titles and prompts.
    QString strDlgOpen, strDlgSave, strDlgFind, strDlgExtractFolder, strDlgAddFolder;
    QString strNoName;  // a folder node whose name is empty
    QString strFilterAddFiles, strFilterTXT;  // NUL-separated pairs
};

// The shared texts of the last load (empty before the first).
const LanguageTexts& Lang();

// One value of the language table. Exactly one of target and text is set;
// a filter row also names the fixed pattern that follows its description.
struct LanguageRow {
    const char* section;
    const char* key;
    const char* defaultText;        // UTF-8, the built-in Italian text
    const char* target;             // target id, or nullptr
    QString LanguageTexts::*text;   // shared text, or nullptr
    const char* pattern;            // filter rows only, else nullptr
};

// The rows in reading order: the 153 of the language files' first design,
// then the texts added since. Keys that serve several places
// ([Configuration] FileList, the [Filter] descriptions) have a row for each.
std::span<const LanguageRow> LanguageTable();

// Reads every value of the table from languageFile, row by row (built-in
// Italian default for what it lacks; "" or a missing file: every default),
// and applies each to its registered targets or its shared text before the
// next row is read. The filters are built pair by pair: description, NUL,
// fixed pattern, with a NUL between pairs. Values are cut to 126 characters
// and lose any NUL; "%v" and "&" are left for the reader.
// Once every row is read, Qt's own translation named by strQtLanguage
// replaces the one installed before (none when it has no such file).
void LoadLanguage(const QString& languageFile);

// text with every "%v" replaced by v and every "%n" by n, in one pass: a
// value that itself holds "%n" is shown as it is.
QString FillText(const QString& text, const QString& v, const QString& n = QString());

// Path of a stored language name inside the program's Languages folder, or
// "" (the built-in texts) for a name that is empty, holds "/", "\" or "..",
// or matches no file there. Matching ignores letter case.
QString LanguageFilePath(const QString& programFolder, const QString& storedName);

// Registers a target; owner's destruction unregisters it (a null owner is
// ignored). Several targets may share an id. Registered after a load, the
// target is applied at once with the value last loaded for its id; before
// the first load nothing is applied.
void RegisterLanguageTarget(QObject* owner, const QString& id,
                            std::function<void(const QString&)> apply);
// Conveniences: a caption (QAction text; QLabel/QAbstractButton text;
// QGroupBox title; otherwise the window title), and an action's tooltip
// where an empty text means no tooltip at all, also on the buttons that
// toolbars make for the action (Qt would show the action's text there).
void RegisterCaption(const QString& id, QAction* action);
void RegisterCaption(const QString& id, QWidget* widget);
void RegisterToolTip(const QString& id, QAction* action);
