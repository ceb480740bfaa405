#include "window/win32/start_up.h"

#include <windows.h>

#include <cstdlib>

#include "window/win32/main_window.h"

namespace vendrel {

int StartUp() {
  // The state exists before the exit routine is registered, so it is released before it is
  // destroyed.
  WindowState& state = ProgramWindowState();
  std::atexit(ReleaseWindowState);
  // The manifest asks for per-monitor DPI awareness; this covers a start without it.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  MainWindow window(state);
  window.Show();
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    if (window.Handle() != nullptr && IsDialogMessageW(window.Handle(), &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

}  // namespace vendrel
