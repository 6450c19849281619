#pragma once
// Start-up: the manifest beside the program, and the relaunch after it was
// written.

#include <QByteArray>
#include <QString>

// The manifest's bytes for the given version, name and description.
QByteArray ManifestText(int major, int minor, int revision, const QString& companyName,
                        const QString& baseName, const QString& description);

// Path of the manifest: the program file's path followed by ".manifest".
QString ManifestPath(const QString& programFilePath);

// True when a manifest counts as present: a regular, visible file.
bool ManifestPresent(const QString& manifestPath);

enum class StartupAction { ShowMainWindow, Relaunch };

// Writes the manifest when it is missing and says whether the program must
// start again. A relaunched instance (marked in the environment), a folder
// that cannot be written, or a manifest still missing after writing go on
// to the main window, so there is never a relaunch loop.
StartupAction PrepareManifest(const QString& programFilePath, bool alreadyRelaunched);

// The environment marker of a relaunched instance.
inline constexpr const char* kRelaunchMarker = "KESTRUNE_RELAUNCHED";
