/*
 * Builds the registry entries that tie a file extension to this program, and writes or deletes
 * them one by one. Writing and deleting work from two separate lists that name the same eight
 * paths, parents first in one and children first in the other, so a path added to one belongs in
 * the other too.
 */
#include "config/association.h"

#include "app/registry.h"

namespace {

const QString kExtKey = QStringLiteral("HKEY_CLASSES_ROOT\\.mpq\\");
const QString kTypeKey = QStringLiteral("HKEY_CLASSES_ROOT\\Mpq.Archive\\");

}  // namespace

std::vector<RegistryEntry> AssociationEntries(const QString& programFolder,
                                              const QString& exePath) {
    const QString type = QString::fromLatin1(kMpqTypeName);
    return {
        {kExtKey, type},
        {kExtKey + "ShellNew\\", QString()},
        {kExtKey + "ShellNew\\NullFile", QString()},
        {kTypeKey, QStringLiteral("MPQ Archive")},
        {kTypeKey + "DefaultIcon\\", programFolder + "/MPQFile.ico"},
        {kTypeKey + "shell\\", QString()},
        {kTypeKey + "shell\\open\\", QString()},
        {kTypeKey + "shell\\open\\command\\", u'"' + exePath + QStringLiteral("\" \"%1\"")},
    };
}

QStringList AssociationDeletePaths() {
    return {
        kExtKey + "ShellNew\\NullFile",
        kExtKey + "ShellNew\\",
        kExtKey,
        kTypeKey + "shell\\open\\command\\",
        kTypeKey + "shell\\open\\",
        kTypeKey + "shell\\",
        kTypeKey + "DefaultIcon\\",
        kTypeKey,
    };
}

bool WriteAssociation(const QString& programFolder, const QString& exePath) {
    // Checked before the first write, so a refused path leaves the stored entries as they were.
    if (exePath.isEmpty() || exePath.contains(u'"')) return false;
    for (const RegistryEntry& e : AssociationEntries(programFolder, exePath))
        if (!WriteRegValue(e.path, e.data, QString())) return false;
    return true;
}

void DeleteAssociation() {
    // Decided once, before the first delete: the ShellNew entries go with
    // the extension key, and only while that key is ours.
    const bool extensionIsOurs =
        ReadRegValue(kExtKey).compare(QLatin1String(kMpqTypeName), Qt::CaseInsensitive) == 0;
    for (const QString& path : AssociationDeletePaths()) {
        // The prefix covers the extension key and the ShellNew paths below it; the type key's
        // paths are deleted in either case.
        if (!extensionIsOurs && path.startsWith(kExtKey)) continue;
        DeleteRegValue(path);
    }
}
