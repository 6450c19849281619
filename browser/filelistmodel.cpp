#include "browser/filelistmodel.h"

#include <algorithm>

FileListModel::FileListModel(QObject* parent) : QAbstractTableModel(parent) {}

int FileListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int FileListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant FileListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const FileRow& r = rows_[static_cast<size_t>(index.row())];
    if (role == Qt::DisplayRole || role == Qt::EditRole)
        return index.column() == 0 ? r.Text : r.SubItems[static_cast<size_t>(index.column() - 1)];
    if (role == Qt::TextAlignmentRole && index.column() >= 2 && index.column() <= 4)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant FileListModel::headerData(int section, Qt::Orientation o, int role) const {
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns)
        return headers_[static_cast<size_t>(section)];
    return QAbstractTableModel::headerData(section, o, role);
}

Qt::ItemFlags FileListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::ItemIsDropEnabled;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
    if (index.column() == 0) f |= Qt::ItemIsEditable;
    return f;
}

bool FileListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    if (role != Qt::EditRole || !index.isValid() || index.column() != 0) return false;
    if (onLabelEdited) onLabelEdited(index.row(), value.toString());
    return true;
}

void FileListModel::SetHeader(int column, const QString& text) {
    if (column < 0 || column >= kColumns) return;
    headers_[static_cast<size_t>(column)] = text;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void FileListModel::Clear() {
    beginResetModel();
    rows_.clear();
    endResetModel();
}

void FileListModel::Append(std::vector<FileRow> rows) {
    if (rows.empty()) return;
    if (sorted_) {
        beginResetModel();
        rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
                     std::make_move_iterator(rows.end()));
        SortNow();
        endResetModel();
        return;
    }
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()),
                 std::make_move_iterator(rows.end()));
    endInsertRows();
}

void FileListModel::RemoveRowAt(int row) {
    if (row < 0 || row >= rowCount()) return;
    beginRemoveRows(QModelIndex(), row, row);
    rows_.erase(rows_.begin() + row);
    endRemoveRows();
}

void FileListModel::RowChanged(int row) {
    if (row < 0 || row >= rowCount()) return;
    emit dataChanged(index(row, 0), index(row, kColumns - 1));
}

void FileListModel::SetSortKey(int key) {
    sortKey_ = std::clamp(key, 0, kColumns - 1);
    if (sorted_) {
        beginResetModel();
        SortNow();
        endResetModel();
    }
}

void FileListModel::SetSortOrder(int order) {
    sortOrder_ = order == 0 ? 0 : 1;
    if (sorted_) {
        beginResetModel();
        SortNow();
        endResetModel();
    }
}

void FileListModel::SetSorted(bool on) {
    if (sorted_ == on) return;
    sorted_ = on;
    if (on) {
        beginResetModel();
        SortNow();
        endResetModel();
    }
}

void FileListModel::SortNow() {
    // By the column's display text, without regard to case, as the list
    // control sorts; equal texts keep their order.
    const int key = sortKey_;
    auto text = [key](const FileRow& r) -> const QString& {
        return key == 0 ? r.Text : r.SubItems[static_cast<size_t>(key - 1)];
    };
    const bool descending = sortOrder_ == 1;
    std::stable_sort(rows_.begin(), rows_.end(), [&](const FileRow& a, const FileRow& b) {
        const int c = QString::compare(text(a), text(b), Qt::CaseInsensitive);
        return descending ? c > 0 : c < 0;
    });
}
