#include "app/start_up.h"

#include <QApplication>
#include <cstdlib>

#include "app/main_window.h"

namespace vendrel {

WindowState& ProgramWindowState() {
  static WindowState state;
  return state;
}

void ReleaseWindowState() {
  WindowState& state = ProgramWindowState();
  Text().swap(state.lastUserListReply);
  state.exportPath.clear();
  state.droppedFilePath.clear();
}

int StartUp(char* programPath) {
  // The state exists before the exit routine is registered, so it is released before it is
  // destroyed.
  WindowState& state = ProgramWindowState();
  std::atexit(ReleaseWindowState);
  int argc = 1;
  char* argv[] = {programPath, nullptr};
  QApplication application(argc, argv);
  MainWindow window(state);
  window.show();
  QApplication::exec();
  return 0;
}

}  // namespace vendrel
