// A Vendrel window (offscreen) that runs the steps a kill test gives it and is then killed, or
// ended by a signal, or ends by itself.
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/kill/kill_plan.h"
#include "tests/support/full_disk.h"
#include "tests/support/qt_drop.h"
#include "window/qt/main_window.h"
#include "window/qt/start_up.h"
#include "window/qt/token_dialog.h"

using namespace vendrel;

// Plays the plan through the window's own boxes, buttons and actions, one step for each free tick
// of a 20 ms timer. A tick does nothing while a run is on or a token dialog exists, so a step
// waits for the one before it. Once the steps are used up, a tick prints the row count and status
// line to stderr, then quits unless the plan stays or sets a time to die. The save question is
// answered from `exportPath`, so an export step must set it before it triggers the export.
int main(int argc, char** argv) {
  const testing::KillPlan plan = testing::ReadKillPlan({argv + 1, argv + argc});
  // Qt is told of one argument, the program's name, so it doesn't parse the plan's options.
  // QApplication keeps a reference to this count, so it must outlive the application.
  int qtArgc = 1;
  QApplication application(qtArgc, argv);
  WindowState state;
  WorkflowConfig config;
  config.apiBase = plan.apiBase;
  config.workFolder = plan.dataDir;
  std::string exportPath;
  WindowDialogs dialogs{[](const QString& message) {
                          std::fprintf(stderr, "message: %s\n", message.toStdString().c_str());
                        },
                        [&]() -> std::optional<SaveChoice> { return SaveChoice(exportPath); },
                        [](const QString&) { return true; }};
  MainWindow window(state, config, dialogs);
  EndSessionOnSignals(window);
  window.show();
  const auto type = [&](const char* box, const std::string& text) {
    if (!text.empty()) window.findChild<QLineEdit*>(QString::fromUtf8(box))->setText(text.c_str());
  };
  type("编辑框_原token", plan.originalToken);
  type("编辑框_新token", plan.newToken);
  type("编辑框_原appid", plan.appId);
  const auto click = [&](const char* button) {
    window.findChild<QPushButton*>(QString::fromUtf8(button))->click();
  };

  std::size_t next = 0;
  QTimer steps;
  QObject::connect(&steps, &QTimer::timeout, [&] {
    if (window.Running() || window.findChild<TokenDialog*>() != nullptr) return;
    if (next == plan.steps.size()) {
      // Without this, a window that stays would print the report again at each tick.
      steps.stop();
      std::fprintf(stderr, "rows %d, status: %s\n", window.RowCount(),
                   window.findChild<QLabel*>("statusLine")->text().toStdString().c_str());
      if (!plan.stay && plan.dieAfterMs < 0) QApplication::quit();
      return;
    }
    const testing::KillStep& step = plan.steps[next++];
    // `next` is already past this step: of three steps, the last makes it 3. The countdown starts
    // before the step's action, so time spent inside that action counts too.
    if (next == plan.steps.size() && plan.dieAfterMs >= 0) {
      testing::DieAfter(plan.dieAfterMs, plan.note);
    }
    if (step.kind == "fetch") click("按钮_获取原openid");
    if (step.kind == "convert") click("按钮_获取新openid");
    if (step.kind == "batch") window.findChild<QAction*>("batchConvertAction")->trigger();
    if (step.kind == "import") {
      testing::Drop(window.findChild<QTableView*>("超级列表框1")->viewport(),
                    {testing::FileUrl(step.value)});
    }
    if (step.kind == "export") {
      exportPath = step.value;
      click("按钮2");
    }
    if (step.kind == "readtags") window.findChild<QAction*>("readTagsAction")->trigger();
    // From here every write fails, as on a full disk.
    if (step.kind == "fulldisk") new testing::FullDisk();
    if (step.kind == "exporttags") {
      exportPath = step.value;
      window.findChild<QAction*>("exportTagsAction")->trigger();
    }
    if (step.kind == "token") {
      // The original account's token from its AppID and AppSecret, as the token dialog asks it.
      const std::size_t colon = step.value.find(':');
      // The dialog is returned still open, so this same tick can fill and submit it.
      TokenDialog* dialog = window.OpenTokenDialog(EditBox::OriginalToken);
      dialog->findChild<QLineEdit*>(QString::fromUtf8("编辑框_AppID"))
          ->setText(QString::fromStdString(step.value.substr(0, colon)));
      dialog->findChild<QLineEdit*>(QString::fromUtf8("编辑框_AppSecret"))
          ->setText(QString::fromStdString(step.value.substr(colon + 1)));
      dialog->findChild<QPushButton*>(QString::fromUtf8("按钮_获取"))->click();
    }
  });
  steps.start(20);
  return QApplication::exec();
}
