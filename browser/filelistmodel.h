#pragma once
// Rows of the file list: one per listed entry. Every cell is display text;
// the tag keeps the stored name's bytes, which every command on a row uses.

#include <QAbstractTableModel>
#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class NumberTexts;

struct FileRow {
    QByteArray Tag;      // the stored name, byte for byte (plus a guessed extension)
    QString Text;        // the name as shown: column 0
    QString Extension;   // column 1
    std::uint32_t FullSize = 0;        // column 2; with the next, the ratio of column 4
    std::uint32_t CompressedSize = 0;  // column 3
    QString Attributes;  // column 5
    // Writes the sizes and the ratio when they are asked for, in the number
    // format of the pass that made the row: of a large list only a screenful
    // is ever shown, and three texts a row would cost as much as the rest.
    std::shared_ptr<const NumberTexts> Numbers;

    // The display text of a column, 0..5 ("" for a size without Numbers).
    QString Cell(int column) const;
};

class FileListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kColumns = 6;

    explicit FileListModel(QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;

    void SetHeader(int column, const QString& text);  // column 0..5

    void Clear();
    // Appends rows (in slot order while unsorted; sorted when sorting is on).
    void Append(std::vector<FileRow> rows);
    void RemoveRowAt(int row);
    const FileRow& Row(int row) const { return rows_[static_cast<size_t>(row)]; }
    FileRow& MutableRow(int row) { return rows_[static_cast<size_t>(row)]; }
    void RowChanged(int row);

    // The list sorts itself by the display text of SortKey in SortOrder
    // while Sorted is on, as the list control does.
    int SortKey() const { return sortKey_; }
    int SortOrder() const { return sortOrder_; }
    bool Sorted() const { return sorted_; }
    void SetSortKey(int key);
    void SetSortOrder(int order);
    // Both at once, sorted once.
    void SetSort(int key, int order);
    void SetSorted(bool on);

    // Raised when the user ends editing a label: the handler decides, and
    // the row keeps its text unless the handler applies the new one.
    std::function<void(int row, const QString& newText)> onLabelEdited;

private:
    // Sorts as a layout change: the selection and the current row stay on
    // the rows they were on.
    void SortNow();
    // order[new position] = old position of rows sorted by SortKey and SortOrder.
    std::vector<int> SortedOrder(const std::vector<FileRow>& rows) const;

    std::vector<FileRow> rows_;
    std::array<QString, kColumns> headers_;
    int sortKey_ = 0;
    int sortOrder_ = 0;
    bool sorted_ = false;
};
