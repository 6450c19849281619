#pragma once
// The bridge to MPQDraft, the outside tool that builds self-executing
// archives: its wizard settings are pre-filled in the current user's
// registry with the open archive, then "MPQDraft.exe" from the program
// folder runs and the caller waits until it ends.

#include <QString>
#include <vector>

struct RegistryWrite {
    QString key;    // as handed to WriteRegValue; a trailing "\" names the key itself
    QString value;
    bool operator==(const RegistryWrite&) const = default;
};

// The eight values written for archivePath, in the order they are written.
std::vector<RegistryWrite> MpqDraftRegistryValues(const QString& archivePath);

// Writes MpqDraftRegistryValues(archivePath), overwriting what was there.
// Returns false when a value could not be stored (the rest are still tried).
bool WriteMpqDraftSettings(const QString& archivePath);

// programFolder/MPQDraft.exe.
QString MpqDraftProgram(const QString& programFolder);

// The Tools menu's "make executable": the settings, then the tool, waited
// for. The tool is started as a program (no shell, no arguments). Returns
// its exit status, or -1 when it is missing or this system cannot run it;
// either way nothing is shown. An empty archivePath does nothing.
int RunMpqDraft(const QString& archivePath, const QString& programFolder);
