#pragma once

// The tag records the tags file holds, as views into what was read or is to be written: a
// follower's tags, a page of the blacklist, the marks of what a restore gave.

#include <cstdint>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

namespace vendrel {

// What kind of tag a name is: the account's own, or the star group, the platform's own, which
// cannot be made by name and is left out. Blacklist is only in older tags files, which took the
// tag of id 1 for the blacklist: it is read back as the account's own tag of that name.
enum class TagKind : std::uint8_t { Own, Blacklist, Star };

// A follower's tags (by name, with their kind), remark and UnionID as the original account gave
// them, as views: what the tags file holds of each.
struct FollowerTags {
  std::string_view openId;
  bool following = false;
  std::vector<std::pair<std::string_view, TagKind>> tags;
  std::string_view remark;
  std::string_view unionId;
};

// A page of the original account's blacklist as read: its OPENIDs, and whether it was the last
// (the blacklist is then whole).
struct BlacklistPage {
  std::span<const std::string_view> openIds;
  bool last = false;
};

// What the new account has been given of a follower's (by the original OPENID): the names of its
// tags given, its remark given or refused, its new OPENID put on the blacklist. As views.
struct GivenMarks {
  std::string_view openId;
  std::vector<std::string_view> tags;
  bool remarkGiven = false;
  bool remarkRefused = false;
  bool blacklistGiven = false;
  bool Empty() const { return tags.empty() && !remarkGiven && !remarkRefused && !blacklistGiven; }
};

}  // namespace vendrel
