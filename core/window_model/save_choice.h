#pragma once

// What the save dialog confirmed, and the file an export writes for it.

#include <filesystem>
#include <utility>

namespace vendrel {

// The file types of the save dialog: the list file, or CSV for spreadsheets.
enum class SaveFileType { Txt, Csv, Sql };
// What the save dialog confirmed. A path alone is a TXT choice, as the dialog once offered only
// that.
struct SaveChoice {
  SaveChoice(std::filesystem::path chosen = {}, SaveFileType chosenType = SaveFileType::Txt)
      : path(std::move(chosen)), type(chosenType) {}
  std::filesystem::path path;
  SaveFileType type;
};

// What the save dialog's answer means: CSV when its CSV filter was chosen or the typed name ends
// in ".csv" (any case), else TXT.
SaveChoice ChosenSaveFile(std::filesystem::path typed, bool csvFilter);
// The same for a dialog of three filters: "SQL脚本" chosen, or a name ending in ".sql", is SQL; a
// name ending in ".csv" is CSV whatever the filter.
SaveChoice ChosenSaveFile(std::filesystem::path typed, SaveFileType filter);

// The file an export writes: for TXT the chosen path with ".txt" appended, always, as the list
// file has always been named; for CSV the chosen path, with ".csv" appended when it lacks it; for
// SQL likewise with ".sql".
std::filesystem::path ExportTarget(const SaveChoice& choice);

}  // namespace vendrel
