#pragma once

// The tags of the list's followers as CSV, for spreadsheets.

#include <functional>
#include <string_view>

#include "core/list/csv_format.h"
#include "core/list/row_source.h"
#include "core/texts/tag_texts.h"
#include "text/text.h"

namespace vendrel {

// The tag export, quoted the same way: the header
// 原OPENID,新OPENID,标签,备注,备注过长,黑名单,UnionID, then a line per row with its follower's tags
// (UTF-8 names, joined by ";"), remark (UTF-8, whole), "是" where the remark is too long for the
// platform, "是" where the follower is on the original account's blacklist, and its UnionID; all
// empty for a follower `tagsOf` does not know. `tagsOf(original, fields)` calls `fields` for a
// known one.
using TagCsvFields = std::function<void(const TagFields& fields)>;
Text ComposeTagsCsvFile(
    const RowSource& rows,
    const std::function<void(std::string_view original, const TagCsvFields& fields)>& tagsOf);

}  // namespace vendrel
