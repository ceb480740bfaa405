#pragma once

#include "core/window_port.h"

namespace vendrel {

// The window state of the running program: the main window's, released by ReleaseWindowState.
WindowState& ProgramWindowState();
void ReleaseWindowState();

// The program: registers ReleaseWindowState for the program's end, shows the main window, runs
// the message loop until the window is closed and returns the exit code, always 0. There is no
// command line: only the program's own path reaches the window system.
int StartUp(char* programPath);

}  // namespace vendrel
