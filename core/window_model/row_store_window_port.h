#pragma once

// A window whose list control shows a RowStore: every list operation of WindowPort done on the
// store under one lock, and, while a work file keeps the list, each change handed to it as the
// cell is written. The window only tells its list control of new and replaced rows.

#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string_view>
#include <vector>

#include "core/list/row_store.h"
#include "core/window_model/window_port.h"
#include "text/text.h"

namespace vendrel {

// A window whose list control shows a RowStore: the list operations are the store's, written once
// for every window. The window only tells its list control of new and replaced rows. The rows are
// guarded by one lock, as a run writes them from its own thread while the window paints them.
class RowStoreWindowPort : public WindowPort {
 public:
  int RowCount() const override;
  void DeleteAllRows() override;
  int AppendRow() override;
  Text CellText(int row, int column) const override;
  void SetCellText(int row, int column, const Text& text) override;
  void ReplaceRows(std::vector<Text> originalOpenIds) override;
  void ReplaceRowViews(std::span<const std::string_view> originalOpenIds) override;
  void VisitRows(const std::function<void(std::string_view original, std::string_view newOpenId)>&
                     visit) const override;
  long long NewOpenIdCount() const override;
  bool HasUnexportedNewOpenIds() const override;
  std::uint64_t VisitRowsCounted(
      const std::function<void(std::string_view original, std::string_view newOpenId)>& visit)
      const override;
  void MarkAllDataExported(std::uint64_t changeCount) override;
  void KeepListIn(WorkFile* work) override;
  RestoredList ReadListInto(const std::function<RestoredList(WorkListSink&)>& read) override;

  // The store itself, for reading while the caller holds RowsLock (or no run goes on).
  const RowStore& Rows() const { return rows_; }
  std::unique_lock<std::mutex> RowsLock() const { return std::unique_lock(rowsMutex_); }

 protected:
  RowStore& MutableRows() { return rows_; }
  std::mutex& RowsMutex() const { return rowsMutex_; }
  // Run `change`, which replaces every row, under the rows' lock, and tell the list control.
  virtual void RowsReplaced(const std::function<void()>& change) = 0;
  // Run `change`, which appends row `row`, under the rows' lock, and tell the list control.
  virtual void RowAppended(int row, const std::function<void()>& change) = 0;
  // For RowsReplaced and RowAppended: `change` under the lock.
  void ChangeRows(const std::function<void()>& change);

 private:
  // A list whose writes failed gets one more try to reach the disk whole before it is replaced:
  // it becomes an earlier list then.
  void MendBeforeReplacing();

  RowStore rows_;
  mutable std::mutex rowsMutex_;
  WorkFile* work_ = nullptr;  // under rowsMutex_; set and cleared on the window's thread
};

}  // namespace vendrel
