#include "window/qt/start_up.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <QSessionManager>
#include <QSocketNotifier>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

#include "core/platform/api_addresses.h"
#include "core/storage/work_file.h"
#include "window/qt/main_window.h"
#include "window/qt/qt_text.h"

namespace vendrel {

namespace {

// SIGTERM, SIGHUP and SIGINT reach the window's thread through this pipe: a handler may do little
// more than write a byte.
int endSignalPipe[2] = {-1, -1};

void OnEndSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t written = ::write(endSignalPipe[1], &byte, 1);
}

bool CatchEndSignals() {
  if (::pipe2(endSignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
  struct sigaction action {};
  action.sa_handler = OnEndSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int signal : {SIGTERM, SIGHUP, SIGINT}) ::sigaction(signal, &action, nullptr);
  return true;
}

}  // namespace

void EndSessionOnSignals(MainWindow& window) {
  if (CatchEndSignals()) {
    auto* notifier = new QSocketNotifier(endSignalPipe[0], QSocketNotifier::Read, &window);
    QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
      char bytes[16];
      while (::read(endSignalPipe[0], bytes, sizeof bytes) > 0) {
      }
      window.EndSession();
    });
  }
  // The session manager may end the program without a close after this.
  QObject::connect(qApp, &QGuiApplication::commitDataRequest, &window,
                   [&window](QSessionManager&) { window.FlushList(); });
}

int StartUp(int argc, char** argv) {
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  const ApiSettingResult setting = ReadApiSetting(arguments, std::getenv("VENDREL_API_BASE"));
  // The state exists before the exit routine is registered, so it is released before it is
  // destroyed.
  WindowState& state = ProgramWindowState();
  std::atexit(ReleaseWindowState);
  int qtArgc = 1;
  char* qtArgv[] = {argv[0], nullptr};
  QApplication application(qtArgc, qtArgv);
  if (!setting.addresses) {
    const std::string message = setting.error + "\n" + std::string(kApiSettingUsage);
    std::fprintf(stderr, "%s\n", message.c_str());
    // Started from a menu, stderr goes nowhere; on a display without a screen a box would wait
    // for no one.
    const QString platform = QGuiApplication::platformName();
    if (platform != QStringLiteral("offscreen") && platform != QStringLiteral("minimal")) {
      QMessageBox::critical(nullptr, QStringLiteral("Vendrel"), Utf8(message));
    }
    return 2;
  }
  // --data-dir stands for VENDREL_DATA_DIR: whatever reads the one reads the other.
  if (!setting.dataFolder.empty()) ::setenv("VENDREL_DATA_DIR", setting.dataFolder.c_str(), 1);
  WorkflowConfig config;
  config.UseAddresses(*setting.addresses);
  config.workFolder = DefaultWorkFolder();
  // Every window and dialog shows the program's icon; the desktop file name lets the desktop match
  // the window to its menu entry (and so to the same icon in the task bar).
  QIcon icon;
  for (const QFileInfo& file : QDir(":/icons").entryInfoList()) icon.addFile(file.filePath());
  QApplication::setWindowIcon(icon);
  QGuiApplication::setDesktopFileName(VENDREL_APP_ID);
  MainWindow window(state, std::move(config));
  EndSessionOnSignals(window);
  window.show();
  // 1 when the session ended with the list off the disk.
  return QApplication::exec();
}

}  // namespace vendrel
