#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vendrel::tools {

// What the network or the server does to one call instead of answering it.
enum class FakeFault {
  None,
  Busy,     // {"errcode":-1}
  Cut,      // half the announced body, then the connection closes
  Reset,    // the connection is reset (TCP RST) before any byte of the response
  Huge,     // a body of 100 MB
  Drip,     // one byte every 100 ms, for as long as the client listens
  Garbage,  // 2,000 bytes that are no JSON
};

struct FakePlatformConfig {
  std::string originalToken = "ORIGINAL_TOKEN";
  std::string newToken = "NEW_TOKEN";
  std::string appId = "wx0a1b2c3d4e5f6a7b";  // the original account, from_appid of conversions
  // The original account's original ID: from_appid takes it as well as the AppID, as operators
  // find the platform doing one way or the other.
  std::string originalId = "gh_0a1b2c3d4e5f";
  int followers = 25'000;
  int pageSize = 10'000;                 // the platform's limit per follower-list reply
  std::chrono::milliseconds latency{0};  // added to every reply
  bool recordRequests = true;            // keep every request for Requests(); off for long runs
  // Called with each reply as it is sent (not for a fault in its place), on the server's thread.
  std::function<void(std::string_view path, std::string_view reply)> onReply;
  double failingShare = 0;     // share of followers whose conversion the platform rejects
  int failingUserGetPage = 0;  // 1-based page answered with an error; 0: none

  // The platform in the field, each off by default.
  std::vector<std::string> extraNewTokens;  // further valid tokens of the new account
  int tokenCalls = 0;                       // each new token answers 42001 after this many calls
  int busyEvery = 0;                        // every K-th conversion call answers -1
  int minuteQuota = 0;                      // conversion calls a quota window takes; then 45011
  std::chrono::milliseconds quotaWindow{60'000};  // the quota's "minute"
  bool strictOpenIds = false;    // a call holding a malformed OPENID answers 40003 as a whole
  bool userListGetOnly = false;  // the follower list answers a POST with 43001
  std::string userListError;     // when set, the follower list answers this reply to every call
  std::string conversionError;   // when set, the conversion answers this reply to every call

  // Replies as the field shapes them. By default the follower list ends as it does in the field:
  // every page with OPENIDs names its last one as next_openid, and only the call after the last
  // page answers {"total":N,"count":0,"next_openid":""}, without data.
  bool documentedEnd = false;   // instead: the last page names no next_openid, as documented
  int totalDrift = 0;           // "total" changes by this much from one page to the next
  int emptyOpenIdEvery = 0;     // an empty OPENID follows every K-th OPENID of a page
  int repeatOnNextPage = 0;     // each page repeats the last N OPENIDs of the page before
  bool prettyReplies = false;   // every JSON reply indented, with a space after each colon
  bool errmsgSuffixes = false;  // error errmsg texts end in "hint: [...]" or "rid: ..." by turns
  bool notVerified = false;     // the follower list answers 48001: the account is not verified
  std::string notWhitelisted;   // when set, every call answers 40164 naming this calling address

  // Faults, by call number (1-based, the two requests counted together), and at random: each call
  // with this chance, one of the listed kinds (a fixed seed, so a run can be repeated).
  std::map<long long, FakeFault> faultAt;
  double randomFaultShare = 0;
  std::vector<FakeFault> randomFaults;
  std::uint64_t faultSeed = 1;
  long long stopAfterCall = 0;  // the platform stops listening once it has answered this call

  // The token call, POST /cgi-bin/stable_token. Each account answers to its AppID and secret:
  // appId for the original account (its tokens are good for the follower list), newAppId for the
  // new one (its tokens are good for the conversion). The fixed tokens above stay valid beside
  // the issued ones whatever the token call does. An issued token lives tokenLifeSeconds from its
  // issue and takes tokenLifeCalls calls (follower-list or conversion calls made with it); either
  // limit is off at 0 or below. Within its life the token call answers the same token with the
  // seconds left (7200 when there is no limit in seconds); once it is over, a call with the token
  // answers 42001 and the next token call issues a new one. force_refresh true issues a new token
  // at once, and the one it replaces answers 40001 from then on, with no overlap. In the last 5
  // minutes of a token's life in seconds, the call issues its successor while the old token works
  // on until its end.
  std::string originalSecret = "3f9a0c47b2e8d15a6c0e9b7f4a2d8e61";
  std::string newAppId = "wx9e8d7c6b5a4f3e2d";
  std::string newSecret = "a7c41e0f9b3d6258e4f1c0a9b7d35e2c";
  int tokenLifeCalls = 0;
  int tokenLifeSeconds = 7200;
  // When set, the token call answers this error to every call naming a known AppID, whatever the
  // secret: 40125 (secret wrong), 40164 (naming the caller's address; notWhitelisted makes every
  // call answer 40164), 89503 (an administrator must confirm calls from this IP); also 40243,
  // 45011, 89501, 89506, 89507.
  int tokenError = 0;
  // The token's clock; steady_clock when empty. Lets a test move time on by hours.
  std::function<std::chrono::steady_clock::time_point()> clock;

  // Tags and remarks (tags/get, user/info/batchget, tags/create, tags/members/batchtagging,
  // tags/members/getblacklist, tags/members/batchblacklist, user/info/updateremark), each call on
  // the account its token belongs to. The original account has `tags` tags of its own ("标签01",
  // ...; ids from 100) beside the star group 星标组 (id 2) and, when `tagOne` is set, the ordinary
  // tag "每天一罐可乐星人" of id 1 as the platform's documentation shows it. Its followers carry 0
  // to 3 of its tags by a fixed rule; `tagOne` of them the tag of id 1, `remarks` have a remark, of
  // those `longRemarks` one of 30 bytes or more (which the console takes and updateremark refuses
  // with 40092), `starred` are in 星标组, and the last `unfollowed` of the list no longer follow
  // (subscribe 0). `blacklisted` are on the blacklist, which only getblacklist lists (never
  // tagid_list). With `unionIds`, each follower's item carries a UnionID (one who left, every
  // other). The new account starts with nothing.
  int tags = 0;
  int remarks = 0;
  int longRemarks = 0;
  int blacklisted = 0;
  int starred = 0;
  int unfollowed = 0;
  int tagOne = 0;
  bool unionIds = false;
  int blacklistPageSize = 10'000;  // OPENIDs a getblacklist reply
  int tagLimit = 100;              // tags an account may make (45056)
  int tagsPerFollower = 20;        // a follower's tags (45059)
  int remarkDailyQuota = 0;        // updateremark calls a day (45009 beyond it); 0: no limit
  bool remarksUnverified = false;  // updateremark answers 48001: not a verified service account

  // Serve https with this certificate and key (PEM files) instead of http.
  std::string certFile, keyFile;
};

// One request as the server received it.
struct FakeRequest {
  std::string method, path, query, body;
  bool operator==(const FakeRequest&) const = default;
};

// A loopback server that answers the platform's follower-list, OPENID-conversion and token
// requests, with a deterministic follower list, a deterministic mapping to new OPENIDs and
// deterministic tokens.
class FakePlatform {
 public:
  explicit FakePlatform(FakePlatformConfig config = {});
  ~FakePlatform();
  FakePlatform(const FakePlatform&) = delete;
  FakePlatform& operator=(const FakePlatform&) = delete;

  // Binds to a free port of `host` (or to `port`, to come back where a stopped platform was) and
  // serves on a thread; returns the port, or -1.
  int Start(const std::string& host = "127.0.0.1", int port = 0);
  void Stop();
  // "http://127.0.0.1:PORT" (https with a certificate)
  std::string BaseUrl() const;
  long long Calls() const;
  int Port() const;  // requests answered or faulted, since the platform was made

  const FakePlatformConfig& Config() const { return config_; }
  // The follower at 0-based `index`, as the follower list gives it (28 bytes).
  const std::string& OriginalOpenId(int index) const;
  // The follower's OPENID under the new account; empty for an OPENID the platform does not know or
  // rejects.
  std::string NewOpenId(std::string_view originalOpenId) const;
  bool ConversionFails(int index) const;

  std::vector<FakeRequest> Requests() const;
  int CountRequests(std::string_view path) const;
  void ClearRequests();

  // Tokens issued by the token call so far, both accounts together.
  long long TokensIssued() const;
  // The token the token call issued last for `appId`, alive or not; empty before the first.
  std::string CurrentToken(std::string_view appId) const;

  // The bodies the handlers send; public so tests can check the protocol without a socket.
  std::string UserGetReply(std::string_view token, std::string_view nextOpenId) const;
  std::string ChangeOpenIdReply(std::string_view token, std::string_view body) const;
  // What a conversion call gets, with the field behaviour switched on in the config (token
  // expiry, busy replies, the minute quota); counts the call.
  std::string ChangeOpenIdCall(std::string_view token, std::string_view body);
  // What a follower-list call gets; counts the call against an issued token's life.
  std::string UserGetCall(std::string_view token, std::string_view nextOpenId);
  // What a token call gets from `callerAddress`: issues or repeats a token.
  std::string StableTokenCall(std::string_view body, std::string_view callerAddress);
  // The six tag and remark calls, answered for the account that `token` belongs to.
  std::string TagsGetCall(std::string_view token);
  std::string UserInfoBatchGetCall(std::string_view token, std::string_view body);
  std::string TagsCreateCall(std::string_view token, std::string_view body);
  std::string BatchTaggingCall(std::string_view token, std::string_view body);
  std::string BatchBlacklistCall(std::string_view token, std::string_view body);
  std::string GetBlacklistCall(std::string_view token, std::string_view body);
  std::string UpdateRemarkCall(std::string_view token, std::string_view body);
  // An account's tags and remarks as they stand, for tests: each tag's name with the OPENIDs of
  // its followers (星标组 too, and the blacklist as 黑名单), and each non-empty remark by OPENID;
  // followers only.
  struct AccountTags {
    std::map<std::string, std::set<std::string>> members;
    std::map<std::string, std::string> remarks;
  };
  AccountTags TagsOf(bool newAccount) const;
  // What the new account lacks or holds beyond the original's tags, blacklist and remarks carried
  // over by mapping (星标组 and remarks of 30 bytes or more left out), for the rows whose new
  // OPENID `converted` holds: a line each, empty when it is all there. Also GET /fake/restored,
  // for the tests that drive a program from outside.
  std::string RestoreDifferences(const std::set<std::string>& converted) const;
  // The follower's UnionID, as batchget gives it with `unionIds`.
  static std::string UnionIdOf(std::string_view originalOpenId);
  // Writes that changed nothing: a follower tagged (or blacklisted) again with a tag it had, a
  // remark set again by updateremark. A resumed restore makes none.
  long long RepeatedWrites() const;
  // The platform's next day: the remark quota starts again.
  void AdvanceDay();
  struct TagAccounts;  // the state behind the tag calls (fake_tags.h)
  // An OPENID of the platform's shape: 28 characters of [A-Za-z0-9_-].
  static bool WellFormedOpenId(std::string_view openId);
  // A reply as the handlers send it for call `call`: whole-call replies of the config, the field's
  // errmsg suffixes and formatting when switched on.
  std::string FieldReply(std::string reply, long long call) const;

 private:
  struct Impl;
  FakePlatformConfig config_;
  std::vector<std::string> openIds_;
  std::unique_ptr<Impl> impl_;
  mutable std::mutex mutex_;
  std::vector<FakeRequest> requests_;
  // The fault for the next call; counts it as `call`. `lastCall` tells whether the platform stops
  // after it.
  FakeFault NextFault(bool& lastCall, long long& call);
  enum class Account { Original, New };
  // The error a call with `token` gets from `account`'s side, or nothing when it is accepted. The
  // one that uses the token counts the call against an issued token's life.
  std::optional<std::string> TokenRefusal(Account account, std::string_view token) const;
  std::optional<std::string> UseToken(Account account, std::string_view token);
  std::chrono::steady_clock::time_point Now() const;
  std::string UserListPage(std::string_view nextOpenId) const;
  std::string ConversionResult(std::string_view body) const;

  std::unique_ptr<TagAccounts> tags_;
  // The account a tag call's token belongs to (0 original, 1 new), or the refusal to answer.
  std::optional<std::string> TagCallAccount(std::string_view token, int& account);
  int FollowerIndex(std::string_view originalOpenId) const;  // -1 for none
  // A follower of the new account by new OPENID, under the tags' lock; -1 for none.
  int NewFollowerIndex(const std::string& newOpenId);

  // Field state, under mutex_.
  long long calls_ = 0;
  std::uint64_t faultState_ = 0;
  long long conversionCalls_ = 0;
  std::vector<int> tokenUses_;  // by token: newToken, then extraNewTokens
  std::chrono::steady_clock::time_point quotaStart_{};
  int quotaUsed_ = 0;
};

}  // namespace vendrel::tools
