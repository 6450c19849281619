#include "browser/filelistmodel.h"

#include "app/pieces.h"
#include "browser/numbertexts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Rows move in place, cycle by cycle: the row at order[i] goes to i.
void Permute(std::vector<FileRow>& rows, const std::vector<int>& order) {
    const size_t n = rows.size();
    std::vector<bool> placed(n, false);
    for (size_t i = 0; i < n; ++i) {
        if (placed[i]) continue;
        size_t at = i;
        FileRow moving = std::move(rows[i]);
        for (;;) {
            placed[at] = true;
            const size_t next = static_cast<size_t>(order[at]);
            if (next == i) {
                rows[at] = std::move(moving);
                break;
            }
            rows[at] = std::move(rows[next]);
            at = next;
        }
    }
}

}  // namespace

QString FileRow::Cell(int column) const {
    switch (column) {
        case 0: return Text;
        case 1: return Extension;
        case 2: return Numbers ? Numbers->Size(FullSize) : QString();
        case 3: return Numbers ? Numbers->Size(CompressedSize) : QString();
        case 4: return Numbers ? Numbers->Ratio(CompressedSize, FullSize) : QString();
        case 5: return Attributes;
        default: return {};
    }
}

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
    if (role == Qt::DisplayRole || role == Qt::EditRole) return r.Cell(index.column());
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
    // Into an empty sorted list the rows come in their sorted order, as if
    // sorted after the insertion, but the view meets them in place.
    const bool presort = sorted_ && rows_.empty();
    const std::vector<int> order = presort ? SortedOrder(rows) : std::vector<int>();
    const int first = rowCount();
    beginInsertRows(QModelIndex(), first, first + static_cast<int>(rows.size()) - 1);
    if (presort) {
        // Each row moves once, straight to its place.
        rows_.reserve(rows.size());
        for (const int from : order) rows_.push_back(std::move(rows[static_cast<size_t>(from)]));
    } else {
        rows_.insert(rows_.end(), std::make_move_iterator(rows.begin()), std::make_move_iterator(rows.end()));
    }
    endInsertRows();
    if (sorted_ && !presort) SortNow();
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

void FileListModel::SetSortKey(int key) { SetSort(key, sortOrder_); }

void FileListModel::SetSortOrder(int order) { SetSort(sortKey_, order); }

void FileListModel::SetSort(int key, int order) {
    sortKey_ = std::clamp(key, 0, kColumns - 1);
    sortOrder_ = order == 0 ? 0 : 1;
    if (sorted_) SortNow();
}

void FileListModel::SetSorted(bool on) {
    if (sorted_ == on) return;
    sorted_ = on;
    if (on) SortNow();
}

std::vector<int> FileListModel::SortedOrder(const std::vector<FileRow>& rows) const {
    const size_t n = rows.size();
    // By the column's display text, without regard to case, as the list
    // control sorts; equal texts keep their order. Each text is folded once
    // (the case-insensitive comparison folds character by character and
    // compares the code units, which orders the same), so the comparisons
    // are plain ones. The folded keys go big-endian into a buffer, so that
    // byte order is the order of the UTF-16 code units and memcmp compares;
    // their first four units, packed into a number, decide most comparisons
    // alone. Pieces of the rows are folded and sorted side by side, then
    // merged, earlier pieces first among equals.
    const int column = sortKey_;
    struct Key {
        std::uint64_t head;
        const unsigned char* bytes;
        std::uint32_t length;  // in bytes
        int row;
    };
    const bool descending = sortOrder_ == 1;
    // A shorter key's missing units count as 0 in head, below every unit
    // but U+0000, and an equal head goes on to the whole keys.
    auto before = [descending](const Key& a, const Key& b) {
        int c = a.head < b.head ? -1 : (a.head > b.head ? 1 : 0);
        if (c == 0) {
            const std::uint32_t common = std::min(a.length, b.length);
            c = common ? std::memcmp(a.bytes, b.bytes, common) : 0;
            if (c == 0) c = a.length < b.length ? -1 : (a.length > b.length ? 1 : 0);
        }
        return descending ? c > 0 : c < 0;
    };
    std::vector<Key> keys(n);
    const std::vector<size_t> bounds = PieceBounds(n);
    std::vector<std::vector<unsigned char>> buffers(bounds.size() - 1);
    ForEachPiece(bounds, [&](size_t from, size_t to, size_t piece) {
        std::vector<unsigned char>& bytes = buffers[piece];
        // The texts of the piece, written once where they are not kept.
        std::vector<QString> texts(to - from);
        size_t total = 0;
        for (size_t i = from; i < to; ++i) {
            texts[i - from] = rows[i].Cell(column);
            total += static_cast<size_t>(texts[i - from].size());
        }
        // Folding keeps the length of nearly every text; the buffer grows
        // for the rest.
        bytes.resize(total * 2 + 16);
        size_t used = 0;
        auto put = [&](char16_t u) {
            if (used + 2 > bytes.size()) bytes.resize(bytes.size() * 2);
            bytes[used++] = static_cast<unsigned char>(u >> 8);
            bytes[used++] = static_cast<unsigned char>(u & 0xFF);
        };
        std::vector<size_t> offsets(to - from);
        for (size_t i = from; i < to; ++i) {
            const QString& t = texts[i - from];
            const size_t start = used;
            const char16_t* p = reinterpret_cast<const char16_t*>(t.constData());
            const char16_t* end = p + t.size();
            while (p < end) {
                const char16_t u = *p++;
                if (u < 0x80) {
                    put(u >= 'A' && u <= 'Z' ? static_cast<char16_t>(u + 32) : u);
                    continue;
                }
                char32_t c = u;
                if (QChar::isHighSurrogate(u) && p < end && QChar::isLowSurrogate(*p))
                    c = QChar::surrogateToUcs4(u, *p++);
                const char32_t folded = QChar::toCaseFolded(c);
                if (QChar::requiresSurrogates(folded)) {
                    put(QChar::highSurrogate(folded));
                    put(QChar::lowSurrogate(folded));
                } else {
                    put(static_cast<char16_t>(folded));
                }
            }
            offsets[i - from] = start;
            keys[i] = Key{0, nullptr, static_cast<std::uint32_t>(used - start), static_cast<int>(i)};
        }
        // The buffer is final now: the keys can point into it.
        for (size_t i = from; i < to; ++i) {
            Key& key = keys[i];
            key.bytes = bytes.data() + offsets[i - from];
            for (std::uint32_t j = 0; j < 8 && j < key.length; ++j)
                key.head |= std::uint64_t{key.bytes[j]} << (8 * (7 - j));
        }
        std::stable_sort(keys.begin() + static_cast<std::ptrdiff_t>(from), keys.begin() + static_cast<std::ptrdiff_t>(to),
                         before);
    });
    // Neighbouring sorted runs merge pairwise until one is left; the left
    // run's keys come first among equals, which keeps the sort stable.
    std::vector<size_t> runs = bounds;
    std::vector<Key> merged(n);
    while (runs.size() > 2) {
        const size_t pairs = (runs.size() - 1) / 2;
        ForEachPiece(pairs + (runs.size() - 1) % 2, [&](size_t first, size_t last) {
            for (size_t k = first; k < last; ++k) {
                const auto at = [&](size_t i) { return keys.begin() + static_cast<std::ptrdiff_t>(runs[i]); };
                const auto out = merged.begin() + static_cast<std::ptrdiff_t>(runs[2 * k]);
                if (2 * k + 2 < runs.size())
                    std::merge(at(2 * k), at(2 * k + 1), at(2 * k + 1), at(2 * k + 2), out, before);
                else
                    std::copy(at(2 * k), at(2 * k + 1), out);  // the odd run out
            }
        }, 1);
        keys.swap(merged);
        std::vector<size_t> next;
        for (size_t i = 0; i < runs.size(); i += 2) next.push_back(runs[i]);
        if (next.back() != n) next.push_back(n);
        runs = std::move(next);
    }
    std::vector<int> order(n);  // order[new position] = old position
    for (size_t i = 0; i < n; ++i) order[i] = keys[i].row;
    return order;
}

void FileListModel::SortNow() {
    const size_t n = rows_.size();
    if (n < 2) return;
    const std::vector<int> order = SortedOrder(rows_);
    bool moved = false;
    for (size_t i = 0; i < n && !moved; ++i) moved = order[i] != static_cast<int>(i);
    if (!moved) return;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    std::vector<int> newRow(n);  // newRow[old position] = new position
    for (size_t i = 0; i < n; ++i) newRow[static_cast<size_t>(order[i])] = static_cast<int>(i);
    Permute(rows_, order);
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex& i : from)
        to.append(index(newRow[static_cast<size_t>(i.row())], i.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}
