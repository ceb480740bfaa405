/*
 * Holds the followers with their tags, remarks and given marks in a few flat arrays, found by
 * OPENID through an open-addressed hash table. An Entry keeps offsets and lengths into keys_,
 * tags_ and texts_; a slot leads to the entry's place, which Find returns and At and the Mark
 * methods take. The blacklist is a map of its own, so an OPENID can be in it without an entry.
 * Nothing here locks: callers that share the store hold their own mutex.
 */
#include "core/tags/tag_store.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace vendrel {
namespace {

// The platform's texts are far shorter; a longer one is cut rather than overflowing a length.
constexpr std::size_t kMaxText = std::numeric_limits<std::uint16_t>::max();
// The tag count is stored in one byte, where 256 would wrap to 0, so Put keeps the first 255.
constexpr std::size_t kMaxFollowerTags = std::numeric_limits<std::uint8_t>::max();

}  // namespace

// The key is the kind's byte followed by the name, so one name under two kinds gets two indexes. A
// full table still finds the tags it has and refuses new ones with nothing.
std::optional<TagStore::TagIndex> TagStore::Tag(std::string_view name, TagKind kind) {
  tagKey_.assign(1, static_cast<char>(kind));
  tagKey_.append(name);
  if (const auto it = tagIndex_.find(tagKey_); it != tagIndex_.end()) return it->second;
  if (names_.size() >= kMaxTags) return std::nullopt;
  const auto index = static_cast<TagIndex>(names_.size());
  names_.emplace_back(name);
  kinds_.push_back(kind);
  tagIndex_.emplace(tagKey_, index);
  return index;
}

// Folds the upper half of the hash into the lower, as a slot has 32 bits for it.
std::uint32_t TagStore::Hash(std::string_view openId) {
  const std::size_t hash = std::hash<std::string_view>()(openId);
  return static_cast<std::uint32_t>(hash ^ (hash >> 32));
}

// Gives the slot that holds the OPENID, or the empty one where it would go. slots_ must not be
// empty, and the probe ends because Put keeps free slots in the table.
std::size_t TagStore::Slot(std::string_view openId, std::uint32_t hash) const {
  const std::size_t mask = slots_.size() - 1;
  // A slot's own hash rules out nearly every other follower without reading its OPENID.
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint64_t held = slots_[slot];
    // The low half of a slot is the place plus one, so 0 can mean empty even though place 0 is in
    // use.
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
  // The size starts at 64 and doubles, so it stays a power of two, which the mask needs. With 32
  // entries in 64 slots, the next Put finds 33 * 2 = 66 > 64 and grows to 128.
  slots_.assign(std::max<std::size_t>(64, old.size() * 2), 0);
  const std::size_t mask = slots_.size() - 1;
  for (const std::uint64_t held : old) {
    if (held == 0) continue;
    // The hash kept in the slot is enough to place it again. The OPENIDs are known to differ, so
    // the first free slot will do.
    std::size_t slot = (held >> 32) & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = held;
  }
}

// False means the tag table is full: the follower is not stored, though tags met before the
// failing one stay in the table.
bool TagStore::Put(const FollowerTags& follower) {
  scratch_.clear();
  for (const auto& [name, kind] : follower.tags) {
    // An older file's "blacklist" was the tag of id 1, an ordinary tag of that name.
    const auto index = Tag(name, kind == TagKind::Blacklist ? TagKind::Own : kind);
    if (!index) return false;
    // Two tags can come to the same index, for instance one name listed both as Blacklist and as
    // Own, and it must be given once.
    if (std::find(scratch_.begin(), scratch_.end(), *index) == scratch_.end()) {
      scratch_.push_back(*index);
    }
  }
  Put(follower.openId, follower.following, scratch_, follower.remark, follower.unionId);
  return true;
}

void TagStore::Put(std::string_view openId, bool following, std::span<const TagIndex> tags,
                   std::string_view remark, std::string_view unionId) {
  openId = openId.substr(0, kMaxText);
  remark = remark.substr(0, kMaxText);
  unionId = unionId.substr(0, kMaxText);
  tags = tags.first(std::min(tags.size(), kMaxFollowerTags));
  // Half full at most, so a probe ends soon.
  if ((entries_.size() + 1) * 2 > slots_.size()) Grow();
  const std::uint32_t hash = Hash(openId);
  const std::size_t slot = Slot(openId, hash);
  if (slots_[slot] == 0) {
    Entry entry;
    entry.keyAt = keys_.size();
    entry.keyLength = static_cast<std::uint16_t>(openId.size());
    keys_.append(openId);
    entries_.push_back(entry);
    // The entry is already pushed, so size() is its place plus one: the first follower is stored
    // as 1 and Find gives back 0.
    slots_[slot] = std::uint64_t{hash} << 32 | entries_.size();
  }
  Entry& entry = entries_[static_cast<std::uint32_t>(slots_[slot]) - 1];
  // A follower read again writes its tags and remark anew; the old bytes stay unused.
  entry.tagsAt = tags_.size();
  entry.tagCount = static_cast<std::uint8_t>(tags.size());
  for (const TagIndex tag : tags) tags_.push_back(Plain(tag));
  // The remark and the union id lie end to end from textAt, so At finds the second by adding
  // remarkLength. With textAt 100 and a remark of 6 bytes, the union id starts at 106.
  entry.textAt = texts_.size();
  entry.remarkLength = static_cast<std::uint16_t>(remark.size());
  entry.unionLength = static_cast<std::uint16_t>(unionId.size());
  texts_.append(remark);
  texts_.append(unionId);
  // Set anew rather than added to, so a follower put again loses its remark marks, as Plain drops
  // those of its tags. PutGiven therefore has to come after Put.
  entry.flags = following ? kFollowing : 0;
}

std::optional<std::size_t> TagStore::Find(std::string_view openId) const {
  // Before the first Put there are no slots, and Slot would compute its mask from size 0.
  if (slots_.empty()) return std::nullopt;
  const std::uint64_t held = slots_[Slot(openId, Hash(openId))];
  if (held == 0) return std::nullopt;
  return static_cast<std::uint32_t>(held) - 1;
}

// The views point into the store's own arrays, so use them before the next Put or Clear, which may
// move or drop the bytes.
TagStore::Follower TagStore::At(std::size_t place) const {
  const Entry& entry = entries_[place];
  Follower follower;
  follower.following = (entry.flags & kFollowing) != 0;
  follower.tags = std::span<const TagIndex>(tags_.data() + entry.tagsAt, entry.tagCount);
  follower.remark = std::string_view(texts_.data() + entry.textAt, entry.remarkLength);
  follower.unionId =
      std::string_view(texts_.data() + entry.textAt + entry.remarkLength, entry.unionLength);
  follower.remarkGiven = (entry.flags & kRemarkGiven) != 0;
  follower.remarkRefused = (entry.flags & kRemarkRefused) != 0;
  return follower;
}

std::string_view TagStore::OpenIdAt(std::size_t place) const {
  const Entry& entry = entries_[place];
  return std::string_view(keys_.data() + entry.keyAt, entry.keyLength);
}

// Here k counts within At(place).tags and must be below its size, or the mark lands on another
// follower's tag. The bit is added to the index, so marking twice changes nothing.
void TagStore::MarkTagGiven(std::size_t place, std::size_t k) {
  tags_[entries_[place].tagsAt + k] |= kGiven;
}

void TagStore::MarkRemarkGiven(std::size_t place) {
  entries_[place].flags |= kRemarkGiven;
}

void TagStore::MarkRemarkRefused(std::size_t place) {
  entries_[place].flags |= kRemarkRefused;
}

// An OPENID already held is left alone, so reading the blacklist again does not wipe its given
// mark. Once a last page has been seen, blacklistWhole_ stays true.
void TagStore::PutBlacklist(const BlacklistPage& page) {
  for (const std::string_view openId : page.openIds) {
    if (!blacklist_.contains(openId)) blacklist_.emplace(openId.substr(0, kMaxText), false);
  }
  blacklistWhole_ = blacklistWhole_ || page.last;
}

bool TagStore::BlacklistGiven(std::string_view openId) const {
  const auto it = blacklist_.find(openId);
  return it != blacklist_.end() && it->second;
}

void TagStore::MarkBlacklistGiven(std::string_view openId) {
  const auto it = blacklist_.find(openId);
  if (it != blacklist_.end()) it->second = true;
}

void TagStore::VisitBlacklist(
    const std::function<void(std::string_view openId, bool given)>& visit) const {
  for (const auto& [openId, given] : blacklist_) visit(openId, given);
}

// An OPENID found in neither table leaves marks.openId empty, which KeepGiven tests before it
// writes the marks.
GivenMarks TagStore::GivenOf(std::string_view openId) const {
  GivenMarks marks;
  marks.blacklistGiven = BlacklistGiven(openId);
  if (const auto place = Find(openId)) {
    marks.openId = OpenIdAt(*place);
    const Follower follower = At(*place);
    for (const TagIndex entry : follower.tags) {
      if (Given(entry)) marks.tags.push_back(TagName(entry));
    }
    marks.remarkGiven = follower.remarkGiven;
    marks.remarkRefused = follower.remarkRefused;
  } else if (const auto it = blacklist_.find(openId); it != blacklist_.end()) {
    marks.openId = it->first;
  }
  return marks;
}

// Puts marks back by tag name, so they hold even if the indexes differ from those of the session
// that made them. Marks are added and none is cleared. The blacklist comes first because its
// OPENID may have no entry.
void TagStore::PutGiven(const GivenMarks& marks) {
  if (marks.blacklistGiven) MarkBlacklistGiven(marks.openId);
  const auto place = Find(marks.openId);
  if (!place) return;
  const Entry& entry = entries_[*place];
  for (std::size_t k = 0; k < entry.tagCount; ++k) {
    const TagIndex tag = tags_[entry.tagsAt + k];
    if (std::find(marks.tags.begin(), marks.tags.end(), TagName(tag)) != marks.tags.end()) {
      MarkTagGiven(*place, k);
    }
  }
  if (marks.remarkGiven) MarkRemarkGiven(*place);
  if (marks.remarkRefused) MarkRemarkRefused(*place);
}

// Places and views taken earlier are void after this.
void TagStore::Clear() {
  *this = TagStore();
}

// Counts capacity rather than size, so room reserved but not yet filled is included.
std::size_t TagStore::MemoryBytes() const {
  std::size_t bytes = entries_.capacity() * sizeof(Entry) +
                      slots_.capacity() * sizeof(std::uint64_t) + keys_.capacity() +
                      tags_.capacity() * sizeof(TagIndex) + texts_.capacity();
  bytes += names_.capacity() * sizeof(std::string);
  for (const std::string& name : names_) bytes += name.capacity();
  // The hash tables at a node, a key and a bucket an element, roughly.
  bytes += tagIndex_.size() * (sizeof(std::string) + 2 * sizeof(void*) + 16);
  for (const auto& [key, given] : blacklist_) bytes += sizeof(std::string) + key.capacity() + 32;
  return bytes + kinds_.capacity();
}

}  // namespace vendrel
