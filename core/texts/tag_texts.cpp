#include "core/texts/tag_texts.h"

#include <algorithm>
#include <optional>
#include <utility>

#include "core/platform/errcodes.h"
#include "core/texts/status_text.h"

namespace vendrel {
namespace {

constexpr std::size_t kListedOpenIds = 10;  // OPENIDs the detail names for each reason

std::string Joined(const std::vector<std::string>& parts, std::string_view separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// The counts of what was done, in words.
std::vector<std::string> Counts(const TagTally& tally) {
  std::vector<std::string> parts;
  const auto add = [&](long long n, const std::string& what) {
    if (n != 0) parts.push_back(GroupedNumber(n) + what);
  };
  if (tally.restore) {
    add(tally.tagsCreated, " 个标签新建");
    add(tally.tagsFound, " 个标签已有");
    add(tally.followersTagged, " 位粉丝加了标签");
    add(tally.blacklisted, " 位粉丝加入黑名单");
    add(tally.blacklistThere, " 位粉丝已在新公众号的黑名单中");
    add(tally.remarksSet, " 个备注已设置");
    add(tally.remarksThere, " 个备注新公众号已有");
    add(tally.remarksTooLong, " 个备注超过30字节，没有发送");
    add(tally.remarksLeftOut, " 个备注新公众号不接受（之前已失败），没有再发送");
  } else {
    add(tally.withTags, " 位有标签");
    add(tally.withRemark, " 位有备注");
    add(tally.withUnionId, " 位有UnionID");
    add(tally.notFollowing, " 位已取消关注（没有标签和备注）");
    add(tally.blacklistRead, " 个OPENID在黑名单中");
    add(tally.unnamedTags, " 位的标签编号不在标签列表中（标签已删除），没有这个标签");
  }
  add(tally.FailedRows(), " 行失败");
  return parts;
}

std::string CountsText(const TagTally& tally) {
  return Joined(Counts(tally), "，");
}

// The failed rows by reason, the commonest first.
std::vector<std::pair<std::string, long long>> FailedByReason(const TagTally& tally) {
  std::vector<std::pair<std::string, long long>> failed(tally.failed.begin(), tally.failed.end());
  std::stable_sort(failed.begin(), failed.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  return failed;
}

std::string BlacklistFailureText(const TagTally& tally) {
  return "黑名单没有读完（" + tally.blacklistFailure +
         "）：已读到的保留着，再选“获取标签和备注（原公众号）”会重新读取";
}

std::string Verb(const TagTally& tally) {
  return tally.restore ? "恢复标签" : "读取标签";
}

}  // namespace

void TagTally::Fail(const std::string& reason, std::string_view openId) {
  ++failed[reason];
  std::vector<std::string>& listed = failedOpenIds[reason];
  if (listed.size() < kListedOpenIds) listed.emplace_back(openId);
}

void TagTally::Advise(const std::string& line) {
  if (!line.empty() && std::find(advice.begin(), advice.end(), line) == advice.end()) {
    advice.push_back(line);
  }
}

long long TagTally::FailedRows() const {
  long long rows = 0;
  for (const auto& [reason, count] : failed) rows += count;
  return rows;
}

std::string TagProgressText(const TagTally& tally, double elapsedSeconds) {
  std::string text =
      Verb(tally) + " " + GroupedNumber(tally.rowsDone) + "/" + GroupedNumber(tally.rowsToDo);
  if (const auto left = TimeLeft(tally.callsMade, tally.callsPlanned, elapsedSeconds))
    text += "，剩余" + ShortDurationText(*left);
  if (const long long failed = tally.FailedRows()) text += "，失败" + GroupedNumber(failed);
  return text + RenewalsNote(tally.tokenRenewals, false);
}

std::string TagProgressDetail(const TagTally& tally, double elapsedSeconds) {
  std::string text = Verb(tally) + "：" + GroupedNumber(tally.rowsDone) + "/" +
                     GroupedNumber(tally.rowsToDo) + " 行";
  const std::string counts = CountsText(tally);
  if (!counts.empty()) text += "，" + counts;
  if (const auto left = TimeLeft(tally.callsMade, tally.callsPlanned, elapsedSeconds))
    text += "，剩余约 " + DurationText(*left);
  text += RenewalsNote(tally.tokenRenewals, true);
  if (!tally.address.empty()) text += "\n" + tally.address;
  return text;
}

std::string TagSummaryText(const TagTally& tally) {
  std::string text;
  if (tally.restore) {
    if (tally.rowsToDo == 0) return "完成：没有需要恢复的标签和备注";
    text = "恢复完成：新建标签" + GroupedNumber(tally.tagsCreated) + "，加标签" +
           GroupedNumber(tally.followersTagged) + "人，";
    if (tally.blacklisted != 0) text += "黑名单" + GroupedNumber(tally.blacklisted) + "，";
    text += "备注" + GroupedNumber(tally.remarksSet);
  } else {
    if (tally.rowsToDo == 0 && !tally.blacklistFailure.empty()) return "完成：黑名单没有读完";
    if (tally.rowsToDo == 0 && tally.blacklistRead != 0) {
      return "完成：黑名单" + GroupedNumber(tally.blacklistRead) + "人";
    }
    if (tally.rowsToDo == 0) return "完成：所有行的标签和备注都已读取";
    text = "完成：已读取" + GroupedNumber(tally.rowsDone - tally.FailedRows()) + "人，有标签" +
           GroupedNumber(tally.withTags) + "，有备注" + GroupedNumber(tally.withRemark);
  }
  if (const long long failed = tally.FailedRows()) text += "，失败" + GroupedNumber(failed);
  return text;
}

std::string TagSummaryDetail(const TagTally& tally) {
  std::string text = TagSummaryText(tally);
  const std::string counts = CountsText(tally);
  if (!counts.empty()) text += "\n" + counts;
  if (tally.starredLeftOut != 0) {
    text += "\n" + GroupedNumber(tally.starredLeftOut) +
            " 位粉丝在原公众号的星标组中：星标组是平台自带的，不能按名字建立，没有恢复";
  }
  if (!tally.blacklistFailure.empty()) text += "\n" + BlacklistFailureText(tally);
  text += RenewalsNote(tally.tokenRenewals, true);
  for (const auto& [reason, rows] : FailedByReason(tally)) {
    text += "\n失败 " + GroupedNumber(rows) + " 行，" + reason + "：";
    const auto it = tally.failedOpenIds.find(reason);
    if (it != tally.failedOpenIds.end()) text += Joined(it->second, " ");
    if (rows > static_cast<long long>(kListedOpenIds)) text += " …";
  }
  for (const std::string& line : tally.advice) text += "\n" + line;
  if (!tally.address.empty()) text += "\n" + tally.address;
  return text;
}

std::string TagResultMessage(const TagTally& tally, bool stopped) {
  std::string text =
      (stopped ? std::string("停止前已完成：")
               : std::string(tally.restore ? "恢复标签和备注" : "获取标签和备注") + "完成：") +
      GroupedNumber(tally.rowsDone) + " 位粉丝";
  for (const std::string& line : Counts(tally)) text += "\n" + line;
  if (!tally.restore && tally.blacklistFailure.empty() && tally.blacklistKnown != 0) {
    text += "\n原公众号的黑名单共 " + GroupedNumber(tally.blacklistKnown) + " 人，已保存";
  }
  if (tally.starredLeftOut != 0) {
    text += "\n" + GroupedNumber(tally.starredLeftOut) +
            " 位在星标组中：星标组不能按名字建立，没有恢复";
  }
  if (!tally.blacklistFailure.empty()) text += "\n" + BlacklistFailureText(tally);
  const auto failed = FailedByReason(tally);
  if (!failed.empty()) text += "\n";
  for (const auto& [reason, rows] : failed) {
    text += "\n失败 " + GroupedNumber(rows) + " 行：" + reason;
  }
  if (!tally.advice.empty()) text += "\n";
  for (const std::string& line : tally.advice) text += "\n" + line;
  if (!failed.empty()) {
    text += "\n失败的行（前几个OPENID）在状态栏的提示中；“导出标签和备注”列出每一行";
  }
  return text;
}

std::string TagStoppedText(const TagTally& tally) {
  return "已停止：" + Verb(tally) + " " + GroupedNumber(tally.rowsDone) + "/" +
         GroupedNumber(tally.rowsToDo);
}

std::string TagFailureReason(PlatformCall call, const CallOutcome& outcome,
                             std::string_view proxy) {
  // What is not the tag call's own error reads as it does for a conversion.
  if (outcome.kind == Outcome::Succeeded || outcome.kind == Outcome::NotFollowing) return {};
  if (outcome.kind == Outcome::NoReply || outcome.kind == Outcome::MinuteQuota ||
      outcome.errcode == 0) {
    return FailureReason(outcome, proxy);
  }
  return ErrorShortText(call, outcome.errcode, outcome.errmsg);
}

std::string TagStopText(PlatformCall call, const CallOutcome& outcome) {
  return "已停止：" + ErrorShortText(call, outcome.errcode, outcome.errmsg);
}

std::string TagStopMessage(PlatformCall call, const CallOutcome& outcome) {
  const bool read = call == PlatformCall::TagRead;
  std::string message = std::string(read ? "获取标签和备注" : "恢复标签和备注") + "已停止：" +
                        ErrorShortText(call, outcome.errcode, outcome.errmsg);
  const std::string advice = ErrorAdvice(call, outcome.errcode, outcome.errmsg);
  if (!advice.empty()) message += "\n" + advice;
  if (read) {
    return message +
           "\n已读取的都保留着；之后右键列表选“获取标签和备注（原公众号）”，从尚未读取的行继续";
  }
  return message + "\n已恢复的都保留着；之后右键列表选“恢复标签和备注（新公众号）”，" +
         (outcome.errcode == errcodes::kDailyQuota ? "明天" : "") +
         "从尚未恢复的继续，已完成的不会重复";
}

std::string TagTipText(const TagFields& fields) {
  std::vector<std::string> lines;
  if (!fields.following) {
    lines.emplace_back("已取消关注原公众号（没有标签和备注）");
  } else if (fields.tags.empty() && fields.remark.empty()) {
    lines.emplace_back("没有标签和备注");
  } else {
    if (!fields.tags.empty()) {
      std::string line = "标签：";
      for (std::size_t i = 0; i < fields.tags.size(); ++i) {
        if (i != 0) line += "；";
        line += fields.tags[i];
      }
      lines.push_back(std::move(line));
    }
    if (!fields.remark.empty()) {
      lines.push_back("备注：" + std::string(fields.remark));
      if (!RemarkFits(fields.remark)) lines.back() += "（超过30字节，须在新公众号手动填写）";
    }
  }
  if (fields.blacklisted) lines.emplace_back("在原公众号的黑名单中");
  if (!fields.unionId.empty()) lines.push_back("UnionID：" + std::string(fields.unionId));
  return Joined(lines, "\n");
}

std::string TagListRereadFailedReason(const std::string& why) {
  return "重新读取标签列表失败（" + why + "）";
}

std::string TagNotMadeReason(const std::string& why, std::string_view name) {
  return why + "：" + std::string(name);
}

}  // namespace vendrel
