#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/call_outcome.h"
#include "text/text.h"

namespace vendrel {

class JsonDataReader;

// The tag and remark calls. URLs on `apiBase` with the token percent-encoded; bodies with every
// value JSON-escaped (names and remarks are UTF-8, as the platform takes them).
Text TagsGetUrl(std::string_view apiBase, std::string_view token);
Text UserInfoBatchGetUrl(std::string_view apiBase, std::string_view token);
Text TagsCreateUrl(std::string_view apiBase, std::string_view token);
Text BatchTaggingUrl(std::string_view apiBase, std::string_view token);
Text BatchBlacklistUrl(std::string_view apiBase, std::string_view token);
Text UpdateRemarkUrl(std::string_view apiBase, std::string_view token);
Text GetBlacklistUrl(std::string_view apiBase, std::string_view token);

// {"user_list":[{"openid":"A","lang":"zh_CN"},…]}
Text UserInfoBatchGetBody(const std::vector<Text>& openIds);
// {"tag":{"name":"N"}}
Text TagsCreateBody(std::string_view name);
// {"openid_list":["A",…],"tagid":134}
Text BatchTaggingBody(const std::vector<Text>& openIds, long long tagId);
// {"openid_list":["A",…]}
Text BatchBlacklistBody(const std::vector<Text>& openIds);
// {"openid":"A","remark":"R"}
Text UpdateRemarkBody(std::string_view openId, std::string_view remark);
// {"begin_openid":"A"}: the blacklist's page after A ("" for the first)
Text GetBlacklistBody(std::string_view beginOpenId);

// The star group, the platform's own tag, which cannot be made by name. Any other tag is carried
// by its name whatever its id (the platform's own documentation names a tag of id 1); the
// blacklist is no tag but a list of its own (getblacklist).
inline constexpr long long kStarTagId = 2;
// Its name, for when a reply leaves it out.
inline constexpr std::string_view kStarTagName = "星标组";

// The most one reply may bring; a reply beyond them is refused as a whole (tags/get, a blacklist
// page) or for that follower, so that no reply can fill the tag table or make the window wait.
// The platform's own limits are far below: 100 tags an account, 20 a follower, names and remarks
// under 30 bytes, OPENIDs and UnionIDs of 28 characters, 10,000 OPENIDs a blacklist page.
inline constexpr std::size_t kMaxReplyTags = 1'000;
inline constexpr std::size_t kMaxReplyFollowerTags = 100;
inline constexpr std::size_t kMaxReplyText = 1'024;  // a tag name, remark, OPENID or UnionID
inline constexpr std::size_t kMaxReplyBlacklist = 20'000;

struct AccountTag {
  long long id = 0;
  std::string name;  // UTF-8
};

struct FollowerTagInfo {
  Text openId;
  bool following = false;  // subscribe 1
  std::vector<long long> tagIds;
  std::string remark;   // UTF-8
  std::string unionId;  // empty when the account is bound to no open-platform account
  // Why the item cannot be kept (it passes the caps above), or empty.
  std::string refused;
};

// A tag call's reply read: `call` is Succeeded when the call went through, else the error, busy,
// quota or no reply as for the conversion.
struct TagReply {
  CallOutcome call;
  std::vector<AccountTag> tags;            // tags/get, or the one tags/create made
  std::vector<FollowerTagInfo> followers;  // user/info/batchget
  std::vector<Text> openIds;               // getblacklist: the page's OPENIDs
  Text nextOpenId;                         // getblacklist: where the next page begins
};

// Reads the replies of the tag calls (UTF-8 bytes as received) as JSON data.
class TagReplyReader {
 public:
  TagReplyReader();
  ~TagReplyReader();
  TagReplyReader(const TagReplyReader&) = delete;
  TagReplyReader& operator=(const TagReplyReader&) = delete;

  // tags/get: "tags"; tags/create: "tag"; batchget: "user_info_list"; getblacklist:
  // "data":{"openid":[…]} and "next_openid" (neither on its last, empty page); the others:
  // errcode 0.
  enum class Kind { Tags, Created, Followers, Blacklist, Done };
  TagReply Read(std::string_view reply, Kind kind);

 private:
  std::unique_ptr<JsonDataReader> json_;
};

}  // namespace vendrel
