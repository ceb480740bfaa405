#pragma once

#include "core/window_model/program_state.h"

namespace vendrel {

class MainWindow;

// The end of a session: SIGTERM, SIGHUP and SIGINT stop a run, put the list on the disk and close
// `window` without a question; the session manager's request to save puts the list on the disk.
void EndSessionOnSignals(MainWindow& window);

// The program: reads the platform's addresses (`--api-base`, else VENDREL_API_BASE), registers
// ReleaseWindowState for the program's end, shows the main window, runs the message loop until
// the window is closed and returns the exit code, 0. A setting that cannot be used is said on
// stderr and in a message box, and the program ends with 2 before any window shows. Only the
// program's own path reaches the window system.
int StartUp(int argc, char** argv);

}  // namespace vendrel
