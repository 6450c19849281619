#pragma once
// The configuration state that the configuration dialog loads and stores and
// the archive commands read, and its form in the settings file (sections
// "Config" and "Lists").

#include <QString>
#include <QStringList>
#include <vector>

// One compression rule.
struct ExtensionSetting {
    QString Extension;     // with its leading "." as typed or stored (".wav")
    int Compression = 0;   // 0 None, 1 Standard, 2 Deflate, 3 Audio
    int Level = 0;         // audio option 0..2 for Audio rules
};

struct ConfigState {
    // The rules, in stored order: rule i ("Ext" i) is element i - 1.
    std::vector<ExtensionSetting> cfgExtensions;
    int cfgDefaultCompression = 0;                // 0 Standard, else Deflate
    int cfgDefaultDeflateLevel = 0;               // 0 library default, k = level k-1
    int cfgDefaultMaxFiles = 1024;
    bool cfgEncrypt = false;
    int cfgUseLists = 1;        // 1: leave the external lists out when the archive has its own
    QString cfgListFiles;       // existing external list files, each followed by CR LF
    int cfgAutoDetectFile = 1;  // 1: guess an extension for unnamed entries
};

// Everything the "Config" and "Lists" sections hold, as loaded: the shared
// state plus the values that only the dialog's controls keep.
struct StoredConfiguration {
    ConfigState state;
    int associate = 0;       // "Associate"
    QString language;        // "Language": file name in Languages, "" = built-in
    QStringList listFiles;   // the existing list files, in order
};

// The shared state read by the archive commands (process-wide). Loading and
// storing below never touch it: the dialog assigns what they return.
ConfigState& Config();

// Full path of the settings file (process-wide); set once at start-up.
QString& IniPath();

// Rule text ".wav,3,1" and back. Parsing keeps the extension unchanged and
// ignores parts after the third; a missing part, a bad number or one out of
// its range (Compression 0..3, Level 0..2) gives 0.
QString RuleText(const ExtensionSetting& rule);
ExtensionSetting ParseRule(const QString& text);
// True when text is a usable stored rule: at least three parts and a
// non-empty extension. Loading skips the others.
bool IsRuleText(const QString& text);

// Reads "Config" and "Lists" with every default, in the stored order.
// Malformed values take the default of their key: not a decimal number,
// "DefaultCompression" outside 0..1, "DefaultDeflateLevel" outside 0..10,
// a flag other than 0/1, "DefaultMaxFiles" not positive, "ExtCount" or
// "Count" negative or above 32767. Rules that fail IsRuleText are skipped
// (the later ones move up); list files that do not exist are dropped.
StoredConfiguration LoadConfiguration(const QString& iniPath);

// Writes the values in the stored order and form (numbers in plain
// decimal): DefaultCompression, DefaultDeflateLevel, DefaultMaxFiles,
// Associate, Encrypt, ExtCount and the rules, Language, UseLists, the list
// files and Count, AutoDetectFile. The caller writes or removes the file
// association and applies the language around it. listFiles entries whose
// file no longer exists are dropped and the rest renumbered from 1; the
// result is what was stored, with listFiles and cfgListFiles rebuilt from
// the surviving files. Write failures go unreported.
StoredConfiguration StoreConfiguration(const QString& iniPath, const StoredConfiguration& values);

// Writes "ExtCount" = "7" and the seven default rules of a first run.
void WriteFirstRunRules(const QString& iniPath);
