#pragma once

#include <windows.h>

#include <functional>

#include "core/workflows.h"

// The token dialog and the key that opens it from a token box.
namespace vendrel {

// What 获取 does with the typed AppID (GBK) and AppSecret.
using TokenFetch =
    std::function<Workflows::TokenDialogResult(const Text& appId, SecretText secret)>;

// The token dialog of `box`, modal over `owner`, its geometry and `font` at `dpi`. 获取 hands what
// was typed to `fetch`; the dialog closes once that filled the box, or on 取消, Esc or its close
// box. However it closes, the AppSecret box is overwritten first.
void RunTokenDialog(HWND owner, UINT dpi, HFONT font, EditBox box, const TokenFetch& fetch);

// The key of the key action in `ink` on `paper`, anti-aliased, in a square of kKeyGlyphSize at
// `dpi` centred in `area`.
void DrawKeyGlyph(HDC dc, const RECT& area, UINT dpi, COLORREF ink, COLORREF paper);

}  // namespace vendrel
