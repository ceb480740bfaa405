#include "core/list/csv_format.h"

#include <array>

#include "text/codepage.h"

namespace vendrel {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// What a field's bytes ask for: 1 quoting (comma, quote, CR, LF), 2 conversion (non-ASCII).
constexpr std::array<unsigned char, 256> kByteNeeds = [] {
  std::array<unsigned char, 256> needs{};
  for (const unsigned char c : {',', '"', '\r', '\n'}) needs[c] = 1;
  for (std::size_t c = 0x80; c < needs.size(); ++c) needs[c] = 2;
  return needs;
}();

// A spreadsheet takes a cell that begins with one of these for a formula (a tab or CR may be
// dropped before one): a leading ' keeps it text. OPENIDs begin with a letter and never need it.
bool StartsLikeFormula(std::string_view field) {
  return !field.empty() &&
         std::string_view("=+-@\t\r").find(field.front()) != std::string_view::npos;
}

// The field as is, or quoted with its quotes doubled; ' before it when it starts like a formula.
void AppendText(Text& content, std::string_view field, bool quoted) {
  if (quoted) content.push_back('"');
  if (StartsLikeFormula(field)) content.push_back('\'');
  if (!quoted) {
    content.append(field);
    return;
  }
  for (const char c : field) {
    if (c == '"') content.push_back('"');
    content.push_back(c);
  }
  content.push_back('"');
}

}  // namespace

void AppendCsvUtf8Field(Text& content, std::string_view utf8) {
  AppendText(content, utf8, utf8.find_first_of(",\"\r\n") != std::string_view::npos);
}

void AppendCsvField(Text& content, std::string_view gbk) {
  unsigned char needs = 0;
  for (const char c : gbk) needs |= kByteNeeds[static_cast<unsigned char>(c)];
  // OPENIDs are ASCII without separators: they go as they are, in one pass.
  if ((needs & 2) == 0) {
    AppendText(content, gbk, needs != 0);
  } else {
    AppendCsvUtf8Field(content, GbkToUtf8(gbk));
  }
}

Text CsvFileStart(std::string_view header) {
  Text content(kByteOrderMark);
  content += header;
  content += kCsvLineEnd;
  return content;
}

Text ComposeCsvFile(const RowSource& rows, ListFileLayout layout, std::uint64_t* changeCount) {
  const bool allData = layout == ListFileLayout::AllData;
  Text content = CsvFileStart(allData ? "原OPENID,新OPENID" : "原OPENID");
  std::size_t size = content.size();
  rows.VisitRows([&](std::string_view original, std::string_view newOpenId) {
    size += original.size() + (allData ? 1 + newOpenId.size() : 0) + kCsvLineEnd.size();
  });
  // The usual row needs no more; a quoted or converted one grows the text as it goes.
  content.reserve(size);
  const std::uint64_t count =
      rows.VisitRowsCounted([&](std::string_view original, std::string_view newOpenId) {
        AppendCsvField(content, original);
        if (allData) {
          content.push_back(',');
          AppendCsvField(content, newOpenId);
        }
        content += kCsvLineEnd;
      });
  if (changeCount != nullptr) *changeCount = count;
  return content;
}

}  // namespace vendrel
