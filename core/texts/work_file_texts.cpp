#include "core/texts/work_file_texts.h"

#include <ctime>

#include "core/texts/status_text.h"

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
    case WorkFileOutcome::ReadError:
      return "读取出错";
    default:
      return "文件已损坏或无法打开";
  }
}

// What of a file could not be read: "3条记录无法读取", for a torn end "末尾120字节无法读取", and
// for a damaged header alone "16字节无法读取".
std::string LostText(long long records, std::size_t bytes, bool torn) {
  if (records > 0) return GroupedNumber(records) + "条记录无法读取";
  return (torn ? "末尾" : "") + GroupedNumber(static_cast<long long>(bytes)) + "字节无法读取";
}

std::string NotKeptReason(WorkFileProblem problem) {
  switch (problem) {
    case WorkFileProblem::None:
      return {};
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
    case WorkFileProblem::NoRights:
      return "无法设置数据文件夹的权限（文件夹属于其他用户或只读）";
    case WorkFileProblem::NoLocks:
      return "数据文件夹所在的文件系统不支持文件锁";
    case WorkFileProblem::CannotRead:
      return "无法读取工作文件（读取出错），原文件留在原处";
  }
  return {};
}

}  // namespace

std::string ListTimeText(std::chrono::system_clock::time_point time,
                         std::chrono::system_clock::time_point now) {
  // A list whose own record was lost.
  if (time == std::chrono::system_clock::time_point()) return "时间不明";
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
      problem = "标签和备注文件" + LostText(read.lostRecords, read.lostBytes,
                                            read.outcome == WorkFileOutcome::CutShort);
      break;
    case WorkFileOutcome::NotAWorkFile:
    case WorkFileOutcome::NewerVersion:
    case WorkFileOutcome::ReadError:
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
  if (restored.outcome == RestoredList::Outcome::Partial) {
    text += "，" +
            LostText(read.lostRecords, read.lostBytes, read.outcome == WorkFileOutcome::CutShort);
  }
  const std::string readOnly = NotKeptReason(restored.readOnly);
  if (!readOnly.empty()) text += "；只读：" + readOnly + "，请及时导出";
  if (restored.outcome == RestoredList::Outcome::Restored && readOnly.empty()) {
    return {text, text, false};
  }
  std::string detail = text;
  if (read.rows - read.emptiedRows < read.declaredRows) {
    detail += "\n上次的列表有 " + GroupedNumber(read.declaredRows) + " 行，恢复了 " +
              GroupedNumber(read.rows - read.emptiedRows) + " 行";
  }
  if (read.emptiedRows > 0) {
    detail += "\n" + GroupedNumber(read.emptiedRows) +
              " 行的原OPENID无法读取，这些行留空，其后各行的行号和新OPENID不变";
  }
  if (restored.outcome == RestoredList::Outcome::Partial) {
    switch (read.outcome) {
      case WorkFileOutcome::CutShort:
        detail += "\n工作文件的最后一段没有写完（程序或电脑意外停止），已舍去";
        break;
      case WorkFileOutcome::ReadError:
        detail += "\n工作文件读取出错，已读取的部分已恢复";
        break;
      default:
        detail += "\n工作文件已损坏：" +
                  (read.lostRecords > 0 ? GroupedNumber(read.lostRecords) + "条记录（" : "（") +
                  GroupedNumber(static_cast<long long>(read.lostBytes)) +
                  "字节）无法读取，其余各条记录已恢复";
        break;
    }
  }
  if (!moved.empty()) detail += "\n原文件已原样另存为 " + moved + "（见以前的列表…）";
  if (!readOnly.empty()) detail += "\n列表不会保存到磁盘：" + readOnly;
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
    text += "，" +
            LostText(read.lostRecords, read.lostBytes, read.outcome == WorkFileOutcome::CutShort);
  }
  std::string detail = text;
  if (keptRows > 0) detail += "\n原来的列表（" + GroupedNumber(keptRows) + "行）已存入以前的列表";
  return {text, detail, opened.outcome == RestoredList::Outcome::Partial};
}

StatusTexts NotKeptTexts(WorkFileProblem problem, const std::string& folder,
                         std::string_view what) {
  if (problem == WorkFileProblem::None) return {};
  const std::string text =
      std::string(what) + "没有保存到磁盘：" + NotKeptReason(problem) + "，请及时导出";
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
  return what + "没有保存到磁盘：" + NotKeptReason(problem) +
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
         NotKeptReason(problem);
}

std::array<std::string, 5> EarlierListCells(const EarlierList& list,
                                            std::chrono::system_clock::time_point now) {
  const std::string time = ListTimeText(list.readable ? list.created : list.replaced, now);
  if (!list.readable) return {time, "无法读取", "", "", "一直保留"};
  const char* exported = list.newOpenIds == 0 ? "—" : list.unexported ? "未导出" : "已导出";
  std::string note;
  switch (list.kept) {
    case EarlierKept::Newest:
      break;
    case EarlierKept::Unexported:
      note = "未导出，一直保留";
      break;
    case EarlierKept::Tags:
      note = "标签和备注可能尚未恢复，一直保留";
      break;
    case EarlierKept::Damaged:
      note = "已损坏，" + LostText(list.lostRecords, list.lostBytes, false) + "，一直保留";
      break;
    case EarlierKept::Unreadable:
      note = "一直保留";
      break;
  }
  return {time, GroupedNumber(list.rows), GroupedNumber(list.newOpenIds), exported, note};
}

std::string DeleteEarlierQuestion(const EarlierList& list,
                                  std::chrono::system_clock::time_point now) {
  std::string question = "删除" + ListTimeText(list.created, now) + "的列表（" +
                         GroupedNumber(list.rows) + "行）？删除后无法找回。";
  if (list.unexported) question += "\n其中有尚未导出的新OPENID。";
  return question;
}

}  // namespace vendrel
