#include "window/win32/start_up.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/platform/api_addresses.h"
#include "core/work_file.h"
#include "window/win32/main_window.h"
#include "window/win32/win_text.h"

namespace vendrel {
namespace {

// The arguments after the program's name, UTF-8: the command line is wide, so an address typed in
// any code page arrives whole.
std::vector<std::string> Arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(Utf8FromWide(wide[i]));
  LocalFree(static_cast<HLOCAL>(wide));
  return arguments;
}

std::string Environment(const wchar_t* name) {
  const DWORD size = GetEnvironmentVariableW(name, nullptr, 0);
  if (size == 0) return {};
  std::wstring value(size, L'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), size);
  value.resize(length < size ? length : 0);
  return Utf8FromWide(value);
}

// The arguments as a command line again, each quoted, for the restart after Windows updates.
std::wstring QuotedArguments(const std::vector<std::string>& arguments) {
  std::wstring line;
  for (const std::string& argument : arguments) {
    if (!line.empty()) line += L' ';
    line += L'"' + WideFromUtf8(argument) + L'"';
  }
  return line;
}

}  // namespace

int StartUp() {
  const std::string environment = Environment(L"VENDREL_API_BASE");
  const auto arguments = Arguments();
  const ApiSettingResult setting = ReadApiSetting(arguments, environment.c_str());
  if (!setting.addresses) {
    const std::string message = setting.error + "\n" + std::string(kApiSettingUsage);
    std::fprintf(stderr, "%s\n", message.c_str());
    MessageBoxW(nullptr, WideFromUtf8(message).c_str(), L"Vendrel", MB_OK | MB_ICONERROR);
    return 2;
  }
  WorkflowConfig config;
  config.UseAddresses(*setting.addresses);
  config.workFolder = DefaultWorkFolder();
  // After Windows restarts for updates the program starts again, with the same setting, and
  // shows the list it kept. Not after a crash or a hang: those could repeat.
  const std::wstring restartLine = QuotedArguments(arguments);
  RegisterApplicationRestart(restartLine.c_str(), RESTART_NO_CRASH | RESTART_NO_HANG);
  // The state exists before the exit routine is registered, so it is released before it is
  // destroyed.
  WindowState& state = ProgramWindowState();
  std::atexit(ReleaseWindowState);
  // The manifest asks for per-monitor DPI awareness; this covers a start without it.
  SetProcessDpiAwarenessContext(DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2);
  MainWindow window(state, std::move(config));
  window.Show();
  window.RunMessageLoop();
  return 0;
}

}  // namespace vendrel
