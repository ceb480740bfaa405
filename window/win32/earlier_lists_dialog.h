#pragma once

#include <windows.h>

#include <functional>
#include <optional>
#include <string>

#include "core/workflows/workflows.h"

namespace vendrel {

// 以前的列表…, modal over `owner` with `font` at `dpi`: the lists that later ones replaced, with
// their time, rows, new OPENIDs and whether they were exported. 删除 forgets the chosen one for
// good once `confirmDelete` agrees; 打开 (or a double click) closes the dialog with the chosen one,
// for the caller to open; 关闭 and Esc close it with nothing.
std::optional<EarlierList> RunEarlierListsDialog(
    HWND owner, UINT dpi, HFONT font, Workflows& workflows,
    const std::function<bool(const std::wstring& question)>& confirmDelete);

}  // namespace vendrel
