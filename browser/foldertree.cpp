/*
 * Derives folder nodes from stored names, and the keys and byte prefixes that go with them.
 */
#include "browser/foldertree.h"

#include <QSet>

#include "config/languages.h"

std::vector<FolderNode> FolderTreeNodes(const QStringList& names) {
    std::vector<FolderNode> nodes;
    QSet<QString> keys;
    for (const QString& name : names) {
        WalkFolders(
            name, [&](const QString& key) { return keys.contains(key); },
            [&](FolderNode&& node) {
                // Recorded at once, so later names, and deeper levels of this one, find the folder
                // known; the first spelling met stays.
                keys.insert(node.key);
                nodes.push_back(std::move(node));
            });
    }
    return nodes;
}

QString NodeCaption(const QString& text) {
    return text.isEmpty() ? Lang().strNoName : text;
}

QString VirtualFolderKey(const QString& parentKey, const QString& typed) {
    return parentKey + UpperCaseKey(typed) + QLatin1Char('\\');
}

bool VirtualFolderFits(const QString& key) { return key.toUtf8().size() < 259; }

bool ShowsTreePopup(int button, bool hasSelectedNode, bool nodeUnderPointer) {
    return button == 2 && hasSelectedNode && nodeUnderPointer;
}

// Counts separators instead of comparing text: a key "A\B\" has two, so "a\b\c.txt" gives "a\b\".
// With fewer in the name, the whole name comes back.
QByteArray FolderSpelling(const QByteArray& storedName, const QString& key) {
    qsizetype levels = key.count(QLatin1Char('\\'));
    for (qsizetype i = 0; i < storedName.size(); ++i)
        if (storedName[i] == '\\' && --levels == 0) return storedName.left(i + 1);
    return storedName;
}
