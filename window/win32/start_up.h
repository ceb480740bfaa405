#pragma once

#include "core/window_model/program_state.h"

namespace vendrel {

// The program: reads the platform's addresses from the wide-character command line
// (`--api-base`, else VENDREL_API_BASE) and the data folder (`--data-dir`, else VENDREL_DATA_DIR),
// registers the restart after Windows updates with both, registers ReleaseWindowState for the
// program's end, shows the main window, runs the message loop until the window is closed and
// returns the exit code, 0. A setting that cannot be used is said in a message box (and on stderr,
// where there is one), and the program ends with 2 before its window shows.
int StartUp();

}  // namespace vendrel
