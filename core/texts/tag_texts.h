#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/call_outcome.h"
#include "core/texts/error_texts.h"

namespace vendrel {

// What a tag run has done so far: reading tags and remarks from the original account, or giving
// them to the new one. Rows are followers (a follower on two rows counts once).
struct TagTally {
  bool restore = false;
  long long rowsToDo = 0;
  long long rowsDone = 0;
  // Requests: those still to come are estimated when the run begins, for the time left.
  long long callsPlanned = 0;
  long long callsMade = 0;

  // Reading. unnamedTags: followers with a tag id that the tag list does not name even when read
  // again (kept without it).
  long long withTags = 0, withRemark = 0, withUnionId = 0, notFollowing = 0, unnamedTags = 0;
  // The blacklist: OPENIDs read in this run, and known in all; why its read ended early, if it did.
  long long blacklistRead = 0, blacklistKnown = 0;
  std::string blacklistFailure;
  // Restoring.
  long long tagsCreated = 0, tagsFound = 0, followersTagged = 0, blacklisted = 0;
  long long blacklistThere = 0, starredLeftOut = 0, remarksSet = 0, remarksThere = 0;
  long long remarksTooLong = 0;
  long long remarksLeftOut = 0;  // refused in an earlier run of this session: not sent again

  // Failed rows by reason (UTF-8), with the OPENIDs of the first few, for the detail.
  std::map<std::string, long long> failed;
  std::map<std::string, std::vector<std::string>> failedOpenIds;
  // What to do about the failures and what the run left out, each once, in order.
  std::vector<std::string> advice;

  long long tokenRenewals = 0;
  std::string address;  // the platform's address when not the first, or empty
  std::string proxy;

  void Fail(const std::string& reason, std::string_view openId);
  void Advise(const std::string& line);
  long long FailedRows() const;
};

// "读取标签 10,700/25,000，剩余3分20秒，失败23" (restoring: "恢复标签 …"); the time left is
// estimated from the requests made of those planned, after 2 s.
std::string TagProgressText(const TagTally& tally, double elapsedSeconds);
// The counts in full, with the time left.
std::string TagProgressDetail(const TagTally& tally, double elapsedSeconds);
// After a run: "完成：已读取25,000人，有标签18,750，有备注500，失败6".
std::string TagSummaryText(const TagTally& tally);
// Everything the run did, a line each, then the failed rows by reason with their first OPENIDs,
// then the advice.
std::string TagSummaryDetail(const TagTally& tally);
// A run the operator stopped.
std::string TagStoppedText(const TagTally& tally);
// The box at the end of a run: what it read or gave, a line each, the failed rows by reason, and
// what to do about them; `stopped` for what a run did before it stopped.
std::string TagResultMessage(const TagTally& tally, bool stopped = false);
// Why a row failed, short: "网络失败", "OPENID不属于新公众号（40003）", "平台错误（…）".
std::string TagFailureReason(PlatformCall call, const CallOutcome& outcome, std::string_view proxy);
// A run stopped by something only the operator can mend:
// "已停止：新公众号今日调用次数已用完（45009）" for the line, and the message box's text: why, what
// to do, how to go on.
std::string TagStopText(PlatformCall call, const CallOutcome& outcome);
std::string TagStopMessage(PlatformCall call, const CallOutcome& outcome);

// A row's tags and remark for its tooltip: "标签：A；B\n备注：R", then "在原公众号的黑名单中"
// and "UnionID：U" where they apply; "已取消关注原公众号" for a follower who no longer follows,
// "没有标签和备注" for one who has neither.
struct TagFields {
  std::vector<std::string_view> tags;
  std::string_view remark;
  std::string_view unionId;
  bool following = true;
  bool blacklisted = false;
};
std::string TagTipText(const TagFields& fields);

// The platform takes a remark shorter than 30 bytes of UTF-8 (9 Chinese characters and a
// little), and answers 40092 for a longer one, though its web console takes 30 characters.
inline constexpr std::size_t kMaxRemarkBytes = 29;
inline bool RemarkFits(std::string_view utf8) {
  return utf8.size() <= kMaxRemarkBytes;
}
inline constexpr std::string_view kRemarkTooLongText =
    "备注超过30字节（平台限制），没有发送：请在新公众号后台手动填写，或在原公众号缩短后再读取、恢"
    "复";
inline constexpr std::string_view kRemarkTooLongAdvice =
    "平台只接受少于30字节的备注（UTF-8：约9个汉字，或29个字母数字）：“导出标签和备注”的“备注过长”"
    "一列标着它们，请在新公众号后台逐个手动填写；已填写的下次恢复时读回，不再算失败";
inline constexpr std::string_view kTagTableFullReason =
    "标签名超过32,767个，放不下：这一行没有读取";
inline constexpr std::string_view kTagTableFullAdvice =
    "原公众号回复的标签名太多（改名或新建了极多标签）：重新启动Vendrel后再选“获取标签和备注（原公众"
    "号）”，从没有读取的行继续";

// A row of the tag read that the platform's reply leaves out.
inline constexpr std::string_view kNoReplyForRowReason = "平台没有回复这一行";
// A row whose tag ids are not in the tag list, which could not be read again for `why`.
std::string TagListRereadFailedReason(const std::string& why);
// The rows of a tag the new account lacks, which could not be made for `why`.
std::string TagNotMadeReason(const std::string& why, std::string_view name);

// The tag export's message when nothing was read yet.
inline constexpr std::string_view kMessageNoTagsRead =
    "还没有读取标签和备注：请先右键列表选“获取标签和备注（原公众号）”";

// The restore's message when no row has a new OPENID yet.
inline constexpr std::string_view kMessageNoNewOpenIds =
    "还没有新OPENID：请先转换（右键列表选“批量转换空白行（每次100个）”），再恢复标签和备注";

}  // namespace vendrel
