/*
 * Carries out a window's list operations on one row store under one lock, and passes new lists and
 * new OPENIDs to a work file while one is set. A replacement keeps a fixed order: mend the old
 * list, change the rows inside RowsReplaced, then start the new list in the work file. The lock is
 * not recursive, so code that runs while it is held must use rows_ directly, not the locking
 * methods here.
 */
#include "core/window_model/row_store_window_port.h"

#include "core/storage/work_file.h"

namespace vendrel {

int RowStoreWindowPort::RowCount() const {
  const std::lock_guard lock(rowsMutex_);
  return rows_.RowCount();
}

void RowStoreWindowPort::DeleteAllRows() {
  MendBeforeReplacing();
  RowsReplaced([this] { rows_.DeleteAllRows(); });
  if (work_ != nullptr) work_->StartList({});
}

int RowStoreWindowPort::AppendRow() {
  // With 5 rows the new one gets index 5. RowCount has let go of the lock before RowAppended needs
  // it.
  const int row = RowCount();
  RowAppended(row, [this] { rows_.AppendRow(); });
  return row;
}

Text RowStoreWindowPort::CellText(int row, int column) const {
  const std::lock_guard lock(rowsMutex_);
  return rows_.CellText(row, column);
}

void RowStoreWindowPort::SetCellText(int row, int column, const Text& text) {
  const std::lock_guard lock(rowsMutex_);
  // The work file takes each change while the lock holds: a compaction then finds it in the list.
  const bool keep = work_ != nullptr && column == ColumnNewOpenId && row >= 0 &&
                    row < rows_.RowCount() && rows_.NewOpenIdView(row) != text;
  // `keep` is worked out before this write: afterwards the cell would already equal `text` and the
  // change would not reach the work file.
  rows_.SetCellText(row, column, text);
  if (keep) work_->NewOpenId(row, text);
}

void RowStoreWindowPort::ReplaceRows(std::vector<Text> originalOpenIds) {
  // The views point into originalOpenIds, which outlives the whole replacement below.
  const std::vector<std::string_view> views(originalOpenIds.begin(), originalOpenIds.end());
  ReplaceRowViews(views);
}

void RowStoreWindowPort::ReplaceRowViews(std::span<const std::string_view> originalOpenIds) {
  MendBeforeReplacing();
  RowsReplaced([&] { rows_.ReplaceRows(originalOpenIds); });
  if (work_ != nullptr) work_->StartList(originalOpenIds);
}

void RowStoreWindowPort::VisitRows(
    const std::function<void(std::string_view original, std::string_view newOpenId)>& visit) const {
  const std::lock_guard lock(rowsMutex_);
  rows_.VisitRows(visit);
}

long long RowStoreWindowPort::NewOpenIdCount() const {
  const std::lock_guard lock(rowsMutex_);
  return rows_.NewOpenIdCount();
}

bool RowStoreWindowPort::HasUnexportedNewOpenIds() const {
  const std::lock_guard lock(rowsMutex_);
  return rows_.HasUnexportedNewOpenIds();
}

// Rows and change count are read under one lock, so the count belongs to exactly the rows visited.
std::uint64_t RowStoreWindowPort::VisitRowsCounted(
    const std::function<void(std::string_view original, std::string_view newOpenId)>& visit) const {
  const std::lock_guard lock(rowsMutex_);
  rows_.VisitRows(visit);
  return rows_.ChangeCount();
}

void RowStoreWindowPort::MarkAllDataExported(std::uint64_t changeCount) {
  // The work file takes new OPENIDs under this lock as the store does: a mark written now
  // follows exactly what the export holds.
  const std::lock_guard lock(rowsMutex_);
  if (rows_.MarkExportedAsOf(changeCount) && work_ != nullptr) work_->AllDataExported();
}

void RowStoreWindowPort::KeepListIn(WorkFile* work) {
  const std::lock_guard lock(rowsMutex_);
  work_ = work;
}

RestoredList RowStoreWindowPort::ReadListInto(
    const std::function<RestoredList(WorkListSink&)>& read) {
  MendBeforeReplacing();
  RestoredList result;
  // `result` is filled through a reference, so RowsReplaced must have run the change before it
  // returns.
  RowsReplaced([&] {
    RowStoreSink sink(rows_);
    result = read(sink);
  });
  return result;
}

void RowStoreWindowPort::ChangeRows(const std::function<void()>& change) {
  const std::lock_guard lock(rowsMutex_);
  change();
}

void RowStoreWindowPort::MendBeforeReplacing() {
  if (work_ != nullptr && work_->ListUnsaved()) work_->Mend();
}

}  // namespace vendrel
