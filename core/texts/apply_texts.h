#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/apply/apply_to_file.h"

// 转换文件中的OPENID…: the dialog both windows draw, and what the operator is told. UTF-8.
namespace vendrel {

inline constexpr std::string_view kApplyDialogCaption = "转换文件中的OPENID";
inline constexpr std::string_view kApplyColumnsLabel = "要转换的列：";
inline constexpr std::string_view kApplyReplaceChoice = "把原OPENID替换为新OPENID";
inline constexpr std::string_view kApplyAddColumnChoice = "在旁边加一列“新OPENID”，原OPENID不变";
inline constexpr std::string_view kApplyConvertAnswer = "转换";
// The client area at 96 DPI, and its controls, top to bottom.
inline constexpr int kApplyDialogWidth = 560;
inline constexpr int kApplyDialogHeight = 360;

// What the dialog shows of a surveyed file, and what the operator chose there.
struct ApplyQuestion {
  std::string about;                     // the file, its encoding, delimiter and lines
  std::vector<std::string> columnLines;  // one per column
  std::vector<std::size_t> chosen;       // chosen by default: the columns with originals
  long long unknown = 0;                 // OPENID-shaped cells not in the list, all columns
  std::string addUnknownText;            // the check box that adds them (empty: none)
};
struct ApplyChoice {
  std::vector<std::size_t> columns;
  ApplyWay way = ApplyWay::Replace;
  bool addUnknown = false;
};

ApplyQuestion ApplyQuestionFor(const std::filesystem::path& file, const FileSurvey& survey);
// What became of the file, for a message box; `added` rows were added to the list.
std::string ApplyDoneText(const std::filesystem::path& copy, const ApplyOptions& options,
                          const ApplyResult& result);
std::string ApplyDoneStatus(const std::filesystem::path& copy, const ApplyResult& result);
std::string UnknownAddedText(long long added);
// Why nothing was written.
std::string ApplyProblemText(const std::filesystem::path& file, FileProblem problem);
inline constexpr std::string_view kApplyNoColumnText = "没有选择要转换的列，文件没有转换。";
inline constexpr std::string_view kApplySameFileText =
    "转换后的文件不能覆盖原文件，请另选文件名。原文件没有改动。";

}  // namespace vendrel
