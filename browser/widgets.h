#pragma once
// The two controls of the main window that need behaviour of their own: the
// file list (report view with drops, drags and label edits) and the
// splitter bar between tree and list.

#include <QTreeView>
#include <QWidget>
#include <functional>

class QMimeData;

// Mouse buttons and modifier keys as the handlers take them: buttons 1 left,
// 2 right, 4 middle; shift 1 Shift, 2 Ctrl, 4 Alt.
int MouseButtonNumber(Qt::MouseButton b);
int MouseButtonsNumber(Qt::MouseButtons b);
int MouseShiftNumber(Qt::KeyboardModifiers m);

class FileListView : public QTreeView {
    Q_OBJECT
public:
    explicit FileListView(QWidget* parent = nullptr);

    // The window decides; the view only reports.
    std::function<void(int button, int shift, double x, double y)> onMouseUp;
    std::function<void()> onDoubleClick;
    std::function<bool(const QMimeData*)> onDragOver;   // true accepts (copy)
    std::function<void(const QMimeData*)> onDrop;
    std::function<void()> onStartDrag;

    // Row of the current item (the one that holds the focus), or -1.
    int CurrentRow() const;
    // Makes the first row the current item (selecting nothing) while the
    // list has rows but no current item, as the list control always has
    // one: the view does it whenever the model fills, the window after its
    // Edit commands have selected rows.
    void EnsureCurrentRow();

    void setModel(QAbstractItemModel* model) override;
    // Selected rows in list order.
    std::vector<int> SelectedRows() const;
    bool IsRowSelected(int row) const;
    void SetRowSelected(int row, bool selected);

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void startDrag(Qt::DropActions supportedActions) override;
};

class SplitterBar : public QWidget {
    Q_OBJECT
public:
    explicit SplitterBar(QWidget* parent = nullptr);
    // x is relative to the bar's left edge, in pixels.
    std::function<void(int button, int shift, double x, double y)> onMouseMove;

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
};
