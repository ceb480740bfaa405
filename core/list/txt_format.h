#pragma once

// The list file (TXT): one line per row, CR LF after each, the original OPENID alone or with "|"
// and its new OPENID.

#include <string_view>
#include <vector>

#include "core/list/row_source.h"
#include "text/text.h"

namespace vendrel {

// The two line layouts of a list file: the original OPENIDs alone, or each with its new OPENID.
enum class ListFileLayout : int { OriginalOpenIds = 0, AllData = 1 };

inline constexpr std::string_view kListFileLineEnd = "\r\n";

// The lines of a list file: its bytes cut at each CR LF by the split rule, so a final CR LF adds
// no line and an empty text gives none. Views into `bytes`; nothing is trimmed or checked.
std::vector<std::string_view> ParseListFile(std::string_view bytes);

// The bytes of a list file holding every row of `rows` in `layout`: column 1, for AllData "|"
// and column 2, then CR LF after every line, the last one included. `changeCount`, when given,
// receives the rows' change count that the content was read at (for MarkAllDataExported).
Text ComposeListFile(const RowSource& rows, ListFileLayout layout,
                     std::uint64_t* changeCount = nullptr);
// One such line, appended to `content`.
void AppendListFileLine(Text& content, std::string_view original, std::string_view newOpenId,
                        ListFileLayout layout);

}  // namespace vendrel
