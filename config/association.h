#pragma once
// The ".mpq" file association: the extension key ".mpq" naming the type
// "Mpq.Archive", and the type key with its name, icon and open command, kept
// in our registry store (app/registry.h).

#include <QString>
#include <QStringList>
#include <vector>

struct RegistryEntry {
    QString path;  // "HKEY_CLASSES_ROOT\..."; a final "\" names a key's default value
    QString data;
};

// The type the extension key names while the association is ours.
inline constexpr char kMpqTypeName[] = "Mpq.Archive";

// The eight entries in the order they are written: the icon is
// programFolder + "/MPQFile.ico", the open command "\"<exePath>\" \"%1\"".
std::vector<RegistryEntry> AssociationEntries(const QString& programFolder,
                                              const QString& exePath);

// The eight paths in the order they are deleted, children before parents.
QStringList AssociationDeletePaths();

// Writes the entries in order and stops at the first one that cannot be
// stored; returns whether all were written. An executable path holding a
// double quote could not be quoted in the open command: nothing is written
// then and the result is false.
bool WriteAssociation(const QString& programFolder, const QString& exePath);

// Deletes the entries in order, ignoring every failure. The ".mpq" keys are
// left alone unless the extension key names "Mpq.Archive", so another
// program's association of the extension survives.
void DeleteAssociation();
