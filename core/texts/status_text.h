#pragma once

#include <chrono>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/call_outcome.h"
#include "core/texts/error_texts.h"

namespace vendrel {

// Rows a conversion run has dealt with, by outcome.
struct ConversionTally {
  long long rowsToDo = 0;
  long long converted = 0;
  long long notFollowing = 0;
  std::map<std::string, long long> failed;  // rows by reason (UTF-8, from FailureReason)
  std::string proxy;  // the proxy the run's requests go through, named in its failures; or empty
  std::vector<std::string> advice;  // what to do about the failures, each once, in order
  long long tokenRenewals = 0;      // tokens the run renewed from a held AppSecret
  std::string
      address;  // the platform's address when not the first (a line of the detail), or empty

  void Count(const CallOutcome& outcome, long long rows = 1);
  long long RowsDone() const;
  long long FailedRows() const;
};

// The status line's texts, UTF-8. The line is 294 pixels wide: a text for it ("Text") stays short
// enough to be read whole at the window's default font, its full form ("Detail") is the tooltip.

// "1,234,567"
std::string GroupedNumber(long long n);
// The time on this machine's clock face.
std::tm LocalTime(std::chrono::system_clock::time_point time);
// The renewals of a token so far, for the end of a status text: "，续期3次" (`full`:
// "，token已自动续期 3 次"); empty for none.
std::string RenewalsNote(long long renewals, bool full);
// Why a row was not converted, short: "网络失败", "平台繁忙（-1）", "新公众号token已过期（42001）",
// "平台错误（40003 invalid openid）". A network failure through `proxy` (when not empty) names it:
// NoReplyText.
std::string FailureReason(const CallOutcome& outcome, std::string_view proxy = {});
// After a run: "完成：已转换24,980/25,000，失败6"; the failures only when there are some.
std::string SummaryText(const ConversionTally& tally);
// "完成：24,980 个新OPENID，14 个未关注原公众号，6 个网络失败", then a line for each piece of
// advice.
std::string SummaryDetail(const ConversionTally& tally);
// A batch run stopped for something only the operator can mend:
// "已停止：新公众号token已过期（42001）".
std::string StopText(const CallOutcome& outcome);
// The same whole, for the message box after the run: why, what to do, how to go on.
std::string StopMessage(const CallOutcome& outcome);
// A batch run waiting before it asks again: "平台繁忙（-1），2秒后重试（2/5）".
std::string WaitText(const CallOutcome& outcome, long long seconds, int attempt, int attempts,
                     std::string_view proxy = {});
// "平台繁忙（-1），2 秒后重试（第 2/5 次）"
std::string WaitDetail(const CallOutcome& outcome, long long seconds, int attempt, int attempts,
                       std::string_view proxy = {});

// During a run: rows done of rows, the time left once it can be estimated (after 2 s and one row
// done), the failures if any: "10,700/25,000，剩余3分20秒，失败23".
std::string ProgressText(const ConversionTally& tally, double elapsedSeconds);
// "10,700/25,000：10,677 个新OPENID，23 个网络失败，剩余约 3 分 20 秒"
std::string ProgressDetail(const ConversionTally& tally, double elapsedSeconds);
// The time a run still needs after `done` of `total` in `elapsedSeconds`, once it can be
// estimated.
std::optional<double> TimeLeft(long long done, long long total, double elapsedSeconds);
// "1 小时 5 分", "3 分 20 秒", "45 秒"
std::string DurationText(double seconds);
// "1小时5分", "3分20秒", "45秒"
std::string ShortDurationText(double seconds);
// Shown when the button's run starts on many rows.
inline constexpr long long kBatchHintRows = 1'000;
inline constexpr std::string_view kBatchHint =
    "提示：行数多时，右键列表选“批量转换空白行（每次100个）”，每次请求转换100个，快得多";
inline constexpr std::string_view kBatchHintShort = "提示：行数多时右键列表选“批量转换”，快得多";

// The follower fetch: the page being read, then the result. `replaced` new OPENIDs were in the
// list it replaced, some of them never exported when `unexported`.
std::string FetchPageText(int page, long long openIdsSoFar);
// The request after a page that looked like the last: the platform names an OPENID on its last page
// too, so only an empty page shows the end.
std::string FetchEndText(long long openIdsSoFar);
std::string FetchDoneText(long long openIds, long long replaced, bool unexported);
// "获取失败：原公众号token无效（40001）"; the detail adds that the list is unchanged and the
// message.
std::string FetchFailedText(const std::string& reason);
// No reply came: "没有回复（网络失败）", or "经代理 host:port 没有回复" through a proxy.
std::string NoReplyText(std::string_view proxy);
std::string FetchFailedDetail(const std::string& reason, const std::string& message);
// A file path for a status text: its UTF-8 form.
std::string PathText(const std::filesystem::path& path);
std::string ImportDoneText(long long rows, const std::string& file, long long replaced,
                           bool unexported);
std::string ImportFailedText(const std::string& file);
std::string ExportDoneText(long long rows, const std::string& file);
std::string ExportFailedText(const std::string& file);

// A request with no answer yet after a few seconds: "等待平台回复… 12秒".
std::string WaitingForReplyText(long long seconds);
// "已等待平台回复 12 秒；30 秒没有任何数据即放弃，可点击停止", naming `proxy` when set.
std::string WaitingForReplyDetail(long long seconds, std::string_view proxy);
// A conversion run the operator stopped: "已停止：已转换10,700/25,000"; the detail has the counts.
std::string StoppedText(const ConversionTally& tally);
std::string StoppedDetail(const ConversionTally& tally);
// A fetch the operator stopped: nothing of it reaches the list.
std::string FetchStoppedText(long long openIdsSoFar);
// A file dropped while a run goes on.
inline constexpr std::string_view kDropDuringRun = "正在运行，无法导入：请先停止或等待完成";
// The token dialog's 获取 while a run goes on.
inline constexpr std::string_view kBusyWithRun = "正在运行，请先停止或等待完成";

// An error reply in lines: the errcode and errmsg, then what they mean and what to do (for the
// codes with advice); for 40164 through `proxy`, a further line says the whitelist must hold the
// proxy's public address.
std::string ErrorLines(PlatformCall call, long long errcode, std::string_view errmsg,
                       std::string_view proxy);
// The fetch's error message: "token输入错误", then the platform's errcode and errmsg on a second
// line, and on a third what they mean and what to do (for the codes with advice); for 40164
// through `proxy`, a further line says the whitelist must hold the proxy's public address. No
// second line without an errcode.
std::string FetchErrorMessage(std::optional<long long> errcode, std::string_view errmsg,
                              std::string_view proxy = {});
// The short reason of an error reply to the fetch, for FetchFailedText.
std::string FetchErrorReason(std::optional<long long> errcode, std::string_view errmsg);

}  // namespace vendrel
