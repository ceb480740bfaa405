#include "core/model/work_file_texts.h"

#include <ctime>

#include "core/model/status_text.h"

namespace vendrel {

namespace {

std::string ListSize(long long rows, long long newOpenIds) {
  return GroupedNumber(rows) + "行，其中" + GroupedNumber(newOpenIds) + "个新OPENID";
}

std::string ReadProblem(WorkFileOutcome outcome) {
  switch (outcome) {
    case WorkFileOutcome::NotAWorkFile:
      return "不是Vendrel的工作文件";
    case WorkFileOutcome::NewerVersion:
      return "由更新版本的Vendrel写入";
    default:
      return "文件已损坏或无法打开";
  }
}

}  // namespace

std::string ListTimeText(std::chrono::system_clock::time_point time,
                         std::chrono::system_clock::time_point now) {
  const std::tm local = LocalTime(time);
  char text[48] = {};
  const bool thisYear = local.tm_year == LocalTime(now).tm_year;
  std::snprintf(text, sizeof text, "%s%d月%d日 %02d:%02d",
                thisYear ? "" : (std::to_string(local.tm_year + 1900) + "年").c_str(),
                local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min);
  return text;
}

void AddRestoredTagsTexts(StatusTexts& texts, const TagFileStats& read, long long followers,
                          const std::filesystem::path& movedTo) {
  std::string said;
  if (followers > 0) said = "另有" + GroupedNumber(followers) + "位粉丝的标签和备注";
  std::string problem;
  switch (read.outcome) {
    case WorkFileOutcome::Complete:
      break;
    case WorkFileOutcome::CutShort:
    case WorkFileOutcome::Damaged:
      if (read.lostBytes == 0) break;
      problem = "标签和备注文件末尾" + GroupedNumber(static_cast<long long>(read.lostBytes)) +
                "字节无法读取";
      break;
    case WorkFileOutcome::NotAWorkFile:
    case WorkFileOutcome::NewerVersion:
      problem = "标签和备注文件无法读取（" + ReadProblem(read.outcome) + "）";
      break;
  }
  if (said.empty() && problem.empty()) return;
  const std::string moved = PathText(movedTo);
  const std::string line = said + (said.empty() || problem.empty() ? "" : "，") + problem;
  if (texts.text.empty()) {
    texts.text = line;
  } else {
    texts.text += "，" + line;
  }
  texts.detail += (texts.detail.empty() ? "" : "\n") + line;
  if (!moved.empty()) texts.detail += "\n标签和备注的原文件已另存为 " + moved;
  texts.error = texts.error || !problem.empty();
}

StatusTexts RestoredListTexts(const RestoredList& restored,
                              std::chrono::system_clock::time_point now) {
  const WorkFileStats& read = restored.read;
  const std::string moved = PathText(restored.movedTo);
  switch (restored.outcome) {
    case RestoredList::Outcome::NoList:
      return {};
    case RestoredList::Outcome::Unreadable: {
      const std::string text = "上次的列表无法读取（" + ReadProblem(read.outcome) + "），列表为空";
      return {
          text,
          text + "\n" + (moved.empty() ? std::string("原文件留在原处") : "原文件已另存为 " + moved),
          true};
    }
    case RestoredList::Outcome::Restored:
    case RestoredList::Outcome::Partial:
      break;
  }
  std::string text = "已恢复上次的列表：" + ListSize(read.rows, read.newOpenIdCount) + "（" +
                     ListTimeText(read.created, now) + "）";
  if (restored.outcome == RestoredList::Outcome::Restored) return {text, text, false};
  text += "，末尾" + GroupedNumber(static_cast<long long>(read.lostBytes)) + "字节无法读取";
  std::string detail = text;
  if (read.rows < read.declaredRows) {
    detail += "\n上次的列表有 " + GroupedNumber(read.declaredRows) + " 行，恢复了 " +
              GroupedNumber(read.rows) + " 行";
  }
  detail += read.outcome == WorkFileOutcome::CutShort
                ? "\n工作文件的最后一段没有写完（程序或电脑意外停止），已舍去"
                : "\n工作文件已损坏，能读取的部分已恢复";
  if (!moved.empty()) detail += "\n原文件已另存为 " + moved;
  return {text, detail, true};
}

StatusTexts OpenedEarlierListTexts(const RestoredList& opened, long long keptRows,
                                   std::chrono::system_clock::time_point now) {
  const WorkFileStats& read = opened.read;
  if (opened.outcome == RestoredList::Outcome::Unreadable ||
      opened.outcome == RestoredList::Outcome::NoList) {
    const std::string text = "以前的列表无法读取（" + ReadProblem(read.outcome) + "），列表未改变";
    return {text, text, true};
  }
  std::string text = "已打开以前的列表：" + ListSize(read.rows, read.newOpenIdCount) + "（" +
                     ListTimeText(read.created, now) + "）";
  if (opened.outcome == RestoredList::Outcome::Partial) {
    text += "，末尾" + GroupedNumber(static_cast<long long>(read.lostBytes)) + "字节无法读取";
  }
  std::string detail = text;
  if (keptRows > 0) detail += "\n原来的列表（" + GroupedNumber(keptRows) + "行）已存入以前的列表";
  return {text, detail, opened.outcome == RestoredList::Outcome::Partial};
}

namespace {

std::string ProblemText(WorkFileProblem problem) {
  switch (problem) {
    case WorkFileProblem::None:
      break;
    case WorkFileProblem::NoFolder:
      return "无法创建数据文件夹";
    case WorkFileProblem::InUse:
      return "另一个Vendrel正在使用数据文件夹";
    case WorkFileProblem::CannotCreate:
      return "无法创建工作文件（没有权限）";
    case WorkFileProblem::CannotWrite:
      return "无法写入工作文件（磁盘已满或出错）";
    case WorkFileProblem::CannotMove:
      return "无法替换工作文件";
  }
  return {};
}

}  // namespace

StatusTexts NotKeptTexts(WorkFileProblem problem, const std::string& folder,
                         std::string_view what) {
  if (problem == WorkFileProblem::None) return {};
  const std::string text =
      std::string(what) + "没有保存到磁盘：" + ProblemText(problem) + "，请及时导出";
  return {text, folder.empty() ? text : text + "\n数据文件夹：" + folder, true};
}

std::string UnsavedWhat(bool list, bool tags) {
  if (list && tags) return "列表、标签和备注";
  return tags ? "标签和备注" : "列表";
}

std::string UnsavedMessage(WorkFileProblem problem, bool list, bool tags) {
  const std::string what = UnsavedWhat(list, tags);
  const char* exportWhat = list && tags ? "导出全部数据和标签备注"
                           : tags       ? "导出标签和备注"
                                        : "导出全部数据";
  return what + "没有保存到磁盘：" + ProblemText(problem) +
         "。\nVendrel每隔几秒重试一次，写入成功后会把" + what + "完整保存；在此之前退出或关机，" +
         what + "就会丢失。\n请立即腾出磁盘空间，或" + exportWhat + "。";
}

std::string UnsavedAdvice(bool list, bool tags) {
  return UnsavedWhat(list, tags) + "没有保存到磁盘（磁盘已满或出错）：" +
         std::string(kUnsavedRetrying) + "；请腾出磁盘空间，或立即导出";
}

std::string UnsavedQuitQuestion(bool list, bool tags) {
  return UnsavedWhat(list, tags) +
         "没有保存到磁盘（磁盘已满或出错），现在退出就会丢失，确定退出吗？";
}

std::string SavedAgainText(std::string_view what) {
  return std::string(what) + "已重新完整保存到磁盘";
}

std::string UnsavedAtEndText(WorkFileProblem problem, bool list, bool tags) {
  return "最后一次写入磁盘仍然失败，" + UnsavedWhat(list, tags) + "没有保存：" +
         ProblemText(problem);
}

std::array<std::string, 4> EarlierListCells(const EarlierList& list,
                                            std::chrono::system_clock::time_point now) {
  const std::string time = ListTimeText(list.readable ? list.created : list.replaced, now);
  if (!list.readable) return {time, "无法读取", "", ""};
  const char* exported = list.newOpenIds == 0 ? "—" : list.unexported ? "未导出" : "已导出";
  return {time, GroupedNumber(list.rows), GroupedNumber(list.newOpenIds), exported};
}

std::string DeleteEarlierQuestion(const EarlierList& list,
                                  std::chrono::system_clock::time_point now) {
  std::string question = "删除" + ListTimeText(list.created, now) + "的列表（" +
                         GroupedNumber(list.rows) + "行）？删除后无法找回。";
  if (list.unexported) question += "\n其中有尚未导出的新OPENID。";
  return question;
}

}  // namespace vendrel
