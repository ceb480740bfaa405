#pragma once

#include <array>
#include <chrono>
#include <string>
#include <string_view>

#include "core/storage/work_file.h"

namespace vendrel {

// The status line's texts about the list kept on disk (UTF-8): a short form for the line and the
// full one for its tooltip.
struct StatusTexts {
  std::string text;
  std::string detail;
  bool error = false;
};

// A list's time as the operator reads it, local: "12月14日 10:20", with the year when it is not
// `now`'s; "时间不明" for the zero time (a list whose own record was lost).
std::string ListTimeText(std::chrono::system_clock::time_point time,
                         std::chrono::system_clock::time_point now);
// What came back at start: "已恢复上次的列表：25,000行，其中12,345个新OPENID（12月14日 10:20）",
// with what could not be read ("，2条记录无法读取"), where a damaged or unreadable file went, and
// why a list read back is not kept ("；只读：…，请及时导出"). Empty for no list.
StatusTexts RestoredListTexts(const RestoredList& restored,
                              std::chrono::system_clock::time_point now);
// The tags and remarks that came back at start with the list (`followers` of them), added to what
// RestoredListTexts said: "另有8,000位粉丝的标签和备注", and what of their file could not be read.
void AddRestoredTagsTexts(StatusTexts& texts, const TagFileStats& read, long long followers,
                          const std::filesystem::path& movedTo);
// An earlier list opened in place of the current one (`keptRows`: the rows of the list it
// replaced, which became an earlier list).
StatusTexts OpenedEarlierListTexts(const RestoredList& opened, long long keptRows,
                                   std::chrono::system_clock::time_point now);
// The list is not being kept on disk, and why; `what` names what is not kept.
StatusTexts NotKeptTexts(WorkFileProblem problem, const std::string& folder,
                         std::string_view what = "列表");
// What a failed write left off the disk: "列表", "标签和备注" or "列表、标签和备注".
std::string UnsavedWhat(bool list, bool tags);
// Before every text of the status line while something is off the disk, runs' progress too.
inline constexpr std::string_view kUnsavedMark = "【未存盘】";
// The box, once a failure: what is off the disk and why, that Vendrel tries again, what to do.
std::string UnsavedMessage(WorkFileProblem problem, bool list, bool tags);
// The second line of the status line's detail meanwhile.
inline constexpr std::string_view kUnsavedRetrying =
    "Vendrel每隔几秒重试一次，写入成功后自动完整保存；在此之前退出或关机就会丢失";
// A line of a run's summary meanwhile.
std::string UnsavedAdvice(bool list, bool tags);
// The close question meanwhile, whether or not everything was exported.
std::string UnsavedQuitQuestion(bool list, bool tags);
// Everything is on the disk again: "列表已重新完整保存到磁盘".
std::string SavedAgainText(std::string_view what);
// The end of a session whose last write failed too, said as the program exits.
std::string UnsavedAtEndText(WorkFileProblem problem, bool list, bool tags);
// Windows' shutdown screen, while the last write goes on.
inline constexpr std::string_view kWritingBeforeEnd = "正在把列表写入磁盘，请稍候";

// The earlier-lists dialog.
inline constexpr std::string_view kEarlierListsTitle = "以前的列表";
inline constexpr std::string_view kEarlierListsNote =
    "获取或导入新的列表时，原来的列表保存在这里。已导出的列表保留最近10个，以及30天内的全部；"
    "未导出的、标签和备注可能尚未恢复的和已损坏的列表一直保留，直到删除。打开一个，它就成为当前的"
    "列表，当前的列表也保存在这里。";
inline constexpr std::string_view kEarlierListsEmpty = "还没有以前的列表";
inline constexpr std::string_view kOpenEarlierAnswer = "打开";
inline constexpr std::string_view kDeleteEarlierAnswer = "删除";
inline constexpr std::string_view kCloseEarlierAnswer = "关闭";
// The last column says why a list is kept past pruning (kept whatever its age).
inline constexpr std::array<std::string_view, 5> kEarlierListsColumns = {"时间", "行数", "新OPENID",
                                                                         "导出", "说明"};
inline constexpr std::array<int, 5> kEarlierListsColumnWidths = {150, 90, 90, 70, 240};
// The cells of an earlier list's row in that dialog, in kEarlierListsColumns' order.
std::array<std::string, 5> EarlierListCells(const EarlierList& list,
                                            std::chrono::system_clock::time_point now);
// The question before 删除 forgets a list for good.
std::string DeleteEarlierQuestion(const EarlierList& list,
                                  std::chrono::system_clock::time_point now);

}  // namespace vendrel
