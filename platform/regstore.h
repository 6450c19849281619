#pragma once
// A registry of our own: keys under three roots, each key holding sub-keys
// and named text values, the value with the empty name being the key's
// default value. Names are found without regard to case and keep the case
// they were first written with. Kept in a text file, one key or value a line.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

namespace regstore {

enum class Root { ClassesRoot, CurrentUser, LocalMachine };

// A parsed registry path: "ROOT\key\...\" names a key (its default value),
// "ROOT\key\...\name" the value name under the key before the last "\".
struct Path {
    Root root = Root::CurrentUser;
    QStringList keys;   // below the root; empty for the root itself
    QString valueName;  // "" for the default value
    bool namesKey = false;
};

// Nothing when the text does not start with HKEY_CLASSES_ROOT,
// HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE or the short forms HKCR, HKCU, HKLM
// (any case) followed by "\", or when a key name in it is empty.
std::optional<Path> ParsePath(const QString& text);

class Store {
public:
    // Reads the text form; lines it does not understand are skipped.
    static Store FromBytes(const QByteArray& bytes);
    QByteArray ToBytes() const;

    // The value, or nothing when the key or the value is missing.
    std::optional<QString> Read(const Path& path) const;
    // Sets the value, creating the key and every key above it. False for
    // the default value of a root.
    bool Write(const Path& path, const QString& value);
    // A key (with its values) when it has no sub-keys, or one value. False,
    // with nothing changed, when it is missing, has sub-keys or is a root.
    bool Delete(const Path& path);

private:
    struct Value {
        QString name;
        QString data;
    };
    struct Key {
        QString name;
        std::map<QString, Key> children;  // by case-folded name
        std::map<QString, Value> values;  // by case-folded name
    };

    const Key* Find(const Path& path) const;
    Key* Create(const Path& path);
    static void Emit(const Key& key, const QString& path, QByteArray* out);

    Key roots_[3];
};

}  // namespace regstore
