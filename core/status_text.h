#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/conversion_outcome.h"

namespace vendrel {

// Rows a conversion run has dealt with, by outcome.
struct ConversionTally {
  long long rowsToDo = 0;
  long long converted = 0;
  long long notFollowing = 0;
  std::map<std::string, long long> failed;  // rows by reason (UTF-8, from FailureReason)
  std::string proxy;  // the proxy the run's requests go through, named in its failures; or empty

  void Count(const ConversionOutcome& outcome, long long rows = 1);
  long long RowsDone() const;
  long long FailedRows() const;
};

// The status line's texts, UTF-8.

// "1,234,567"
std::string GroupedNumber(long long n);
// Why a row was not converted, short: "网络失败", "平台繁忙（-1）", "平台错误（40003 invalid
// openid）". A network failure through `proxy` (when not empty) names it: NoReplyText.
std::string FailureReason(const ConversionOutcome& outcome, std::string_view proxy = {});
// "完成：24,980 个新OPENID，14 个未关注原公众号，6 个网络失败"
std::string SummaryText(const ConversionTally& tally);
// Why a batch run stopped and what continues it (token, APPID, daily quota).
std::string StopText(const ConversionOutcome& outcome);
// A batch run waiting before it asks again: what for, how long, which attempt.
std::string WaitText(const ConversionOutcome& outcome, long long seconds, int attempt, int attempts,
                     std::string_view proxy = {});

// During a run: "1,234/25,000：1,200 个新OPENID，34 个未关注原公众号，剩余约 3 分 20 秒". The time
// left is given once it can be estimated: after 2 s and one row done.
std::string ProgressText(const ConversionTally& tally, double elapsedSeconds);
// "1 小时 5 分", "3 分 20 秒", "45 秒"
std::string DurationText(double seconds);
// Shown when the button's run starts on many rows.
inline constexpr long long kBatchHintRows = 1'000;
inline constexpr std::string_view kBatchHint =
    "提示：行数多时，右键列表选“批量转换空白行（每次100个）”，每次请求转换100个，快得多";

// The follower fetch: the page being read, then the result. `replaced` new OPENIDs were in the
// list it replaced, some of them never exported when `unexported`.
std::string FetchPageText(int page, long long openIdsSoFar);
std::string FetchDoneText(long long openIds, long long replaced, bool unexported);
std::string FetchFailedText(const std::string& reason);
// No reply came: "没有回复（网络失败）", or "经代理 host:port 没有回复" through a proxy.
std::string NoReplyText(std::string_view proxy);
// A file path for a status text: its UTF-8 form.
std::string PathText(const std::filesystem::path& path);
std::string ImportDoneText(long long rows, const std::string& file, long long replaced,
                           bool unexported);
std::string ImportFailedText(const std::string& file);
std::string ExportDoneText(long long rows, const std::string& file);
std::string ExportFailedText(const std::string& file);

// The fetch's error message: "token输入错误", then the platform's errcode and errmsg on a second
// line, and for 40164 a third on the IP whitelist (which, through `proxy`, must hold the proxy's
// public address). No second line without an errcode.
std::string FetchErrorMessage(std::optional<long long> errcode, std::string_view errmsg,
                              std::string_view proxy = {});

}  // namespace vendrel
