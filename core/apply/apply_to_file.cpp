/*
 * Writes a copy of a file in which original OPENIDs in the chosen columns are replaced, or a cell
 * is added beside them. ApplyMappingToFile checks the survey, the input and the free space, then
 * runs Apply on char or char16_t units. There ReadUnits feeds the scanner, which asks ApplyHandler
 * about the fields of a piece together and sends the outcome through UnitsOut to the writer. The
 * survey must be of this same file, as its encoding, delimiter and header flag are taken as given.
 */
#include "core/apply/apply_to_file.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/apply/field_scanner.h"
#include "core/apply/file_units.h"
#include "core/storage/os_file.h"
#include "text/codepage.h"

namespace vendrel {
namespace apply_file {
namespace {

// The conversion's handler.
template <typename Unit>
struct ApplyHandler {
  // Only references are kept, so the mapping, survey, options and result must outlive the handler.
  ApplyHandler(const OpenIdMapping& lookup, const FileSurvey& file, const ApplyOptions& how,
               ApplyResult& into)
      : mapping(lookup), survey(file), options(how), result(into) {}
  const OpenIdMapping& mapping;
  const FileSurvey& survey;
  const ApplyOptions& options;
  ApplyResult& result;
  std::vector<bool> chosen;
  std::basic_string<Unit> insertDelimiter;  // before an added cell
  std::basic_string<Unit> header;           // the added column's header, in the file's encoding
  OpenIdMapping unknown;                    // as a set, in order
  std::vector<std::string_view> keys;
  std::vector<OpenIdMapping::Found> found;

  // `chosen` reaches just to the highest chosen column: with column 2 alone it has three entries,
  // and column 5 fails the bound test.
  bool Wants(std::size_t column, long long /*record*/, std::size_t /*units*/) const {
    return column < chosen.size() && chosen[column];
  }
  void Decide(std::span<const Field<Unit>> fields, std::span<Decision> decisions) {
    keys.clear();
    for (const Field<Unit>& field : fields) {
      const bool headerLine = survey.header && field.record == 0;
      // A header cell gets an empty key, so a column name made of OPENID letters is not counted as
      // unknown. It still takes a slot, which keeps keys, found and fields in step.
      keys.push_back(headerLine ? std::string_view() : field.key);
    }
    found.resize(keys.size());
    mapping.FindMany(keys, found);
    for (std::size_t k = 0; k < fields.size(); ++k)
      decisions[k] = DecideOne(fields[k], found[k], keys[k]);
  }
  Decision DecideOne(const Field<Unit>& field, const OpenIdMapping::Found& known,
                     std::string_view key) {
    // A blank line has no cells, so AddColumn leaves it blank too.
    if (field.blankLine) return {};
    std::string_view newOpenId;
    if (!key.empty()) {
      if (known.known && !known.newOpenId.empty()) {
        ++result.replaced;
        newOpenId = known.newOpenId;
      } else if (known.known) {
        ++result.withoutNew;
      } else if (LooksLikeOpenId(key)) {
        ++result.unknown;
        if (options.collectUnknown) unknown.Add(key, {});
      }
    }
    if (options.way == ApplyWay::Replace) {
      if (newOpenId.empty()) return {};
      return {Change::Replace, newOpenId, false};
    }
    // Inserted even when there is no new OPENID: an empty cell keeps the columns to its right
    // aligned on every line.
    return {Change::Insert, newOpenId, survey.header && field.record == 0};
  }
};

// The unnamed second parameter only selects the overload for the unit type.
std::basic_string<char> HeaderUnits(FileEncoding encoding, char) {
  return encoding == FileEncoding::Gbk ? Utf8ToGbk(kAddedColumnHeader)
                                       : std::string(kAddedColumnHeader);
}
std::u16string HeaderUnits(FileEncoding, char16_t) {
  std::u16string units;
  for (const char c : std::string_view("OPENID")) units.push_back(static_cast<char16_t>(c));
  return u"\u65B0" + units;  // 新
}

template <typename Unit>
ApplyResult Apply(FileReader& reader, SafeFileWriter& writer, const FileSurvey& survey,
                  const OpenIdMapping& mapping, const ApplyOptions& options) {
  ApplyResult result;
  UnitsOut<Unit> out(writer, survey.encoding == FileEncoding::Utf16Be);
  FieldScanner<Unit> scanner(static_cast<Unit>(survey.delimiter), &out);
  ApplyHandler<Unit> handler(mapping, survey, options, result);
  for (const std::size_t column : options.columns) {
    // This bounds the size of `chosen`. A column listed twice is marked once, so it gains one
    // added cell, not two.
    if (column >= kMaxColumns) continue;
    if (handler.chosen.size() <= column) handler.chosen.resize(column + 1);
    handler.chosen[column] = true;
  }
  // One value a line gains a column: a comma for CSV, a tab for other text.
  handler.insertDelimiter.push_back(
      static_cast<Unit>(survey.delimiter != 0 ? survey.delimiter : '\t'));
  handler.header = HeaderUnits(survey.encoding, Unit{});
  // The byte-order mark goes out as it came.
  std::size_t bomLeft = BomBytes(survey.encoding);
  const FileProblem read = ReadUnits<Unit>(
      reader, survey.encoding,
      [&](std::string_view bytes) {
        // The mark may be split over pieces: with 3 bytes left and a piece of 2, take is 2 and the
        // next piece gives the last one.
        const std::size_t take = std::min(bytes.size(), bomLeft);
        bomLeft -= take;
        return take == 0 || out.PutBytes(bytes.substr(0, take));
      },
      [&](std::basic_string_view<Unit> units) { return scanner.Feed(units, handler); });
  if (read != FileProblem::None) {
    // The callbacks also answer false when writing fails, so the output is asked first, lest a
    // full disk be reported as a reading problem.
    result.problem = out.Failed() ? FileProblem::CannotWrite : read;
    return result;
  }
  // Finish can still put out the last field, so Flush has to follow it.
  if (!scanner.Finish(handler) || !out.Flush()) {
    result.problem = FileProblem::CannotWrite;
    return result;
  }
  if (options.collectUnknown) {
    result.unknownOpenIds.reserve(handler.unknown.Size());
    // The texts are copied because the handler, which owns the set, ends with this call.
    handler.unknown.Visit([&](std::string_view openId, std::string_view) {
      result.unknownOpenIds.emplace_back(openId);
    });
  }
  return result;
}

}  // namespace
}  // namespace apply_file

using apply_file::Apply;
using apply_file::IsWide;
using apply_file::ProblemOf;

ApplyResult ApplyMappingToFile(const std::filesystem::path& input,
                               const std::filesystem::path& output, const FileSurvey& survey,
                               const OpenIdMapping& mapping, const ApplyOptions& options) {
  ApplyResult result;
  if (survey.problem != FileProblem::None) {
    result.problem = survey.problem;
    return result;
  }
  FileReader reader;
  if (const FileResult opened = reader.OpenFile(input); opened != FileResult::Ok) {
    result.problem = ProblemOf(opened);
    return result;
  }
  // Room for the copy, an added column's cells included, before a byte is written.
  std::uintmax_t needed = reader.Size();
  if (options.way == ApplyWay::AddColumn) {
    const std::uintmax_t unit = IsWide(survey.encoding) ? 2 : 1;
    // 1000 records with one chosen column in UTF-16 add 1000 * 1 * 67 * 2 = 134000 bytes to the
    // input's size.
    needed += static_cast<std::uintmax_t>(survey.records) * options.columns.size() * 67 * unit;
  }
  std::error_code error;
  // A bare file name has no parent path, and the space query needs a folder to ask about.
  const std::filesystem::path folder =
      output.has_parent_path() ? output.parent_path() : std::filesystem::path(".");
  const std::filesystem::space_info space = std::filesystem::space(folder, error);
  // When the free space cannot be read the copy goes ahead, and a full disk then shows as a failed
  // write.
  if (!error && space.available < needed) {
    result.problem = FileProblem::TooLarge;
    return result;
  }
  SafeFileWriter writer(output);
  if (const FileResult started = writer.Start(); started != FileResult::Ok) {
    result.problem = FileProblem::CannotWrite;
    return result;
  }
  result = IsWide(survey.encoding) ? Apply<char16_t>(reader, writer, survey, mapping, options)
                                   : Apply<char>(reader, writer, survey, mapping, options);
  if (result.problem != FileProblem::None) return result;  // the writer removes its file
  if (const FileResult finished = writer.Finish(); finished != FileResult::Ok) {
    result.problem = ProblemOf(finished);
  }
  return result;
}

std::filesystem::path ConvertedCopyPath(const std::filesystem::path& input) {
  std::filesystem::path copy = input;
  const std::u8string mark = u8".新OPENID";
  // Only the last extension is set apart: "a.b.csv" gives "a.b.新OPENID.csv".
  copy.replace_filename(input.stem().u8string() + mark + input.extension().u8string());
  return copy;
}

}  // namespace vendrel
