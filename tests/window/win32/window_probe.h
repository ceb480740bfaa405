#pragma once

#include <windows.h>

#include <functional>
#include <string>
#include <utility>

// What the window tests read of a native window.
namespace vendrel::testing {

inline std::wstring TextOf(HWND control) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(control)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(control, text.data(), text.size())));
  return text;
}

// A child window's place in its parent's client area.
inline RECT ClientPlace(HWND control) {
  RECT place;
  GetWindowRect(control, &place);
  MapWindowPoints(nullptr, GetParent(control), reinterpret_cast<POINT*>(&place), 2);
  return place;
}

namespace detail {
inline std::function<bool()> modalStep;
inline void CALLBACK ModalStepFired(HWND, UINT, UINT_PTR id, DWORD) {
  std::function<bool()> run = std::move(modalStep);
  modalStep = nullptr;
  if (run && !run()) {
    modalStep = std::move(run);
    return;
  }
  KillTimer(nullptr, id);
}
}  // namespace detail

// Calls `open`, which runs a modal loop (a dialog, a message box), with `step` called from the
// thread's timer inside that loop every `periodMs` until it returns true.
inline void InModalLoop(const std::function<void()>& open, std::function<bool()> step,
                        UINT periodMs = 10) {
  detail::modalStep = std::move(step);
  const UINT_PTR timer = SetTimer(nullptr, 0, periodMs, &detail::ModalStepFired);
  open();
  KillTimer(nullptr, timer);
  detail::modalStep = nullptr;
}

}  // namespace vendrel::testing
