// The language table, the loader and the registered targets.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QGroupBox>
#include <QHelpEvent>
#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>
#include <memory>

#include "app/ini.h"
#include "config/languages.h"
#include "support/testsupport.h"

namespace {

// QStringLiteral accepts nothing but a string literal, so the build must define the macro with its
// quotes included. A plain unquoted path would not compile.
const QString kSourceDir = QStringLiteral(KESTRUNE_SOURCE_DIR);

// Records what the loader applies to every target id of the table.
class Recorder {
public:
    // Registers one setter for each row that has a target id. Rows without one are shared texts,
    // which tests read through Lang() instead. If a language was loaded earlier in the process,
    // the setters already run here, so a test that counts calls must use Clear() first.
    Recorder() {
        for (const LanguageRow& row : LanguageTable())
            if (row.target) Watch(row.target);
    }
    void Watch(const QString& id) {
        // The lambda keeps its own copy of id, because it outlives the reference passed in. It
        // also holds a pointer to this recorder, which is valid as long as the registration ends
        // together with owner_.
        RegisterLanguageTarget(&owner_, id, [this, id](const QString& v) {
            values_[id] = v;
            ++calls_[id];
        });
    }
    // The fallback text keeps a target that was never set apart from one that was set to an empty
    // string, which is a legal value.
    QString operator[](const QString& id) const { return values_.value(id, "<not applied>"); }
    int Calls(const QString& id) const { return calls_.value(id); }
    // Forgets the recorded values and counts but leaves the registrations in place, so the next
    // load is still recorded.
    void Clear() { values_.clear(), calls_.clear(); }

private:
    // Passed as the owner of each registration. Its destruction with the recorder is what stops
    // later loads from calling setters that point to a dead recorder.
    QObject owner_;
    QMap<QString, QString> values_;
    QMap<QString, int> calls_;
};

// Gives each test its own temporary folder. The loaded texts behind Lang() are shared by the whole
// process, though, so a test may start with what an earlier one loaded and should load what it
// needs itself.
class LanguageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
    // Puts the file in the Languages subfolder, the place where LanguageFilePath looks. A failed
    // write is reported with EXPECT_TRUE because the ASSERT macros cannot be used in a function
    // that returns a value.
    QString WriteLng(const QByteArray& bytes, const QString& name = "test.lng") {
        const QString path = dir_.filePath("Languages/" + name);
        EXPECT_TRUE(testsupport::WriteFile(path, bytes));
        return path;
    }
    QTemporaryDir dir_;
};

// A filter is a run of description and pattern pairs joined by NUL with none at the end, so n
// pairs split into 2n parts: descriptions at even indexes, patterns at odd ones. Empty parts are
// kept, so an empty description does not shift the indexes after it.
QStringList FilterParts(const QString& filter) { return filter.split(QChar(u'\0')); }

// Bytes of a literal that holds NUL characters.
template <size_t N>
QByteArray Bytes(const char (&text)[N]) {
    // N counts the terminating NUL of the literal, so N - 1 drops just that one. Giving the length
    // matters: without it QByteArray would stop at the first NUL inside the text.
    return QByteArray(text, N - 1);
}

// ---- the table ----

TEST(LanguageTable, HoldsEveryValueOnceInReadingOrder) {
    const auto rows = LanguageTable();
    // The 153 values of the first design, then the 39 texts added since.
    ASSERT_EQ(rows.size(), 192u);
    int targets = 0, texts = 0, filterRows = 0;
    QSet<QString> ids;
    for (const LanguageRow& row : rows) {
        // Both sides are turned into booleans, so this demands that a row has either a target id
        // or a shared text, never both and never neither.
        EXPECT_NE(!!row.target, !!row.text) << row.section << "/" << row.key;
        if (row.target) {
            ++targets;
            // A repeated id would have one load set the same control twice, with the later row
            // winning. A key that feeds two controls therefore has two rows with different ids.
            EXPECT_FALSE(ids.contains(row.target)) << row.target;
            ids.insert(row.target);
        }
        if (row.text) ++texts;
        if (row.pattern) ++filterRows;
    }
    // The two kinds must add up to the table size: 123 targets and 69 texts make 192. A new row
    // changes the size and one of these counts, and a filter row changes the count of patterns
    // too.
    EXPECT_EQ(targets, 123);
    EXPECT_EQ(filterRows, 14);
    EXPECT_EQ(texts, 69);  // 55 plain shared texts and the 14 filter pairs
    // Spot checks at fixed indexes pin the order of the rows, so inserting a row in the middle
    // breaks them while adding one at the end does not. The last check also shows that default
    // texts are stored as UTF-8.
    EXPECT_STREQ(rows[0].key, "Author");
    EXPECT_STREQ(rows[152].section, "Filter");
    EXPECT_STREQ(rows[6].target, "frmMain.mnuRecents(1)");
    EXPECT_EQ(QString::fromUtf8(rows[134].defaultText), "Il file selezionato è un archivio MPQ.");
}

// ---- filling in values ----

TEST(FillText, ReplacesBothMarksInOnePass) {
    // The fifth case is the one that needs a single pass. Replacing %v first and %n afterwards
    // would turn the inserted "%n%v" into "N%v", so a file name that happens to contain a mark
    // would be altered.
    const struct {
        const char* text;
        const char* v;
        const char* n;
        const char* expected;
    } cases[] = {
        {"Vuoi rinominare \"%v\" in \"%n\"?", "a.txt", "b.txt", "Vuoi rinominare \"a.txt\" in \"b.txt\"?"},
        {"%v e altri %n file", "x", "2", "x e altri 2 file"},
        {"%n before %v", "1", "2", "2 before 1"},
        {"%v%v", "a", "", "aa"},
        {"values are not read again: %v", "%n%v", "N", "values are not read again: %n%v"},
        {"%V and %N stay, as does a lone % or %", "x", "y", "%V and %N stay, as does a lone % or %"},
        {"", "x", "y", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FillText(c.text, c.v, c.n), QString(c.expected)) << c.text;
}

// ---- where values land ----

struct Landing {
    // One of target and text is set in each case. The test looks at target first and uses the
    // member pointer only when target is null.
    const char* section;
    const char* key;
    const char* target;              // a target id, or
    QString LanguageTexts::*text;    // a shared text
};

TEST_F(LanguageTest, EachValueLandsInItsPlace) {
    // Cases that share a section must stay next to each other, because the file text built below
    // starts a new section whenever the name changes. Delete appears under four sections to show
    // that the section is part of the lookup, and Lowest and Medium show that control indexes need
    // not follow the order of the words.
    const Landing cases[] = {
        {"Language", "Author", nullptr, &LanguageTexts::strLangAuthor},
        {"Menu", "File", "frmMain.mnuFile", nullptr},
        {"Menu", "NoRecents", "frmMain.mnuRecents(1)", nullptr},
        {"Menu", "SelectNone", "frmMain.mnuDeselectAll", nullptr},
        {"Menu", "ToolBar", "frmMain.mnuTools", nullptr},
        {"Menu", "Name", "frmMain.mnuArrange(0)", nullptr},
        {"Menu", "Attribute", "frmMain.mnuArrange(5)", nullptr},
        {"Menu", "Delete", "frmMain.mnuDelete", nullptr},
        {"Menu", "PopupCreateDir", "frmMain.mnuPopupCreateDir", nullptr},
        {"Column", "Name", "frmMain.lwMPQ.ColumnHeaders(1)", nullptr},
        {"Column", "Attribute", "frmMain.lwMPQ.ColumnHeaders(6)", nullptr},
        {"ToolBar", "New", "frmMain.tbMenu.Buttons(new).Caption", nullptr},
        {"ToolBar", "Delete", "frmMain.tbMenu.Buttons(delete).Caption", nullptr},
        {"ToolBar", "InfoMPQ", "frmMain.tbMenu.Buttons(infompq).Caption", nullptr},
        {"ToolBar", "ExitToolTip", "frmMain.tbMenu.Buttons(exit).ToolTipText", nullptr},
        {"StatusBar", "Delete", nullptr, &LanguageTexts::strStatusDelete},
        {"StatusBar", "Ready", nullptr, &LanguageTexts::strStatusReady},
        {"StatusBar", "AdditionalList", nullptr, &LanguageTexts::strStatusAdditionalList},
        {"Message", "Delete", nullptr, &LanguageTexts::strMsgDelete},
        {"Message", "CreateDir", nullptr, &LanguageTexts::strMsgCreateDir},
        {"InfoMPQ", "Property", "frmInfoMPQ", nullptr},
        {"InfoMPQ", "Last", "frmInfoMPQ.lblLabel(4)", nullptr},
        {"InfoMPQ", "NFiles", "frmInfoMPQ.lblLabel(5)", nullptr},
        {"InfoFile", "Property", "frmInfoFile", nullptr},
        {"InfoFile", "Compression", "frmInfoFile.lblCompression", nullptr},
        {"InfoFile", "Path", "frmInfoFile.lblLabel(6)", nullptr},
        {"Configuration", "Configuration", "frmConfig", nullptr},
        {"Configuration", "General", "frmConfig.tabConfig.Tabs(1)", nullptr},
        {"Configuration", "Standard", "frmConfig.frmDefault", nullptr},
        {"Configuration", "Lowest", "frmConfig.optAudio(2)", nullptr},
        {"Configuration", "Medium", "frmConfig.optAudio(0)", nullptr},
        {"Configuration", "Ok", "frmConfig.cmdOK", nullptr},
        {"Various", "ThisProgramUse", nullptr, &LanguageTexts::strThisProgramUse},
        {"MPQEmbedder", "NoFile", nullptr, &LanguageTexts::strEmbNoFile},
        {"MPQEmbedder", "IsMPQ", nullptr, &LanguageTexts::strEmbIsMPQ},
        {"MPQEmbedder", "FileName", "frmMPQEmbedder.lblFile", nullptr},
        {"MPQEmbedder", "Close", "frmMPQEmbedder.cmdClose", nullptr},
    };
    QByteArray text;
    QString lastSection;
    for (size_t i = 0; i < std::size(cases); ++i) {
        if (lastSection != cases[i].section)
            text += QByteArray("[") + cases[i].section + "]\r\n", lastSection = cases[i].section;
        // The case index serves as the value, so a text that lands in the wrong place shows which
        // case it came from. The case at index 1 gives "[Menu]" followed by "File=Value 1".
        text += QByteArray(cases[i].key) + "=Value " + QByteArray::number(int(i)) + "\r\n";
    }
    Recorder rec;
    rec.Clear();  // forget what an earlier load gave at registration
    LoadLanguage(WriteLng(text));

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Landing& c = cases[i];
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        const QString want = "Value " + QString::number(int(i));
        if (c.target) {
            EXPECT_EQ(rec[c.target], want);
            // Exactly one call per load: a setter must not first receive the default and then the
            // value from the file.
            EXPECT_EQ(rec.Calls(c.target), 1);
        } else {
            EXPECT_EQ(Lang().*c.text, want);
        }
    }
    // Rows the file does not give keep their defaults.
    EXPECT_EQ(rec["frmMain.mnuNew"], "&Nuovo Archivio");
    EXPECT_EQ(rec["frmInfoMPQ.lblLabel(0)"], "Percorso:");
    EXPECT_EQ(Lang().strStatusOpen, "Apertura archivio MPQ - %v");
}

TEST_F(LanguageTest, NoFileGivesTheBuiltInTexts) {
    for (const QString& file : {QString(), dir_.filePath("Languages"), dir_.filePath("nope.lng")}) {
        SCOPED_TRACE(file.toStdString());
        Recorder rec;
        LoadLanguage(file);
        // Compares the whole table with its own defaults, so new target rows are covered without a
        // change here. The fixed strings further down guard against a table that is itself wrong.
        for (const LanguageRow& row : LanguageTable()) {
            if (row.target) {
                EXPECT_EQ(rec[row.target], QString::fromUtf8(row.defaultText)) << row.target;
            }
        }
        EXPECT_EQ(rec["frmMain.mnuFile"], "&File");
        EXPECT_EQ(Lang().strStatusReady, "Pronto");
        EXPECT_EQ(Lang().strLangAuthor, "");
        // The expected text is joined from pieces with QChar(0), because a NUL written inside one
        // literal would end the string when it is converted to QString.
        EXPECT_EQ(Lang().strFilterMPQ,
                  QString("Archivi MPQ (*.mpq)") + QChar(0) + "*.mpq" + QChar(0) +
                      "Tutti i files (*.*)" + QChar(0) + "*.*");
        EXPECT_EQ(Lang().strFilterEXE,
                  QString("File eseguibili (*.exe)") + QChar(0) + "*.exe" + QChar(0) +
                      "Tutti i files (*.*)" + QChar(0) + "*.*");
        const QStringList all = FilterParts(Lang().strFilterAllMPQ);
        // Seven pairs give 14 parts. This must be an ASSERT, since the lines below index up to 13.
        // Index 3 is the pattern of the second pair and 11 that of the sixth.
        ASSERT_EQ(all.size(), 14);
        EXPECT_EQ(all[0], "Archivi MPQ (*.mpq)");
        EXPECT_EQ(all[3], "*.scm;*.scx");
        EXPECT_EQ(all[11], "*.mpq;*.exe;*.snp;*.scm;*.scx;*.w3m;*.w3x;*.w3n");
        EXPECT_EQ(all[13], "*.*");
    }
}

TEST_F(LanguageTest, KeysReadMoreThanOnceLandInEveryPlace) {
    Recorder rec;
    // FileList feeds both a tab and a label, and the filter keys feed several filters. The
    // description of pair i, counted from 0, is at index 2 * i, so "exe" is found at 8 and "all"
    // at 12. Index 2 was not given in the file and keeps its default.
    LoadLanguage(WriteLng("[Configuration]\nFileList=Lists\n[Filter]\nall=Everything\nmpq=Archives\n"
                          "exe=Programs\n"));
    EXPECT_EQ(rec["frmConfig.tabConfig.Tabs(3)"], "Lists");
    EXPECT_EQ(rec["frmConfig.lblFileList"], "Lists");

    const QChar nul(0);
    EXPECT_EQ(Lang().strFilterMPQ, "Archives" + QString(nul) + "*.mpq" + nul + "Everything" + nul + "*.*");
    EXPECT_EQ(Lang().strFilterEXE, "Programs" + QString(nul) + "*.exe" + nul + "Everything" + nul + "*.*");
    const QStringList all = FilterParts(Lang().strFilterAllMPQ);
    ASSERT_EQ(all.size(), 14);
    EXPECT_EQ(all[0], "Archives");
    EXPECT_EQ(all[2], "Mappe di StarCraft (*.scm;*.scx)");
    EXPECT_EQ(all[8], "Programs");
    EXPECT_EQ(all[12], "Everything");
}

TEST_F(LanguageTest, EmptyValueIsAppliedAsEmpty) {
    Recorder rec;
    rec.Clear();
    // A key that is present with nothing after the equals sign differs from a missing key: the
    // first gives an empty text, the second the default.
    LoadLanguage(WriteLng("[Menu]\nFile=\n[ToolBar]\nNewToolTip=\n[StatusBar]\nReady=\n"
                          "[Filter]\nall=\n"));
    EXPECT_EQ(rec["frmMain.mnuFile"], "");
    EXPECT_EQ(rec.Calls("frmMain.mnuFile"), 1);
    EXPECT_EQ(rec["frmMain.tbMenu.Buttons(new).ToolTipText"], "");
    EXPECT_EQ(Lang().strStatusReady, "");
    // An empty description still keeps its pattern and the pair structure.
    EXPECT_EQ(FilterParts(Lang().strFilterMPQ),
              QStringList({"Archivi MPQ (*.mpq)", "*.mpq", "", "*.*"}));
}

TEST_F(LanguageTest, PlaceholdersAndAccessKeysAreLeftForTheReader) {
    Recorder rec;
    // The loader must pass these characters on untouched. The marks are filled in later, when a
    // message is built, and Qt itself reads the ampersands in a caption: a double one shows as a
    // single "&", and one before a letter marks the access key.
    LoadLanguage(WriteLng("[StatusBar]\nExtract=%v twice %v, %V not\nReady=Ready %v\n"
                          "[Menu]\nFile=&&F&ile\n"));
    EXPECT_EQ(Lang().strStatusExtract, "%v twice %v, %V not");
    EXPECT_EQ(Lang().strStatusReady, "Ready %v");
    EXPECT_EQ(rec["frmMain.mnuFile"], "&&F&ile");
}

// ---- encodings and bad input ----

TEST_F(LanguageTest, EightBitAndUtf8TextsDecode) {
    struct Case {
        QByteArray value;
        QString expected;
    };
    // The value is taken as UTF-8 when it is valid as such and as Windows-1252 otherwise. In the
    // last case 0xC3 opens a two-byte sequence but "(" cannot continue it, so the byte is read as
    // the single character "Ã". The characters after the escapes also matter here: a hex digit in
    // that place would become part of the escape.
    const Case cases[] = {
        {"Propriet\xE0 \xE8 \x80", QString::fromUtf8("Proprietà è €")},      // Windows-1252
        {"Propriet\xC3\xA0 \xC3\xA8", QString::fromUtf8("Proprietà è")},   // UTF-8
        {"a\xC3(b", QString::fromUtf8("aÃ(b")},                             // invalid UTF-8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value.toStdString());
        Recorder rec;
        LoadLanguage(WriteLng("[Menu]\r\nFile=" + c.value + "\r\n"));
        EXPECT_EQ(rec["frmMain.mnuFile"], c.expected);
        EXPECT_EQ(rec["frmMain.mnuNew"], "&Nuovo Archivio");
    }
}

TEST_F(LanguageTest, BadFilesGiveDefaultsWithoutHarm) {
    QByteArray binary;
    // Since 37 is odd, the formula runs through all 256 byte values in each 256 steps, and does so
    // 16 times. The value of '[' comes up first at i = 16 (603 % 256 = 91) and is replaced by 0,
    // so no section header can form by chance.
    for (int i = 0; i < 4096; ++i) binary += char((i * 37 + 11) % 256 == '[' ? 0 : (i * 37 + 11) % 256);
    const QByteArray longValue(10000, 'x');

    struct Case {
        const char* name;
        QByteArray bytes;
        QString file;    // the menu File caption it must give
        QString author;  // strLangAuthor
    };
    // Keys that stand before any section header are ignored. The long values are cut to 126
    // characters, which also drops the "y" at the end. The two expected texts of the NUL case are
    // not compared, because the loop checks that case differently.
    const Case cases[] = {
        {"no sections", "File=X\nNew=Y\nAuthor=Z\n", "&File", ""},
        {"binary", binary, "&File", ""},
        {"long value", "[Menu]\nFile=" + longValue + "\n[Language]\nAuthor=" + longValue + "y\n",
         QString(126, 'x'), QString(126, 'x')},
        {"NUL in a value", Bytes("[Menu]\nFile=a\0b\n"), "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Recorder rec;
        LoadLanguage(WriteLng(c.bytes));
        if (QString(c.name) == "NUL in a value") {
            // Whatever survives of it, a NUL never reaches a caption.
            EXPECT_FALSE(rec["frmMain.mnuFile"].contains(QChar(0)));
        } else {
            EXPECT_EQ(rec["frmMain.mnuFile"], c.file);
            EXPECT_EQ(Lang().strLangAuthor, c.author);
        }
        // Values the file does not give must still get their defaults, and the filter must keep
        // its seven pairs, however bad the input was.
        EXPECT_EQ(rec["frmConfig.cmdCancel"], "Annulla");
        EXPECT_EQ(FilterParts(Lang().strFilterAllMPQ).size(), 14);
    }
}

TEST_F(LanguageTest, NulInAFilterDescriptionCannotAddPairs) {
    // If the NUL were kept, the filter would split into five parts and "*.exe" would take the
    // place of the first pattern. The four parts and the two fixed patterns show that a
    // translation can change descriptions but not patterns.
    LoadLanguage(WriteLng(Bytes("[Filter]\nmpq=Archives\0*.exe\nall=All\n")));
    const QStringList parts = FilterParts(Lang().strFilterMPQ);
    ASSERT_EQ(parts.size(), 4);
    EXPECT_EQ(parts[1], "*.mpq");
    EXPECT_EQ(parts[3], "*.*");
}

// ---- the shipped English translation ----

TEST(EnglishLanguage, TranslatesEveryValue) {
    const QString file = kSourceDir + "/resources/Languages/English.lng";
    ASSERT_TRUE(QFile::exists(file));
    EXPECT_EQ(ReadIni("Language", "Name", file, ""), "English");
    EXPECT_FALSE(ReadIni("Language", "Author", file, "").isEmpty());

    // "&File" is the English name of that menu as well as the Italian one.
    const QSet<QString> sameInBothLanguages = {"Menu/File"};
    for (const LanguageRow& row : LanguageTable()) {
        const QString key = QString(row.section) + "/" + row.key;
        SCOPED_TRACE(key.toStdString());
        // Reads the file directly rather than through the loader, which would hide a missing key
        // behind its Italian default.
        const QString value = ReadIni(row.section, row.key, file, "<missing>");
        ASSERT_NE(value, "<missing>");
        EXPECT_FALSE(value.isEmpty());
        // The same limit at which the loader cuts the long value in the test of bad files. A
        // longer translation would be shown truncated.
        EXPECT_LE(value.size(), 126);
        const QString def = QString::fromUtf8(row.defaultText);
        // A value equal to the default most likely was never translated. Texts with an empty
        // default are left out, and a word that is rightly the same in both languages has to be
        // added to the set above.
        if (!sameInBothLanguages.contains(key) && !def.isEmpty()) {
            EXPECT_NE(value, def);
        }
        // For the access key it is enough that both texts have an ampersand or both lack one,
        // since the letter may differ. The marks must match in number, or a filled-in message
        // would lose or repeat a name.
        EXPECT_EQ(value.contains('&'), def.contains('&'));
        EXPECT_EQ(value.count("%v"), def.count("%v"));
        EXPECT_EQ(value.count("%n"), def.count("%n"));
    }

    Recorder rec;
    LoadLanguage(file);
    EXPECT_EQ(rec["frmMain.mnuNew"], "&New Archive");
    EXPECT_EQ(Lang().strStatusReady, "Ready");
    const QStringList all = FilterParts(Lang().strFilterAllMPQ);
    ASSERT_EQ(all.size(), 14);
    const QStringList patterns = {"*.mpq", "*.scm;*.scx", "*.w3m;*.w3x", "*.w3n", "*.exe",
                                  "*.mpq;*.exe;*.snp;*.scm;*.scx;*.w3m;*.w3x;*.w3n", "*.*"};
    for (int i = 0; i < 7; ++i) {
        // Pair i has its description at 2 * i and its pattern at 2 * i + 1. Patterns come from the
        // table and must be the same in any language, so they are compared exactly.
        EXPECT_EQ(all[2 * i + 1], patterns[i]);
        EXPECT_FALSE(all[2 * i].isEmpty());
    }
    EXPECT_EQ(all[0], "MPQ archives (*.mpq)");
    EXPECT_EQ(FilterParts(Lang().strFilterMPQ).size(), 4);
    EXPECT_EQ(FilterParts(Lang().strFilterEXE).size(), 4);
}

// ---- finding a stored language ----

TEST_F(LanguageTest, StoredNameCanOnlyPickAFileInLanguages) {
    const QString program = dir_.path();
    const QString english = WriteLng("[Language]\nName=E\n", "English.lng");
    // This file and the one in the subfolder really exist, so the cases that point at them can
    // only come back empty because the name is refused, not because nothing is there. The folder
    // named like a language file does the same for the check that the match is a file.
    ASSERT_TRUE(testsupport::WriteFile(program + "/secret.lng", "[Menu]\nFile=leak\n"));
    ASSERT_TRUE(testsupport::WriteFile(program + "/Languages/sub/Deep.lng", "x"));
    ASSERT_TRUE(QDir().mkpath(program + "/Languages/folder.lng"));

    struct Case {
        const char* stored;
        QString expected;
    };
    // Both kinds of slash are tried because a stored name may use either. Plain "Deep.lng" shows
    // that subfolders are not searched.
    const Case cases[] = {
        {"English.lng", english},
        {"english.LNG", english},  // letter case ignored, the real name returned
        {"", ""},
        {"missing.lng", ""},
        {"folder.lng", ""},
        {"../secret.lng", ""},
        {"..\\secret.lng", ""},
        {"..", ""},
        {"sub/Deep.lng", ""},
        {"sub\\Deep.lng", ""},
        {"Deep.lng", ""},
        {"/etc/passwd", ""},
        {"English.lng/..", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        EXPECT_EQ(LanguageFilePath(program, c.stored), c.expected);
    }
}

// ---- registration ----

TEST_F(LanguageTest, TargetsRegisteredBeforeAnyLoadGetNothing) {
    // The texts are shared by the process, so a Ready text that is not empty means another test
    // has loaded a language already. The state before any load can then no longer be seen, and the
    // test is skipped instead of failing.
    if (!Lang().strStatusReady.isEmpty()) GTEST_SKIP() << "a language was loaded in this process";
    Recorder rec;
    EXPECT_EQ(rec.Calls("frmMain.mnuFile"), 0);
    LoadLanguage(QString());
    EXPECT_EQ(rec["frmMain.mnuFile"], "&File");
}

TEST_F(LanguageTest, TargetRegisteredAfterALoadGetsTheLoadedValue) {
    // The load comes before the registrations on purpose: a dialog created later must get its
    // captions at once, without another load. The label's key is not in the file, so it receives
    // the built-in default.
    LoadLanguage(WriteLng("[Menu]\nFile=Archive\n[Configuration]\nOk=Fine\n"));
    QAction action("design");
    RegisterCaption("frmMain.mnuFile", &action);
    EXPECT_EQ(action.text(), "Archive");
    QPushButton ok("design");
    RegisterCaption("frmConfig.cmdOK", &ok);
    EXPECT_EQ(ok.text(), "Fine");
    QLabel label("design");
    RegisterCaption("frmConfig.lblLanguage", &label);
    EXPECT_EQ(label.text(), "Seleziona una lingua:");

    // The next load reaches it too, and every target that shares the id.
    QAction twin;
    RegisterCaption("frmMain.mnuFile", &twin);
    LoadLanguage(QString());
    EXPECT_EQ(action.text(), "&File");
    EXPECT_EQ(twin.text(), "&File");
}

TEST_F(LanguageTest, CaptionsReachEachKindOfControl) {
    QAction action;
    QLabel label;
    QPushButton button;
    QGroupBox frame;
    QWidget window;
    RegisterCaption("frmMain.mnuFile", &action);
    RegisterCaption("frmInfoMPQ.lblLabel(0)", &label);
    RegisterCaption("frmConfig.cmdCancel", &button);
    RegisterCaption("frmConfig.frmAudioComp", &frame);
    RegisterCaption("frmInfoMPQ", &window);
    // One function serves all five kinds of control. The text goes to the property the kind
    // displays: text for the action, label and button, title for the group box and windowTitle for
    // the plain widget.
    LoadLanguage(WriteLng("[Menu]\nFile=F\n[InfoMPQ]\nPath=P\nProperty=W\n"
                          "[Configuration]\nCancel=C\nAudio=A\n"));
    EXPECT_EQ(action.text(), "F");
    EXPECT_EQ(label.text(), "P");
    EXPECT_EQ(button.text(), "C");
    EXPECT_EQ(frame.title(), "A");
    EXPECT_EQ(window.windowTitle(), "W");
}

TEST_F(LanguageTest, DestroyedOwnersAreForgotten) {
    int calls = 0;
    {
        // The end of the block destroys the owner, which must end the registration. The load after
        // the block would otherwise raise calls to 2, which the last check of the test rules out.
        QObject owner;
        RegisterLanguageTarget(&owner, "frmMain.mnuFile", [&calls](const QString&) { ++calls; });
        calls = 0;  // an earlier load in this process is applied at registration
        LoadLanguage(QString());
        EXPECT_EQ(calls, 1);
    }
    // Here the action is the only object handed over, so its own deletion has to end the
    // registration.
    auto action = std::make_unique<QAction>();
    RegisterCaption("frmMain.mnuNew", action.get());
    action.reset();
    LoadLanguage(QString());  // must not touch the deleted action
    EXPECT_EQ(calls, 1);
}

TEST_F(LanguageTest, SetterMayDestroyAnotherTargetDuringALoad) {
    auto victim = std::make_unique<QObject>();
    int victimCalls = 0;
    QObject killer;
    RegisterLanguageTarget(&killer, "frmMain.mnuFile", [&victim](const QString&) { victim.reset(); });
    RegisterLanguageTarget(victim.get(), "frmMain.mnuFile",
                           [&victimCalls](const QString&) { ++victimCalls; });
    LoadLanguage(QString());
    EXPECT_EQ(victimCalls, 0);
}

// ---- tooltips ----

bool ShowsToolTip(QWidget* button) {
    // Sends the help event itself instead of waiting for the mouse to rest on the button.
    // sendEvent returns after the event is handled, so the result can be read right away.
    QToolTip::hideText();
    QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), button->mapToGlobal(QPoint(2, 2)));
    QApplication::sendEvent(button, &event);
    return QToolTip::isVisible() && !QToolTip::text().isEmpty();
}

// An action whose tooltip is empty falls back to its text in Qt, so simply setting an empty
// tooltip would show "Nuovo". The test checks that the fallback is suppressed, and that this ends
// when a later load brings a tooltip text again.
TEST_F(LanguageTest, EmptyToolTipLeavesTheToolbarButtonWithout) {
    const QString id = "frmMain.tbMenu.Buttons(new).ToolTipText";
    QToolBar toolbar;
    QAction* action = toolbar.addAction("Nuovo");
    RegisterToolTip(id, action);
    toolbar.show();
    // widgetForAction returns a plain QWidget pointer, or null if the toolbar has no widget for
    // the action. The ASSERT is needed because the button is dereferenced below.
    auto* button = qobject_cast<QToolButton*>(toolbar.widgetForAction(action));
    ASSERT_NE(button, nullptr);

    LoadLanguage(WriteLng("[ToolBar]\nNewToolTip=\n"));
    EXPECT_TRUE(button->toolTip().isEmpty());
    EXPECT_FALSE(ShowsToolTip(button));
    action->setText("New");  // Qt copies the tooltip again on every change
    EXPECT_TRUE(button->toolTip().isEmpty());
    EXPECT_FALSE(ShowsToolTip(button));

    // A toolbar that shows the action only later stays silent as well.
    QToolBar later;
    later.addAction(action);
    later.show();
    EXPECT_FALSE(ShowsToolTip(later.widgetForAction(action)));

    LoadLanguage(QString());
    EXPECT_EQ(button->toolTip(), "Crea nuovo archivio MPQ...");
    EXPECT_TRUE(ShowsToolTip(button));
    QToolTip::hideText();
}

}  // namespace
