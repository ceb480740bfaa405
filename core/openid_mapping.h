#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace vendrel {

// The list as a lookup: each distinct original OPENID with its new one (empty: none yet, or the
// follower left), found by hash. One byte arena and two flat arrays, so a list of a million rows
// costs about what its texts do, and no node per entry.
class OpenIdMapping {
 public:
  // A visit over the list's rows in order, as RunPort::VisitRows and RowStore::VisitRows give them.
  using RowVisit = std::function<void(std::string_view original, std::string_view newOpenId)>;
  static OpenIdMapping FromRows(const std::function<void(const RowVisit&)>& visitRows);

  // An original held by several rows keeps the first new OPENID that is not empty. An empty
  // original is not kept.
  void Add(std::string_view original, std::string_view newOpenId);

  struct Found {
    bool known = false;         // the original is in the list
    std::string_view newOpenId;  // empty when it has none
  };
  Found Find(std::string_view original) const;

  std::size_t Size() const { return entries_.size(); }
  // The entries in the order they were first added.
  void Visit(const RowVisit& visit) const;
  std::size_t MemoryBytes() const;

 private:
  struct Entry {
    std::uint64_t offset = 0;  // of the original in the arena; its new OPENID follows it
    std::uint32_t originalLength = 0;
    std::uint32_t newLength = 0;
    std::size_t hash = 0;
  };
  std::string_view OriginalOf(const Entry& entry) const {
    return {arena_.data() + entry.offset, entry.originalLength};
  }
  std::string_view NewOf(const Entry& entry) const {
    return {arena_.data() + entry.offset + entry.originalLength, entry.newLength};
  }
  // The slot that holds `original`, or the empty slot where it would go.
  std::size_t SlotOf(std::string_view original, std::size_t hash) const;
  void Grow();

  std::string arena_;
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // entry index + 1; 0 for an empty slot
};

// Whether `text` has the shape of an OPENID: 20 to 64 letters, digits, "-" and "_", letters with
// digits or of both cases (the platform's are 28 long; numbers such as orders and phones have no
// letter, a long word no digit).
bool LooksLikeOpenId(std::string_view text);

}  // namespace vendrel
