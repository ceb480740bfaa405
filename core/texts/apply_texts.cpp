#include "core/texts/apply_texts.h"

#include "core/texts/status_text.h"

namespace vendrel {
namespace {

std::string EncodingName(FileEncoding encoding) {
  switch (encoding) {
    case FileEncoding::Utf8:
      return "UTF-8";
    case FileEncoding::Utf8WithBom:
      return "UTF-8（带BOM）";
    case FileEncoding::Gbk:
      return "GBK";
    case FileEncoding::Utf16Le:
      return "UTF-16 LE（Unicode 文本）";
    case FileEncoding::Utf16Be:
      return "UTF-16 BE";
  }
  return "";
}

std::string FileName(const std::filesystem::path& file) {
  return PathText(file.filename());
}

}  // namespace

ApplyQuestion ApplyQuestionFor(const std::filesystem::path& file, const FileSurvey& survey) {
  ApplyQuestion question;
  const std::string delimiter = survey.delimiter == ','    ? "逗号分隔"
                                : survey.delimiter == '\t' ? "制表符分隔"
                                                           : "每行一个值";
  question.about = FileName(file) + "：" + EncodingName(survey.encoding) + "，" + delimiter + "，" +
                   GroupedNumber(survey.records) + "行" + (survey.header ? "（第一行是标题）" : "");
  for (std::size_t k = 0; k < survey.columns.size(); ++k) {
    const FileColumn& column = survey.columns[k];
    std::string line = "第" + std::to_string(k + 1) + "列";
    if (!column.name.empty()) line += " " + column.name;
    line += "：" + GroupedNumber(column.originals) + "个原OPENID";
    if (column.originals > 0) line += "（" + GroupedNumber(column.withNew) + "个有新OPENID）";
    if (column.unknown > 0) line += "，" + GroupedNumber(column.unknown) + "个不在列表中";
    question.columnLines.push_back(std::move(line));
    question.unknown += column.unknown;
  }
  question.chosen = ColumnsWithOriginals(survey);
  if (question.unknown > 0) {
    question.addUnknownText =
        "把不在列表中的OPENID（" + GroupedNumber(question.unknown) + "个）加入列表，以便批量转换";
  }
  return question;
}

std::string ApplyDoneStatus(const std::filesystem::path& copy, const ApplyResult& result) {
  return "已转换" + GroupedNumber(result.replaced) + "个OPENID：" + FileName(copy);
}

std::string ApplyDoneText(const std::filesystem::path& copy, const ApplyOptions& options,
                          const ApplyResult& result) {
  std::string text = "已写入 " + PathText(copy) + "\n\n";
  text += options.way == ApplyWay::Replace
              ? GroupedNumber(result.replaced) + "个原OPENID替换为新OPENID。\n"
              : GroupedNumber(result.replaced) + "个原OPENID旁边加上了新OPENID。\n";
  if (result.withoutNew > 0) {
    text += GroupedNumber(result.withoutNew) +
            "个原OPENID还没有新OPENID（粉丝已取消关注，或尚未转换），保持原样。\n";
  }
  if (result.unknown > 0) {
    text += GroupedNumber(result.unknown) + "个OPENID不在列表中，保持原样。\n";
  }
  text += "原文件没有改动。";
  return text;
}

std::string UnknownAddedText(long long added) {
  return "已把" + GroupedNumber(added) +
         "个不在列表中的OPENID加入列表。用“批量转换空白行（每次100个）”转换后，再转换一次文件。";
}

std::string ApplyProblemText(const std::filesystem::path& file, FileProblem problem) {
  const std::string name = FileName(file);
  switch (problem) {
    case FileProblem::None:
      return "";
    case FileProblem::CannotOpen:
      return "无法打开文件：" + name;
    case FileProblem::NotText:
      return name +
             "不是文本文件。Excel或WPS的表格请先另存为CSV（逗号分隔）或Unicode文本，再转换另存的"
             "文件。";
    case FileProblem::TooLarge:
      return "磁盘空间不够，无法写入" + name + "转换后的文件。什么也没有写入。";
    case FileProblem::CannotRead:
      return "读取文件时出错：" + name + "。什么也没有写入。";
    case FileProblem::CannotWrite:
    case FileProblem::CannotReplace:
      return "无法写入转换后的文件（磁盘已满或没有权限？）。什么也没有写入，原文件没有改动。";
  }
  return "";
}

}  // namespace vendrel
