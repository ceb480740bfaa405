#include "core/list/csv_format.h"

#include <algorithm>
#include <array>

#include "text/codepage.h"

namespace vendrel {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kLineEnd = "\r\n";

bool EndsWith(const std::filesystem::path& path, std::u8string_view wanted) {
  // UTF-8, not the narrow form: on Windows that is the ANSI code page, which a name may not fit.
  std::u8string extension = path.extension().u8string();
  std::transform(extension.begin(), extension.end(), extension.begin(), [](char8_t c) {
    return c >= u8'A' && c <= u8'Z' ? static_cast<char8_t>(c + 32) : c;
  });
  return extension == wanted;
}
bool EndsWithCsv(const std::filesystem::path& path) {
  return EndsWith(path, u8".csv");
}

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

// A field that is UTF-8 already.
void AppendUtf8Field(Text& content, std::string_view utf8) {
  AppendText(content, utf8, utf8.find_first_of(",\"\r\n") != std::string_view::npos);
}

void AppendField(Text& content, std::string_view gbk) {
  unsigned char needs = 0;
  for (const char c : gbk) needs |= kByteNeeds[static_cast<unsigned char>(c)];
  // OPENIDs are ASCII without separators: they go as they are, in one pass.
  if ((needs & 2) == 0) {
    AppendText(content, gbk, needs != 0);
  } else {
    AppendUtf8Field(content, GbkToUtf8(gbk));
  }
}

}  // namespace

SaveChoice ChosenSaveFile(std::filesystem::path typed, bool csvFilter) {
  return ChosenSaveFile(std::move(typed), csvFilter ? SaveFileType::Csv : SaveFileType::Txt);
}

SaveChoice ChosenSaveFile(std::filesystem::path typed, SaveFileType filter) {
  SaveFileType type = filter;
  if (EndsWithCsv(typed)) {
    type = SaveFileType::Csv;
  } else if (filter == SaveFileType::Sql || EndsWith(typed, u8".sql")) {
    type = SaveFileType::Sql;
  }
  return {std::move(typed), type};
}

std::filesystem::path ExportTarget(const SaveChoice& choice) {
  std::filesystem::path target = choice.path;
  if (choice.type == SaveFileType::Txt) {
    target += ".txt";
  } else if (choice.type == SaveFileType::Csv && !EndsWithCsv(target)) {
    target += ".csv";
  } else if (choice.type == SaveFileType::Sql && !EndsWith(target, u8".sql")) {
    target += ".sql";
  }
  return target;
}

Text ComposeCsvFile(const WindowPort& window, ListFileLayout layout, std::uint64_t* changeCount) {
  const bool allData = layout == ListFileLayout::AllData;
  Text content(kByteOrderMark);
  content += allData ? "原OPENID,新OPENID" : "原OPENID";
  content += kLineEnd;
  std::size_t size = content.size();
  window.VisitRows([&](std::string_view original, std::string_view newOpenId) {
    size += original.size() + (allData ? 1 + newOpenId.size() : 0) + kLineEnd.size();
  });
  // The usual row needs no more; a quoted or converted one grows the text as it goes.
  content.reserve(size);
  const std::uint64_t count =
      window.VisitRowsCounted([&](std::string_view original, std::string_view newOpenId) {
        AppendField(content, original);
        if (allData) {
          content.push_back(',');
          AppendField(content, newOpenId);
        }
        content += kLineEnd;
      });
  if (changeCount != nullptr) *changeCount = count;
  return content;
}

Text ComposeTagsCsvFile(
    const WindowPort& window,
    const std::function<void(std::string_view original, const TagCsvFields& fields)>& tagsOf) {
  Text content(kByteOrderMark);
  content += "原OPENID,新OPENID,标签,备注,备注过长,黑名单,UnionID";
  content += kLineEnd;
  std::string joined;
  window.VisitRows([&](std::string_view original, std::string_view newOpenId) {
    AppendField(content, original);
    content.push_back(',');
    AppendField(content, newOpenId);
    content.push_back(',');
    bool known = false;
    joined.clear();
    tagsOf(original, [&](const TagFields& fields) {
      for (std::size_t i = 0; i < fields.tags.size(); ++i) {
        if (i != 0) joined += ';';
        joined += fields.tags[i];
      }
      AppendUtf8Field(content, joined);
      content.push_back(',');
      AppendUtf8Field(content, fields.remark);
      content += RemarkFits(fields.remark) ? "," : ",是";
      content += fields.blacklisted ? ",是," : ",,";
      AppendUtf8Field(content, fields.unionId);
      known = true;
    });
    if (!known) content += ",,,,";
    content += kLineEnd;
  });
  return content;
}

}  // namespace vendrel
