#include "core/texts/status_text.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <utility>
#include <vector>

#include "core/platform/errcodes.h"
#include "core/storage/local_time.h"
#include "core/texts/error_texts.h"
#include "core/texts/messages.h"

namespace vendrel {
namespace {

std::string CodeText(const CallOutcome& outcome) {
  return std::to_string(outcome.errcode);
}

// At most `limit` bytes of outside UTF-8 text on one line: cut at a character boundary, control
// bytes as spaces.
std::string OneLine(std::string_view text, std::size_t limit) {
  if (text.size() > limit) {
    while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
    text = text.substr(0, limit);
  }
  std::string line(text);
  for (char& c : line) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  }
  return line;
}

}  // namespace

void ConversionTally::Count(const CallOutcome& outcome, long long rows) {
  if (rows == 0) return;
  switch (outcome.kind) {
    case Outcome::Succeeded:
      converted += rows;
      break;
    case Outcome::NotFollowing:
      notFollowing += rows;
      break;
    default: {
      failed[FailureReason(outcome, proxy)] += rows;
      std::string line = ErrorAdvice(PlatformCall::Conversion, outcome.errcode, outcome.errmsg);
      if (!line.empty() && std::find(advice.begin(), advice.end(), line) == advice.end()) {
        advice.push_back(std::move(line));
      }
    }
  }
}

long long ConversionTally::FailedRows() const {
  return std::accumulate(failed.begin(), failed.end(), 0LL,
                         [](long long sum, const auto& entry) { return sum + entry.second; });
}

long long ConversionTally::RowsDone() const {
  return converted + notFollowing + FailedRows();
}

std::tm LocalTime(std::chrono::system_clock::time_point time) {
  return LocalCalendarTime(time);
}

std::string GroupedNumber(long long n) {
  const std::string digits = std::to_string(n);
  const std::size_t sign = n < 0 ? 1 : 0;
  std::string grouped = digits.substr(0, sign);
  for (std::size_t i = sign; i < digits.size(); ++i) {
    if (i > sign && (digits.size() - i) % 3 == 0) grouped.push_back(',');
    grouped.push_back(digits[i]);
  }
  return grouped;
}

std::string FailureReason(const CallOutcome& outcome, std::string_view proxy) {
  switch (outcome.kind) {
    case Outcome::NoReply:
      if (!outcome.errmsg.empty()) return "回复无法读取";
      return proxy.empty() ? "网络失败" : NoReplyText(proxy);
    case Outcome::TokenRejected:
    case Outcome::AppIdRejected:
    case Outcome::Busy:
    case Outcome::DailyQuota:
      return ErrorShortText(PlatformCall::Conversion, outcome.errcode, outcome.errmsg);
    case Outcome::MinuteQuota:
      return "超出每分钟调用次数（45011）";
    case Outcome::PlatformError: {
      if (OnlyTheOperatorCanMend(outcome.errcode)) {
        return ErrorShortText(PlatformCall::Conversion, outcome.errcode, outcome.errmsg);
      }
      std::string reason = "平台错误（";
      if (outcome.errcode != 0) reason += CodeText(outcome) + " ";
      // A platform message is outside text: keep it short in a one-line status.
      reason += OneLine(outcome.errmsg, 60);
      if (reason.back() == ' ') reason.pop_back();
      return reason + "）";
    }
    case Outcome::Succeeded:
    case Outcome::NotFollowing:
      break;
  }
  return {};
}

namespace {

// The counts by outcome that are not zero, joined; the new OPENIDs always when `alwaysConverted`.
std::string CountsText(const ConversionTally& tally, bool alwaysConverted) {
  std::vector<std::string> parts;
  if (alwaysConverted || tally.converted != 0) {
    parts.push_back(GroupedNumber(tally.converted) + " 个新OPENID");
  }
  if (tally.notFollowing != 0) {
    parts.push_back(GroupedNumber(tally.notFollowing) + " 个未关注原公众号");
  }
  // The commonest failure first.
  std::vector<std::pair<std::string, long long>> failed(tally.failed.begin(), tally.failed.end());
  std::stable_sort(failed.begin(), failed.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  for (const auto& [reason, rows] : failed) parts.push_back(GroupedNumber(rows) + " 个" + reason);
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "，") + part;
  return text;
}

}  // namespace

std::string RenewalsNote(long long renewals, bool full) {
  if (renewals == 0) return {};
  if (full) return "，token已自动续期 " + GroupedNumber(renewals) + " 次";
  return "，续期" + GroupedNumber(renewals) + "次";
}

std::string SummaryText(const ConversionTally& tally) {
  if (tally.rowsToDo == 0) return "完成：没有需要转换的空白行";
  std::string text =
      "完成：已转换" + GroupedNumber(tally.converted) + "/" + GroupedNumber(tally.rowsToDo);
  const long long failed = tally.FailedRows();
  if (failed != 0) text += "，失败" + GroupedNumber(failed);
  return text + RenewalsNote(tally.tokenRenewals, false);
}

std::string SummaryDetail(const ConversionTally& tally) {
  std::string text = "完成：" + CountsText(tally, true) + RenewalsNote(tally.tokenRenewals, true);
  for (const std::string& line : tally.advice) text += "\n" + line;
  if (!tally.address.empty()) text += "\n" + tally.address;
  return text;
}

std::string StopText(const CallOutcome& outcome) {
  return "已停止：" + ErrorShortText(PlatformCall::Conversion, outcome.errcode, outcome.errmsg);
}

std::string StopMessage(const CallOutcome& outcome) {
  std::string message = "批量转换已停止：" +
                        ErrorShortText(PlatformCall::Conversion, outcome.errcode, outcome.errmsg);
  const std::string advice = ErrorAdvice(PlatformCall::Conversion, outcome.errcode, outcome.errmsg);
  if (!advice.empty()) message += "\n" + advice;
  return message +
         "\n已转换的新OPENID都保留着；之后右键列表选“批量转换空白行（每次100个）”，"
         "从尚未转换的行继续";
}

namespace {

// What a batch run waits for, short.
std::string WaitReason(const CallOutcome& outcome, std::string_view proxy) {
  return outcome.kind == Outcome::MinuteQuota ? "每分钟次数已满（45011）"
                                              : FailureReason(outcome, proxy);
}

}  // namespace

std::string WaitText(const CallOutcome& outcome, long long seconds, int attempt, int attempts,
                     std::string_view proxy) {
  return WaitReason(outcome, proxy) + "，" + std::to_string(seconds) + "秒后重试（" +
         std::to_string(attempt) + "/" + std::to_string(attempts) + "）";
}

std::string WaitDetail(const CallOutcome& outcome, long long seconds, int attempt, int attempts,
                       std::string_view proxy) {
  const std::string what = outcome.kind == Outcome::MinuteQuota ? "超出每分钟调用次数（45011）"
                                                                : FailureReason(outcome, proxy);
  return what + "，" + std::to_string(seconds) + " 秒后重试（第 " + std::to_string(attempt) + "/" +
         std::to_string(attempts) + " 次）";
}

namespace {

struct HoursMinutesSeconds {
  long long hours, minutes, seconds;
};

HoursMinutesSeconds ClockParts(double seconds) {
  const long long total = static_cast<long long>(std::ceil(std::max(0.0, seconds)));
  return {total / 3600, total % 3600 / 60, total % 60};
}

}  // namespace

std::optional<double> TimeLeft(long long done, long long total, double elapsedSeconds) {
  if (elapsedSeconds < 2 || done <= 0 || done >= total) return std::nullopt;
  return elapsedSeconds / static_cast<double>(done) * static_cast<double>(total - done);
}

std::string DurationText(double seconds) {
  const auto [hours, minutes, rest] = ClockParts(seconds);
  if (hours > 0) return std::to_string(hours) + " 小时 " + std::to_string(minutes) + " 分";
  if (minutes > 0) return std::to_string(minutes) + " 分 " + std::to_string(rest) + " 秒";
  return std::to_string(rest) + " 秒";
}

std::string ShortDurationText(double seconds) {
  const auto [hours, minutes, rest] = ClockParts(seconds);
  if (hours > 0) return std::to_string(hours) + "小时" + std::to_string(minutes) + "分";
  if (minutes > 0) return std::to_string(minutes) + "分" + std::to_string(rest) + "秒";
  return std::to_string(rest) + "秒";
}

std::string ProgressText(const ConversionTally& tally, double elapsedSeconds) {
  std::string text = GroupedNumber(tally.RowsDone()) + "/" + GroupedNumber(tally.rowsToDo);
  if (const auto left = TimeLeft(tally.RowsDone(), tally.rowsToDo, elapsedSeconds)) {
    text += "，剩余" + ShortDurationText(*left);
  }
  const long long failed = tally.FailedRows();
  if (failed != 0) text += "，失败" + GroupedNumber(failed);
  return text + RenewalsNote(tally.tokenRenewals, false);
}

std::string ProgressDetail(const ConversionTally& tally, double elapsedSeconds) {
  std::string text = GroupedNumber(tally.RowsDone()) + "/" + GroupedNumber(tally.rowsToDo);
  const std::string counts = CountsText(tally, false);
  if (!counts.empty()) text += "：" + counts;
  if (const auto left = TimeLeft(tally.RowsDone(), tally.rowsToDo, elapsedSeconds))
    text += "，剩余约 " + DurationText(*left);
  text += RenewalsNote(tally.tokenRenewals, true);
  if (!tally.address.empty()) text += "\n" + tally.address;
  return text;
}

namespace {

std::string ReplacedText(long long replaced, bool unexported) {
  if (replaced == 0) return {};
  return "，替换了列表中的 " + GroupedNumber(replaced) + " 个新OPENID" +
         (unexported ? "（尚未导出）" : "");
}

}  // namespace

std::string FetchPageText(int page, long long openIdsSoFar) {
  return "正在读取第 " + std::to_string(page) + " 页，已读取 " + GroupedNumber(openIdsSoFar) +
         " 个OPENID";
}

std::string FetchEndText(long long openIdsSoFar) {
  return "正在确认列表已读完，已读取 " + GroupedNumber(openIdsSoFar) + " 个OPENID";
}

std::string FetchDoneText(long long openIds, long long replaced, bool unexported) {
  return "已获取 " + GroupedNumber(openIds) + " 个OPENID" + ReplacedText(replaced, unexported);
}

std::string FetchFailedText(const std::string& reason) {
  return "获取失败：" + OneLine(reason, 200);
}

std::string FetchFailedDetail(const std::string& reason, const std::string& message) {
  std::string detail = FetchFailedText(reason) + "，列表未改变";
  if (!message.empty()) detail += "\n" + message;
  return detail;
}

std::string WaitingForReplyText(long long seconds) {
  return "等待平台回复… " + std::to_string(seconds) + "秒";
}

std::string WaitingForReplyDetail(long long seconds, std::string_view proxy) {
  std::string detail = "已等待平台回复 " + std::to_string(seconds) + " 秒";
  if (!proxy.empty()) detail += "（经代理 " + OneLine(proxy, 100) + "）";
  return detail + "；30 秒没有任何数据即放弃，可点击停止";
}

std::string StoppedText(const ConversionTally& tally) {
  return "已停止：已转换" + GroupedNumber(tally.converted) + "/" + GroupedNumber(tally.rowsToDo);
}

std::string StoppedDetail(const ConversionTally& tally) {
  return "已停止，已写入的新OPENID都保留；再次运行即从空白行继续\n" + ProgressDetail(tally, 0);
}

std::string FetchStoppedText(long long openIdsSoFar) {
  return "已停止获取（已收到 " + GroupedNumber(openIdsSoFar) + " 个OPENID），列表未改变";
}

std::string NoReplyText(std::string_view proxy) {
  if (proxy.empty()) return "没有回复（网络失败）";
  return "经代理 " + OneLine(proxy, 100) + " 没有回复";
}

std::string PathText(const std::filesystem::path& path) {
  const std::u8string utf8 = path.u8string();
  return {reinterpret_cast<const char*>(utf8.data()), utf8.size()};
}

std::string ImportDoneText(long long rows, const std::string& file, long long replaced,
                           bool unexported) {
  return "已导入 " + GroupedNumber(rows) + " 行" + ReplacedText(replaced, unexported) + "：" + file;
}

std::string ImportFailedText(const std::string& file) {
  return "无法读取文件，列表已清空：" + file;
}

std::string ExportDoneText(long long rows, const std::string& file) {
  return "已导出 " + GroupedNumber(rows) + " 行：" + file;
}

std::string ExportFailedText(const std::string& file) {
  return "导出失败，原文件未改变：" + file;
}

std::string ErrorLines(PlatformCall call, long long errcode, std::string_view errmsg,
                       std::string_view proxy) {
  // Not the platform's code: the status of its answer, which the short text names.
  if (IsRedirectStatus(errcode)) {
    return ErrorShortText(call, errcode, errmsg) + "\n" + ErrorAdvice(call, errcode, errmsg);
  }
  std::string lines = std::to_string(errcode);
  const std::string detail = OneLine(errmsg, 300);
  if (!detail.empty()) lines += " " + detail;
  const std::string advice = ErrorAdvice(call, errcode, errmsg);
  if (!advice.empty()) lines += "\n" + advice;
  // The platform sees the proxy's address, not this machine's.
  if (errcode == errcodes::kIpNotWhitelisted && !proxy.empty()) {
    lines += "\n当前经代理 " + OneLine(proxy, 100) +
             " 访问平台：白名单中应填写代理的公网IP地址（即上面errmsg中平台看到的地址）";
  }
  return lines;
}

std::string FetchErrorMessage(std::optional<long long> errcode, std::string_view errmsg,
                              std::string_view proxy) {
  std::string message(kMessageWrongToken);
  if (!errcode) return message;
  return message + "\n" + ErrorLines(PlatformCall::UserList, *errcode, errmsg, proxy);
}

std::string FetchErrorReason(std::optional<long long> errcode, std::string_view errmsg) {
  if (!errcode) return std::string(kMessageWrongToken);
  return ErrorShortText(PlatformCall::UserList, *errcode, errmsg);
}

}  // namespace vendrel
