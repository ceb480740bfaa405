#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "core/apply/apply_to_file.h"
#include "core/apply/openid_mapping.h"
#include "core/apply/sql_script.h"
#include "tests/support/member_files.h"
#include "tests/support/temp_dir.h"
#include "text/codepage.h"

namespace vendrel {
namespace {

using testing::EncodeAs;
using testing::MarkOf;
using testing::ReadBytes;
using testing::TempDir;
using testing::WriteBytes;

// Three originals: two with new OPENIDs, one whose follower left; and one the list lacks.
const std::string kO1 = "oAbCdEfGhIjKlMnOpQrStUvWx001";
const std::string kO2 = "oAbCdEfGhIjKlMnOpQrStUvWx002";
const std::string kO3 = "oAbCdEfGhIjKlMnOpQrStUvWx003";
const std::string kUnknown = "oZzZzZzZzZzZzZzZzZzZzZzZz999";
const std::string kN1 = "oNEWnewNEWnewNEWnewNEWne0001";
const std::string kN2 = "oNEWnewNEWnewNEWnewNEWne0002";

OpenIdMapping TestMapping() {
  OpenIdMapping mapping;
  mapping.Add(kO1, kN1);
  mapping.Add(kO2, kN2);
  mapping.Add(kO3, "");
  return mapping;
}

// A cell as it stands in the input and in the copy, in UTF-8 and written as is (quotes included).
struct Cell {
  std::string in, out;
};
Cell Same(const std::string& text) {
  return {text, text};
}
Cell Becomes(std::string in, std::string out) {
  return {std::move(in), std::move(out)};
}
std::string Quoted(std::string_view text) {
  return "\"" + std::string(text) + "\"";
}

struct Case {
  FileEncoding encoding;
  char delimiter;  // 0: one value a line
  std::string lineEnd;
  bool header;
  std::size_t openIdColumn;  // of 3 (of 1 for one value a line)
  ApplyWay way;
};

std::string CaseName(const Case& c) {
  const char* encodings[] = {"utf8", "utf8bom", "gbk", "utf16le", "utf16be"};
  std::string name = encodings[static_cast<int>(c.encoding)];
  name += c.delimiter == ',' ? "_csv" : c.delimiter == '\t' ? "_tsv" : "_lines";
  name += c.lineEnd == "\r\n" ? "_crlf" : "_lf";
  name += c.header ? "_header" : "_noheader";
  name += "_col" + std::to_string(c.openIdColumn);
  name += c.way == ApplyWay::Replace ? "_replace" : "_add";
  return name;
}

// The OPENID column's cells, line by line, with what the copy holds in their place; the added
// column's cell for each (quoted where its neighbour is).
struct OpenIdCell {
  Cell cell;
  std::string added;
};
std::vector<OpenIdCell> OpenIdCells() {
  return {
      {Becomes(kO1, kN1), kN1},                            // bare
      {Becomes("  " + kO2 + " ", "  " + kN2 + " "), kN2},  // spaces around, kept
      {Becomes(Quoted(kO1), Quoted(kN1)), Quoted(kN1)},    // quoted
      {Becomes(Quoted(" " + kO2 + "  "), Quoted(" " + kN2 + "  ")), Quoted(kN2)},
      {Same(kO3), ""},                            // no new OPENID
      {Same(kUnknown), ""},                       // not in the list
      {Same("会员" + kO1), ""},                   // merely contains one
      {Same(kO1 + " " + kO2), ""},                //
      {Same(Quoted(kO1 + "\"\"x")), Quoted("")},  // a quote inside
      {Same(" " + Quoted(kO1)), ""},              // a space before the quote
      {Same(""), ""},                             //
  };
}

// The other columns' cells, line by line: quoting of every kind, an OPENID that is not chosen.
std::vector<std::string> OtherCells(char delimiter, int line) {
  const std::string d(1, delimiter);
  const std::vector<std::string> cells = {
      "张三",
      Quoted("李四" + d + "二"),
      Quoted("说\"\"明\"\""),
      Quoted("两\n行"),
      kO1,  // an original in a column that is not converted
      "",
      " 王五 ",
  };
  return {cells[static_cast<std::size_t>(line) % cells.size()],
          cells[static_cast<std::size_t>(line + 3) % cells.size()]};
}

struct Files {
  std::string input, expected;
};

Files MakeFiles(const Case& c) {
  Files files;
  files.input = files.expected = MarkOf(c.encoding);
  const bool lines = c.delimiter == 0;
  const std::string d(1, lines ? '\t' : c.delimiter);
  const auto addLine = [&](std::vector<std::string> in, std::vector<std::string> out,
                           bool lineEnd = true) {
    std::string inLine, outLine;
    for (std::size_t k = 0; k < in.size(); ++k) inLine += (k > 0 ? d : "") + in[k];
    for (std::size_t k = 0; k < out.size(); ++k) outLine += (k > 0 ? d : "") + out[k];
    const std::string end = lineEnd ? c.lineEnd : "";
    files.input += EncodeAs(inLine + end, c.encoding);
    files.expected += EncodeAs(outLine + end, c.encoding);
  };
  const auto place = [&](std::vector<std::string> others, std::string openId,
                         std::optional<std::string> added) {
    std::vector<std::string> row;
    if (!lines) row = std::move(others);
    row.insert(row.begin() + static_cast<std::ptrdiff_t>(c.openIdColumn), std::move(openId));
    if (added) {
      row.insert(row.begin() + static_cast<std::ptrdiff_t>(c.openIdColumn) + 1, *added);
    }
    return row;
  };
  const bool add = c.way == ApplyWay::AddColumn;
  if (c.header) {
    addLine(place({"姓名", "备注"}, "会员openid", std::nullopt),
            place({"姓名", "备注"}, "会员openid",
                  add ? std::optional<std::string>("新OPENID") : std::nullopt));
  }
  int line = 0;
  for (const OpenIdCell& openId : OpenIdCells()) {
    const std::vector<std::string> others = OtherCells(c.delimiter == 0 ? ',' : c.delimiter, line);
    // An empty line stays empty, whatever the way.
    const bool blank = lines && openId.cell.in.empty();
    addLine(place(others, openId.cell.in, std::nullopt),
            place(others, add ? openId.cell.in : openId.cell.out,
                  add && !blank ? std::optional<std::string>(openId.added) : std::nullopt));
    ++line;
  }
  // The last line without a line end.
  addLine(place({"x", "y"}, kO2, std::nullopt),
          place({"x", "y"}, add ? kO2 : kN2, add ? std::optional<std::string>(kN2) : std::nullopt),
          false);
  return files;
}

// Every format the operator's files come in, every way: the copy is the input with only the
// chosen column's original OPENIDs changed (or the column added), byte for byte.
TEST(ApplyToFile, CopyDiffersOnlyInTheOriginalOpenIds) {
  const OpenIdMapping mapping = TestMapping();
  TempDir dir;
  int cases = 0;
  for (const FileEncoding encoding :
       {FileEncoding::Utf8, FileEncoding::Utf8WithBom, FileEncoding::Gbk, FileEncoding::Utf16Le,
        FileEncoding::Utf16Be}) {
    for (const char delimiter : {',', '\t', '\0'}) {
      for (const std::string lineEnd : {"\r\n", "\n"}) {
        for (const bool header : {true, false}) {
          for (const std::size_t column : {0U, 1U, 2U}) {
            if (delimiter == 0 && column > 0) continue;
            for (const ApplyWay way : {ApplyWay::Replace, ApplyWay::AddColumn}) {
              const Case c{encoding, delimiter, lineEnd, header, column, way};
              SCOPED_TRACE(CaseName(c));
              const Files files = MakeFiles(c);
              const auto input = dir / (CaseName(c) + ".csv");
              WriteBytes(input, files.input);
              const FileSurvey survey = SurveyFile(input, mapping);
              ASSERT_EQ(survey.problem, FileProblem::None);
              EXPECT_EQ(survey.encoding, encoding);
              EXPECT_EQ(survey.delimiter, delimiter);
              EXPECT_EQ(survey.header, header);
              ASSERT_GT(survey.columns.size(), column);
              // The OPENID column, and an original in another column that is not converted.
              EXPECT_EQ(survey.columns[column].originals, 6);
              EXPECT_EQ(survey.columns[column].withNew, 5);
              EXPECT_EQ(survey.columns[column].unknown, 1);
              if (header) {
                EXPECT_EQ(survey.columns[column].name, "会员openid");
              }
              ApplyOptions options;
              options.columns = {column};
              options.way = way;
              options.collectUnknown = true;
              const auto output = ConvertedCopyPath(input);
              const ApplyResult result =
                  ApplyMappingToFile(input, output, survey, mapping, options);
              ASSERT_EQ(result.problem, FileProblem::None);
              EXPECT_EQ(result.replaced, 5);
              EXPECT_EQ(result.withoutNew, 1);
              EXPECT_EQ(result.unknown, 1);
              EXPECT_EQ(result.unknownOpenIds, std::vector<Text>{kUnknown});
              EXPECT_EQ(ReadBytes(output), files.expected);
              EXPECT_EQ(ReadBytes(input), files.input);
              ++cases;
            }
          }
        }
      }
    }
  }
  EXPECT_EQ(cases, 5 * 2 * 2 * (3 + 3 + 1) * 2);
}

// Fields that cross the pieces the file is read in, and a cell of megabytes: every OPENID found,
// the long cell passed through whole.
TEST(ApplyToFile, LargeFilesStreamThroughPieces) {
  const OpenIdMapping mapping = TestMapping();
  TempDir dir;
  for (const FileEncoding encoding : {FileEncoding::Gbk, FileEncoding::Utf16Le}) {
    std::string in = MarkOf(encoding), out = MarkOf(encoding);
    const std::string longCell = Quoted(std::string(3'000'001, 'x') + "\n" + kO1);
    in += EncodeAs("名," + longCell + "\r\n", encoding);
    out += EncodeAs("名," + longCell + "\r\n", encoding);
    for (int i = 0; i < 40'000; ++i) {
      const std::string pad(static_cast<std::size_t>(i % 7), ' ');
      const std::string start = std::to_string(i) + "号," + pad;
      in += EncodeAs(std::string(start).append(kO1).append("\r\n"), encoding);
      out += EncodeAs(std::string(start).append(kN1).append("\r\n"), encoding);
    }
    const auto input = dir / "large.csv";
    WriteBytes(input, in);
    const FileSurvey survey = SurveyFile(input, mapping);
    ASSERT_EQ(survey.problem, FileProblem::None);
    ASSERT_EQ(survey.columns.size(), 2U);
    EXPECT_EQ(survey.columns[1].originals, 40'000);
    ApplyOptions options;
    options.columns = ColumnsWithOriginals(survey);
    const ApplyResult result =
        ApplyMappingToFile(input, dir / "large.out", survey, mapping, options);
    ASSERT_EQ(result.problem, FileProblem::None);
    EXPECT_EQ(result.replaced, 40'000);
    EXPECT_TRUE(ReadBytes(dir / "large.out") == out);
  }
}

// A file that is not text, or cannot be read, gets its reason and no copy; nor does a copy whose
// place holds a folder, and the input stays as it was.
TEST(ApplyToFile, WhatCannotBeConvertedWritesNothing) {
  const OpenIdMapping mapping = TestMapping();
  TempDir dir;
  const std::vector<std::pair<std::string, std::string>> notText = {
      {"picture.csv", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16)},
      {"sheet.csv", std::string("PK\x03\x04\x14\0\x06\0", 8) + kO1},
      {"odd.csv",
       "\xFF\xFE"
       "a\0b"},
      {"latin.csv", "\x80\x80\x80" + kO1},
  };
  for (const auto& [name, bytes] : notText) {
    SCOPED_TRACE(name);
    WriteBytes(dir / name, bytes);
    const FileSurvey survey = SurveyFile(dir / name, mapping);
    EXPECT_EQ(survey.problem, FileProblem::NotText);
    const ApplyResult result = ApplyMappingToFile(dir / name, dir / "out", survey, mapping, {});
    EXPECT_EQ(result.problem, FileProblem::NotText);
    EXPECT_FALSE(std::filesystem::exists(dir / "out"));
  }
  EXPECT_EQ(SurveyFile(dir / "missing.csv", mapping).problem, FileProblem::CannotOpen);
  EXPECT_EQ(SurveyFile(dir.path(), mapping).problem, FileProblem::CannotOpen);

  WriteBytes(dir / "members.csv", kO1 + "\r\n");
  std::filesystem::create_directory(dir.path() / u8"members.新OPENID.csv");
  const FileSurvey survey = SurveyFile(dir / "members.csv", mapping);
  ApplyOptions options;
  options.columns = {0};
  const ApplyResult result = ApplyMappingToFile(
      dir / "members.csv", ConvertedCopyPath(dir / "members.csv"), survey, mapping, options);
  EXPECT_EQ(result.problem, FileProblem::CannotReplace);
  EXPECT_EQ(ReadBytes(dir / "members.csv"), kO1 + "\r\n");
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) {
    EXPECT_EQ(entry.path().filename().string().find(".tmp"), std::string::npos);  // none left
  }

  // An empty file is text, with nothing in it.
  WriteBytes(dir / "empty.csv", "");
  const FileSurvey empty = SurveyFile(dir / "empty.csv", mapping);
  EXPECT_EQ(empty.problem, FileProblem::None);
  EXPECT_EQ(empty.records, 0);
}

TEST(OpenIdMapping, KeepsTheFirstNewOpenIdOfARepeatedOriginal) {
  OpenIdMapping mapping;
  for (int i = 0; i < 5000; ++i) mapping.Add("o" + std::to_string(i), "");
  mapping.Add("o7", "n7");
  mapping.Add("o7", "other");
  mapping.Add("", "n");
  EXPECT_EQ(mapping.Size(), 5000U);
  EXPECT_EQ(mapping.Find("o7").newOpenId, "n7");
  EXPECT_TRUE(mapping.Find("o4999").known);
  EXPECT_TRUE(mapping.Find("o4999").newOpenId.empty());
  EXPECT_FALSE(mapping.Find("o5000").known);
  EXPECT_FALSE(mapping.Find("").known);
  EXPECT_TRUE(LooksLikeOpenId(kO1));
  EXPECT_FALSE(LooksLikeOpenId("13800138000138001380"));  // digits only: a number
  EXPECT_FALSE(LooksLikeOpenId("o6_bmjrPTlm6"));
  EXPECT_FALSE(LooksLikeOpenId("oAbCdEfGhIjKlMnOp QrStUvWx001"));
}

}  // namespace
}  // namespace vendrel
