#pragma once

namespace vendrel::cli {

// Ctrl+C, SIGTERM and SIGHUP (Linux), and the console's Ctrl+C, Ctrl+Break, close, log-off and
// shutdown events (Windows) ask the program to stop like 停止: the run ends, every result stays,
// and the program exits with the interrupted code.
void CatchStopSignals();
bool StopRequested();
// The program has written what it holds and is about to exit: a console close that waits for it
// may let Windows end the process now.
void StopHandled();

}  // namespace vendrel::cli
