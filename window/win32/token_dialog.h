#pragma once

#include <windows.h>

#include <functional>

#include "core/workflows/workflows.h"

// The token dialog and the key that opens it from a token box.
namespace vendrel {

// What 获取 does with the typed AppID (GBK) and AppSecret: asks, and answers later on this thread.
using TokenAnswer = std::function<void(const Workflows::TokenDialogResult&)>;
using TokenFetch = std::function<void(const Text& appId, SecretText secret, TokenAnswer answer)>;

// The token dialog of `box`, modal over `owner`, its geometry and `font` at `dpi`. 获取 hands what
// was typed to `fetch`; the dialog closes once that filled the box, or on 取消, Esc or its close
// box (calling `stop` when the platform is being asked). However it closes, the AppSecret box is
// overwritten first.
void RunTokenDialog(HWND owner, UINT dpi, HFONT font, EditBox box, const TokenFetch& fetch,
                    const std::function<void()>& stop);

// The key of the key action in `ink` on `paper`, anti-aliased, in a square of kKeyGlyphSize at
// `dpi` centred in `area`.
void DrawKeyGlyph(HDC dc, const RECT& area, UINT dpi, COLORREF ink, COLORREF paper);

}  // namespace vendrel
