#pragma once
// The folder tree's pure parts. Archives store no folders: a folder is a
// "\"-ended prefix of stored names, and its node's key is that prefix in upper
// case (one character for one, so a key is as long as the prefix). The root's
// key is the archive path in upper case.

#include <QString>
#include <QStringList>
#include <vector>

#include "browser/listing.h"  // UpperCaseKey

// Item data of every node of tvMPQ: the key, and the image keys ("mpqfile",
// "close", "open") of its picture and of its picture while selected.
inline constexpr int kNodeKeyRole = 0x0100;            // Qt::UserRole
inline constexpr int kNodeImageRole = 0x0100 + 1;
inline constexpr int kNodeSelectedImageRole = 0x0100 + 2;
// The folder as the archive spells it: the bytes, "\" included, of the
// first stored name that made the node (QByteArray). Files put into the
// folder are stored under these bytes, so they land in the same folder for
// every reader, whatever the letter case or encoding of the key.
inline constexpr int kNodeSpellingRole = 0x0100 + 3;

// The bytes of storedName up to and including the "\" that ends the folder
// of key (a key made from that name). "\" is one byte in every encoding a
// name is shown in, so the folder ends at the same count of "\" bytes.
QByteArray FolderSpelling(const QByteArray& storedName, const QString& key);

struct FolderNode {
    QString key;        // "A\B\"
    QString text;       // the folder's own name as first met ("b")
    QString parentKey;  // "" for a top-level folder (a child of the root)
    bool operator==(const FolderNode&) const = default;
};

// The folders of one stored name, left to right, parents before children:
// every "\"-ended prefix whose key exists() does not know goes to add(). A
// name ending in "\" gives a node for the whole name; "\\" and a leading "\"
// give nodes with an empty text.
template <typename Exists, typename Add>
void WalkFolders(const QString& name, Exists&& exists, Add&& add) {
    qsizetype slash = name.indexOf(QLatin1Char('\\'));
    if (slash < 0) return;
    const QString upper = UpperCaseKey(name);
    qsizetype previous = -1;  // the enclosing folder's "\"
    for (; slash >= 0; previous = slash, slash = name.indexOf(QLatin1Char('\\'), slash + 1)) {
        QString key = upper.left(slash + 1);
        if (exists(key)) continue;
        add(FolderNode{std::move(key), name.mid(previous + 1, slash - previous - 1),
                       previous < 0 ? QString() : upper.left(previous + 1)});
    }
}

// The nodes a tree built from names gets, in the order they are added.
std::vector<FolderNode> FolderTreeNodes(const QStringList& names);

// What a node shows: its text, or a stand-in for an empty name, which could
// not be clicked otherwise.
QString NodeCaption(const QString& text);

// The key of a folder made in the tree under the node with parentKey ("" for
// the root).
QString VirtualFolderKey(const QString& parentKey, const QString& typed);
// A stored name holds at most 259 bytes; a folder whose key leaves no room
// for a file name under it is not made.
bool VirtualFolderFits(const QString& key);

// The tree's context menu comes on a right-button release over a node while
// some node is selected.
bool ShowsTreePopup(int button, bool hasSelectedNode, bool nodeUnderPointer);
