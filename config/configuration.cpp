#include "config/configuration.h"

#include <QStringList>
#include <limits>
#include <optional>

#include "app/ini.h"
#include "app/paths.h"

namespace {

const QString kConfig = QStringLiteral("Config");
const QString kLists = QStringLiteral("Lists");

// Counts of rules and list files are 16-bit; a larger stored count is as
// malformed as a negative one.
constexpr int kMaxCount = std::numeric_limits<qint16>::max();

// A decimal whole number within [lo, hi]: an optional sign and digits only,
// blanks around it allowed. Anything else gives nothing.
std::optional<int> ParseDecimal(const QString& text, int lo, int hi) {
    const QString t = text.trimmed();
    int i = 0;
    if (i < t.size() && (t[i] == u'-' || t[i] == u'+')) ++i;
    if (i == t.size()) return std::nullopt;
    for (int k = i; k < t.size(); ++k)
        if (t[k] < u'0' || t[k] > u'9') return std::nullopt;
    bool ok = false;
    const qlonglong v = t.toLongLong(&ok, 10);  // overflow shows as !ok
    if (!ok || v < lo || v > hi) return std::nullopt;
    return static_cast<int>(v);
}

int ReadNumber(const QString& ini, const QString& section, const QString& key, int def, int lo,
               int hi) {
    return ParseDecimal(ReadIni(section, key, ini, QString::number(def)), lo, hi).value_or(def);
}

int ReadFlag(const QString& ini, const QString& key, int def) {
    return ReadNumber(ini, kConfig, key, def, 0, 1);
}

void WriteNumber(const QString& ini, const QString& section, const QString& key, int value) {
    WriteIni(section, key, QString::number(value), ini);
}

}  // namespace

ConfigState& Config() {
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

ExtensionSetting ParseRule(const QString& text) {
    const QStringList parts = text.split(u',');
    ExtensionSetting rule;
    rule.Extension = parts.value(0);
    rule.Compression = ParseDecimal(parts.value(1), 0, 3).value_or(0);
    rule.Level = ParseDecimal(parts.value(2), 0, 2).value_or(0);
    return rule;
}

bool IsRuleText(const QString& text) {
    const QStringList parts = text.split(u',');
    return parts.size() >= 3 && !parts[0].isEmpty();
}

StoredConfiguration LoadConfiguration(const QString& iniPath) {
    StoredConfiguration out;
    ConfigState& s = out.state;

    const int ruleCount = ReadNumber(iniPath, kConfig, "ExtCount", 0, 0, kMaxCount);
    for (int i = 1; i <= ruleCount; ++i) {
        const QString text = ReadIni(kConfig, "Ext" + QString::number(i), iniPath, QString());
        if (IsRuleText(text)) s.cfgExtensions.push_back(ParseRule(text));
    }

    s.cfgDefaultMaxFiles = ReadNumber(iniPath, kConfig, "DefaultMaxFiles", 1024, 1,
                                      std::numeric_limits<qint32>::max());
    out.associate = ReadFlag(iniPath, "Associate", 0);
    s.cfgEncrypt = ReadFlag(iniPath, "Encrypt", 0) != 0;
    s.cfgDefaultCompression = ReadNumber(iniPath, kConfig, "DefaultCompression", 0, 0, 1);
    s.cfgDefaultDeflateLevel = ReadNumber(iniPath, kConfig, "DefaultDeflateLevel", 0, 0, 10);
    out.language = ReadIni(kConfig, "Language", iniPath, QString());

    const int listCount = ReadNumber(iniPath, kLists, "Count", 0, 0, kMaxCount);
    for (int i = 1; i <= listCount; ++i) {
        const QString path = ReadIni(kLists, "File" + QString::number(i), iniPath, QString());
        if (!FileExists(path)) continue;  // vanished: dropped, its key stays until the next store
        out.listFiles << path;
        s.cfgListFiles += path + QStringLiteral("\r\n");
    }

    s.cfgUseLists = ReadFlag(iniPath, "UseLists", 1);
    s.cfgAutoDetectFile = ReadFlag(iniPath, "AutoDetectFile", 1);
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

    WriteNumber(iniPath, kConfig, "ExtCount", static_cast<int>(s.cfgExtensions.size()));
    for (size_t i = 0; i < s.cfgExtensions.size(); ++i)
        WriteIni(kConfig, "Ext" + QString::number(i + 1), RuleText(s.cfgExtensions[i]), iniPath);

    WriteIni(kConfig, "Language", values.language, iniPath);
    WriteNumber(iniPath, kConfig, "UseLists", s.cfgUseLists);

    out.listFiles.clear();
    s.cfgListFiles.clear();
    for (const QString& path : values.listFiles) {
        if (!FileExists(path)) continue;
        out.listFiles << path;
        s.cfgListFiles += path + QStringLiteral("\r\n");
        WriteIni(kLists, "File" + QString::number(out.listFiles.size()), path, iniPath);
    }
    WriteNumber(iniPath, kLists, "Count", static_cast<int>(out.listFiles.size()));

    WriteNumber(iniPath, kConfig, "AutoDetectFile", s.cfgAutoDetectFile);
    return out;
}

void WriteFirstRunRules(const QString& iniPath) {
    static const char* const kRules[] = {".bik,0,0", ".smk,0,0", ".mp3,0,0", ".mpq,0,0",
                                         ".w3m,0,0", ".w3x,0,0", ".wav,3,1"};
    WriteIni(kConfig, "ExtCount", QString::number(std::size(kRules)), iniPath);
    for (size_t i = 0; i < std::size(kRules); ++i)
        WriteIni(kConfig, "Ext" + QString::number(i + 1), QString::fromLatin1(kRules[i]), iniPath);
}
