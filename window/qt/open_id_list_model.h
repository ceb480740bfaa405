#pragma once

#include <QAbstractTableModel>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "text/text.h"

namespace vendrel {

// The rows of 超级列表框1 and the only store of OPENIDs: three GBK text columns, shown as
// Unicode. Built for a million rows and more: the texts of columns 1 and 2 live in one byte arena,
// and an ID that is its row's sequence number is not stored at all. Rows are only ever appended
// or all removed. Cells outside the rows read as empty and ignore writes.
class OpenIdListModel final : public QAbstractTableModel {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(OpenIdListModel)

 public:
  explicit OpenIdListModel(QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  int RowCount() const { return static_cast<int>(rows_.size()); }
  void DeleteAllRows();
  int AppendRow();
  Text CellText(int row, int column) const;
  void SetCellText(int row, int column, std::string_view text);
  // All rows replaced by one row per text: IDs 1..n, column 2 empty.
  void ReplaceRows(std::span<const std::string_view> originalOpenIds);
  void VisitRows(const std::function<void(std::string_view, std::string_view)>& visit) const;

  // Bytes the rows and their texts take, capacity included.
  std::size_t MemoryBytes() const;
  // Rows whose new OPENID is not empty.
  long long NewOpenIdCount() const;
  // True once a new OPENID was written that no export of all data has saved since; a new list
  // starts saved.
  bool HasUnexportedNewOpenIds() const { return unexported_ && NewOpenIdCount() > 0; }
  void MarkAllDataExported() { unexported_ = false; }

 private:
  struct Slice {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
  };
  struct Row {
    Slice original;
    Slice newOpenId;
  };
  enum IdKind : std::uint8_t { IdEmpty, IdSequence, IdOther };

  std::string_view View(Slice slice) const { return {arena_.data() + slice.offset, slice.length}; }
  void Store(Slice& slice, std::string_view text);
  // Notes a changed row for ReportChangedRows, which runs once when events are next handled.
  void ChangedRow(int row);
  void ReportChangedRows();
  // Frees every row and the texts they hold; callers wrap it in a model reset.
  void ReleaseRows();
  void CompactArena();

  std::vector<Row> rows_;
  std::vector<std::uint8_t> idKinds_;
  std::unordered_map<int, Text> otherIds_;  // IDs that are not their row's sequence number
  std::string arena_;
  std::size_t garbageBytes_ = 0;  // arena bytes no slice refers to any more
  bool unexported_ = false;
  int changedTop_ = -1, changedBottom_ = -1;  // rows changed since the view last heard
};

}  // namespace vendrel
