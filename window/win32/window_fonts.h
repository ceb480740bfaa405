#pragma once

#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

// The window's fonts, measured with GDI in the fonts the system really has.
namespace vendrel {

// The window's fonts at one DPI; the owner deletes them.
struct WindowFonts {
  HFONT window = nullptr;        // every control's but 标签4's
  HFONT instructions = nullptr;  // 标签4's
  HFONT list = nullptr;          // the list's cells: an OPENID fits its column
  int instructionsLineStep = 0;  // device pixels from one of 标签4's lines to the next
  bool fit = false;              // false: no family fits, the texts are as small as is readable
};

// The first of the system's message font and the installed kFontFamilies that has every glyph of
// the window's texts, at the largest size at which every text fits its place at `dpi`.
WindowFonts CreateWindowFonts(UINT dpi);

// `text`'s paragraphs (lines ended by CR LF) broken into lines no wider than `width` in the DC's
// font: between words where a word of letters would be cut, else after the last character that
// fits.
std::vector<std::wstring> WrapLines(HDC dc, std::wstring_view text, int width);

// 标签4's text in the DC's font and colours: wrapped at `area`'s width, lines `step` apart, each
// line's em box centred in its step.
void DrawInstructions(HDC dc, const RECT& area, std::wstring_view text, int step);

}  // namespace vendrel
