#pragma once

#include <windows.h>

// What the window's modal dialogs share: sizes at a DPI, and a dialog run from a template without
// controls, each dialog making its own in WM_INITDIALOG.
namespace vendrel {

// `pixels` at 96 DPI, at `dpi`.
inline int Scaled(int pixels, UINT dpi) {
  return MulDiv(pixels, static_cast<int>(dpi), 96);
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
