/*
 * Maps original OPENIDs to new ones with a hash table over one growing string. Each record in the
 * arena is a header with both lengths and its place in the order, followed by the two texts. A
 * slot packs a hash tag with the record's offset plus one, and order_ lists the current records in
 * order of first arrival. Lookups return views into the arena, so an Add that makes it grow
 * invalidates them.
 */
#include "core/apply/openid_mapping.h"

#include <algorithm>

#include "core/list/repeated_texts.h"

namespace vendrel {

OpenIdMapping OpenIdMapping::FromRows(const std::function<void(const RowVisit&)>& visitRows) {
  OpenIdMapping mapping;
  visitRows([&](std::string_view original, std::string_view newOpenId) {
    mapping.Add(original, newOpenId);
  });
  return mapping;
}

// Lengths are stored low byte first: 300 is held as 2C 01 and read back as 44 + 256.
std::string_view OpenIdMapping::OriginalAt(std::uint64_t offset) const {
  const auto* header = reinterpret_cast<const unsigned char*>(arena_.data() + offset);
  return {arena_.data() + offset + kHeader, static_cast<std::size_t>(header[0] | header[1] << 8)};
}

std::string_view OpenIdMapping::NewAt(std::uint64_t offset) const {
  const auto* header = reinterpret_cast<const unsigned char*>(arena_.data() + offset);
  const std::size_t originalLength = header[0] | header[1] << 8;
  return {arena_.data() + offset + kHeader + originalLength,
          static_cast<std::size_t>(header[2] | header[3] << 8)};
}

// Only appends the record; the caller must enter the offset in order_ and slots_. Both texts must
// be at most 0xFFFF bytes, which Add checks, as each length has two bytes.
std::uint64_t OpenIdMapping::Place(std::string_view original, std::string_view newOpenId,
                                   std::uint32_t order) {
  const std::uint64_t offset = arena_.size();
  const char header[kHeader] = {static_cast<char>(original.size() & 0xFF),
                                static_cast<char>(original.size() >> 8),
                                static_cast<char>(newOpenId.size() & 0xFF),
                                static_cast<char>(newOpenId.size() >> 8),
                                static_cast<char>(order & 0xFF),
                                static_cast<char>(order >> 8 & 0xFF),
                                static_cast<char>(order >> 16 & 0xFF),
                                static_cast<char>(order >> 24)};
  arena_.append(header, kHeader).append(original).append(newOpenId);
  return offset;
}

// Returns the slot holding `original`, or the empty one where it belongs. The walk ends only
// because Add keeps empty slots in the table, and slots_ must not be empty. Comparing tags first
// spares most reads of the arena.
std::size_t OpenIdMapping::SlotOf(std::string_view original, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  const std::uint64_t tag = TagOf(hash);
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t held = slots_[slot];
    if (held == 0) return slot;
    if ((held & ~kOffsetMask) == tag && OriginalAt((held & kOffsetMask) - 1) == original) {
      return slot;
    }
  }
}

// Goes from 0 to 1024 slots, then doubles, so that `& mask` works as a remainder. The 513th
// original brings 2048. No texts are compared, because order_ holds each original once.
void OpenIdMapping::Grow() {
  std::vector<std::uint64_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  for (const std::uint64_t offset : order_) {
    const std::size_t hash = TextHash(OriginalAt(offset));
    std::size_t slot = hash & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    // The one added keeps the record at offset 0 apart from an empty slot, which is 0.
    slots[slot] = TagOf(hash) | (offset + 1);
  }
  slots_ = std::move(slots);
}

void OpenIdMapping::Add(std::string_view original, std::string_view newOpenId) {
  if (original.empty() || original.size() > 0xFFFF || newOpenId.size() > 0xFFFF) return;
  // At most half full: a miss, the common case for the cells of a file, ends after a probe or two.
  if ((order_.size() + 1) * 2 > slots_.size()) Grow();
  const std::size_t hash = TextHash(original);
  const std::size_t slot = SlotOf(original, hash);
  if (slots_[slot] != 0) {
    const std::uint64_t offset = (slots_[slot] & kOffsetMask) - 1;
    // The first new OPENID that isn't empty stays: adding A with none, then with X, then with Y
    // leaves X.
    if (!NewAt(offset).empty() || newOpenId.empty()) return;
    // The first new OPENID for an original kept without one: a record of its own, in its place.
    const auto* header = reinterpret_cast<const unsigned char*>(arena_.data() + offset + 4);
    // The top byte is widened before the shift, since 128 or more shifted by 24 would not fit an
    // int.
    const std::uint32_t order =
        header[0] | header[1] << 8 | header[2] << 16 | static_cast<std::uint32_t>(header[3]) << 24;
    // The old record stays in the arena but nothing points to it any more. Reusing its order
    // number keeps the original's place for Visit.
    const std::uint64_t placed = Place(original, newOpenId, order);
    order_[order] = placed;
    slots_[slot] = TagOf(hash) | (placed + 1);
    return;
  }
  const std::uint64_t placed =
      Place(original, newOpenId, static_cast<std::uint32_t>(order_.size()));
  order_.push_back(placed);
  slots_[slot] = TagOf(hash) | (placed + 1);
  // Find and FindMany turn down other lengths by these bounds, so they must cover each original
  // kept.
  shortest_ = std::min(shortest_, original.size());
  longest_ = std::max(longest_, original.size());
}

// Found with an empty new OPENID means the original is kept without one, which differs from not
// being found.
OpenIdMapping::Found OpenIdMapping::Find(std::string_view original) const {
  if (original.size() < shortest_ || original.size() > longest_) return {};
  const std::uint64_t held = slots_[SlotOf(original, TextHash(original))];
  if (held == 0) return {};
  return {true, NewAt((held & kOffsetMask) - 1)};
}

// Gives what Find would for each text, but in groups of 64 so that memory is fetched ahead: 150
// texts go as 64, 64 and 22. `found` must be at least as long as `originals`.
void OpenIdMapping::FindMany(std::span<const std::string_view> originals,
                             std::span<Found> found) const {
  constexpr std::size_t kGroup = 64;
  std::size_t hashes[kGroup];
  for (std::size_t first = 0; first < originals.size(); first += kGroup) {
    const std::size_t count = std::min(kGroup, originals.size() - first);
    const std::span<const std::string_view> group = originals.subspan(first, count);
    const std::size_t mask = slots_.empty() ? 0 : slots_.size() - 1;
    // The slots, then the records they point at, then the lookups themselves.
    for (std::size_t k = 0; k < count; ++k) {
      const std::string_view text = group[k];
      if (text.size() < shortest_ || text.size() > longest_) {
        hashes[k] = 0;
        continue;
      }
      hashes[k] = TextHash(text);
      __builtin_prefetch(&slots_[hashes[k] & mask]);
    }
    for (std::size_t k = 0; k < count; ++k) {
      const std::string_view text = group[k];
      if (text.size() < shortest_ || text.size() > longest_) continue;
      // Looks only at the first slot of the probe. If another text sits there the prefetch is
      // wasted, but the result is not affected, as SlotOf probes properly below.
      const std::uint64_t held = slots_[hashes[k] & mask];
      if (held != 0) __builtin_prefetch(arena_.data() + (held & kOffsetMask) - 1);
    }
    for (std::size_t k = 0; k < count; ++k) {
      const std::string_view text = group[k];
      Found& result = found[first + k];
      // Cleared first, because callers may pass a span still holding an earlier batch's results.
      result = {};
      if (text.size() < shortest_ || text.size() > longest_) continue;
      const std::uint64_t held = slots_[SlotOf(text, hashes[k])];
      if (held != 0) result = {true, NewAt((held & kOffsetMask) - 1)};
    }
  }
}

void OpenIdMapping::Visit(const RowVisit& visit) const {
  for (const std::uint64_t offset : order_) visit(OriginalAt(offset), NewAt(offset));
}

// Counts capacity rather than size, so room reserved but not yet filled is included.
std::size_t OpenIdMapping::MemoryBytes() const {
  return arena_.capacity() + order_.capacity() * sizeof(std::uint64_t) +
         slots_.capacity() * sizeof(std::uint64_t);
}

// Twenty lowercase letters fail, but nineteen and a digit pass, as do twenty letters of mixed
// case. The lower limit must match kShortestOpenId, by which the survey drops short fields before
// they get here.
bool LooksLikeOpenId(std::string_view text) {
  if (text.size() < 20 || text.size() > 64) return false;
  bool lower = false, upper = false, other = false;
  for (const char c : text) {
    if (c >= 'a' && c <= 'z') {
      lower = true;
    } else if (c >= 'A' && c <= 'Z') {
      upper = true;
    } else if ((c >= '0' && c <= '9') || c == '-' || c == '_') {
      other = true;
    } else {
      return false;
    }
  }
  // Digits alone are a number; letters of one case alone, a word.
  return (lower || upper) && (other || (lower && upper));
}

}  // namespace vendrel
