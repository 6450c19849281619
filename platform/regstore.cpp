/*
 * Keeps a registry-like tree in memory and turns it into line-based text and back. ParsePath
 * splits a path into a root, key names and a value name; Find and Create then walk the tree from
 * that root, Find giving up at a missing key and Create adding it. The maps are indexed by folded
 * names, while the nodes keep the spelling used for output. In the text a V line belongs to the K
 * line last read, so line order carries meaning.
 */
#include "platform/regstore.h"

#include <QList>

namespace regstore {

namespace {

constexpr char kHeader[] = "KestruneRegistry 1";

struct RootName {
    const char* full;
    const char* shortName;
    Root root;
};
constexpr RootName kRoots[] = {
    {"HKEY_CLASSES_ROOT", "HKCR", Root::ClassesRoot},
    {"HKEY_CURRENT_USER", "HKCU", Root::CurrentUser},
    {"HKEY_LOCAL_MACHINE", "HKLM", Root::LocalMachine},
};

// Gives the index used in both maps. A lookup or insert that skipped it would miss an entry
// written in another case, or add a second one beside it.
QString Fold(const QString& s) { return s.toCaseFolded(); }

// Escapes what the line format needs: "%", TAB, and every control byte.
QByteArray Escape(const QString& s) {
    QByteArray out;
    for (char c : s.toUtf8()) {
        // Where char is signed, a UTF-8 byte from 0x80 up would be negative and wrongly pass the <
        // 0x20 test.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '%') {
            static constexpr char kHex[] = "0123456789ABCDEF";
            out += '%';
            // High digit first: "%" is 0x25 and becomes "%25", a TAB is 0x09 and becomes "%09".
            out += kHex[u >> 4];
            out += kHex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Collects bytes and decodes UTF-8 only at the end, since one character may span several bytes. A
// "%" without two hex digits after it is kept, so "5%" and "%zz" come back unchanged.
QString Unescape(const QByteArray& s) {
    QByteArray out;
    for (qsizetype i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            const int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        out += s[i];
    }
    return QString::fromUtf8(out);
}

}  // namespace

std::optional<Path> ParsePath(const QString& text) {
    const qsizetype slash = text.indexOf('\\');
    if (slash < 0) return std::nullopt;
    const QString rootText = text.left(slash);
    Path path;
    bool known = false;
    for (const RootName& r : kRoots) {
        if (rootText.compare(QLatin1String(r.full), Qt::CaseInsensitive) == 0 ||
            rootText.compare(QLatin1String(r.shortName), Qt::CaseInsensitive) == 0) {
            path.root = r.root;
            known = true;
        }
    }
    if (!known) return std::nullopt;
    QStringList parts = text.mid(slash + 1).split('\\');
    // "ROOT\a\b\" splits into a, b, "": the last part is the value name,
    // empty for a key's default value.
    path.valueName = parts.takeLast();
    path.namesKey = path.valueName.isEmpty();
    // Rejects an empty part in the middle, as in "HKCU\a\\b". Create depends on this: it takes an
    // empty name to mean a node it has just made.
    for (const QString& k : parts)
        if (k.isEmpty()) return std::nullopt;
    path.keys = parts;
    return path;
}

const Store::Key* Store::Find(const Path& path) const {
    const Key* key = &roots_[static_cast<int>(path.root)];
    for (const QString& name : path.keys) {
        auto it = key->children.find(Fold(name));
        if (it == key->children.end()) return nullptr;
        key = &it->second;
    }
    return key;
}

Store::Key* Store::Create(const Path& path) {
    Key* key = &roots_[static_cast<int>(path.root)];
    for (const QString& name : path.keys) {
        Key& child = key->children[Fold(name)];
        // Only a new node has an empty name, so the first spelling stays when a later path differs
        // in case.
        if (child.name.isEmpty()) child.name = name;
        key = &child;
    }
    return key;
}

std::optional<QString> Store::Read(const Path& path) const {
    const Key* key = Find(path);
    if (!key) return std::nullopt;
    auto it = key->values.find(Fold(path.valueName));
    if (it == key->values.end()) return std::nullopt;
    return it->second.data;
}

bool Store::Write(const Path& path, const QString& value) {
    if (path.keys.isEmpty() && path.namesKey) return false;
    Key* key = Create(path);
    Value& v = key->values[Fold(path.valueName)];
    if (v.name.isEmpty()) v.name = path.valueName;
    v.data = value;
    return true;
}

bool Store::Delete(const Path& path) {
    if (path.keys.isEmpty() && path.namesKey) return false;
    if (path.namesKey) {
        Path parentPath = path;
        // There is a last key to take, because a path to a root itself was refused above.
        const QString last = parentPath.keys.takeLast();
        Key* parent = const_cast<Key*>(Find(parentPath));
        if (!parent) return false;
        auto it = parent->children.find(Fold(last));
        if (it == parent->children.end() || !it->second.children.empty()) return false;
        parent->children.erase(it);
        return true;
    }
    Key* key = const_cast<Key*>(Find(path));
    return key && key->values.erase(Fold(path.valueName)) > 0;
}

void Store::Emit(const Key& key, const QString& path, QByteArray* out) {
    // A key holding only sub-keys needs no line, as Create rebuilds it from their full paths. One
    // with neither values nor sub-keys gets a line, or it would be lost.
    if (!key.values.empty() || key.children.empty()) {
        *out += "K\t" + Escape(path) + '\n';
        for (const auto& [folded, v] : key.values)
            *out += "V\t" + Escape(v.name) + '\t' + Escape(v.data) + '\n';
    }
    for (const auto& [folded, child] : key.children) Emit(child, path + '\\' + child.name, out);
}

QByteArray Store::ToBytes() const {
    QByteArray out = QByteArray(kHeader) + '\n';
    for (const RootName& r : kRoots) {
        const Key& root = roots_[static_cast<int>(r.root)];
        // Emit would write a K line for an empty root, so it is passed over here.
        if (root.values.empty() && root.children.empty()) continue;
        Emit(root, QLatin1String(r.full), &out);
    }
    return out;
}

Store Store::FromBytes(const QByteArray& bytes) {
    Store store;
    Key* current = nullptr;
    // Splitting at line ends and TABs cannot cut a name or value, because Escape has encoded both
    // characters. The header has no TAB, gives a single field and is ignored.
    for (QByteArray line : bytes.split('\n')) {
        if (line.endsWith('\r')) line.chop(1);
        const QList<QByteArray> fields = line.split('\t');
        if (fields.size() == 2 && fields[0] == "K") {
            // A key line is its full path; written without a trailing "\".
            const std::optional<Path> path = ParsePath(Unescape(fields[1]) + '\\');
            // After a key line that does not parse, current is null, so the V lines below it are
            // dropped instead of landing in the previous key.
            current = path ? store.Create(*path) : nullptr;
        } else if (fields.size() == 3 && fields[0] == "V" && current) {
            const QString name = Unescape(fields[1]);
            Value& v = current->values[Fold(name)];
            if (v.name.isEmpty()) v.name = name;
            v.data = Unescape(fields[2]);
        }
    }
    return store;
}

}  // namespace regstore
