#pragma once

#include <windows.h>

#include <string>

// What both of the window's forms (the main window and the token dialog) make of a control of the
// layout table.
namespace vendrel {

struct ControlLayout;

// The window class and styles of a control; a null class for one without a window.
struct NativeControl {
  const wchar_t* className = nullptr;
  DWORD style = 0;
  DWORD exStyle = 0;
};
NativeControl NativeControlOf(const ControlLayout& layout);

// A window's whole text.
std::wstring WindowText(HWND window);

// The colour of 标签5 and the errors: a red that reads on the window's background, or the
// system's text colour in high contrast.
COLORREF WarningTextColour();

}  // namespace vendrel
