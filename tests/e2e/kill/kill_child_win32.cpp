// The Win32 Vendrel window that runs the steps a kill test gives it and is then killed
// (TerminateProcess), or ended with the session, or ends by itself.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/e2e/kill/kill_plan.h"
#include "tests/support/win32_drop.h"
#include "window/win32/main_window.h"
#include "window/win32/win_text.h"

using namespace vendrel;

namespace {

// Reads the plan from the command line into a Driver and lets a 20 ms timer play its steps against
// the window. The timer callback has no parameter for data of its own, so Step and Click reach the
// plan and the window through the global `driver`, which must be set before the timer starts. A
// tick during a run does nothing, which keeps the steps in turn. After the last one the row count
// and status go to stderr, and the window is asked to close unless the plan stays or sets a time
// to die.
std::vector<std::string> Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  for (int i = 1; wide != nullptr && i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  LocalFree(static_cast<HLOCAL>(wide));
  return arguments;
}

struct Driver {
  testing::KillPlan plan;
  MainWindow* window = nullptr;
  std::size_t next = 0;
  std::string exportPath;
};
Driver* driver = nullptr;

// Sends the window the message a pressed button sends its parent, so neither mouse nor focus is
// needed. It returns once the window has handled it.
void Click(ControlId id) {
  const HWND button = driver->window->Control(id);
  SendMessageW(driver->window->Handle(), WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(button), BN_CLICKED),
               reinterpret_cast<LPARAM>(button));
}

void CALLBACK Step(HWND, UINT, UINT_PTR timer, DWORD) {
  Driver& d = *driver;
  if (d.window->Handle() == nullptr || d.window->Running()) return;
  if (d.next == d.plan.steps.size()) {
    // A timer without a window gets an id chosen by the system, so it is ended by the id passed in
    // here.
    KillTimer(nullptr, timer);
    std::fprintf(stderr, "rows %d, status: %s\n", d.window->RowCount(),
                 Utf8FromWide(d.window->StatusText()).c_str());
    if (!d.plan.stay && d.plan.dieAfterMs < 0) PostMessageW(d.window->Handle(), WM_CLOSE, 0, 0);
    return;
  }
  const testing::KillStep& step = d.plan.steps[d.next++];
  // Counted after the increment, so this holds during the last step, before its action begins.
  if (d.next == d.plan.steps.size() && d.plan.dieAfterMs >= 0) {
    testing::DieAfter(d.plan.dieAfterMs, d.plan.note);
  }
  if (step.kind == "fetch") Click(ControlId::FetchButton);
  if (step.kind == "convert") Click(ControlId::ConvertButton);
  if (step.kind == "batch") d.window->RunMenuEntry(MenuEntry::BatchConvert);
  if (step.kind == "import") {
    SendMessageW(d.window->Control(ControlId::List), WM_DROPFILES,
                 reinterpret_cast<WPARAM>(testing::DropOf({std::filesystem::u8path(step.value)})),
                 0);
  }
  if (step.kind == "export") {
    d.exportPath = step.value;
    Click(ControlId::ExportAllButton);
  }
  if (step.kind == "readtags") d.window->RunMenuEntry(MenuEntry::ReadTags);
  if (step.kind == "exporttags") {
    d.exportPath = step.value;
    d.window->RunMenuEntry(MenuEntry::ExportTags);
  }
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  Driver d;
  d.plan = testing::ReadKillPlan(Arguments());
  driver = &d;
  WindowState state;
  WorkflowConfig config;
  config.apiBase = d.plan.apiBase;
  config.workFolder = std::filesystem::u8path(d.plan.dataDir);
  WindowDialogs dialogs;
  dialogs.showMessage = [](const std::wstring&) {};
  dialogs.askSaveFileName = [&]() -> std::optional<SaveChoice> {
    return SaveChoice(std::filesystem::u8path(d.exportPath));
  };
  dialogs.askQuit = [](const std::wstring&) { return true; };
  MainWindow window(state, config, dialogs);
  d.window = &window;
  window.Show(SW_SHOWNOACTIVATE);
  const auto type = [&](EditBox box, const std::string& text) {
    if (!text.empty()) window.SetEditText(box, text);
  };
  type(EditBox::OriginalToken, d.plan.originalToken);
  type(EditBox::NewToken, d.plan.newToken);
  type(EditBox::OriginalAppId, d.plan.appId);
  // The ticks arrive through the message loop, so no step runs before it starts.
  SetTimer(nullptr, 0, 20, &Step);
  window.RunMessageLoop();
  return 0;
}
