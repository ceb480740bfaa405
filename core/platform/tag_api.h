#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/conversion_outcome.h"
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

// The platform's system tags: 黑名单 and 星标组 cannot be made by name; ids below 100 are its own.
inline constexpr long long kBlacklistTagId = 1;
inline constexpr long long kStarTagId = 2;

struct AccountTag {
  long long id = 0;
  std::string name;  // UTF-8
};

struct FollowerTagInfo {
  Text openId;
  bool following = false;  // subscribe 1
  std::vector<long long> tagIds;
  std::string remark;  // UTF-8
};

// A tag call's reply read: `call` is Converted for a success (the word of the conversion's outcome
// for "the call went through"), else the error, busy, quota or no reply as for the conversion.
struct TagReply {
  ConversionOutcome call;
  std::vector<AccountTag> tags;            // tags/get, or the one tags/create made
  std::vector<FollowerTagInfo> followers;  // user/info/batchget
};

// Reads the replies of the tag calls (UTF-8 bytes as received) as JSON data.
class TagReplyReader {
 public:
  TagReplyReader();
  ~TagReplyReader();
  TagReplyReader(const TagReplyReader&) = delete;
  TagReplyReader& operator=(const TagReplyReader&) = delete;

  // tags/get: "tags"; tags/create: "tag"; batchget: "user_info_list"; the others: errcode 0.
  enum class Kind { Tags, Created, Followers, Done };
  TagReply Read(std::string_view reply, Kind kind);

 private:
  std::unique_ptr<JsonDataReader> json_;
};

}  // namespace vendrel
