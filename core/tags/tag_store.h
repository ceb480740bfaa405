#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/storage/tag_records.h"

namespace vendrel {

// Each follower's tags (by name) and remark as the original account gave them, and what of them
// the new account has already been given. Keyed by the original OPENID, so a list replaced by a
// fetch or an import keeps what was read for the followers it still holds. Texts are UTF-8, as the
// platform writes them (a tag name may hold characters GBK has not).
//
// Built for a million followers and more: tag names once in a table (found by hash), a follower's
// tags a run of 2-byte indexes in one array, OPENIDs, remarks and UnionIDs in byte arenas, an
// open-addressing index of 8-byte slots that hold each OPENID's hash; about 85 bytes a follower
// beside its remark and UnionID. The original account's blacklist is kept beside, by OPENID, as it
// is read from a list of its own. Not thread-safe: the owner guards it.
class TagStore {
 public:
  using TagIndex = std::uint16_t;
  static constexpr std::size_t kMaxTags = 0x7FFF;

  struct Follower {
    bool following = false;          // subscribe 1 when read
    std::span<const TagIndex> tags;  // indexes into the table; the high bit: given already
    std::string_view remark;
    std::string_view unionId;
    bool remarkGiven = false;    // the new account has this remark
    bool remarkRefused = false;  // the new account refused it: not sent again
  };

  // The table's index of `name`, added when new; nothing when the table is full (kMaxTags).
  std::optional<TagIndex> Tag(std::string_view name, TagKind kind);
  std::string_view TagName(TagIndex tag) const { return names_[tag & kTagMask]; }
  TagKind KindOf(TagIndex tag) const { return kinds_[tag & kTagMask]; }
  std::size_t TagCount() const { return names_.size(); }
  static bool Given(TagIndex entry) { return (entry & kGiven) != 0; }
  static TagIndex Plain(TagIndex entry) { return entry & kTagMask; }

  // Records what the original account says of `openId`, replacing an earlier record.
  void Put(std::string_view openId, bool following, std::span<const TagIndex> tags,
           std::string_view remark, std::string_view unionId = {});
  // The same for a follower read back from disk: its tags are added to the table by name. False
  // when the table is full: the follower is not kept.
  bool Put(const FollowerTags& follower);
  // The follower's place, or nothing when it was never read. Places stay valid until Clear.
  std::optional<std::size_t> Find(std::string_view openId) const;
  Follower At(std::size_t place) const;
  std::string_view OpenIdAt(std::size_t place) const;
  std::size_t Size() const { return entries_.size(); }

  // The new account has been given the tag at `k` of the follower's tags, or its remark.
  void MarkTagGiven(std::size_t place, std::size_t k);
  void MarkRemarkGiven(std::size_t place);
  void MarkRemarkRefused(std::size_t place);
  // What has been given of `openId`'s, views into the store valid until it changes; and the same
  // read back from disk, for a follower (and a blacklist) already read: a tag is found by name.
  GivenMarks GivenOf(std::string_view openId) const;
  void PutGiven(const GivenMarks& marks);

  // The original account's blacklist.
  void PutBlacklist(const BlacklistPage& page);
  bool BlacklistWhole() const { return blacklistWhole_; }
  std::size_t BlacklistSize() const { return blacklist_.size(); }
  bool Blacklisted(std::string_view openId) const { return blacklist_.contains(openId); }
  // The new account has put the follower's new OPENID on its blacklist.
  bool BlacklistGiven(std::string_view openId) const;
  void MarkBlacklistGiven(std::string_view openId);
  // Each OPENID of the blacklist, in no order, and whether it was given (for writing the store out
  // whole).
  void VisitBlacklist(const std::function<void(std::string_view openId, bool given)>& visit) const;

  void Clear();
  // Bytes held, capacity included.
  std::size_t MemoryBytes() const;

 private:
  static constexpr TagIndex kGiven = 0x8000;
  static constexpr TagIndex kTagMask = 0x7FFF;
  enum Flags : std::uint8_t { kFollowing = 1, kRemarkGiven = 2, kRemarkRefused = 4 };
  // Offsets of 64 bits: a store past 4 GB of remarks (or of tags read again and again) goes on.
  struct Entry {
    std::uint64_t keyAt = 0;   // in keys_
    std::uint64_t tagsAt = 0;  // in tags_
    std::uint64_t textAt = 0;  // in texts_: the remark, then the UnionID
    std::uint16_t keyLength = 0;
    std::uint16_t remarkLength = 0;
    std::uint16_t unionLength = 0;
    std::uint8_t tagCount = 0;
    std::uint8_t flags = 0;
  };
  // Heterogeneous lookup by view, for the blacklist and the tag names.
  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>()(text);
    }
  };
  static std::uint32_t Hash(std::string_view openId);
  // The slot holding `openId`, or the free one where it would go.
  std::size_t Slot(std::string_view openId, std::uint32_t hash) const;
  void Grow();

  std::vector<std::string> names_;
  std::vector<TagKind> kinds_;
  // The kind's byte and the name -> its index in names_.
  std::unordered_map<std::string, TagIndex, TextHash, std::equal_to<>> tagIndex_;
  std::vector<Entry> entries_;
  // The OPENID's hash (high half) and its entry + 1 (low half), or 0 for a free slot; a power of
  // two in size, at most half full.
  std::vector<std::uint64_t> slots_;
  std::string keys_;
  std::vector<TagIndex> tags_;
  std::string texts_;
  std::vector<TagIndex> scratch_;  // Put(FollowerTags)'s tags
  std::string tagKey_;             // Tag()'s key
  // OPENID -> the new account has it on its blacklist.
  std::unordered_map<std::string, bool, TextHash, std::equal_to<>> blacklist_;
  bool blacklistWhole_ = false;
};

}  // namespace vendrel
