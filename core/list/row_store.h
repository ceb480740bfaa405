#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/list/row_source.h"
#include "text/text.h"

namespace vendrel {

// A row's new OPENID (empty: none).
struct RowNewOpenId {
  int row = 0;
  std::string_view text;
};

// The rows of 超级列表框1 and the only store of OPENIDs: three GBK text columns (ID, original,
// new). Every window shows it without a copy. Built for a million rows and more: the texts of
// columns 1 and 2 live in one byte arena, and an ID that is its row's sequence number is not
// stored at all. Rows are only ever appended or all removed. Cells outside the rows read as empty
// and ignore writes.
class RowStore {
 public:
  struct RowRange {
    int top = 0;
    int bottom = 0;  // inclusive
  };

  RowStore() = default;
  RowStore(const RowStore&) = delete;
  RowStore& operator=(const RowStore&) = delete;

  int RowCount() const { return static_cast<int>(rows_.size()); }
  void DeleteAllRows();
  int AppendRow();
  Text CellText(int row, int column) const;
  // Columns 1 and 2 without a copy; valid until the store next changes.
  std::string_view OriginalView(int row) const;
  std::string_view NewOpenIdView(int row) const;
  void SetCellText(int row, int column, std::string_view text);
  // All rows replaced by one row per text: IDs 1..n, column 2 empty. A list about as large as the
  // one it replaces reuses its buffers (fresh pages would cost more than the import itself); one
  // far smaller gives them back.
  void ReplaceRows(std::span<const std::string_view> originalOpenIds);
  // A list read back from disk in pieces: StartRestore empties the store (as ReplaceRows does,
  // buffers of a similar list kept) with room for `rows` rows and `bytes` of texts;
  // RestoreOriginals adds rows (IDs their numbers, new OPENIDs empty); RestoreNewOpenIds writes
  // new OPENIDs as SetCellText would, and says whether one gave its row a new OPENID it did not
  // hold. The export mark comes through MarkAllDataExported.
  void StartRestore(std::size_t rows, std::size_t bytes);
  void RestoreOriginals(std::span<const std::string_view> texts);
  bool RestoreNewOpenIds(std::span<const RowNewOpenId> entries);
  void VisitRows(const std::function<void(std::string_view, std::string_view)>& visit) const;

  // Bytes the rows and their texts take, capacity included.
  std::size_t MemoryBytes() const;
  // Rows whose new OPENID is not empty.
  long long NewOpenIdCount() const { return newOpenIdCount_; }
  // True once a new OPENID was written that no export of all data has saved since; a new list
  // starts saved.
  bool HasUnexportedNewOpenIds() const { return unexported_ && NewOpenIdCount() > 0; }
  void MarkAllDataExported() { unexported_ = false; }
  // Grows with every write that an export of all data has to save (a new OPENID that a row did not
  // hold) and with every new list; never goes back.
  std::uint64_t ChangeCount() const { return changes_; }
  // An export built at `changeCount` was written: everything is marked exported, unless the rows
  // changed since (a run wrote more while the file was written), which the export does not hold.
  // True when it marked.
  bool MarkExportedAsOf(std::uint64_t changeCount) {
    if (changeCount != changes_) return false;
    unexported_ = false;
    return true;
  }

  // Cell writes are gathered into one span of rows that a window repaints now and then, rather
  // than once a row. `onFirstChange` runs when a write finds no span pending: the window's cue to
  // schedule its TakeChangedRows.
  void SetChangeListener(std::function<void()> onFirstChange) {
    onFirstChange_ = std::move(onFirstChange);
  }
  // The rows changed since the last call, clipped to the rows that exist; empties the span.
  std::optional<RowRange> TakeChangedRows();

 private:
  // A text in the arena: offset (40 bits) and length (24 bits) in one word, so a row costs 16
  // bytes. A text of kLongText bytes or more (an imported line with no line end for 16 MiB) keeps
  // its length in longLengths_, by offset.
  struct Slice {
    std::uint64_t bits = 0;
  };
  struct Row {
    Slice original;
    Slice newOpenId;
  };
  enum IdKind : std::uint8_t { IdEmpty, IdSequence, IdOther };
  static constexpr std::uint64_t kLongText = (std::uint64_t{1} << 24) - 1;

  static std::uint64_t Offset(Slice slice) { return slice.bits >> 24; }
  static bool IsEmpty(Slice slice) { return (slice.bits & kLongText) == 0; }
  std::size_t Length(Slice slice) const {
    const std::uint64_t length = slice.bits & kLongText;
    return length == kLongText ? longLengths_.at(Offset(slice)) : length;
  }
  std::string_view View(Slice slice) const {
    return {arena_.data() + Offset(slice), Length(slice)};
  }
  // A slice for `length` bytes at `offset`, and back to empty.
  Slice Place(std::uint64_t offset, std::size_t length) {
    return length < kLongText ? Slice{offset << 24 | length} : PlaceLong(offset, length);
  }
  Slice PlaceLong(std::uint64_t offset, std::size_t length);
  void Release(Slice& slice);
  void Store(Slice& slice, std::string_view text);
  void ChangedRow(int row);
  void CompactArena();

  std::vector<Row> rows_;
  std::vector<std::uint8_t> idKinds_;
  std::unordered_map<int, Text> otherIds_;  // IDs that are not their row's sequence number
  std::unordered_map<std::uint64_t, std::size_t> longLengths_;  // by offset
  std::string arena_;
  std::size_t garbageBytes_ = 0;  // arena bytes no slice refers to any more
  long long newOpenIdCount_ = 0;  // kept as cells change: the import and the close ask for it
  bool unexported_ = false;
  std::uint64_t changes_ = 0;
  int changedTop_ = -1, changedBottom_ = -1;
  std::function<void()> onFirstChange_;
};

}  // namespace vendrel
