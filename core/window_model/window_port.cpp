#include "core/window_model/window_port.h"

#include "core/storage/work_file.h"

namespace vendrel {

void RunPort::VisitRows(const RowVisit& visit) const {
  for (int row = 0, n = RowCount(); row < n; ++row) {
    const Text original = CellText(row, ColumnOriginalOpenId);
    const Text newOpenId = CellText(row, ColumnNewOpenId);
    visit(original, newOpenId);
  }
}

RestoredList WindowPort::ReadListInto(const std::function<RestoredList(WorkListSink&)>& read) {
  (void)read;
  return {};
}

}  // namespace vendrel
