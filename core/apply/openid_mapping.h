#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace vendrel {

// The list as a lookup: each distinct original OPENID with its new one (empty: none yet, or the
// follower left), found by hash. One byte arena of records and two flat arrays, so a list of a
// million rows costs about what its texts do, no node per entry, and a lookup reads one slot and
// one record.
class OpenIdMapping {
 public:
  // A visit over the list's rows in order, as RunPort::VisitRows and RowStore::VisitRows give them.
  using RowVisit = std::function<void(std::string_view original, std::string_view newOpenId)>;
  static OpenIdMapping FromRows(const std::function<void(const RowVisit&)>& visitRows);

  // An original held by several rows keeps the first new OPENID that is not empty. An empty
  // original is not kept, nor texts of 64 KiB or more (no OPENID is).
  void Add(std::string_view original, std::string_view newOpenId);

  struct Found {
    bool known = false;          // the original is in the list
    std::string_view newOpenId;  // empty when it has none
  };
  Found Find(std::string_view original) const;
  // Find for each of `originals` into `found` (as many): the lookups' memory is asked for all of
  // them first, so their waits overlap. An empty text is not found.
  void FindMany(std::span<const std::string_view> originals, std::span<Found> found) const;

  std::size_t Size() const { return order_.size(); }
  // The shortest original's length (SIZE_MAX for none).
  std::size_t Shortest() const { return shortest_; }
  // The entries in the order they were first added.
  void Visit(const RowVisit& visit) const;
  std::size_t MemoryBytes() const;

 private:
  // A record in the arena: the original's and the new OPENID's lengths (2 bytes each), its place
  // in order_ (4 bytes), then both texts.
  static constexpr std::size_t kHeader = 8;
  std::string_view OriginalAt(std::uint64_t offset) const;
  std::string_view NewAt(std::uint64_t offset) const;
  std::uint64_t Place(std::string_view original, std::string_view newOpenId, std::uint32_t order);
  // A slot: the record's offset + 1 in the low 40 bits (0: empty), 24 bits of its hash above, so
  // that a miss rarely reads a record.
  static constexpr std::uint64_t kOffsetMask = (std::uint64_t{1} << 40) - 1;
  static std::uint64_t TagOf(std::size_t hash) {
    return (static_cast<std::uint64_t>(hash) >> 40) << 40;
  }
  // The slot that holds `original`, or the empty slot where it would go.
  std::size_t SlotOf(std::string_view original, std::size_t hash) const;
  void Grow();

  std::string arena_;
  std::vector<std::uint64_t> order_;  // record offsets, in the order of Add
  std::vector<std::uint64_t> slots_;
  std::size_t shortest_ = SIZE_MAX, longest_ = 0;  // of the originals: a text outside is no key
};

// Whether `text` has the shape of an OPENID: 20 to 64 letters, digits, "-" and "_", letters with
// digits or of both cases (the platform's are 28 long; numbers such as orders and phones have no
// letter, a long word no digit).
bool LooksLikeOpenId(std::string_view text);

}  // namespace vendrel
