/*
 * Turns the save dialog's answer into a file type and then into the path to write. ChosenSaveFile
 * settles the type from name and filter, and ExportTarget adds the ending that type needs.
 */
#include "core/window_model/save_choice.h"

#include <algorithm>

namespace vendrel {
namespace {

bool EndsWith(const std::filesystem::path& path, std::u8string_view wanted) {
  // UTF-8, not the narrow form: on Windows that is the ANSI code page, which a name may not fit.
  std::u8string extension = path.extension().u8string();
  // Folds only A to Z, so the result does not depend on the locale.
  std::transform(extension.begin(), extension.end(), extension.begin(), [](char8_t c) {
    return c >= u8'A' && c <= u8'Z' ? static_cast<char8_t>(c + 32) : c;
  });
  return extension == wanted;
}
bool EndsWithCsv(const std::filesystem::path& path) {
  return EndsWith(path, u8".csv");
}

}  // namespace

SaveChoice ChosenSaveFile(std::filesystem::path typed, bool csvFilter) {
  return ChosenSaveFile(std::move(typed), csvFilter ? SaveFileType::Csv : SaveFileType::Txt);
}

SaveChoice ChosenSaveFile(std::filesystem::path typed, SaveFileType filter) {
  SaveFileType type = filter;
  // The name is tested for ".csv" first: "a.csv" under the SQL filter is Csv, while "a.sql" under
  // the TXT filter is Sql.
  if (EndsWithCsv(typed)) {
    type = SaveFileType::Csv;
  } else if (filter == SaveFileType::Sql || EndsWith(typed, u8".sql")) {
    type = SaveFileType::Sql;
  }
  return {std::move(typed), type};
}

std::filesystem::path ExportTarget(const SaveChoice& choice) {
  std::filesystem::path target = choice.path;
  // "list.txt" becomes "list.txt.txt", but "DATA.CSV" keeps its name.
  if (choice.type == SaveFileType::Txt) {
    target += ".txt";
  } else if (choice.type == SaveFileType::Csv && !EndsWithCsv(target)) {
    target += ".csv";
  } else if (choice.type == SaveFileType::Sql && !EndsWith(target, u8".sql")) {
    target += ".sql";
  }
  return target;
}

}  // namespace vendrel
