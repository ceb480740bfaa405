/*
 * Signals and console events set one atomic flag, which the program polls through StopRequested
 * once CatchStopSignals has run. On Windows, StopHandled releases a close event held back
 * meanwhile.
 */
#include "cli/stop_signals.h"

#include <atomic>

#ifdef _WIN32
#include <windows.h>
#else
#include <csignal>
#endif

namespace vendrel::cli {
namespace {

std::atomic<bool> stopRequested{false};

#ifdef _WIN32
HANDLE handledEvent = nullptr;

BOOL WINAPI OnConsoleEvent(DWORD event) {
  stopRequested = true;
  switch (event) {
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      // Windows ends the process once this returns: wait until the list is on the disk (the
      // system allows about 5 s).
      if (handledEvent != nullptr) WaitForSingleObject(handledEvent, 4500);
      return TRUE;
    default:
      return TRUE;
  }
}
#else
void OnSignal(int) {
  stopRequested = true;
}
#endif

}  // namespace

void CatchStopSignals() {
#ifdef _WIN32
  // Manual reset: once set it stays set, so a wait that begins after StopHandled returns at once.
  handledEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  SetConsoleCtrlHandler(OnConsoleEvent, TRUE);
#else
  struct sigaction action {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // SA_RESTART resumes interrupted reads and writes where the system can, instead of failing them
  // with EINTR.
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
#endif
}

bool StopRequested() {
  return stopRequested.load();
}

void StopHandled() {
#ifdef _WIN32
  if (handledEvent != nullptr) SetEvent(handledEvent);
#endif
}

}  // namespace vendrel::cli
