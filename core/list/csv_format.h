#pragma once

// The list as CSV, for spreadsheets.

#include <cstdint>
#include <string_view>

#include "core/list/row_source.h"
#include "core/list/txt_format.h"
#include "text/text.h"

namespace vendrel {

// The export as a spreadsheet opens it: UTF-8 with a byte-order mark (without one, Excel and WPS
// read UTF-8 as the local code page), a header line (原OPENID, for AllData 原OPENID,新OPENID), then
// one line per row as the list file has it; CR LF after every line. The list's GBK texts become
// UTF-8; a field holding a comma, a quote or a line break is quoted, its quotes doubled, and one
// that begins with = + - @, a tab or CR gets a leading ' so that no spreadsheet runs it.
// `changeCount` as for ComposeListFile.
Text ComposeCsvFile(const RowSource& rows, ListFileLayout layout,
                    std::uint64_t* changeCount = nullptr);

// The start of such a file: the byte-order mark and the header line `header` with its CR LF.
Text CsvFileStart(std::string_view header);
inline constexpr std::string_view kCsvLineEnd = "\r\n";
// One field appended, quoted and guarded as above: from the list's GBK, or UTF-8 already.
void AppendCsvField(Text& content, std::string_view gbk);
void AppendCsvUtf8Field(Text& content, std::string_view utf8);

}  // namespace vendrel
