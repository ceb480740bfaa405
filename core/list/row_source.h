#pragma once

// The list's rows as the list formats read them: every row in order, original OPENID and new
// OPENID, without knowing what holds them (a window, a test's fake).

#include <cstdint>
#include <functional>
#include <string_view>

namespace vendrel {

// Columns of the OPENID list 超级列表框1.
enum ListColumn : int { ColumnId = 0, ColumnOriginalOpenId = 1, ColumnNewOpenId = 2 };

using RowVisit = std::function<void(std::string_view original, std::string_view newOpenId)>;

class RowSource {
 public:
  virtual ~RowSource() = default;
  // Calls visit(original, newOpenId) for every row in order: a bulk read for the exports. The views
  // are valid during each call only; the visit must not call back into what holds the rows.
  virtual void VisitRows(const RowVisit& visit) const = 0;
  // The same, returning the rows' change count as it was during the visit (read under the same
  // lock), so an export can tell whether the rows changed after it read them.
  virtual std::uint64_t VisitRowsCounted(const RowVisit& visit) const = 0;
};

}  // namespace vendrel
