#pragma once

// The real window (offscreen) against the fake platform on loopback, with the platform's token and
// APPIDs typed in: what the workflow benchmarks drive.
#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/qt_wait.h"
#include "tools/fake_platform/fake_platform.h"
#include "window/qt/main_window.h"

namespace vendrel::bench {

struct WindowHarness {
  // `workFolder`: where the window keeps its list and tags; empty: nowhere.
  explicit WindowHarness(const tools::FakePlatformConfig& config,
                         const std::filesystem::path& workFolder = {}) {
    platform = std::make_unique<tools::FakePlatform>(config);
    platform->Start();
    WorkflowConfig workflowConfig;
    workflowConfig.apiBase = platform->BaseUrl();
    workflowConfig.workFolder = workFolder;
    workflowConfig.proxyFor = [](std::string_view) { return ProxySetting{}; };  // loopback: direct
    // A run's box (the tag runs end with one) is kept, not shown: nobody is there to close it.
    WindowDialogs dialogs;
    dialogs.showMessage = [this](const QString& message) { messages.push_back(message); };
    window = std::make_unique<MainWindow>(state, workflowConfig, dialogs);
    window->show();
    Type("编辑框_原token", config.originalToken);
    Type("编辑框_新token", config.newToken);
    Type("编辑框_原appid", config.appId);
  }
  void Type(const char* name, const std::string& text) {
    window->findChild<QLineEdit*>(QString::fromUtf8(name))->setText(QString::fromStdString(text));
  }
  // A click, and the run it starts to its end, as the operator sees it: the list and the status
  // line filled.
  void Click(const char* name) {
    window->findChild<QPushButton*>(QString::fromUtf8(name))->click();
    WaitForRun();
  }
  void Fetch() { Click("按钮_获取原openid"); }
  void ClickConvert() { Click("按钮_获取新openid"); }
  // The list menu's entry `action`, and the run it starts to its end.
  void Trigger(const char* action) {
    window->findChild<QAction*>(action)->trigger();
    WaitForRun();
  }
  void Batch() { Trigger("batchConvertAction"); }
  // The window's events handled until no run goes on; a run that never ends is a wrong result.
  void WaitForRun() {
    if (!testing::ProcessEventsUntil([this] { return !window->Running(); },
                                     std::chrono::minutes(30))) {
      std::printf("a run did not end\n");
      std::exit(1);
    }
  }
  // Every 997th row and the last hold the platform's new OPENID.
  bool AllConverted() const {
    const int rows = window->RowCount();
    for (int row = 0; row < rows; row += 997) {
      if (window->CellText(row, ColumnNewOpenId) != Mapped(row)) return false;
    }
    return rows > 0 && window->CellText(rows - 1, ColumnNewOpenId) == Mapped(rows - 1);
  }
  Text Mapped(int row) const { return platform->NewOpenId(platform->OriginalOpenId(row)); }

  std::unique_ptr<tools::FakePlatform> platform;
  WindowState state;
  std::unique_ptr<MainWindow> window;
  std::vector<QString> messages;
};

}  // namespace vendrel::bench
