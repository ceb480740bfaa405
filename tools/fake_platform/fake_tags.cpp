// The tag and remark calls of the fake platform, with the limits and errors the platform states.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <utility>

#include "json/json_data.h"
#include "tools/fake_platform/fake_platform.h"
#include "tools/fake_platform/fake_tags.h"

namespace vendrel::tools {
namespace {

using TagAccounts = FakePlatform::TagAccounts;

// The two limits count different things: a tag name is measured in characters, a remark in bytes.
// Thirty Chinese characters make a valid name of 90 bytes, while ten of them, 30 bytes, are
// already too long for a remark.
constexpr int kMaxNameChars = 30;
constexpr std::size_t kMaxRemarkBytes = 29;  // "长度必须小于30字节"
// The blacklist is no tag and has no id, so tags/get doesn't list it. TagsOf puts it under this
// name beside the real tags, which lets RestoreDifferences compare it like any other group.
constexpr std::string_view kBlacklistName = "黑名单";
constexpr std::string_view kStarName = "星标组";
constexpr std::string_view kTagOneName = "每天一罐可乐星人";

// True for `count` of the `total` places, spread evenly; `phase` moves which.
bool Spread(int index, int count, int total, int phase) {
  // A place is picked where the running product i * k / n steps up to the next whole number. For 3
  // of 10 with phase 0 that is at 3 (12/10 against 9/10), 6 and 9. A phase of 2 moves the picks to
  // indexes 1, 4 and 7. A count above the total picks every place.
  if (count <= 0 || total <= 0) return false;
  const auto i = static_cast<std::uint64_t>((index + phase) % total);
  const auto k = static_cast<std::uint64_t>(std::min(count, total));
  const auto n = static_cast<std::uint64_t>(total);
  return (i + 1) * k / n > i * k / n;
}

// Which of the `count` places Spread picks `index` is (0 to count - 1).
int SpreadOrdinal(int index, int count, int total, int phase) {
  // The same quotient counts the picks before this place: for 3 of 10, places 3, 6 and 9 give 0, 1
  // and 2. It means something only for an index that Spread picked with the same count, total and
  // phase, and that earlier call also rules out a total of zero.
  const auto i = static_cast<std::uint64_t>((index + phase) % total);
  return static_cast<int>(i * static_cast<std::uint64_t>(std::min(count, total)) /
                          static_cast<std::uint64_t>(total));
}

const std::string kOk = R"({"errcode":0,"errmsg":"ok"})";
const std::string kDataFormat = ErrorReply(47001, "data format error");
// Most calls answer 40003 for a malformed OPENID and 49003 for a well-formed one that doesn't
// belong to the account. The batchget call answers 40003 for both.
const std::string kInvalidOpenId = ErrorReply(40003, "invalid openid");
const std::string kNotAccountsOpenId = ErrorReply(49003, "not match openid");
const std::string kListSize = ErrorReply(40032, "invalid openid list size");

// Writes a JSON string. UTF-8 bytes pass through as they are. The cast to unsigned char matters
// here: where char is signed, the bytes of Chinese text are negative and would otherwise be taken
// for control characters.
std::string Quoted(std::string_view text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    if (static_cast<unsigned char>(c) < 0x20) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
      continue;
    }
    out.push_back(c);
  }
  return out + '"';
}

// Characters of a UTF-8 text, as the platform counts a name's length.
int Characters(std::string_view utf8) {
  // Counts the bytes that start a character, leaving out the continuation bytes of the form
  // 10xxxxxx. "标签01" has 8 bytes and counts as 4.
  return static_cast<int>(std::count_if(utf8.begin(), utf8.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

bool ReadBody(std::string_view body, JsonValue& root) {
  // The handlers parse before they take the tags' lock, so each thread has a reader of its own. A
  // body that is valid JSON but no object is refused too, as the callers look up members by name.
  thread_local JsonDataReader reader;
  return reader.Read(body, root) && root.kind == JsonValue::Kind::Object;
}

// The strings of an array member; false when it is missing or holds anything else.
bool Strings(const JsonValue& root, std::string_view name, std::vector<std::string>& out) {
  // Strings are appended as they are read, so after a false return `out` may hold the first few;
  // callers then drop it. An empty array returns true, and the callers' size check refuses it with
  // 40032.
  const JsonValue* list = root.Member(name);
  if (list == nullptr || list->kind != JsonValue::Kind::Array) return false;
  for (const JsonValue& item : list->elements) {
    if (!item.IsString()) return false;
    out.push_back(item.string);
  }
  return true;
}

}  // namespace

// An empty result means the call may go on, with `account` set. The handlers call this first,
// before they parse the body and before they take the tags' lock.
std::optional<std::string> FakePlatform::TagCallAccount(std::string_view token, int& account) {
  if (!config_.notWhitelisted.empty()) return std::nullopt;  // FieldReply answers 40164
  auto original = UseToken(Account::Original, token);
  if (!original) {
    account = 0;
    return std::nullopt;
  }
  // Reached only when the original account refused the token. If both refuse, the original's error
  // is returned unless it contains 40001, in which case the new account's is. So a 42001 from
  // either side reaches the client instead of the other side's 40001.
  auto other = UseToken(Account::New, token);
  if (!other) {
    account = 1;
    return std::nullopt;
  }
  // An issued token of the original account that expired says so, not "invalid".
  return original->find("40001") == std::string::npos ? original : other;
}

namespace {

// The original account's follower `index` as the seed rule makes it; false for one who no
// longer follows.
bool Seeded(const FakePlatformConfig& config, int index, TagAccounts::Member& member) {
  // The last followers of the list left; the counts are spread over the others.
  const int n = config.followers - std::max(0, config.unfollowed);
  // Cleared before the early return, so that a scratch record used again holds nothing of the
  // follower before, even when the result is false.
  member = {};
  // With 100 followers and 10 unfollowed, n is 90 and indexes 90 to 99 count as gone.
  if (index >= n) return false;
  if (config.tags > 0) {
    // The tags depend on the index and the config alone, so a follower's record can be worked out
    // at any time and in any order, and needs storing only once a call changes it.
    const auto seed = Mix(static_cast<std::uint64_t>(index) * 3 + 1);
    const int count = static_cast<int>(seed % 4);  // 0 to 3 tags
    for (int k = 0; k < count; ++k) {
      // Steps of 7 through the ids, wrapping at the number of tags. With 10 tags and a seed of 26,
      // the count is 2 and the ids are 106 and 103. With 7 tags every step lands on the same id;
      // the check below drops the repeats, so a follower may end up with fewer tags than `count`.
      const int id = 100 + static_cast<int>((seed / 4 + static_cast<std::uint64_t>(k) * 7) %
                                            static_cast<std::uint64_t>(config.tags));
      if (std::find(member.tags.begin(), member.tags.end(), id) == member.tags.end()) {
        member.tags.push_back(id);
      }
    }
  }
  // Each group has its own phase, so equal counts need not pick the same followers. With n = 100,
  // a tagOne of 10 picks indexes 5, 15, 25 and so on, while a starred of 10 picks 9, 19, 29 and so
  // on.
  if (Spread(index, config.tagOne, n, n / 7)) member.tags.push_back(TagAccounts::kTagOne);
  if (Spread(index, config.starred, n, n / 5)) member.tags.push_back(TagAccounts::kStar);
  if (Spread(index, config.remarks, n, n / 2)) {
    // Some with the separators a CSV must quote; some too long for the API (30 bytes and more).
    const int remarks = std::min(config.remarks, n);
    // Spreads the long remarks over the followers who have a remark, not over all of them. With 10
    // remarks and 2 long ones, the fifth and the tenth holder get one. SpreadOrdinal must get the
    // same phase as the Spread call above.
    if (Spread(SpreadOrdinal(index, remarks, n, n / 2), config.longRemarks, remarks, 0)) {
      // The text is 39 bytes before the number, so it is over the 29-byte limit for any index.
      member.remark = "长期合作的老客户请优先处理" + std::to_string(index);
    } else {
      // The longer of these two texts is 23 bytes before the number, so it stays within 29 bytes
      // for indexes of up to six digits.
      member.remark = index % 7 == 0 ? "老客户, 说\"你好\" " + std::to_string(index)
                                     : "客户" + std::to_string(index);
    }
  }
  return true;
}

// The original account's blacklist as seeded: every follower that `blacklisted` picks.
bool SeededOnBlacklist(const FakePlatformConfig& config, int index) {
  // Must be the same n as in Seeded, so that nobody who left is on the seeded blacklist.
  const int n = config.followers - std::max(0, config.unfollowed);
  return index < n && Spread(index, config.blacklisted, n, n / 3);
}

// The account's tags before any call made one.
void FirstTags(const FakePlatformConfig& config, int account, TagAccounts::Account& state) {
  // The star group goes in on the first run, so an empty map can only mean that the account has
  // not been set up. Callers run this before they look up or add a tag; it does nothing from the
  // second time on.
  if (!state.tags.empty()) return;
  state.tags[TagAccounts::kStar] = kStarName;
  if (account != 0) return;
  if (config.tagOne > 0) state.tags[TagAccounts::kTagOne] = kTagOneName;
  for (int i = 0; i < config.tags; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%02d", i + 1);
    state.tags[100 + i] = "标签" + std::string(name);
  }
  // The next id follows the seeded ones: 10 tags take 100 to 109, and the first one created gets
  // 110.
  state.nextId = 100 + config.tags;
}

}  // namespace

namespace {

// Under the tags' lock: the follower `openId` of `account`, or null for one who does not follow
// it; `scratch` holds a seeded one that was never written.
const TagAccounts::Member* FindMember(const FakePlatformConfig& config, TagAccounts& tags,
                                      int account, int index, const std::string& openId,
                                      TagAccounts::Member& scratch) {
  // A stored record replaces the seeded one completely. Whoever writes a record must therefore
  // first copy in what this function returned, or the follower's seeded tags and remark are lost.
  const auto it = tags.accounts[account].members.find(openId);
  if (it != tags.accounts[account].members.end()) return &it->second;
  // Anyone without a stored record on the new account gets an empty one, with no check of the
  // index. The caller must have made sure with NewFollowerIndex that the OPENID belongs there.
  if (account == 1) {
    scratch = {};
    return &scratch;
  }
  return Seeded(config, index, scratch) ? &scratch : nullptr;
}

}  // namespace

std::string FakePlatform::TagsGetCall(std::string_view token) {
  int account = 0;
  if (auto refusal = TagCallAccount(token, account)) return *refusal;
  const std::lock_guard lock(tags_->mutex);
  TagAccounts::Account& state = tags_->accounts[account];
  FirstTags(config_, account, state);
  std::string reply = R"({"tags":[)";
  for (const auto& [id, name] : state.tags) {
    if (reply.back() != '[') reply += ',';
    reply += R"({"id":)" + std::to_string(id) + R"(,"name":)" + Quoted(name) + R"(,"count":0})";
  }
  return reply + "]}";
}

namespace {

// Why a call naming these OPENIDs is refused on `account`, or empty.
template <typename IsFollower>
std::string OpenIdRefusal(const std::vector<std::string>& openIds, IsFollower isFollower) {
  // Two passes, so a malformed OPENID anywhere in the list wins over an unknown one before it: an
  // unknown one followed by a malformed one answers 40003, not 49003. The second pass asks
  // `isFollower` once for each OPENID in list order, which BatchTaggingCall relies on to collect
  // its indexes.
  for (const std::string& id : openIds) {
    if (!FakePlatform::WellFormedOpenId(id)) return kInvalidOpenId;
  }
  for (const std::string& id : openIds) {
    if (!isFollower(id)) return kNotAccountsOpenId;
  }
  return {};
}

}  // namespace

std::string FakePlatform::UserInfoBatchGetCall(std::string_view token, std::string_view body) {
  int account = 0;
  if (auto refusal = TagCallAccount(token, account)) return *refusal;
  JsonValue root;
  if (!ReadBody(body, root)) return kDataFormat;
  const JsonValue* list = root.Member("user_list");
  if (list == nullptr || list->kind != JsonValue::Kind::Array) return kDataFormat;
  std::vector<std::string> openIds;
  for (const JsonValue& item : list->elements) {
    const JsonValue* id = item.Member("openid");
    if (id == nullptr || !id->IsString()) return kDataFormat;
    openIds.push_back(id->string);
  }
  // Checked after the items are read, so a list that is too long and also holds a bad item answers
  // 47001.
  if (openIds.empty() || openIds.size() > 100) return kListSize;
  std::vector<int> indexes;
  // Needed before the loop, since NewFollowerIndex fills the shared index on its first use.
  const std::lock_guard lock(tags_->mutex);
  for (const std::string& id : openIds) {
    if (!WellFormedOpenId(id)) return kInvalidOpenId;
    const int index = account == 0 ? FollowerIndex(id) : NewFollowerIndex(id);
    if (index < 0) return kInvalidOpenId;  // the platform says so for another account's too
    indexes.push_back(index);
  }
  std::string reply = R"({"user_info_list":[)";
  for (std::size_t i = 0; i < openIds.size(); ++i) {
    if (i != 0) reply += ',';
    TagAccounts::Member scratch;
    const TagAccounts::Member* member =
        FindMember(config_, *tags_, account, indexes[i], openIds[i], scratch);
    // The same UnionID on both accounts: it belongs to the person, across bound accounts.
    const std::string unionId =
        config_.unionIds
            ? R"(,"unionid":)" + Quoted(UnionIdOf(openIds_[static_cast<std::size_t>(indexes[i])]))
            : std::string();
    // Happens only on the original account, for a follower past the seeded range who has no stored
    // record. The item then carries no remark or tags, and a UnionID only for an even index.
    if (member == nullptr) {
      reply += R"({"subscribe":0,"openid":)" + Quoted(openIds[i]) +
               (indexes[i] % 2 == 0 ? unionId : std::string()) + "}";
      continue;
    }
    reply += R"({"subscribe":1,"openid":)" + Quoted(openIds[i]) +
             R"(,"nickname":"","language":"zh_CN","remark":)" + Quoted(member->remark) + unionId +
             R"(,"groupid":0,"tagid_list":[)";
    for (std::size_t k = 0; k < member->tags.size(); ++k) {
      if (k != 0) reply += ',';
      reply += std::to_string(member->tags[k]);
    }
    reply += "]}";
  }
  return reply + "]}";
}

std::string FakePlatform::TagsCreateCall(std::string_view token, std::string_view body) {
  int account = 0;
  if (auto refusal = TagCallAccount(token, account)) return *refusal;
  JsonValue root;
  if (!ReadBody(body, root)) return kDataFormat;
  const JsonValue* tag = root.Member("tag");
  const JsonValue* name = tag != nullptr ? tag->Member("name") : nullptr;
  if (name == nullptr || !name->IsString() || name->string.empty()) return kDataFormat;
  if (Characters(name->string) > kMaxNameChars) return ErrorReply(45158, "tag name too long");
  const std::lock_guard lock(tags_->mutex);
  TagAccounts::Account& state = tags_->accounts[account];
  FirstTags(config_, account, state);
  // The star group and the seeded tags are in this map too, so their names are refused as
  // duplicates as well.
  for (const auto& [id, existing] : state.tags) {
    if (existing == name->string) return ErrorReply(45157, "invalid tag name");
  }
  // Only ids from 100 count towards the limit; the star group and the tag of id 1 do not. With 99
  // such tags and a limit of 100, one more is accepted and the next answers 45056.
  if (std::count_if(state.tags.begin(), state.tags.end(),
                    [](const auto& tag) { return tag.first >= 100; }) >= config_.tagLimit) {
    return ErrorReply(45056, "too many tags now, no need to add new");
  }
  // Taken only after every check has passed, so a refused call uses up no id.
  const int id = state.nextId++;
  state.tags[id] = name->string;
  return R"({"tag":{"id":)" + std::to_string(id) + R"(,"name":)" + Quoted(name->string) + "}}";
}

std::string FakePlatform::BatchTaggingCall(std::string_view token, std::string_view body) {
  int account = 0;
  if (auto refusal = TagCallAccount(token, account)) return *refusal;
  JsonValue root;
  if (!ReadBody(body, root)) return kDataFormat;
  std::vector<std::string> openIds;
  const JsonValue* tagId = root.Member("tagid");
  if (!Strings(root, "openid_list", openIds) || tagId == nullptr ||
      tagId->kind != JsonValue::Kind::Number) {
    return kDataFormat;
  }
  if (openIds.empty() || openIds.size() > 50) return kListSize;
  const int id = static_cast<int>(tagId->number);
  const std::lock_guard lock(tags_->mutex);
  TagAccounts::Account& state = tags_->accounts[account];
  FirstTags(config_, account, state);
  // The star group is in the tag list, but this call refuses to put anyone in it.
  if (id == TagAccounts::kStar || !state.tags.contains(id)) {
    return ErrorReply(45159, "invalid tag id");
  }
  std::vector<int> indexes;
  // Collects each follower's index while checking it. When nothing is refused, `indexes` lines up
  // with `openIds` one to one, as the loop below needs.
  std::string refused = OpenIdRefusal(openIds, [&](const std::string& openId) {
    indexes.push_back(account == 0 ? FollowerIndex(openId) : NewFollowerIndex(openId));
    return indexes.back() >= 0;
  });
  if (!refused.empty()) return refused;
  // Checked for all before any is tagged: the call fails as a whole.
  std::vector<TagAccounts::Member> members;
  for (std::size_t i = 0; i < openIds.size(); ++i) {
    TagAccounts::Member scratch;
    const TagAccounts::Member* member =
        FindMember(config_, *tags_, account, indexes[i], openIds[i], scratch);
    if (member == nullptr) return kNotAccountsOpenId;
    members.push_back(*member);
    const auto& tags = members.back().tags;
    const auto own =
        std::count_if(tags.begin(), tags.end(), [](int t) { return t != TagAccounts::kStar; });
    // The star group takes none of the follower's places. A follower who is full but already has
    // this tag is let through, since the call adds nothing.
    if (own >= config_.tagsPerFollower && std::find(tags.begin(), tags.end(), id) == tags.end()) {
      return ErrorReply(45059, "the tag list of this user is full");
    }
  }
  for (std::size_t i = 0; i < openIds.size(); ++i) {
    // Creates the record if there was none, then fills it with the copy made above, so the seeded
    // tags and remark stay when the stored record takes over from the seed.
    TagAccounts::Member& member = state.members[openIds[i]];
    member = members[i];
    if (std::find(member.tags.begin(), member.tags.end(), id) != member.tags.end()) {
      ++tags_->repeatedWrites;
    } else {
      member.tags.push_back(id);
    }
  }
  return kOk;
}

namespace {

// Under the tags' lock: the account's blacklist, the original's seeded ones put in at first.
TagAccounts::Account& WithBlacklist(const FakePlatformConfig& config,
                                    const std::vector<std::string>& openIds, TagAccounts& tags,
                                    int account) {
  TagAccounts::Account& state = tags.accounts[account];
  // The flag is set even if the seed picks nobody, so seeding happens once. Both blacklist calls
  // come through here, so the seeded OPENIDs stand before any that a call adds.
  if (account == 0 && !std::exchange(state.blacklistSeeded, true)) {
    for (int i = 0; i < config.followers; ++i) {
      const std::string& openId = openIds[static_cast<std::size_t>(i)];
      // The set answers whether an OPENID is listed, and the vector keeps the order that paging
      // needs. Both must change together, and an OPENID goes into the vector only if it was new to
      // the set.
      if (SeededOnBlacklist(config, i) && state.onBlacklist.insert(openId).second) {
        state.blacklist.push_back(openId);
      }
    }
  }
  return state;
}

}  // namespace

std::string FakePlatform::BatchBlacklistCall(std::string_view token, std::string_view body) {
  int account = 0;
  if (auto refusal = TagCallAccount(token, account)) return *refusal;
  JsonValue root;
  std::vector<std::string> openIds;
  if (!ReadBody(body, root) || !Strings(root, "openid_list", openIds)) return kDataFormat;
  if (openIds.empty() || openIds.size() > 20) return kListSize;
  const std::lock_guard lock(tags_->mutex);
  std::string refused = OpenIdRefusal(openIds, [&](const std::string& openId) {
    return (account == 0 ? FollowerIndex(openId) : NewFollowerIndex(openId)) >= 0;
  });
  if (!refused.empty()) return refused;
  TagAccounts::Account& state = WithBlacklist(config_, openIds_, *tags_, account);
  for (const std::string& openId : openIds) {
    if (state.onBlacklist.insert(openId).second) {
      state.blacklist.push_back(openId);
    } else {
      ++tags_->repeatedWrites;
    }
  }
  return kOk;
}

std::string FakePlatform::GetBlacklistCall(std::string_view token, std::string_view body) {
  int account = 0;
  if (auto refusal = TagCallAccount(token, account)) return *refusal;
  JsonValue root;
  if (!ReadBody(body, root)) return kDataFormat;
  const JsonValue* begin = root.Member("begin_openid");
  // A missing begin_openid and an empty one both start at the first entry.
  if (begin != nullptr && !begin->IsString()) return kDataFormat;
  const std::string after = begin != nullptr ? begin->string : std::string();
  const std::lock_guard lock(tags_->mutex);
  const TagAccounts::Account& state = WithBlacklist(config_, openIds_, *tags_, account);
  std::size_t at = 0;
  if (!after.empty()) {
    const auto it = std::find(state.blacklist.begin(), state.blacklist.end(), after);
    // The page starts after the named entry, so a name that isn't on the blacklist gives no place
    // to start from.
    if (it == state.blacklist.end()) return kInvalidOpenId;
    at = static_cast<std::size_t>(it - state.blacklist.begin()) + 1;
  }
  const std::string total = std::to_string(state.blacklist.size());
  // With 25 entries and pages of 10, the calls cover 0 to 9, 10 to 19 and 20 to 24. The third page
  // still names its last OPENID as next_openid, and a fourth call starts at 25 and gets the empty
  // end reply.
  const std::size_t end =
      std::min(state.blacklist.size(), at + static_cast<std::size_t>(config_.blacklistPageSize));
  // The end as the follower list's: count 0, no data.
  if (at >= end) return R"({"total":)" + total + R"(,"count":0,"next_openid":""})";
  std::string reply =
      R"({"total":)" + total + R"(,"count":)" + std::to_string(end - at) + R"(,"data":{"openid":[)";
  for (std::size_t i = at; i < end; ++i) {
    if (i != at) reply += ',';
    reply += Quoted(state.blacklist[i]);
  }
  return reply + R"(]},"next_openid":)" + Quoted(state.blacklist[end - 1]) + "}";
}

std::string FakePlatform::UpdateRemarkCall(std::string_view token, std::string_view body) {
  int account = 0;
  if (auto refusal = TagCallAccount(token, account)) return *refusal;
  JsonValue root;
  if (!ReadBody(body, root)) return kDataFormat;
  const JsonValue* openId = root.Member("openid");
  const JsonValue* remark = root.Member("remark");
  if (openId == nullptr || !openId->IsString() || remark == nullptr || !remark->IsString()) {
    return kDataFormat;
  }
  if (config_.remarksUnverified) return ErrorReply(48001, "api unauthorized");
  const std::lock_guard lock(tags_->mutex);
  // One count serves both accounts. Only accepted calls add to it, further down, so refused ones
  // use none of the quota.
  if (config_.remarkDailyQuota > 0 && tags_->remarksToday >= config_.remarkDailyQuota) {
    return ErrorReply(45009, "reach max api daily quota limit");
  }
  if (remark->string.size() > kMaxRemarkBytes) return ErrorReply(40092, "invalid remark name");
  if (!WellFormedOpenId(openId->string)) return kInvalidOpenId;
  const int index = account == 0 ? FollowerIndex(openId->string) : NewFollowerIndex(openId->string);
  TagAccounts::Member scratch;
  // The index is tested first because FindMember gives an empty record for any OPENID on the new
  // account and would let a stranger through.
  const TagAccounts::Member* found =
      index < 0 ? nullptr : FindMember(config_, *tags_, account, index, openId->string, scratch);
  if (found == nullptr) return kNotAccountsOpenId;
  ++tags_->remarksToday;
  // Copied before the lookup that may create the record, so the follower's seeded tags are kept
  // and only the remark changes.
  TagAccounts::Member copy = *found;
  TagAccounts::Member& member = tags_->accounts[account].members[openId->string];
  member = std::move(copy);
  member.remark = remark->string;
  // A repeat is a second accepted call for the same OPENID, whatever the text. Replacing a seeded
  // remark for the first time is none.
  if (!tags_->accounts[account].remarkedByCall.insert(openId->string).second) {
    ++tags_->repeatedWrites;
  }
  return kOk;
}

int FakePlatform::NewFollowerIndex(const std::string& newOpenId) {
  // Built on first use, by mapping each original follower to the new OPENID. Followers whose
  // conversion is rejected and those who left are not entered, so they come out as -1. The caller
  // must hold the tags' lock.
  if (tags_->newIndex.empty()) {
    for (int i = 0; i < config_.followers; ++i) {
      std::string mapped = NewOpenId(openIds_[static_cast<std::size_t>(i)]);
      if (!mapped.empty() && i < config_.followers - std::max(0, config_.unfollowed)) {
        tags_->newIndex.emplace(std::move(mapped), i);
      }
    }
  }
  const auto it = tags_->newIndex.find(newOpenId);
  return it == tags_->newIndex.end() ? -1 : it->second;
}

FakePlatform::AccountTags FakePlatform::TagsOf(bool newAccount) const {
  const std::lock_guard lock(tags_->mutex);
  const int account = newAccount ? 1 : 0;
  const TagAccounts::Account& state = tags_->accounts[account];
  // This method must not change the account, so the first tags go into a local state instead. They
  // fill in the names when no call has set the account up yet; names already there are kept by the
  // insert.
  TagAccounts::Account first;
  FirstTags(config_, account, first);
  std::map<int, std::string> names = state.tags;
  names.insert(first.tags.begin(), first.tags.end());
  AccountTags result;
  const auto add = [&](const std::string& openId, const TagAccounts::Member& member) {
    for (const int id : member.tags) result.members[names.at(id)].insert(openId);
    if (!member.remark.empty()) result.remarks[openId] = member.remark;
  };
  for (const auto& [openId, member] : state.members) add(openId, member);
  if (!newAccount) {
    for (int i = 0; i < config_.followers; ++i) {
      const std::string& openId = openIds_[static_cast<std::size_t>(i)];
      TagAccounts::Member member;
      // Stored records were added above, so the seed is used only for followers without one.
      if (!state.members.contains(openId) && Seeded(config_, i, member)) add(openId, member);
      // Until a blacklist call has put the seeded entries in, they are worked out here. After
      // that, the list read below holds them.
      if (!state.blacklistSeeded && SeededOnBlacklist(config_, i)) {
        result.members[std::string(kBlacklistName)].insert(openId);
      }
    }
  }
  for (const std::string& openId : state.blacklist) {
    result.members[std::string(kBlacklistName)].insert(openId);
  }
  return result;
}

std::string FakePlatform::UnionIdOf(std::string_view originalOpenId) {
  // 28 characters as the platform's: "o" and the OPENID's last 27 turned about.
  std::string unionId(originalOpenId.substr(1));
  // The first character stays out of the turning: a short "oAb3" would give "o3bA". The OPENID
  // must not be empty, as substr(1) throws on an empty text.
  std::reverse(unionId.begin(), unionId.end());
  return "o" + unionId;
}

std::string FakePlatform::RestoreDifferences(const std::set<std::string>& converted) const {
  // Each TagsOf call takes the tags' lock for itself, so these are two snapshots, and a write
  // between them shows only in the second.
  const AccountTags original = TagsOf(false);
  const AccountTags restored = TagsOf(true);
  AccountTags expected;
  for (const auto& [name, members] : original.members) {
    if (name == kStarName) continue;
    for (const std::string& id : members) {
      const std::string mapped = NewOpenId(id);
      // A rejected conversion maps to an empty string, so it drops out as long as `converted`
      // holds none. A tag none of whose followers were converted is not expected at all.
      if (converted.contains(mapped)) expected.members[name].insert(mapped);
    }
  }
  for (const auto& [id, remark] : original.remarks) {
    const std::string mapped = NewOpenId(id);
    // updateremark refuses longer remarks, so they are not expected on the new account.
    if (remark.size() <= kMaxRemarkBytes && converted.contains(mapped)) {
      expected.remarks[mapped] = remark;
    }
  }
  std::string differences;
  // Both differences rely on the sorted order of std::set. Wanting a, b, c and having b, d gives
  // "2 missing, a" and "1 extra, d": a count and the first OPENID as a sample.
  const auto differ = [&](const std::string& what, const std::set<std::string>& want,
                          const std::set<std::string>& have) {
    std::vector<std::string> missing, extra;
    std::set_difference(want.begin(), want.end(), have.begin(), have.end(),
                        std::back_inserter(missing));
    std::set_difference(have.begin(), have.end(), want.begin(), want.end(),
                        std::back_inserter(extra));
    if (!missing.empty()) {
      differences +=
          what + ": " + std::to_string(missing.size()) + " missing, " + missing[0] + "\n";
    }
    if (!extra.empty()) {
      differences += what + ": " + std::to_string(extra.size()) + " extra, " + extra[0] + "\n";
    }
  };
  // Names from both sides, so a group that exists on one side only is compared with an empty set
  // and still reported. A tag without followers is on neither side and goes unnoticed.
  std::set<std::string> names;
  for (const auto& [name, members] : expected.members) names.insert(name);
  for (const auto& [name, members] : restored.members) names.insert(name);
  for (const std::string& name : names) {
    const auto want = expected.members.find(name);
    const auto have = restored.members.find(name);
    differ(name, want == expected.members.end() ? std::set<std::string>() : want->second,
           have == restored.members.end() ? std::set<std::string>() : have->second);
  }
  // A remark with another text counts as not there. The loop after this one looks only for OPENIDs
  // that should have no remark, so a wrong text is reported once.
  for (const auto& [id, remark] : expected.remarks) {
    const auto have = restored.remarks.find(id);
    if (have == restored.remarks.end() || have->second != remark) {
      differences += "remark of " + id + " not there\n";
    }
  }
  for (const auto& [id, remark] : restored.remarks) {
    if (!expected.remarks.contains(id)) differences += "remark of " + id + " extra\n";
  }
  return differences;
}

long long FakePlatform::RepeatedWrites() const {
  const std::lock_guard lock(tags_->mutex);
  return tags_->repeatedWrites;
}

void FakePlatform::AdvanceDay() {
  const std::lock_guard lock(tags_->mutex);
  // Only the quota count starts again; the remarks and the count of repeated writes stay.
  tags_->remarksToday = 0;
}

}  // namespace vendrel::tools
