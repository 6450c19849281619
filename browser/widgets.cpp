/*
 * Turns the mouse, drag and drop events of a row list and a splitter bar into calls of
 * std::function hooks, which hold the decisions. A hook that is not set is skipped, and for drags
 * and drops that means refusal. Row numbers and selection are not kept here: they are read from
 * and written to the view's selection model. Attaching a model also ties EnsureCurrentRow to that
 * model's signals, so a list that gains rows gets a current item without further calls.
 */
#include "browser/widgets.h"

#include <QDragEnterEvent>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMimeData>
#include <QMouseEvent>

// Takes the single button that caused an event. Buttons without a number, such as the side
// buttons, give 0.
int MouseButtonNumber(Qt::MouseButton b) {
    switch (b) {
        case Qt::LeftButton: return 1;
        case Qt::RightButton: return 2;
        case Qt::MiddleButton: return 4;
        default: return 0;
    }
}

// Takes the set of buttons held down and adds them as bits: left and middle together give 1 | 4 =
// 5.
int MouseButtonsNumber(Qt::MouseButtons b) {
    return (b & Qt::LeftButton ? 1 : 0) | (b & Qt::RightButton ? 2 : 0) |
           (b & Qt::MiddleButton ? 4 : 0);
}

int MouseShiftNumber(Qt::KeyboardModifiers m) {
    return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) |
           (m & Qt::AltModifier ? 4 : 0);
}

FileListView::FileListView(QWidget* parent) : QTreeView(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setAllColumnsShowFocus(true);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setDragEnabled(true);
    setAcceptDrops(true);
    setDropIndicatorShown(false);
    setDragDropMode(QAbstractItemView::DragDrop);
    setDefaultDropAction(Qt::CopyAction);
    header()->setSectionsMovable(false);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
}

int FileListView::CurrentRow() const {
    const QModelIndex i = currentIndex();
    return i.isValid() ? i.row() : -1;
}

void FileListView::EnsureCurrentRow() {
    // A valid current item is kept, so the repeated signals of a changing model never move the
    // focus.
    if (!selectionModel() || !model() || model()->rowCount() == 0 || currentIndex().isValid()) return;
    selectionModel()->setCurrentIndex(model()->index(0, 0), QItemSelectionModel::NoUpdate);
}

void FileListView::setModel(QAbstractItemModel* m) {
    QTreeView::setModel(m);
    // A null model only detaches the old one; there is nothing to connect to.
    if (!m) return;
    // Connected after the view's own handlers, so these run once the view
    // and its selection model have taken the change in.
    connect(m, &QAbstractItemModel::modelReset, this, &FileListView::EnsureCurrentRow);
    connect(m, &QAbstractItemModel::rowsInserted, this, &FileListView::EnsureCurrentRow);
    connect(m, &QAbstractItemModel::layoutChanged, this, &FileListView::EnsureCurrentRow);
}

std::vector<int> FileListView::SelectedRows() const {
    std::vector<int> rows;
    if (!selectionModel()) return rows;
    for (const QModelIndex& i : selectionModel()->selectedRows()) rows.push_back(i.row());
    // The selection model lists rows by how the selection came about, not by position: 5, 2, 9
    // must become 2, 5, 9.
    std::sort(rows.begin(), rows.end());
    return rows;
}

bool FileListView::IsRowSelected(int row) const {
    return selectionModel() && model() &&
           selectionModel()->isRowSelected(row, QModelIndex());
}

void FileListView::SetRowSelected(int row, bool selected) {
    if (!selectionModel() || !model() || row < 0 || row >= model()->rowCount()) return;
    // Rows widens the change from column 0 to the whole row. SelectedRows depends on this, as
    // selectedRows() lists only rows selected in every column.
    selectionModel()->select(model()->index(row, 0),
                             (selected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                 QItemSelectionModel::Rows);
}

void FileListView::mouseReleaseEvent(QMouseEvent* event) {
    // The base class goes first, so the selection has settled when the hook reads it.
    QTreeView::mouseReleaseEvent(event);
    if (onMouseUp)
        onMouseUp(MouseButtonNumber(event->button()), MouseShiftNumber(event->modifiers()),
                  event->position().x(), event->position().y());
}

void FileListView::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeView::mouseDoubleClickEvent(event);
    // A double click on the empty area below the rows has no valid index and is not reported.
    if (event->button() == Qt::LeftButton && indexAt(event->position().toPoint()).isValid() &&
        onDoubleClick)
        onDoubleClick();
}

void FileListView::dragEnterEvent(QDragEnterEvent* event) {
    if (event->source() == this) {  // our own rows: never a drop onto ourselves
        event->ignore();
        return;
    }
    if (onDragOver && onDragOver(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FileListView::dragMoveEvent(QDragMoveEvent* event) {
    // Asked again on each move, so the hook's answer may change while the drag is over the list.
    if (event->source() != this && onDragOver && onDragOver(event->mimeData())) {
        event->setDropAction(Qt::CopyAction);
        event->accept();
    } else {
        event->ignore();
    }
}

void FileListView::dropEvent(QDropEvent* event) {
    if (event->source() == this || !onDrop) {
        event->ignore();
        return;
    }
    // Reported back to the drag source: with a copy it has no reason to remove its own data.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    onDrop(event->mimeData());
}

void FileListView::startDrag(Qt::DropActions) {
    // The base class is not called, so the view starts no drag of its own; without a hook nothing
    // is dragged.
    if (onStartDrag) onStartDrag();
}

SplitterBar::SplitterBar(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::SizeHorCursor);
    // Without tracking, move events come only while a button is held, so the hook sees drags and
    // no plain hovering.
    setMouseTracking(false);
}

void SplitterBar::mouseMoveEvent(QMouseEvent* event) {
    // The hook gets buttons(), the held set, because button() names no button in a move event.
    if (onMouseMove)
        onMouseMove(MouseButtonsNumber(event->buttons()), MouseShiftNumber(event->modifiers()),
                    event->position().x(), event->position().y());
}
