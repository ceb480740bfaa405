#pragma once

#include "core/program_state.h"

namespace vendrel {

// The program: registers ReleaseWindowState for the program's end, shows the main window, runs
// the message loop until the window is closed and returns the exit code, always 0.
int StartUp();

}  // namespace vendrel
