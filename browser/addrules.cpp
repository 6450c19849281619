/*
 * Decides how a file is added to an archive and under which name. ChooseAddMethod asks
 * MatchingRule for the first rule that fits the extension and turns it, or the defaults, into
 * call, flags, type and level. MakeAddEntry separately joins the disk path and the stored name;
 * nothing here touches a file.
 */
#include "browser/addrules.h"

#include "app/paths.h"

int MatchingRule(const std::vector<ExtensionSetting>& rules, const QString& name) {
    const QString ext = GetFileExtension(name).toLower();
    for (size_t j = 0; j < rules.size(); ++j) {
        const QString ruleExt = rules[j].Extension.mid(1).toLower();
        if (!ruleExt.isEmpty() && ruleExt == ext) return static_cast<int>(j);
    }
    return -1;
}

AddMethod ChooseAddMethod(const std::vector<ExtensionSetting>& rules, const QString& name,
                          int defaultCompression, int defaultDeflateLevel, bool encrypt) {
    // Every later flag builds on this: compressed and encrypted gives 0x10001 | 0x200 = 0x10201.
    const std::uint32_t base = encrypt ? 0x10001u : 0x1u;
    const std::int32_t deflateLevel = defaultDeflateLevel - 1;
    const int j = MatchingRule(rules, name);
    if (j < 0) {
        if (defaultCompression == 0) return {AddMethod::Call::File, base | 0x200u, 8, 0};
        return {AddMethod::Call::File, base | 0x200u, 2, deflateLevel};
    }
    const ExtensionSetting& rule = rules[static_cast<size_t>(j)];
    switch (rule.Compression) {
        case 0: return {AddMethod::Call::File, base, 0, 0};
        case 1: return {AddMethod::Call::File, base | 0x200u, 8, 0};
        case 2: return {AddMethod::Call::File, base | 0x200u, 2, deflateLevel};
        case 3: return {AddMethod::Call::Wave, base | 0x200u, 0, rule.Level};
        // A rule value outside 0 to 3 leaves the file out instead of falling back to the defaults.
        default: return {AddMethod::Call::Skip, 0, 0, 0};
    }
}

// With "/home/u", "sub/x.txt" and "data", source is "/home/u/sub/x.txt" and stored is
// "data\sub\x.txt"; an empty archiveFolder adds no leading backslash.
AddEntry MakeAddEntry(const QString& sourceFolder, const QString& relative, const QString& archiveFolder) {
    AddEntry e;
    if (sourceFolder.isEmpty()) {
        e.source = relative;
    } else if (sourceFolder.endsWith(QLatin1Char('/'))) {
        e.source = sourceFolder + relative;
    } else {
        e.source = sourceFolder + QLatin1Char('/') + relative;
    }
    e.relative = relative;
    e.relative.replace(QLatin1Char('/'), QLatin1Char('\\'));
    QString folder = archiveFolder;
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('\\'))) folder += QLatin1Char('\\');
    e.stored = (folder + e.relative).toUtf8();
    return e;
}
