#pragma once
// Registry access over our own persistent store (a file in the user's
// configuration folder). Paths begin with a root key name such as
// HKEY_CLASSES_ROOT or HKEY_CURRENT_USER, then key names each followed by
// "\", then optionally a value name. A path that ends in "\" names a key's
// default value (writing it creates the key and the keys above it); any
// other path names the value of that name under the key before the last "\".
// Key and value names are found without regard to case.

#include <QString>

// Roots: HKEY_CLASSES_ROOT, HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE and the
// short forms HKCR, HKCU, HKLM; any other path fails. Each call reads the
// store file and each change rewrites it through a temporary file.

// Writes a text value (type "", "REG_SZ" or "REG_EXPAND_SZ"; other types are
// refused); returns false when it could not be stored.
bool WriteRegValue(const QString& path, const QString& value, const QString& type = QString());
// The value, or "" when the key or value is missing or anything fails.
QString ReadRegValue(const QString& path);
// Deletes a value, or a key when the path ends in "\". A key that still has
// sub-keys, or anything missing, is left as it is. Returns whether something
// was deleted.
bool DeleteRegValue(const QString& path);

// The store's file, by default "Kestrune/registry.dat" in the user's
// configuration folder; tests point it elsewhere. Empty restores the default.
void SetRegistryStoreFile(const QString& file);
QString RegistryStoreFile();
