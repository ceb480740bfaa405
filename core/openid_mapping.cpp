#include "core/openid_mapping.h"

#include "core/repeated_texts.h"

namespace vendrel {

OpenIdMapping OpenIdMapping::FromRows(const std::function<void(const RowVisit&)>& visitRows) {
  OpenIdMapping mapping;
  visitRows([&](std::string_view original, std::string_view newOpenId) {
    mapping.Add(original, newOpenId);
  });
  return mapping;
}

std::size_t OpenIdMapping::SlotOf(std::string_view original, std::size_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t held = slots_[slot];
    if (held == 0) return slot;
    const Entry& entry = entries_[held - 1];
    if (entry.hash == hash && OriginalOf(entry) == original) return slot;
  }
}

void OpenIdMapping::Grow() {
  std::vector<std::uint32_t> slots(slots_.empty() ? 1024 : slots_.size() * 2, 0);
  const std::size_t mask = slots.size() - 1;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    std::size_t slot = entries_[i].hash & mask;
    while (slots[slot] != 0) slot = (slot + 1) & mask;
    slots[slot] = static_cast<std::uint32_t>(i + 1);
  }
  slots_ = std::move(slots);
}

void OpenIdMapping::Add(std::string_view original, std::string_view newOpenId) {
  if (original.empty()) return;
  // At most half full: a miss, the common case for the cells of a file, ends after a probe or two.
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  const std::size_t hash = TextHash(original);
  const std::size_t slot = SlotOf(original, hash);
  if (slots_[slot] != 0) {
    Entry& entry = entries_[slots_[slot] - 1];
    if (entry.newLength != 0 || newOpenId.empty()) return;
    // The first new OPENID for an original kept without one: placed anew, both texts together.
    entry.offset = arena_.size();
    arena_.append(original).append(newOpenId);
    entry.newLength = static_cast<std::uint32_t>(newOpenId.size());
    return;
  }
  Entry entry;
  entry.offset = arena_.size();
  entry.originalLength = static_cast<std::uint32_t>(original.size());
  entry.newLength = static_cast<std::uint32_t>(newOpenId.size());
  entry.hash = hash;
  arena_.append(original).append(newOpenId);
  entries_.push_back(entry);
  slots_[slot] = static_cast<std::uint32_t>(entries_.size());
}

OpenIdMapping::Found OpenIdMapping::Find(std::string_view original) const {
  if (slots_.empty() || original.empty()) return {};
  const std::uint32_t held = slots_[SlotOf(original, TextHash(original))];
  if (held == 0) return {};
  return {true, NewOf(entries_[held - 1])};
}

void OpenIdMapping::Visit(const RowVisit& visit) const {
  for (const Entry& entry : entries_) visit(OriginalOf(entry), NewOf(entry));
}

std::size_t OpenIdMapping::MemoryBytes() const {
  return arena_.capacity() + entries_.capacity() * sizeof(Entry) +
         slots_.capacity() * sizeof(std::uint32_t);
}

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
