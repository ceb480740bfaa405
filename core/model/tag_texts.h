#pragma once

#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/model/error_texts.h"
#include "core/platform/conversion_outcome.h"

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

  // Reading.
  long long withTags = 0, withRemark = 0, notFollowing = 0;
  // Restoring.
  long long tagsCreated = 0, tagsFound = 0, followersTagged = 0, blacklisted = 0;
  long long starredLeftOut = 0, remarksSet = 0, remarksThere = 0;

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
// Why a row failed, short: "网络失败", "OPENID不属于新公众号（40003）", "平台错误（…）".
std::string TagFailureReason(PlatformCall call, const ConversionOutcome& outcome,
                             std::string_view proxy);
// A run stopped by something only the operator can mend:
// "已停止：新公众号今日调用次数已用完（45009）" for the line, and the message box's text: why, what
// to do, how to go on.
std::string TagStopText(PlatformCall call, const ConversionOutcome& outcome);
std::string TagStopMessage(PlatformCall call, const ConversionOutcome& outcome);

// A row's tags and remark for its tooltip: "标签：A；B\n备注：R"; "已取消关注原公众号" for a
// follower who no longer follows, "没有标签和备注" for one who has neither.
std::string TagTipText(const std::vector<std::string_view>& tags, std::string_view remark,
                       bool following);

// The tag export's message when nothing was read yet.
inline constexpr std::string_view kMessageNoTagsRead =
    "还没有读取标签和备注：请先右键列表选“获取标签和备注（原公众号）”";

// The restore's message when no row has a new OPENID yet.
inline constexpr std::string_view kMessageNoNewOpenIds =
    "还没有新OPENID：请先转换（右键列表选“批量转换空白行（每次100个）”），再恢复标签和备注";

}  // namespace vendrel
