#pragma once

#include <windows.h>

#include <optional>

#include "core/texts/apply_texts.h"

namespace vendrel {

// 转换文件中的OPENID…'s dialog, modal over `owner` with `font` at `dpi`: the file's columns with
// their counts, each with a check box (the columns with original OPENIDs checked), the two ways
// (replace, the default, or add a column) and the check box that adds the unknown OPENIDs to the
// list. 转换 closes it with the choice; 取消 and Esc with nothing.
std::optional<ApplyChoice> RunApplyFileDialog(HWND owner, UINT dpi, HFONT font,
                                              const ApplyQuestion& question);

}  // namespace vendrel
