/*
 * Reads and changes registry-style text values kept in one file. Nothing is cached between calls:
 * each public operation parses its path, loads the whole store, works on that copy and, for a
 * change, writes the whole store back. The only lasting state is the override for the file's
 * location, which applies from the next call on.
 */
#include "app/registry.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/atomicfile.h"
#include "platform/regstore.h"

namespace {

// 16 MiB, the size limit handed to the reader when the store is loaded.
constexpr qint64 kMaxStoreSize = 16 * 1024 * 1024;

QString& StoreOverride() {
    static QString file;
    return file;
}

// Missing and Failed are kept apart because a write may start a new store when there is no file,
// but must stop when there is one it could not read.
enum class Load { Ok, Missing, Failed };

// On Failed the caller's store is left untouched, so its contents mean nothing then.
Load LoadStore(regstore::Store* store) {
    QByteArray bytes;
    switch (atomicfile::ReadRegularFile(RegistryStoreFile(), kMaxStoreSize, &bytes)) {
    case atomicfile::ReadStatus::Ok:
        *store = regstore::Store::FromBytes(bytes);
        return Load::Ok;
    case atomicfile::ReadStatus::Missing:
        *store = regstore::Store();
        return Load::Missing;
    case atomicfile::ReadStatus::Error:
        break;
    }
    return Load::Failed;
}

bool SaveStore(const regstore::Store& store) {
    const QString file = RegistryStoreFile();
    // The path is empty when no override is set and the system names no configuration folder.
    if (file.isEmpty()) return false;
    QDir().mkpath(QFileInfo(file).absolutePath());
    return atomicfile::WriteFileAtomically(file, store.ToBytes());
}

// An empty type counts as text, which lets WriteRegValue's default argument through.
bool IsTextType(const QString& type) {
    return type.isEmpty() || type.compare(QLatin1String("REG_SZ"), Qt::CaseInsensitive) == 0 ||
           type.compare(QLatin1String("REG_EXPAND_SZ"), Qt::CaseInsensitive) == 0;
}

}  // namespace

void SetRegistryStoreFile(const QString& file) { StoreOverride() = file; }

QString RegistryStoreFile() {
    if (!StoreOverride().isEmpty()) return StoreOverride();
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return base.isEmpty() ? QString() : base + "/Kestrune/registry.dat";
}

bool WriteRegValue(const QString& path, const QString& value, const QString& type) {
    if (!IsTextType(type)) return false;  // only text values are kept
    const std::optional<regstore::Path> p = regstore::ParsePath(path);
    if (!p) return false;
    regstore::Store store;
    // A store we cannot read is never overwritten: it would lose its keys.
    if (LoadStore(&store) == Load::Failed) return false;
    // The file is rewritten only after the change in memory has succeeded, and true needs both
    // steps.
    return store.Write(*p, value) && SaveStore(store);
}

QString ReadRegValue(const QString& path) {
    const std::optional<regstore::Path> p = regstore::ParsePath(path);
    if (!p) return {};
    regstore::Store store;
    // A missing store and an unreadable one look alike to the caller: both give "".
    if (LoadStore(&store) != Load::Ok) return {};
    return store.Read(*p).value_or(QString());
}

bool DeleteRegValue(const QString& path) {
    const std::optional<regstore::Path> p = regstore::ParsePath(path);
    if (!p) return false;
    regstore::Store store;
    // With no store there is nothing to delete, so the call fails without creating a file.
    if (LoadStore(&store) != Load::Ok) return false;
    return store.Delete(*p) && SaveStore(store);
}
