/*
 * Loads and stores the program's settings as text in an ini file, checking the range of each
 * number on the way in. A load parses the file once into an IniFile and takes all values from it,
 * while a store writes key by key. Rules and list files sit under numbered keys that start at 1,
 * next to a count that tells the loader where to stop, so keys and count must agree. A rule is a
 * piece of text with commas, taken apart by SplitRule and put together by RuleText.
 */
#include "config/configuration.h"

#include <QStringList>
#include <limits>
#include <optional>

#include "app/ini.h"
#include "app/paths.h"

namespace {

const QString kConfig = QStringLiteral("Config");
constexpr QByteArrayView kConfigName("Config");

// prefix followed by n in decimal, for the numbered keys of thousands of
// rules: no text is made for each.
struct NumberedKey {
    // The longest number, "-2147483648", takes 11 of the 32 characters, so a prefix must stay
    // within 21.
    NumberedKey(const char* prefix, int n) {
        while (*prefix) buf[len++] = *prefix++;
        char digits[12];
        int d = 0;
        // Subtracting as unsigned gives the right magnitude even for the smallest int, which has
        // no positive counterpart.
        unsigned v = n < 0 ? 0u - unsigned(n) : unsigned(n);
        // Digits come out lowest first, 120 as 0, 2, 1, and are copied backwards below. The do
        // loop makes 0 yield one digit.
        do digits[d++] = char('0' + v % 10); while ((v /= 10) != 0);
        if (n < 0) buf[len++] = '-';
        while (d > 0) buf[len++] = digits[--d];
    }
    // The view points into buf, so it is good only while this key lives; a temporary lasts until
    // the end of the call it is passed to.
    operator QByteArrayView() const { return QByteArrayView(buf, len); }
    char buf[32];
    int len = 0;
};
const QString kLists = QStringLiteral("Lists");

// Counts of rules and list files are 16-bit; a larger stored count is as
// malformed as a negative one.
constexpr int kMaxCount = std::numeric_limits<qint16>::max();

// A decimal whole number within [lo, hi]: an optional sign and digits only,
// blanks around it allowed. Anything else gives nothing.
std::optional<int> ParseDecimal(QStringView text, int lo, int hi) {
    const QStringView t = text.trimmed();
    int i = 0;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) ++i;
    // Empty text, or a sign with nothing after it.
    if (i == t.size()) return std::nullopt;
    for (int k = i; k < t.size(); ++k)
        if (t[k] < u'0' || t[k] > u'9') return std::nullopt;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok, 10);  // overflow shows as !ok
    // The range is tested on the 64-bit value, so the cast below loses nothing.
    if (!ok || v < lo || v > hi) return std::nullopt;
    return static_cast<int>(v);
}

int ReadNumber(const IniFile& ini, const QString& section, const QString& key, int def, int lo,
               int hi) {
    // A missing key reads as the default's own text, and a malformed one falls back through
    // value_or: both "0" and "abc" for DefaultMaxFiles give 1024.
    return ParseDecimal(ini.Read(section, key, QString::number(def)), lo, hi).value_or(def);
}

int ReadFlag(const IniFile& ini, const QString& key, int def) {
    return ReadNumber(ini, kConfig, key, def, 0, 1);
}

void WriteNumber(const QString& ini, const QString& section, const QString& key, int value) {
    WriteIni(section, key, QString::number(value), ini);
}

// The first three parts of a rule text, split at ",": extension, type and
// level; complete when all three are there.
struct RuleParts {
    QStringView extension, compression, level;
    bool complete = false;
};

// The parts are views into text, which must outlive them. For ".wav,3,1" the commas are at a = 4
// and b = 6 and none follows, so the type is 1 character from 5 and the level 1 character from 7.
RuleParts SplitRule(QStringView text) {
    RuleParts p;
    const qsizetype a = text.indexOf(u',');
    p.extension = a < 0 ? text : text.first(a);
    if (a < 0) return p;
    const qsizetype b = text.indexOf(u',', a + 1);
    p.compression = text.sliced(a + 1, (b < 0 ? text.size() : b) - a - 1);
    if (b < 0) return p;
    const qsizetype c = text.indexOf(u',', b + 1);
    p.level = text.sliced(b + 1, (c < 0 ? text.size() : c) - b - 1);
    p.complete = true;
    return p;
}

ExtensionSetting RuleFrom(const RuleParts& parts) {
    ExtensionSetting rule;
    rule.Extension = parts.extension.toString();
    rule.Compression = ParseDecimal(parts.compression, 0, 3).value_or(0);
    rule.Level = ParseDecimal(parts.level, 0, 2).value_or(0);
    return rule;
}

bool IsRule(const RuleParts& parts) { return parts.complete && !parts.extension.isEmpty(); }

}  // namespace

ConfigState& Config() {
    // Created on the first call and then shared, so callers can hold the reference for the rest of
    // the run.
    static ConfigState state;
    return state;
}

QString& IniPath() {
    static QString path;
    return path;
}

QString RuleText(const ExtensionSetting& rule) {
    return rule.Extension + u',' + QString::number(rule.Compression) + u',' +
           QString::number(rule.Level);
}

ExtensionSetting ParseRule(const QString& text) { return RuleFrom(SplitRule(text)); }

bool IsRuleText(const QString& text) { return IsRule(SplitRule(text)); }

StoredConfiguration LoadConfiguration(const QString& iniPath) {
    // One look at the file for the whole load: thousands of rules cost one
    // parse, and the values all come from the same state of the file.
    const IniFile ini(iniPath);
    StoredConfiguration out;
    ConfigState& s = out.state;

    const int ruleCount = ReadNumber(ini, kConfig, "ExtCount", 0, 0, kMaxCount);
    // The count is already limited to 32767, so a damaged file cannot ask for a huge block here.
    s.cfgExtensions.reserve(static_cast<size_t>(ruleCount));
    for (int i = 1; i <= ruleCount; ++i) {
        const QString text = ini.ReadUtf8(kConfigName, NumberedKey("Ext", i), QString());
        const RuleParts parts = SplitRule(text);
        // i counts stored keys, not kept rules: if "Ext2" of three is unusable, "Ext3" becomes
        // element 1.
        if (IsRule(parts)) s.cfgExtensions.push_back(RuleFrom(parts));
    }

    s.cfgDefaultMaxFiles = ReadNumber(ini, kConfig, "DefaultMaxFiles", 1024, 1,
                                      std::numeric_limits<qint32>::max());
    out.associate = ReadFlag(ini, "Associate", 0);
    s.cfgEncrypt = ReadFlag(ini, "Encrypt", 0) != 0;
    s.cfgDefaultCompression = ReadNumber(ini, kConfig, "DefaultCompression", 0, 0, 1);
    s.cfgDefaultDeflateLevel = ReadNumber(ini, kConfig, "DefaultDeflateLevel", 0, 0, 10);
    out.language = ini.Read(kConfig, "Language", QString());

    const int listCount = ReadNumber(ini, kLists, "Count", 0, 0, kMaxCount);
    for (int i = 1; i <= listCount; ++i) {
        const QString file = ini.Read(kLists, "File" + QString::number(i), QString());
        if (!FileExists(file)) continue;  // vanished: dropped, its key stays until the next store
        out.listFiles << file;
        s.cfgListFiles += file + QStringLiteral("\r\n");
    }

    s.cfgUseLists = ReadFlag(ini, "UseLists", 1);
    s.cfgAutoDetectFile = ReadFlag(ini, "AutoDetectFile", 1);
    return out;
}

StoredConfiguration StoreConfiguration(const QString& iniPath, const StoredConfiguration& values) {
    StoredConfiguration out = values;
    ConfigState& s = out.state;

    WriteNumber(iniPath, kConfig, "DefaultCompression", s.cfgDefaultCompression);
    WriteNumber(iniPath, kConfig, "DefaultDeflateLevel", s.cfgDefaultDeflateLevel);
    WriteNumber(iniPath, kConfig, "DefaultMaxFiles", s.cfgDefaultMaxFiles);
    WriteNumber(iniPath, kConfig, "Associate", values.associate);
    WriteNumber(iniPath, kConfig, "Encrypt", s.cfgEncrypt ? 1 : 0);

    // Keys left over from a longer list are not removed here; the loader never reaches them,
    // because it stops at this count.
    WriteNumber(iniPath, kConfig, "ExtCount", static_cast<int>(s.cfgExtensions.size()));
    for (size_t i = 0; i < s.cfgExtensions.size(); ++i)
        WriteIni(kConfig, "Ext" + QString::number(i + 1), RuleText(s.cfgExtensions[i]), iniPath);

    WriteIni(kConfig, "Language", values.language, iniPath);
    WriteNumber(iniPath, kConfig, "UseLists", s.cfgUseLists);

    // Both forms of the list are rebuilt together, so they always name the same files in the same
    // order.
    out.listFiles.clear();
    s.cfgListFiles.clear();
    for (const QString& path : values.listFiles) {
        if (!FileExists(path)) continue;
        out.listFiles << path;
        s.cfgListFiles += path + QStringLiteral("\r\n");
        // The size after the append is the key number, which closes gaps: of a, b and c with b
        // gone, a is "File1" and c is "File2".
        WriteIni(kLists, "File" + QString::number(out.listFiles.size()), path, iniPath);
    }
    // Written after the loop, as only then is the number of surviving files known.
    WriteNumber(iniPath, kLists, "Count", static_cast<int>(out.listFiles.size()));

    WriteNumber(iniPath, kConfig, "AutoDetectFile", s.cfgAutoDetectFile);
    return out;
}

void WriteFirstRunRules(const QString& iniPath) {
    static const char* const kRules[] = {".bik,0,0", ".smk,0,0", ".mp3,0,0", ".mpq,0,0",
                                         ".w3m,0,0", ".w3x,0,0", ".wav,3,1"};
    // The count comes from the array itself, so a rule added above is counted without another
    // change.
    WriteIni(kConfig, "ExtCount", QString::number(std::size(kRules)), iniPath);
    for (size_t i = 0; i < std::size(kRules); ++i)
        WriteIni(kConfig, "Ext" + QString::number(i + 1), QString::fromLatin1(kRules[i]), iniPath);
}
