/*
 * Surveys a delimited text file through three readers: one takes the first three bytes for the
 * encoding, one up to 64 KiB to guess the delimiter, and the main one goes through the whole file.
 * On that last pass the raw bytes feed an encoding check, while the decoded units go to the
 * scanner, which is given SurveyHandler to count OPENIDs by column. What needs the whole file is
 * settled after the scan, in a fixed order: text or not, UTF-8 or GBK, header or not, and last the
 * column names, which are converted with the final encoding.
 */
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/apply/apply_to_file.h"
#include "core/apply/field_scanner.h"
#include "core/apply/file_units.h"
#include "core/storage/os_file.h"
#include "text/codepage.h"

namespace vendrel {
namespace apply_file {
namespace {

// The delimiter from the file's first lines: the one that, outside quotes, each line has the
// same number of, tab before comma; else the one found more often; else none.
template <typename Unit>
char GuessDelimiter(std::basic_string_view<Unit> start, bool whole) {
  struct Count {
    char delimiter;
    long long total = 0;
    // Stays -1 until a line has been counted, so the first line has nothing to differ from.
    long long perLine = -1;
    bool same = true;
  };
  std::array<Count, 2> counts{{{'\t'}, {','}}};
  std::array<long long, 2> line{};
  bool quoted = false;
  int lines = 0;
  const auto endLine = [&] {
    for (std::size_t k = 0; k < counts.size(); ++k) {
      if (counts[k].perLine >= 0 && counts[k].perLine != line[k]) counts[k].same = false;
      counts[k].perLine = line[k];
      counts[k].total += line[k];
      line[k] = 0;
    }
    ++lines;
  };
  std::size_t lineStart = 0;
  for (std::size_t i = 0; i < start.size() && lines < 100; ++i) {
    const Unit unit = start[i];
    // A doubled quote inside a quoted cell flips this twice and so changes nothing.
    if (unit == Unit('"')) {
      quoted = !quoted;
    } else if (!quoted && unit == Unit('\n')) {
      // An empty line, or one holding just a carriage return, is left out: its zero would spoil
      // `same` for a delimiter the other lines agree on.
      if (i > lineStart + 1 || (i == lineStart + 1 && start[lineStart] != Unit('\r'))) endLine();
      lineStart = i + 1;
    } else if (!quoted) {
      if (unit == Unit('\t')) ++line[0];
      if (unit == Unit(',')) ++line[1];
    }
  }
  // The last line counts when the start is the whole file, or holds no whole line (a cell of
  // megabytes): else it may be cut short.
  if ((whole && lineStart < start.size() && !quoted) || lines == 0) endLine();
  // Two lines with 1 and 3 tabs but 2 and 2 commas give comma: both total 4, but only the commas
  // are even. With 1 and 1 of each, tab wins by coming first.
  for (const Count& count : counts) {
    if (count.total > 0 && count.same) return count.delimiter;
  }
  if (counts[0].total == 0 && counts[1].total == 0) return 0;
  return counts[0].total >= counts[1].total ? '\t' : ',';
}

// The survey's handler: counts each column and keeps the first line's cells as names.
template <typename Unit>
struct SurveyHandler {
  SurveyHandler(const OpenIdMapping& lookup, FileSurvey& into, std::size_t shortest)
      : mapping(lookup), survey(into), shortestKey(shortest) {}
  const OpenIdMapping& mapping;
  FileSurvey& survey;
  std::size_t shortestKey;
  std::vector<std::basic_string<Unit>> firstLine;
  bool firstLineHasOpenId = false;
  bool firstLineHasText = false;
  std::vector<std::string_view> keys;
  std::vector<OpenIdMapping::Found> found;
  std::basic_string<Unit> insertDelimiter, header;  // never inserted

  // A field shorter than any key is counted nowhere; the first line's are the names.
  bool Wants(std::size_t /*column*/, long long record, std::size_t units) const {
    // Record 0 passes at any length, or a short header such as "id" would be missing from
    // firstLine.
    return record == 0 || units >= shortestKey;
  }
  // Looks up the whole batch in one FindMany call, then counts field by field; `found` runs
  // parallel to `fields`. The decisions are left as they came.
  void Decide(std::span<const Field<Unit>> fields, std::span<Decision> /*decisions*/) {
    keys.clear();
    for (const Field<Unit>& field : fields) keys.push_back(field.key);
    found.resize(keys.size());
    mapping.FindMany(keys, found);
    for (std::size_t k = 0; k < fields.size(); ++k) Count(fields[k], found[k]);
  }
  void Count(const Field<Unit>& field, const OpenIdMapping::Found& known) {
    if (field.record == 0) {
      // Kept even when empty, because a cell's position in firstLine is later used as its column
      // number.
      firstLine.emplace_back(
          field.units.substr(field.contentBegin, field.contentEnd - field.contentBegin));
      if (!field.blankLine && field.contentEnd > field.contentBegin) firstLineHasText = true;
    }
    if (field.key.empty()) return;
    // A key in the mapping counts whatever it looks like; one outside it counts only by its shape.
    const bool openId = known.known || LooksLikeOpenId(field.key);
    if (!openId) return;
    if (field.record == 0) firstLineHasOpenId = true;
    // Grows just far enough for this column: a first hit in column 4 makes five entries, the four
    // before it with zero counts.
    if (survey.columns.size() <= field.column) survey.columns.resize(field.column + 1);
    FileColumn& column = survey.columns[field.column];
    if (known.known) {
      // Counts cells, not distinct OPENIDs: an original found in three rows adds 3.
      ++column.originals;
      if (!known.newOpenId.empty()) ++column.withNew;
    } else {
      ++column.unknown;
    }
  }
};

std::string NameAsUtf8(const std::string& units, FileEncoding encoding) {
  return encoding == FileEncoding::Gbk ? GbkToUtf8(units) : units;
}
// Joins surrogate pairs before encoding, so D83D DE00 becomes U+1F600 and goes out as F0 9F 98 80.
std::string NameAsUtf8(const std::u16string& units, FileEncoding /*encoding*/) {
  std::string utf8;
  for (std::size_t i = 0; i < units.size(); ++i) {
    char32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      // The ++i consumes the low half, which would otherwise be met again as a lone surrogate.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form, so the replacement character stands in
      // for it.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      utf8.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      utf8.push_back(static_cast<char>(0xC0 | c >> 6));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      utf8.push_back(static_cast<char>(0xE0 | c >> 12));
      utf8.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      utf8.push_back(static_cast<char>(0xF0 | c >> 18));
      utf8.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
      utf8.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return utf8;
}

template <typename Unit>
void Survey(FileReader& reader, const std::filesystem::path& file, const OpenIdMapping& mapping,
            FileSurvey& survey) {
  // The delimiter from the start, then the whole file through the scanner.
  {
    // A reader of its own, so that `reader` still stands at the first byte for the full pass
    // below.
    FileReader start;
    if (start.OpenFile(file) != FileResult::Ok) {
      survey.problem = FileProblem::CannotRead;
      return;
    }
    std::basic_string<Unit> units;
    bool whole = false;
    std::string bytes;
    auto piece = std::make_unique_for_overwrite<char[]>(kSniffBytes);
    // Read may return less than asked for, so it is repeated until the start is full or the file
    // ends.
    while (bytes.size() < kSniffBytes) {
      const std::int64_t n = start.Read(piece.get(), kSniffBytes - bytes.size());
      if (n < 0) {
        survey.problem = FileProblem::CannotRead;
        return;
      }
      if (n == 0) {
        // Set only when the end is met before the start is full; a file of exactly 64 KiB leaves
        // it false.
        whole = true;
        break;
      }
      bytes.append(piece.get(), static_cast<std::size_t>(n));
    }
    const std::string_view text = std::string_view(bytes).substr(BomBytes(survey.encoding));
    // For UTF-16 an odd last byte is cut off: 7 bytes decode to 3 units.
    Units<Unit>::Decode(text.substr(0, sizeof(Unit) == 1 ? text.size() : text.size() & ~1U), units,
                        survey.encoding == FileEncoding::Utf16Be);
    survey.delimiter = GuessDelimiter<Unit>(units, whole);
  }
  EightBitCheck check;
  bool nul16 = false;
  FieldScanner<Unit> scanner(static_cast<Unit>(survey.delimiter), nullptr);
  // The lower of the two limits, since a mapped original may be shorter than anything
  // LooksLikeOpenId accepts. A higher one would make Wants drop fields that should be counted.
  SurveyHandler<Unit> handler{mapping, survey, std::min(mapping.Shortest(), kShortestOpenId)};
  const FileProblem read = ReadUnits<Unit>(
      reader, survey.encoding,
      [&](std::string_view bytes) {
        // Sees the raw bytes, byte-order mark included, before the same piece reaches the scanner.
        if constexpr (sizeof(Unit) == 1) check.Feed(bytes);
        return true;
      },
      [&](std::basic_string_view<Unit> units) {
        if constexpr (sizeof(Unit) == 2) {
          // Only noted here; the scan runs on, and the file is turned down after it.
          if (units.find(char16_t{0}) != std::u16string_view::npos) nul16 = true;
        }
        return scanner.Feed(units, handler);
      });
  if (read != FileProblem::None) {
    survey.problem = read;
    return;
  }
  // The record count, the columns and the first line are used only after this call has closed the
  // scan.
  scanner.Finish(handler);
  if constexpr (sizeof(Unit) == 1) {
    // Asked only at the end, because a character cut off by the end of the file shows only once no
    // more bytes come.
    if (!check.Text()) {
      survey.problem = FileProblem::NotText;
      return;
    }
    // Without a byte-order mark: UTF-8 when it reads as UTF-8. ASCII alone reads as both; it is
    // taken for GBK, as Excel and WPS on Chinese Windows read such a file (which matters only for
    // an added column's header).
    if (survey.encoding == FileEncoding::Utf8 && (!check.Utf8() || check.Ascii())) {
      survey.encoding = FileEncoding::Gbk;
    }
  } else if (nul16) {
    survey.problem = FileProblem::NotText;
    return;
  }
  survey.records = scanner.Records();
  // A lone line is taken as data, and so is a first line with an OPENID in any counted cell.
  // "openid,name" above one row of data is a header.
  survey.header = survey.records > 1 && handler.firstLineHasText && !handler.firstLineHasOpenId;
  // Adds entries for first-line columns without any OPENID, so they can carry a name too, up to
  // kMaxColumns.
  if (survey.columns.size() < handler.firstLine.size()) {
    survey.columns.resize(std::min(handler.firstLine.size(), kMaxColumns));
  }
  if (survey.header) {
    // Bounded by both sizes: a later row may be wider than the first line, and its extra columns
    // stay unnamed.
    for (std::size_t k = 0; k < survey.columns.size() && k < handler.firstLine.size(); ++k) {
      survey.columns[k].name = NameAsUtf8(handler.firstLine[k], survey.encoding);
    }
  }
}

}  // namespace
}  // namespace apply_file

using apply_file::EncodingOfStart;
using apply_file::IsWide;
using apply_file::ProblemOf;
using apply_file::Survey;

// Failures are reported in `problem`, not thrown by this code; the caller must look at it before
// using the rest.
FileSurvey SurveyFile(const std::filesystem::path& file, const OpenIdMapping& mapping) {
  FileSurvey survey;
  FileReader reader;
  if (const FileResult opened = reader.OpenFile(file); opened != FileResult::Ok) {
    survey.problem = ProblemOf(opened);
    return survey;
  }
  survey.bytes = reader.Size();
  char start[3] = {};
  {
    FileReader first;
    std::int64_t have = 0;
    if (first.OpenFile(file) == FileResult::Ok) {
      // Collects three bytes across short reads. A shorter file ends the loop early, and an empty
      // one is taken for UTF-8 below.
      while (have < 3) {
        const std::int64_t n = first.Read(start + have, static_cast<std::size_t>(3 - have));
        if (n <= 0) break;
        have += n;
      }
    }
    survey.encoding = EncodingOfStart(std::string_view(start, static_cast<std::size_t>(have)));
  }
  if (IsWide(survey.encoding)) {
    Survey<char16_t>(reader, file, mapping, survey);
  } else {
    Survey<char>(reader, file, mapping, survey);
  }
  // A scan that failed midway has counted only part of the file, so its columns are not handed
  // out.
  if (survey.problem != FileProblem::None) survey.columns.clear();
  return survey;
}

// Gives column indexes in ascending order. One mapped original is enough, even without a new
// OPENID; a column with only unknown ones is left out.
std::vector<std::size_t> ColumnsWithOriginals(const FileSurvey& survey) {
  std::vector<std::size_t> columns;
  for (std::size_t k = 0; k < survey.columns.size(); ++k) {
    if (survey.columns[k].originals > 0) columns.push_back(k);
  }
  return columns;
}

}  // namespace vendrel
