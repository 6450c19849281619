/*
 * Turns an archive path into a list of registry entries, stores them and then starts the tool that
 * reads them; the list is built apart from the writing, so it can be examined without touching the
 * registry.
 */
#include "tools/mpqdraft.h"

#include "app/paths.h"
#include "app/registry.h"
#include "app/shell.h"

namespace {
// Both end in a backslash, so a subkey or value name can be appended directly.
const char* const kTeamMoPaQ = "HKEY_CURRENT_USER\\Software\\Team MoPaQ\\";
const char* const kMpqDraft = "HKEY_CURRENT_USER\\Software\\Team MoPaQ\\MPQDraft for Windows\\";
}  // namespace

std::vector<RegistryWrite> MpqDraftRegistryValues(const QString& archivePath) {
    const QString draft = QLatin1String(kMpqDraft);
    const QString patch = draft + "Patch Wizard\\";
    const QString sempq = draft + "SEMPQ Wizard\\";
    // The keys come first, each before the values under it, so that every
    // value finds its key already made.
    return {
        {QLatin1String(kTeamMoPaQ), QString()},
        {draft, QString()},
        {patch, QString()},
        {patch + "MPQ Directory", GetFolderPath(archivePath)},
        {sempq, QString()},
        {sempq + "Custom Name", QStringLiteral("Kestrune")},
        {sempq + "MPQ Path", archivePath},
        {sempq + "SEMPQ Path", archivePath + ".exe"},
    };
}

bool WriteMpqDraftSettings(const QString& archivePath) {
    bool all = true;
    // The call stands left of &&, so an earlier failure does not skip the remaining writes.
    for (const RegistryWrite& w : MpqDraftRegistryValues(archivePath))
        all = WriteRegValue(w.key, w.value, QString()) && all;
    return all;
}

QString MpqDraftProgram(const QString& programFolder) {
    return programFolder + "/MPQDraft.exe";
}

int RunMpqDraft(const QString& archivePath, const QString& programFolder) {
    if (archivePath.isEmpty()) return -1;
    // The result is not used: the tool starts even if a setting could not be stored.
    WriteMpqDraftSettings(archivePath);
    return ShellAndWait(MpqDraftProgram(programFolder), {});
}
