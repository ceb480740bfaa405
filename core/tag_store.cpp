/*
 * Keeps followers with their tags and remarks in a few flat arrays instead of an object each. An
 * entry holds offsets into keys_, tags_ and remarks_, and slots_ is an open-addressing hash table
 * leading from an OPENID to its entry. Put adds or rewrites a follower; Find gives the place that
 * At and the Mark methods take. Nothing here locks, so a Put must not overlap other calls from
 * another thread.
 */
#include "core/tag_store.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace vendrel {
namespace {

// The platform's texts are far shorter; a longer one is cut rather than overflowing a length.
constexpr std::size_t kMaxText = std::numeric_limits<std::uint16_t>::max();
constexpr std::size_t kMaxFollowerTags = std::numeric_limits<std::uint8_t>::max();

}  // namespace

std::optional<TagStore::TagIndex> TagStore::Tag(std::string_view name, TagKind kind) {
  for (std::size_t i = 0; i < names_.size(); ++i) {
    if (names_[i] == name && kinds_[i] == kind) return static_cast<TagIndex>(i);
  }
  if (names_.size() >= kMaxTags) return std::nullopt;
  names_.emplace_back(name);
  kinds_.push_back(kind);
  return static_cast<TagIndex>(names_.size() - 1);
}

// Folds the upper half in, as only 32 bits fit beside the entry number in a slot.
std::uint32_t TagStore::Hash(std::string_view openId) {
  const std::size_t hash = std::hash<std::string_view>()(openId);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

// Needs a power-of-two table with a free slot, or the probe would not end. With 64 slots, hash 130
// starts at 130 & 63 = 2 and goes on to 3 if another follower has 2.
std::size_t TagStore::Slot(std::string_view openId, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  // A slot's own hash rules out nearly every other follower without reading its OPENID.
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t held = slots_[slot];
    if (held == 0) return slot;
    if (static_cast<std::uint32_t>(held >> 32) == hash &&
        OpenIdAt(static_cast<std::uint32_t>(held) - 1) == openId) {
      return slot;
    }
  }
}

void TagStore::Grow() {
  std::vector<std::uint64_t> old;
  old.swap(slots_);
  // 0 becomes 64, then 128: a power of two, as the mask needs.
  slots_.assign(std::max<std::size_t>(64, old.size() * 2), 0);
  const std::size_t mask = slots_.size() - 1;
  for (const std::uint64_t held : old) {
    if (held == 0) continue;
    std::size_t slot = (held >> 32) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = held;
  }
}

void TagStore::Put(const FollowerTags& follower) {
  scratch_.clear();
  for (const auto& [name, kind] : follower.tags) {
    // A tag refused because the list of names is full is left out; the follower is kept with the
    // others.
    if (const auto index = Tag(name, kind)) scratch_.push_back(*index);
  }
  Put(follower.openId, follower.following, scratch_, follower.remark);
}

void TagStore::Put(std::string_view openId, bool following, std::span<const TagIndex> tags,
                   std::string_view remark) {
  openId = openId.substr(0, kMaxText);
  remark = remark.substr(0, kMaxText);
  tags = tags.first(std::min(tags.size(), kMaxFollowerTags));
  // Half full at most, so a probe ends soon.
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  // Only after Grow, which moves the slots. With 64 slots the 33rd follower makes 66 > 64, so they
  // double first.
  const std::uint32_t hash = Hash(openId);
  const std::size_t slot = Slot(openId, hash);
  if (slots_[slot] == 0) {
    Entry entry;
    entry.keyAt = keys_.size();
    entry.keyLength = static_cast<std::uint16_t>(openId.size());
    keys_.append(openId);
    entries_.push_back(entry);
    // The size after the push is the index plus one: the first entry is stored as 1, so 0 can mean
    // an empty slot.
    slots_[slot] = std::uint64_t{hash} << 32 | entries_.size();
  }
  Entry& entry = entries_[static_cast<std::uint32_t>(slots_[slot]) - 1];
  // A follower read again writes its tags and remark anew; the old bytes stay unused.
  entry.tagsAt = static_cast<std::uint32_t>(tags_.size());
  entry.tagCount = static_cast<std::uint8_t>(tags.size());
  for (const TagIndex tag : tags) tags_.push_back(Plain(tag));
  entry.remarkAt = static_cast<std::uint32_t>(remarks_.size());
  entry.remarkLength = static_cast<std::uint16_t>(remark.size());
  remarks_.append(remark);
  // Drops kRemarkGiven too, so the mark has to be set again after a Put.
  entry.flags = following ? kFollowing : 0;
}

std::optional<std::size_t> TagStore::Find(std::string_view openId) const {
  // Slot cannot probe a table of size 0.
  if (slots_.empty()) return std::nullopt;
  const std::uint64_t held = slots_[Slot(openId, Hash(openId))];
  if (held == 0) return std::nullopt;
  return static_cast<std::uint32_t>(held) - 1;
}

// The place is not checked. The views point into the arrays, so a later Put or Clear may leave
// them dangling; tags marked as given still carry the kGiven bit.
TagStore::Follower TagStore::At(std::size_t place) const {
  const Entry& entry = entries_[place];
  Follower follower;
  follower.following = (entry.flags & kFollowing) != 0;
  follower.tags = std::span<const TagIndex>(tags_.data() + entry.tagsAt, entry.tagCount);
  follower.remark = std::string_view(remarks_.data() + entry.remarkAt, entry.remarkLength);
  follower.remarkGiven = (entry.flags & kRemarkGiven) != 0;
  return follower;
}

std::string_view TagStore::OpenIdAt(std::size_t place) const {
  const Entry& entry = entries_[place];
  return std::string_view(keys_.data() + entry.keyAt, entry.keyLength);
}

// k counts within the follower's own tags: with tagsAt 10, k = 2 marks tags_[12]. It must be below
// tagCount, or the mark lands outside them.
void TagStore::MarkTagGiven(std::size_t place, std::size_t k) {
  tags_[entries_[place].tagsAt + k] |= kGiven;
}

void TagStore::MarkRemarkGiven(std::size_t place) {
  entries_[place].flags |= kRemarkGiven;
}

void TagStore::Clear() {
  *this = TagStore();
}

std::size_t TagStore::MemoryBytes() const {
  // Capacities rather than sizes, as unused room is allocated too.
  std::size_t bytes = entries_.capacity() * sizeof(Entry) +
                      slots_.capacity() * sizeof(std::uint64_t) + keys_.capacity() +
                      tags_.capacity() * sizeof(TagIndex) + remarks_.capacity();
  bytes += names_.capacity() * sizeof(std::string);
  for (const std::string& name : names_) bytes += name.capacity();
  return bytes + kinds_.capacity();
}

}  // namespace vendrel
