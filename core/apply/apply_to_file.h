#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/apply/openid_mapping.h"
#include "text/text.h"

namespace vendrel {

// The operator's own files with the new OPENIDs: a member list from their shop or CRM, as Excel,
// WPS or another system wrote it. CSV (quoted fields with delimiters, quotes and line breaks
// inside), tab-separated text or one value a line; UTF-8 with or without a byte-order mark, GBK,
// UTF-16 with a byte-order mark; CR LF or LF. Read and written in pieces, so memory stays flat
// whatever the file's size. The copy is the input byte for byte except the cells that are
// original OPENIDs of the list (spaces around them aside), or the added column.

enum class FileEncoding { Utf8, Utf8WithBom, Gbk, Utf16Le, Utf16Be };

enum class FileProblem {
  None,
  CannotOpen,     // missing, no rights, not a regular file
  NotText,        // NUL bytes, neither UTF-8 nor GBK, UTF-16 of an odd length (XLSX, pictures)
  TooLarge,       // the copy would not fit on its disk
  CannotRead,     //
  CannotWrite,    // disk full, I/O error: no copy was left behind
  CannotReplace,  // the copy could not take its name (a folder there)
};

// One column of the file.
struct FileColumn {
  std::string name;         // UTF-8: the header's cell, or empty when the file has no header
  long long originals = 0;  // cells that are original OPENIDs of the list
  long long withNew = 0;    // of those, the ones that have a new OPENID
  long long unknown = 0;    // OPENID-shaped cells that are not in the list
};

// What a first reading of the file found.
struct FileSurvey {
  FileProblem problem = FileProblem::None;
  FileEncoding encoding = FileEncoding::Utf8;
  char delimiter = 0;   // ',' or '\t'; 0: one value a line
  bool header = false;  // the first line names the columns
  long long records = 0;
  std::uintmax_t bytes = 0;
  std::vector<FileColumn> columns;
};

FileSurvey SurveyFile(const std::filesystem::path& file, const OpenIdMapping& mapping);

// The columns chosen by default: those with original OPENIDs.
std::vector<std::size_t> ColumnsWithOriginals(const FileSurvey& survey);

enum class ApplyWay {
  Replace,    // each original OPENID becomes its new one
  AddColumn,  // a column 新OPENID after each chosen column; the file's own cells stay
};
inline constexpr std::string_view kAddedColumnHeader = "新OPENID";

struct ApplyOptions {
  std::vector<std::size_t> columns;  // 0-based
  ApplyWay way = ApplyWay::Replace;
  bool collectUnknown = false;  // fill ApplyResult::unknownOpenIds
};

struct ApplyResult {
  FileProblem problem = FileProblem::None;
  long long replaced = 0;    // cells given their new OPENID (added beside, for AddColumn)
  long long withoutNew = 0;  // original OPENIDs without a new one: left as they were
  long long unknown = 0;     // OPENID-shaped cells not in the list: left as they were
  // The unknown ones, each once, in the order of the file (GBK, which for OPENIDs is ASCII).
  std::vector<Text> unknownOpenIds;
};

// Writes the copy of `input` to `output` (beside it, under a temporary name, renamed when whole);
// `survey` is SurveyFile's for the same file. Nothing is left at `output` on a failure, and
// `input` is only read.
ApplyResult ApplyMappingToFile(const std::filesystem::path& input,
                               const std::filesystem::path& output, const FileSurvey& survey,
                               const OpenIdMapping& mapping, const ApplyOptions& options);

// Where the copy goes by default: "会员.csv" gives "会员.新OPENID.csv", "list" "list.新OPENID".
std::filesystem::path ConvertedCopyPath(const std::filesystem::path& input);

}  // namespace vendrel
