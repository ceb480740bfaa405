#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vendrel {

// What kind of tag a name is: the account's own, or one of the platform's system tags, which
// cannot be made by name (黑名单 goes to the blacklist call, 星标组 is left out).
enum class TagKind : std::uint8_t { Own, Blacklist, Star };

// A follower's tags (by name, with their kind) and remark as the original account gave them, as
// views: what the tags file holds of each.
struct FollowerTags {
  std::string_view openId;
  bool following = false;
  std::vector<std::pair<std::string_view, TagKind>> tags;
  std::string_view remark;
};

// Each follower's tags (by name) and remark as the original account gave them, and what of them
// the new account has already been given. Keyed by the original OPENID, so a list replaced by a
// fetch or an import keeps what was read for the followers it still holds. Texts are UTF-8, as the
// platform writes them (a tag name may hold characters GBK has not).
//
// Built for a million followers and more: tag names once in a table, a follower's tags a run of
// 2-byte indexes in one array, OPENIDs and remarks in byte arenas, an open-addressing index of
// 8-byte slots that hold each OPENID's hash; about 70 bytes a follower beside its remark. All of it
// is plain numbers and bytes in a few arrays, so it can be written to disk and read back as it is.
// Not thread-safe: the owner guards it.
class TagStore {
 public:
  using TagIndex = std::uint16_t;
  static constexpr std::size_t kMaxTags = 0x7FFF;

  struct Follower {
    bool following = false;          // subscribe 1 when read
    std::span<const TagIndex> tags;  // indexes into the table; the high bit: given already
    std::string_view remark;
    bool remarkGiven = false;  // the new account has this remark
  };

  // The table's index of `name`, added when new; nothing when the table is full.
  std::optional<TagIndex> Tag(std::string_view name, TagKind kind);
  std::string_view TagName(TagIndex tag) const { return names_[tag & kTagMask]; }
  TagKind KindOf(TagIndex tag) const { return kinds_[tag & kTagMask]; }
  std::size_t TagCount() const { return names_.size(); }
  static bool Given(TagIndex entry) { return (entry & kGiven) != 0; }
  static TagIndex Plain(TagIndex entry) { return entry & kTagMask; }

  // Records what the original account says of `openId`, replacing an earlier record.
  void Put(std::string_view openId, bool following, std::span<const TagIndex> tags,
           std::string_view remark);
  // The same for a follower read back from disk: its tags are added to the table by name.
  void Put(const FollowerTags& follower);
  // The follower's place, or nothing when it was never read. Places stay valid until Clear.
  std::optional<std::size_t> Find(std::string_view openId) const;
  Follower At(std::size_t place) const;
  std::string_view OpenIdAt(std::size_t place) const;
  std::size_t Size() const { return entries_.size(); }

  // The new account has been given the tag at `k` of the follower's tags, or its remark.
  void MarkTagGiven(std::size_t place, std::size_t k);
  void MarkRemarkGiven(std::size_t place);

  void Clear();
  // Bytes held, capacity included.
  std::size_t MemoryBytes() const;

 private:
  static constexpr TagIndex kGiven = 0x8000;
  static constexpr TagIndex kTagMask = 0x7FFF;
  enum Flags : std::uint8_t { kFollowing = 1, kRemarkGiven = 2 };
  struct Entry {
    std::uint64_t keyAt = 0;     // in keys_
    std::uint32_t tagsAt = 0;    // in tags_
    std::uint32_t remarkAt = 0;  // in remarks_
    std::uint16_t keyLength = 0;
    std::uint16_t remarkLength = 0;
    std::uint8_t tagCount = 0;
    std::uint8_t flags = 0;
  };
  static std::uint32_t Hash(std::string_view openId);
  // The slot holding `openId`, or the free one where it would go.
  std::size_t Slot(std::string_view openId, std::uint32_t hash) const;
  void Grow();

  std::vector<std::string> names_;
  std::vector<TagKind> kinds_;
  std::vector<Entry> entries_;
  // The OPENID's hash (high half) and its entry + 1 (low half), or 0 for a free slot; a power of
  // two in size, at most half full.
  std::vector<std::uint64_t> slots_;
  std::string keys_;
  std::vector<TagIndex> tags_;
  std::string remarks_;
  std::vector<TagIndex> scratch_;  // Put(FollowerTags)'s tags
};

}  // namespace vendrel
