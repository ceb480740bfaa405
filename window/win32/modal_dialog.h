#pragma once

#include <windows.h>

#include <algorithm>

// What the window's modal dialogs share: sizes at a DPI, and a dialog run from a template without
// controls, each dialog making its own in WM_INITDIALOG.
namespace vendrel {

// `pixels` at 96 DPI, at `dpi`.
inline int Scaled(int pixels, UINT dpi) {
  return MulDiv(pixels, static_cast<int>(dpi), 96);
}

// Gives `dialog` a client area of `width` x `height` (at 96 DPI), centred on `owner` and whole on
// its monitor.
inline void PlaceOverOwner(HWND dialog, HWND owner, int width, int height, UINT dpi) {
  RECT frame{0, 0, Scaled(width, dpi), Scaled(height, dpi)};
  AdjustWindowRectExForDpi(&frame, static_cast<DWORD>(GetWindowLongW(dialog, GWL_STYLE)), FALSE,
                           static_cast<DWORD>(GetWindowLongW(dialog, GWL_EXSTYLE)), dpi);
  const LONG outerWidth = frame.right - frame.left;
  const LONG outerHeight = frame.bottom - frame.top;
  RECT over{};
  GetWindowRect(owner, &over);
  LONG left = (over.left + over.right - outerWidth) / 2;
  LONG top = (over.top + over.bottom - outerHeight) / 2;
  MONITORINFO monitor{};
  monitor.cbSize = sizeof monitor;
  if (GetMonitorInfoW(MonitorFromWindow(owner, MONITOR_DEFAULTTONEAREST), &monitor)) {
    const RECT& work = monitor.rcWork;
    left = std::clamp(left, work.left, std::max(work.left, work.right - outerWidth));
    top = std::clamp(top, work.top, std::max(work.top, work.bottom - outerHeight));
  }
  SetWindowPos(dialog, nullptr, left, top, outerWidth, outerHeight, SWP_NOZORDER | SWP_NOACTIVATE);
}

// Runs `dialog` modal over `owner`: `dialog.Attach(hwnd)` when it is made, then every message
// goes to `dialog.Handle(message, wParam, lParam)`, nothing thrown crossing into the dialog
// manager.
template <class Dialog>
void RunModalDialog(HWND owner, Dialog& dialog) {
  struct alignas(4) EmptyTemplate {
    DLGTEMPLATE dialog{};
    WORD menu = 0;
    WORD windowClass = 0;
    WORD title = 0;
  } layout;
  layout.dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME;
  const DLGPROC procedure = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> INT_PTR {
    if (message == WM_INITDIALOG) {
      SetWindowLongPtrW(hwnd, DWLP_USER, lParam);
      reinterpret_cast<Dialog*>(lParam)->Attach(hwnd);
    }
    auto* self = reinterpret_cast<Dialog*>(GetWindowLongPtrW(hwnd, DWLP_USER));
    if (self == nullptr) return FALSE;
    try {
      return self->Handle(message, wParam, lParam);
    } catch (...) {
      return FALSE;
    }
  };
  DialogBoxIndirectParamW(GetModuleHandleW(nullptr), &layout.dialog, owner, procedure,
                          reinterpret_cast<LPARAM>(&dialog));
}

}  // namespace vendrel
