#pragma once

#include "core/window_model/window_port.h"

namespace vendrel {

// The window state of the running program: the main window's, released by ReleaseWindowState,
// which every window's start-up registers to run when the program ends.
WindowState& ProgramWindowState();
void ReleaseWindowState();

}  // namespace vendrel
