// Every text of the window whole, with each CJK font installed: measured with DrawText in the
// font each control really has, against the place it has.
#include "window/win32/main_window.h"
// After windows.h, which the window's header brings.
#include <commctrl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/window_model/window_fonts.h"
#include "core/window_model/window_layout.h"
#include "tests/window/font_fit_cases.h"
#include "tests/window/win32/window_probe.h"
#include "window/win32/win_text.h"

namespace vendrel {
namespace {

using testing::TextOf;

// True when the system has `family` itself, not a replacement for it: a Wine prefix maps the
// Windows families to a font it has, under a registry key that Windows does not have.
bool Installed(const std::wstring& family) {
  HKEY replacements = nullptr;
  if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Wine\\Fonts\\Replacements", 0, KEY_READ,
                    &replacements) == ERROR_SUCCESS) {
    const bool replaced = RegQueryValueExW(replacements, family.c_str(), nullptr, nullptr, nullptr,
                                           nullptr) == ERROR_SUCCESS;
    RegCloseKey(replacements);
    if (replaced) return false;
  }
  LOGFONTW wanted{};
  wanted.lfCharSet = DEFAULT_CHARSET;
  family.copy(wanted.lfFaceName, LF_FACESIZE - 1);
  bool found = false;
  const HDC screen = GetDC(nullptr);
  EnumFontFamiliesExW(
      screen, &wanted,
      [](const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) -> int {
        *reinterpret_cast<bool*>(found) = true;
        return 0;
      },
      reinterpret_cast<LPARAM>(&found), 0);
  ReleaseDC(nullptr, screen);
  return found;
}

using Case = testing::FontFitCase;
using testing::Place;

const TextBox& CoreBox(std::string_view control) {
  static const std::vector<TextBox> boxes = WindowTextBoxes();
  return *std::find_if(boxes.begin(), boxes.end(),
                       [&](const TextBox& box) { return box.control == control; });
}

// A text measured where its control puts it, in device pixels.
struct Measured {
  std::wstring text;
  HFONT font = nullptr;
  SIZE space{};  // what the control has for it
  SIZE used{};   // the text's extent as the control sets it
};

SIZE SizeOf(const RECT& rect) {
  return {rect.right - rect.left, rect.bottom - rect.top};
}

// 标签4 as its window paints it, through WM_PRINTCLIENT into a 32-bit bitmap: for each step,
// whether the rows in its middle hold ink; and whether any ink touches the top, right or bottom
// edge.
struct Painted {
  std::vector<bool> inked;
  bool inkAtEdges = false;
};

Painted PaintedLines(HWND label, int step) {
  RECT client;
  GetClientRect(label, &client);
  const int width = client.right;
  const int height = client.bottom;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top-down rows
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HDC dc = CreateCompatibleDC(nullptr);
  const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  const HGDIOBJ old = SelectObject(dc, bitmap);
  SendMessageW(label, WM_PRINTCLIENT, reinterpret_cast<WPARAM>(dc), PRF_CLIENT | PRF_ERASEBKGND);
  GdiFlush();
  const auto* pixels = static_cast<const std::uint32_t*>(bits);
  const auto ink = [&](int x, int y) {
    const std::uint32_t p = pixels[static_cast<std::size_t>(y) * width + x];
    const int gray = (((p >> 16) & 0xFF) * 11 + ((p >> 8) & 0xFF) * 16 + (p & 0xFF) * 5) / 32;
    return gray < 128;
  };
  Painted painted;
  for (int top = 0; top + step <= height; top += step) {
    bool inked = false;
    for (int y = top + step / 4; y < top + step - step / 4 && !inked; ++y) {
      for (int x = 0; x < width && !inked; ++x) inked = ink(x, y);
    }
    painted.inked.push_back(inked);
  }
  for (int y = 0; y < height; ++y) painted.inkAtEdges = painted.inkAtEdges || ink(width - 1, y);
  for (int x = 0; x < width; ++x) {
    painted.inkAtEdges = painted.inkAtEdges || ink(x, 0) || ink(x, height - 1);
  }
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return painted;
}

class Win32FontFitTest : public ::testing::TestWithParam<const wchar_t*> {
 protected:
  void SetUp() override {
    family = GetParam();
    if (!Installed(family)) {
      GTEST_SKIP() << Utf8FromWide(family) << " is not installed";
    }
    // The window takes the system's message font first: make it the family under test. Not
    // written to the profile (the tests run in a throw-away Wine prefix), and put back after.
    saved.cbSize = sizeof saved;
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof saved, &saved, 0));
    NONCLIENTMETRICSW metrics = saved;
    std::fill(std::begin(metrics.lfMessageFont.lfFaceName),
              std::end(metrics.lfMessageFont.lfFaceName), L'\0');
    family.copy(metrics.lfMessageFont.lfFaceName, LF_FACESIZE - 1);
    ASSERT_TRUE(SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof metrics, &metrics, 0));
    changed = true;
    window.emplace(state);
    window->Show(SW_SHOWNOACTIVATE);
  }

  void TearDown() override {
    window.reset();
    if (changed) SystemParametersInfoW(SPI_SETNONCLIENTMETRICS, sizeof saved, &saved, 0);
  }

  int Scale(int pixels) const { return MulDiv(pixels, static_cast<int>(window->Dpi()), 96); }

  Measured Measure(const Case& c) {
    Measured m;
    HWND control = window->Control(c.control);
    EXPECT_NE(control, nullptr) << c.control;
    if (control == nullptr) return m;
    if (c.place == Place::Header) control = ListView_GetHeader(control);
    m.font = reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0));
    RECT client;
    GetClientRect(control, &client);
    m.space = SizeOf(client);
    const HDC dc = GetDC(control);
    const HGDIOBJ old = SelectObject(dc, m.font);
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    const auto extent = [&](UINT flags, int width) {
      RECT rect{0, 0, width, 0};
      // A caption with an access key draws its "&" as an underline, as the control does.
      const UINT prefix = m.text.find(L'&') != std::wstring::npos ? 0 : DT_NOPREFIX;
      DrawTextW(dc, m.text.c_str(), static_cast<int>(m.text.size()), &rect,
                DT_CALCRECT | prefix | flags);
      return SizeOf(rect);
    };
    switch (c.place) {
      case Place::Label: {
        m.text = TextOf(control);
        // A left or centred static control wraps; SS_LEFTNOWORDWRAP keeps one line.
        const LONG type = GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK;
        m.used = extent(type == SS_LEFTNOWORDWRAP ? DT_SINGLELINE : DT_WORDBREAK, m.space.cx);
        break;
      }
      case Place::Instructions: {
        m.text = TextOf(control);
        // Wrapped as DrawText wraps it. Owner-drawn, a line every step (or the font's own
        // spacing where closer); a static control of the system sets them at the font's.
        const SIZE natural = extent(DT_WORDBREAK, m.space.cx);
        const int lines = (natural.cy + metrics.tmHeight / 2) / metrics.tmHeight;
        const bool ownerDrawn = (GetWindowLongW(control, GWL_STYLE) & SS_TYPEMASK) == SS_OWNERDRAW;
        const int step =
            ownerDrawn ? std::min(Scale(kInstructionsLineStep), static_cast<int>(metrics.tmHeight))
                       : static_cast<int>(metrics.tmHeight);
        m.used = {natural.cx, lines * step};
        // The em boxes of neighbouring lines never touch.
        EXPECT_LT(metrics.tmHeight - metrics.tmInternalLeading, step);
        break;
      }
      case Place::Button: {
        m.text = TextOf(control);
        // Inside the 3D edge and the focus rectangle, a pixel clear of both.
        m.space.cx -= 2 * (GetSystemMetrics(SM_CXEDGE) + GetSystemMetrics(SM_CXFOCUSBORDER) + 1);
        m.space.cy -= 2 * (GetSystemMetrics(SM_CYEDGE) + GetSystemMetrics(SM_CYFOCUSBORDER) + 1);
        m.used = extent(DT_SINGLELINE, m.space.cx);
        break;
      }
      case Place::Caption: {
        m.text = TextOf(control);
        // Set in from the box's sides, above the first control the box frames.
        const ControlLayout& box = Control(c.control);
        int firstChildTop = box.place.height;
        for (const ControlLayout& child : kControls) {
          if (child.parent == box.name) firstChildTop = std::min(firstChildTop, child.place.top);
        }
        m.space = {m.space.cx - 2 * Scale(8), Scale(firstChildTop)};
        m.used = extent(DT_SINGLELINE, m.space.cx);
        break;
      }
      case Place::Header: {
        wchar_t text[64] = {};
        HDITEMW item{};
        item.mask = HDI_TEXT;
        item.pszText = text;
        item.cchTextMax = 64;
        Header_GetItem(control, c.column, &item);
        m.text = text;
        RECT section{};
        Header_GetItemRect(control, c.column, &section);
        // The header keeps its bitmap margin on each side of a text, too.
        const int margin = static_cast<int>(SendMessageW(control, HDM_GETBITMAPMARGIN, 0, 0));
        m.space = {section.right - section.left - 2 * margin, section.bottom - section.top};
        m.used = extent(DT_SINGLELINE, m.space.cx);
        break;
      }
      case Place::StatusLine: {
        m.text = TextOf(control);
        // SS_ENDELLIPSIS: a wider text shows elided, and whole in the tooltip.
        m.used = extent(DT_SINGLELINE, m.space.cx);
        m.used.cx = std::min(m.used.cx, m.space.cx);
        break;
      }
    }
    SelectObject(dc, old);
    ReleaseDC(control, dc);
    return m;
  }

  std::wstring family;
  NONCLIENTMETRICSW saved{};
  bool changed = false;
  WindowState state;
  std::optional<MainWindow> window;
};

TEST_P(Win32FontFitTest, EveryTextFitsItsControl) {
  // A long run's text during a run, beside the progress bar.
  const std::wstring runText = WideFromUtf8(CoreBox("statusLine").text);
  window->ShowProgress(GbkFromWide(runText), 13'032, 25'000);
  EXPECT_EQ(window->StatusText(), runText);

  for (const Case& c : testing::kFontFitCases) {
    const Measured m = Measure(c);
    const std::string where =
        Utf8FromWide(family) + ", " + c.control + " \"" + Utf8FromWide(m.text.substr(0, 20)) + "\"";
    ASSERT_NE(m.font, nullptr) << where;
    LOGFONTW font{};
    GetObjectW(m.font, sizeof font, &font);
    EXPECT_EQ(std::wstring(font.lfFaceName), family) << where;
    EXPECT_GE(-font.lfHeight, Scale(kSmallestFontPixels)) << where;
    EXPECT_FALSE(m.text.empty()) << where;
    EXPECT_LE(m.used.cx, m.space.cx) << where << ": text " << m.used.cx << "x" << m.used.cy
                                     << ", space " << m.space.cx << "x" << m.space.cy;
    EXPECT_LE(m.used.cy, m.space.cy) << where << ": text " << m.used.cx << "x" << m.used.cy
                                     << ", space " << m.space.cx << "x" << m.space.cy;
  }
}

// 标签4 as painted: ink in the step of each non-empty line, none in an empty line's, so all
// fifteen are inside the label, and nothing cut at its top, right or bottom edge.
TEST_P(Win32FontFitTest, InstructionsShowAllFifteenLines) {
  HWND label = window->Control("标签4");
  ASSERT_NE(label, nullptr);
  const auto font = reinterpret_cast<HFONT>(SendMessageW(label, WM_GETFONT, 0, 0));
  const HDC dc = GetDC(label);
  const HGDIOBJ old = SelectObject(dc, font);
  TEXTMETRICW metrics{};
  GetTextMetricsW(dc, &metrics);
  SelectObject(dc, old);
  ReleaseDC(label, dc);
  const int step = std::min(Scale(kInstructionsLineStep), static_cast<int>(metrics.tmHeight));

  const Painted painted = PaintedLines(label, step);
  ASSERT_GE(painted.inked.size(), kInstructionLines.size());
  for (std::size_t line = 0; line < painted.inked.size(); ++line) {
    const bool text = line < kInstructionLines.size() && !kInstructionLines[line].empty();
    EXPECT_EQ(painted.inked[line], text) << Utf8FromWide(family) << ", line " << line + 1;
  }
  EXPECT_FALSE(painted.inkAtEdges) << Utf8FromWide(family);
}

INSTANTIATE_TEST_SUITE_P(CjkFonts, Win32FontFitTest,
                         ::testing::Values(L"Microsoft YaHei UI", L"SimSun", L"Noto Sans CJK SC",
                                           L"WenQuanYi Micro Hei"),
                         [](const ::testing::TestParamInfo<const wchar_t*>& info) {
                           std::string name = Utf8FromWide(info.param);
                           name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
                           return name;
                         });

}  // namespace
}  // namespace vendrel
