#pragma once

#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "core/texts/tag_texts.h"
#include "core/window_model/window_port.h"
#include "core/workflows/workflows.h"
#include "text/text.h"

namespace vendrel {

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

// The export as a spreadsheet opens it: UTF-8 with a byte-order mark (without one, Excel and WPS
// read UTF-8 as the local code page), a header line (原OPENID, for AllData 原OPENID,新OPENID), then
// one line per row as the list file has it; CR LF after every line. The list's GBK texts become
// UTF-8; a field holding a comma, a quote or a line break is quoted, its quotes doubled, and one
// that begins with = + - @, a tab or CR gets a leading ' so that no spreadsheet runs it.
// `changeCount` as for ComposeListFile.
Text ComposeCsvFile(const WindowPort& window, ListFileLayout layout,
                    std::uint64_t* changeCount = nullptr);

// The tag export, quoted the same way: the header
// 原OPENID,新OPENID,标签,备注,备注过长,黑名单,UnionID, then a line per row with its follower's tags
// (UTF-8 names, joined by ";"), remark (UTF-8, whole), "是" where the remark is too long for the
// platform, "是" where the follower is on the original account's blacklist, and its UnionID; all
// empty for a follower `tagsOf` does not know. `tagsOf(original, fields)` calls `fields` for a
// known one.
using TagCsvFields = std::function<void(const TagFields& fields)>;
Text ComposeTagsCsvFile(
    const WindowPort& window,
    const std::function<void(std::string_view original, const TagCsvFields& fields)>& tagsOf);

}  // namespace vendrel
