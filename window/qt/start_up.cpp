#include "window/qt/start_up.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <cstdlib>

#include "window/qt/main_window.h"

namespace vendrel {

int StartUp(char* programPath) {
  // The state exists before the exit routine is registered, so it is released before it is
  // destroyed.
  WindowState& state = ProgramWindowState();
  std::atexit(ReleaseWindowState);
  int argc = 1;
  char* argv[] = {programPath, nullptr};
  QApplication application(argc, argv);
  // Every window and dialog shows the program's icon; the desktop file name lets the desktop match
  // the window to its menu entry (and so to the same icon in the task bar).
  QIcon icon;
  for (const QFileInfo& file : QDir(":/icons").entryInfoList()) icon.addFile(file.filePath());
  QApplication::setWindowIcon(icon);
  QGuiApplication::setDesktopFileName(VENDREL_APP_ID);
  MainWindow window(state);
  window.show();
  QApplication::exec();
  return 0;
}

}  // namespace vendrel
