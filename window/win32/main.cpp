#include <windows.h>

#include "window/win32/start_up.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // First of all: a DLL loaded from now on (the delay-loaded ones included) comes from System32,
  // never from the program's folder or the current one, where anyone may have left one.
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  return vendrel::StartUp();
}
