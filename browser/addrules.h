#pragma once
// How a file is stored when it is added: the per-extension rules of the
// configuration decide the library call, its flags, the compression type and
// the level.

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "config/configuration.h"

struct AddMethod {
    enum class Call { File, Wave, Skip };
    Call call = Call::Skip;
    std::uint32_t flags = 0;  // 1 (replace), 0x10000 encrypt, 0x200 compress
    std::uint32_t type = 0;   // File: 0 none, 8 standard, 2 deflate
    std::int32_t level = 0;   // File: deflate level (-1 = the library's); Wave: audio quality
    bool operator==(const AddMethod&) const = default;
};

// The rule for name (a stored or relative name; its extension is the text
// after the last ".", a dot in a folder part included): the first rule whose
// extension without its leading character equals the name's, letter case
// ignored. -1 when none matches. A rule whose extension is empty after that
// first character matches nothing.
int MatchingRule(const std::vector<ExtensionSetting>& rules, const QString& name);

// The method of that rule, or of the defaults when no rule matches.
// defaultCompression: 0 Standard, anything else Deflate; defaultDeflateLevel:
// the dialog's index 0..10, handed to the library as index - 1.
AddMethod ChooseAddMethod(const std::vector<ExtensionSetting>& rules, const QString& name,
                          int defaultCompression, int defaultDeflateLevel, bool encrypt);

// One file to add: where it is on disk, its name relative to what was
// chosen or dropped ("\" between folders; the status text and the rule
// look at it), and the stored name's bytes (the archive folder in front).
struct AddEntry {
    QString source;
    QString relative;
    QByteArray stored;
};

// A file to add under archiveFolder: relative is a disk path below
// sourceFolder with "/" between folders.
AddEntry MakeAddEntry(const QString& sourceFolder, const QString& relative, const QString& archiveFolder);
