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
  std::atexit(ReleaseWindowState);
  int argc = 1;
  char* argv[] = {programPath, nullptr};
  QApplication application(argc, argv);
  MainWindow window(ProgramWindowState());
  window.show();
  QApplication::exec();
  return 0;
}

}  // namespace vendrel
