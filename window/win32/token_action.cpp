// The key action inside 编辑框_原token and 编辑框_新token: a small button at the box's right end,
// and F4 or Alt+Down in the box, open the token dialog of that account.
#include "window/win32/main_window.h"
// After windows.h, which the window's header brings.
#include <commctrl.h>

#include <cmath>
#include <cstdint>
#include <stdexcept>

#include "core/window_model/accessibility.h"
#include "core/window_model/window_layout.h"
#include "window/win32/token_dialog.h"
#include "window/win32/win_text.h"

namespace vendrel {
namespace {

constexpr UINT_PTR kTokenBoxSubclass = 2;
constexpr int kKeyActionId = 1;

double DistanceToSegment(double x, double y, const GlyphLine& line) {
  const double dx = line.x2 - line.x1;
  const double dy = line.y2 - line.y1;
  const double length = dx * dx + dy * dy;
  double t = length > 0 ? ((x - line.x1) * dx + (y - line.y1) * dy) / length : 0;
  t = t < 0 ? 0 : t > 1 ? 1 : t;
  return std::hypot(x - (line.x1 + t * dx), y - (line.y1 + t * dy));
}

// Whether a point of the glyph's square (in units of kKeyGlyphSize) lies on the key's stroke.
bool OnKey(double x, double y) {
  const double half = kKeyGlyphStroke / 2;
  const GlyphRing& ring = kKeyGlyphRing;
  if (std::abs(std::hypot(x - ring.x, y - ring.y) - ring.radius) <= half) return true;
  for (const GlyphLine& line : kKeyGlyphLines) {
    if (DistanceToSegment(x, y, line) <= half) return true;
  }
  return false;
}

// `share` of `ink` over `paper`, as a pixel of a 32-bit DIB (0x00RRGGBB).
std::uint32_t Mixed(COLORREF paper, COLORREF ink, double share) {
  const auto channel = [share](int from, int to) {
    return static_cast<std::uint32_t>(std::lround(from + (to - from) * share));
  };
  return channel(GetRValue(paper), GetRValue(ink)) << 16 |
         channel(GetGValue(paper), GetGValue(ink)) << 8 | channel(GetBValue(paper), GetBValue(ink));
}

}  // namespace

// GDI draws no anti-aliased strokes: the key is sampled 4 x 4 times a pixel into a bitmap.
void DrawKeyGlyph(HDC dc, const RECT& area, UINT dpi, COLORREF ink, COLORREF paper) {
  const HBRUSH background = CreateSolidBrush(paper);
  FillRect(dc, &area, background);
  DeleteObject(background);
  const int size = MulDiv(kKeyGlyphSize, static_cast<int>(dpi), 96);
  if (size <= 0) return;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = size;
  info.bmiHeader.biHeight = -size;  // top-down
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  const HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (bitmap == nullptr) return;
  auto* pixels = static_cast<std::uint32_t*>(bits);
  constexpr int kSamples = 4;
  const double unit = static_cast<double>(kKeyGlyphSize) / size;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      int inked = 0;
      for (int sy = 0; sy < kSamples; ++sy) {
        for (int sx = 0; sx < kSamples; ++sx) {
          inked += OnKey((x + (sx + 0.5) / kSamples) * unit, (y + (sy + 0.5) / kSamples) * unit);
        }
      }
      pixels[y * size + x] = Mixed(paper, ink, inked / double(kSamples * kSamples));
    }
  }
  const HDC memory = CreateCompatibleDC(dc);
  const HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(dc, area.left + (area.right - area.left - size) / 2,
         area.top + (area.bottom - area.top - size) / 2, size, size, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
}

void MainWindow::CreateTokenActions() {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  tokenTip_ = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr,
                              WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP, CW_USEDEFAULT, CW_USEDEFAULT,
                              CW_USEDEFAULT, CW_USEDEFAULT, hwnd_, nullptr, instance, nullptr);
  std::wstring tip = WideFromUtf8(TokenActionDescription());
  for (const EditBox box : {EditBox::OriginalToken, EditBox::NewToken}) {
    HWND edit = EditBoxOf(box);
    // The box paints around its button, never over it.
    SetWindowLongW(edit, GWL_STYLE, GetWindowLongW(edit, GWL_STYLE) | WS_CLIPCHILDREN);
    // Not in the tab order: F4 and Alt+Down reach it from the box.
    // Its text is never drawn: it is the name a screen reader gives it.
    HWND action =
        CreateWindowExW(0, WC_BUTTONW, tip.c_str(), WS_CHILD | WS_VISIBLE | BS_OWNERDRAW, 0, 0, 0,
                        0, edit, reinterpret_cast<HMENU>(kKeyActionId), instance, nullptr);
    if (action == nullptr) throw std::runtime_error("CreateWindowExW failed for a key action");
    SetWindowSubclass(edit, &MainWindow::TokenBoxProc, kTokenBoxSubclass,
                      reinterpret_cast<DWORD_PTR>(this));
    TTTOOLINFOW tool{};
    tool.cbSize = sizeof tool;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS;
    tool.hwnd = edit;
    tool.uId = reinterpret_cast<UINT_PTR>(action);
    tool.lpszText = tip.data();
    SendMessageW(tokenTip_, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

void MainWindow::PlaceTokenActions() {
  const int width = Scale(kTokenActionWidth);
  for (const EditBox box : {EditBox::OriginalToken, EditBox::NewToken}) {
    HWND edit = EditBoxOf(box);
    RECT client{};
    GetClientRect(edit, &client);
    MoveWindow(GetDlgItem(edit, kKeyActionId), client.right - width, 0, width, client.bottom, TRUE);
    // After the font: a new font resets the margins.
    SendMessageW(edit, EM_SETMARGINS, EC_RIGHTMARGIN, MAKELPARAM(0, width));
  }
}

void MainWindow::EnableTokenActions(bool enabled) {
  for (const EditBox box : {EditBox::OriginalToken, EditBox::NewToken}) {
    HWND key = GetDlgItem(EditBoxOf(box), kKeyActionId);
    EnableWindow(key, enabled ? TRUE : FALSE);
    // The box repaints itself read-only or not; its key is drawn again over it.
    RedrawWindow(key, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
  }
}

void MainWindow::OpenTokenDialog(EditBox box) {
  // A run holds the boxes; the key waits for its end.
  if (workflows_.Running()) return;
  RunHandler([this, box] {
    RunTokenDialog(
        hwnd_, dpi_, font_, box,
        [this, box](const Text& appId, SecretText secret, TokenAnswer answer) {
          workflows_.FetchTokenWithSecret(box, appId, std::move(secret), std::move(answer));
        },
        [this] { workflows_.StopRun(); });
  });
  // Back in the box, with the token the dialog put there.
  if (hwnd_ != nullptr) SetFocus(EditBoxOf(box));
}

LRESULT CALLBACK MainWindow::TokenBoxProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                          UINT_PTR id, DWORD_PTR data) {
  auto* self = reinterpret_cast<MainWindow*>(data);
  try {
    const EditBox box = edit == self->EditBoxOf(EditBox::OriginalToken) ? EditBox::OriginalToken
                                                                        : EditBox::NewToken;
    switch (message) {
      case WM_COMMAND:
        if (LOWORD(wParam) == kKeyActionId && HIWORD(wParam) == BN_CLICKED) {
          self->OpenTokenDialog(box);
          return 0;
        }
        break;
      case WM_KEYDOWN:
        if (wParam == VK_F4) {
          self->OpenTokenDialog(box);
          return 0;
        }
        break;
      case WM_SYSKEYDOWN:
        if (wParam == VK_DOWN && (lParam & (1 << 29)) != 0) {  // with Alt
          self->OpenTokenDialog(box);
          return 0;
        }
        break;
      case WM_DRAWITEM: {
        const auto* item = reinterpret_cast<const DRAWITEMSTRUCT*>(lParam);
        const bool pressed = (item->itemState & ODS_SELECTED) != 0;
        DrawKeyGlyph(item->hDC, item->rcItem, self->dpi_, GetSysColor(COLOR_WINDOWTEXT),
                     GetSysColor(pressed ? COLOR_BTNFACE : COLOR_WINDOW));
        return TRUE;
      }
      case WM_PAINT:
      case WM_SETFOCUS:
      case WM_KILLFOCUS: {
        // Wine's edit control paints over its child when it takes or loses the focus: the key is
        // drawn again after it.
        const LRESULT result = DefSubclassProc(edit, message, wParam, lParam);
        RedrawWindow(GetDlgItem(edit, kKeyActionId), nullptr, nullptr,
                     RDW_INVALIDATE | RDW_UPDATENOW);
        return result;
      }
      case WM_NCDESTROY:
        RemoveWindowSubclass(edit, &MainWindow::TokenBoxProc, id);
        break;
      default:
        break;
    }
  } catch (...) {
    // Nothing thrown may cross into the window system.
  }
  return DefSubclassProc(edit, message, wParam, lParam);
}

}  // namespace vendrel
