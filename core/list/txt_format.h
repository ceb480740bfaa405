#pragma once

#include <string_view>
#include <vector>

#include "core/window_model/window_port.h"
#include "core/workflows/workflows.h"
#include "text/text.h"

namespace vendrel {

inline constexpr std::string_view kListFileLineEnd = "\r\n";

// The lines of a list file: its bytes cut at each CR LF by the split rule, so a final CR LF adds
// no line and an empty text gives none. Views into `bytes`; nothing is trimmed or checked.
std::vector<std::string_view> ParseListFile(std::string_view bytes);

// The bytes of a list file holding every row of `window` in `layout`: column 1, for AllData "|"
// and column 2, then CR LF after every line, the last one included. `changeCount`, when given,
// receives the rows' change count that the content was read at (for MarkAllDataExported).
Text ComposeListFile(const WindowPort& window, ListFileLayout layout,
                     std::uint64_t* changeCount = nullptr);
// One such line, appended to `content`.
void AppendListFileLine(Text& content, std::string_view original, std::string_view newOpenId,
                        ListFileLayout layout);

}  // namespace vendrel
