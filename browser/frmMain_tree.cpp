// The folder tree and virtual folders.
#include <QApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include "app/paths.h"
#include "app/prompts.h"
#include "app/text.h"
#include "browser/foldertree.h"
#include "browser/frmMain.h"
#include "browser/widgets.h"
#include "browser/listing.h"
#include "config/languages.h"

// The keys of the tree's nodes. Nodes added through Add() are indexed at
// once; any other change of the tree (clear(), a node added elsewhere) marks
// the index stale and the next lookup reads the keys from the tree again.
// A child of the tree, so that it never outlives it.
class TreeNodeIndex : public QObject {
public:
    explicit TreeNodeIndex(QTreeWidget* tree) : QObject(tree), tree_(tree) {
        QAbstractItemModel* model = tree->model();
        auto outsideChange = [this] {
            if (!adding_) stale_ = true;
        };
        connect(model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
            keys_.clear();
            stale_ = true;
        });
        connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, [this] { stale_ = true; });
        connect(model, &QAbstractItemModel::rowsInserted, this, outsideChange);
        connect(model, &QAbstractItemModel::dataChanged, this, outsideChange);
    }

    QTreeWidgetItem* Find(const QString& key) const {
        if (stale_) Rebuild();
        return keys_.value(key, nullptr);
    }

    void Add(QTreeWidgetItem* parent, QTreeWidgetItem* item, const QString& key) {
        if (stale_) Rebuild();
        adding_ = true;
        if (parent) {
            parent->addChild(item);
        } else {
            tree_->addTopLevelItem(item);
        }
        adding_ = false;
        keys_.insert(key, item);
    }

private:
    void Rebuild() const {
        keys_.clear();
        for (QTreeWidgetItemIterator it(tree_); *it; ++it) {
            const QString key = (*it)->data(0, kNodeKeyRole).toString();
            if (!keys_.contains(key)) keys_.insert(key, *it);
        }
        stale_ = false;
    }

    QTreeWidget* tree_;
    mutable QHash<QString, QTreeWidgetItem*> keys_;
    mutable bool stale_ = true;
    bool adding_ = false;
};

namespace {

// Reports button releases over the tree. A right press is kept from the
// tree: it would select the node under the pointer, and the pop-up menu
// works on the node that was selected before.
class TreeMouseHook : public QObject {
public:
    TreeMouseHook(QObject* parent, std::function<void(int, int, double, double)> onMouseUp)
        : QObject(parent), onMouseUp_(std::move(onMouseUp)) {}

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        switch (event->type()) {
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
                return static_cast<QMouseEvent*>(event)->button() == Qt::RightButton;
            case QEvent::MouseButtonRelease: {
                const auto* e = static_cast<QMouseEvent*>(event);
                onMouseUp_(MouseButtonNumber(e->button()), MouseShiftNumber(e->modifiers()),
                           e->position().x(), e->position().y());
                return e->button() == Qt::RightButton;
            }
            default:
                return false;
        }
    }

private:
    std::function<void(int, int, double, double)> onMouseUp_;
};

// An image of the tree's image list: a picture of the resources when there
// is one, else the style's.
QIcon TreeImage(const QString& key) {
    QIcon icon(QStringLiteral(":/tree/%1.png").arg(key));
    if (!icon.availableSizes().isEmpty()) return icon;
    const QStyle* style = QApplication::style();
    if (key == QLatin1String("close")) return style->standardIcon(QStyle::SP_DirClosedIcon);
    if (key == QLatin1String("open")) return style->standardIcon(QStyle::SP_DirOpenIcon);
    if (key == QLatin1String("mpqfile")) return style->standardIcon(QStyle::SP_DriveHDIcon);
    return {};
}

// The node's picture, and its selected picture while the node is selected.
QIcon NodeIcon(const QString& image, const QString& selectedImage) {
    const QIcon normal = TreeImage(image);
    if (selectedImage.isEmpty()) return normal;
    const QIcon selected = TreeImage(selectedImage);
    QList<QSize> sizes = normal.availableSizes();
    if (sizes.isEmpty()) sizes = {QSize(16, 16), QSize(24, 24), QSize(32, 32)};
    QIcon icon;
    for (const QSize& size : sizes) {
        icon.addPixmap(normal.pixmap(size), QIcon::Normal);
        icon.addPixmap(selected.pixmap(size), QIcon::Selected);
    }
    return icon;
}

}  // namespace

void frmMain::SetUpTree() {
    nodeIndex_ = new TreeNodeIndex(tvMPQ);
    tvMPQ->setSelectionMode(QAbstractItemView::SingleSelection);
    connect(tvMPQ, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* node, int) { tvMPQ_NodeClick(node); });
    tvMPQ->viewport()->installEventFilter(new TreeMouseHook(
        tvMPQ, [this](int button, int shift, double x, double y) { tvMPQ_MouseUp(button, shift, x, y); }));
}

QTreeWidgetItem* frmMain::AddTreeNode(QTreeWidgetItem* parent, const QString& key,
                                      const QString& text, const QString& image,
                                      const QString& selectedImage, const QByteArray& spelling) {
    const QString iconKey = image + QLatin1Char('/') + selectedImage;
    auto icon = treeIcons_.constFind(iconKey);
    if (icon == treeIcons_.cend()) icon = treeIcons_.insert(iconKey, NodeIcon(image, selectedImage));
    auto* item = new QTreeWidgetItem(QStringList{NodeCaption(text)});
    item->setData(0, kNodeKeyRole, key);
    item->setData(0, kNodeImageRole, image);
    item->setData(0, kNodeSelectedImageRole, selectedImage);
    if (!spelling.isEmpty()) item->setData(0, kNodeSpellingRole, spelling);
    item->setIcon(0, *icon);
    nodeIndex_->Add(parent, item, key);
    return item;
}

QTreeWidgetItem* frmMain::FindNode(const QString& key) const {
    return nodeIndex_ ? nodeIndex_->Find(key) : nullptr;
}

bool frmMain::NodeExists(const QString& key) const { return FindNode(key) != nullptr; }

QTreeWidgetItem* frmMain::SelectedNode() const {
    const QList<QTreeWidgetItem*> selected = tvMPQ->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

bool frmMain::BuildFolderTree(const QString& path) {
    if (path.isEmpty() || !FileExists(path)) return false;
    UncompressedTotal = 0;
    QTreeWidgetItem* root =
        AddTreeNode(nullptr, UpperCaseKey(path), path, QStringLiteral("mpqfile"), QString());
    // Names as the library gives them: no probe of unnamed entries here.
    ListingOptions options = CurrentListingOptions();
    options.autoDetect = false;
    const QString closed = QStringLiteral("close"), open = QStringLiteral("open");
    bool walked = false;
    ArchiveListing::Run(
        path, options, StatusListingView(),
        [&](const ListedEntry& e, mpq::MPQHANDLE) {
            WalkFolders(
                DisplayName(e.name), [this](const QString& key) { return NodeExists(key); },
                [&](FolderNode&& node) {
                    // The parent's prefix came earlier in the same name.
                    QTreeWidgetItem* parent = node.parentKey.isEmpty() ? root : FindNode(node.parentKey);
                    AddTreeNode(parent ? parent : root, node.key, node.text, closed, open,
                                FolderSpelling(e.name, node.key));
                });
            if (e.record->FullSize > 0) UncompressedTotal += e.record->FullSize;
        },
        [&] { walked = true; });
    // Expanded once its children are in: the view lays the tree out once.
    root->setExpanded(true);
    // An archive that listed no slots leaves the file list as the caller
    // left it.
    if (walked) ListFolderFiles(path, QString());
    return true;
}

void frmMain::tvMPQ_NodeClick(QTreeWidgetItem* node) {
    if (!node) return;
    // The root is the tree's only top-level node.
    if (node->parent() == nullptr) {
        ListFolderFiles(ArchivePath, QString());
    } else {
        ListFolderFiles(ArchivePath, node->data(0, kNodeKeyRole).toString());
    }
}

void frmMain::tvMPQ_MouseUp(int button, int, double x, double y) {
    const QPoint at(static_cast<int>(x), static_cast<int>(y));
    if (!ShowsTreePopup(button, SelectedNode() != nullptr, tvMPQ->itemAt(at) != nullptr)) return;
    mnuExplorerPopup->popup(tvMPQ->viewport()->mapToGlobal(at));
}

void frmMain::mnuPopupCreateDir_Click() {
    const QString name = prompts().InputBox(this, Lang().strMsgCreateDir, QString());
    if (name.isEmpty()) return;
    QTreeWidgetItem* selected = SelectedNode();
    if (!selected) return;
    const bool underRoot = selected->parent() == nullptr;
    const QString key =
        VirtualFolderKey(underRoot ? QString() : selected->data(0, kNodeKeyRole).toString(), name);
    // The same folder in any letter case is there already: nothing to add.
    if (NodeExists(key) || !VirtualFolderFits(key)) return;
    // Spelled under its parent's bytes, in the parent's encoding.
    const QByteArray parentSpelling =
        underRoot ? QByteArray() : selected->data(0, kNodeSpellingRole).toByteArray();
    const QByteArray spelling =
        parentSpelling + EncodeTextLike(parentSpelling, name).value_or(name.toUtf8()) + '\\';
    AddTreeNode(selected, key, name, QStringLiteral("close"), QStringLiteral("open"), spelling);
}
