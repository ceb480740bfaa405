#include "window/win32/start_up.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/api_addresses.h"
#include "core/storage/work_file.h"
#include "core/workflows/restart_arguments.h"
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

// After Windows restarts for updates the program starts again with the same settings (address,
// data folder) and shows the list it kept. Not after a crash or a hang: those could repeat. What
// Windows cannot keep is said once at start, rather than a restart without the settings.
void RegisterRestart(const ApiSettingResult& setting) {
  std::string folder = Environment(L"VENDREL_DATA_DIR");
  if (!folder.empty()) {
    // The restart need not start in this folder.
    std::error_code error;
    const std::filesystem::path absolute =
        std::filesystem::absolute(std::filesystem::path(WideFromUtf8(folder)), error);
    if (!error) folder = Utf8FromWide(absolute.wstring());
  }
  const std::wstring line = WideFromUtf8(RestartArguments(setting, folder));
  std::string problem;
  if (line.size() >= kRestartMaxCharacters) {
    problem = RestartNotKeptText(line.size());
  } else if (FAILED(RegisterApplicationRestart(line.c_str(), RESTART_NO_CRASH | RESTART_NO_HANG))) {
    problem = RestartNotKeptText(0);
  }
  if (problem.empty()) return;
  std::fprintf(stderr, "%s\n", problem.c_str());
  MessageBoxW(nullptr, WideFromUtf8(problem).c_str(), L"Vendrel", MB_OK | MB_ICONWARNING);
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
  // --data-dir stands for VENDREL_DATA_DIR: whatever reads the one reads the other.
  if (!setting.dataFolder.empty()) {
    _wputenv_s(L"VENDREL_DATA_DIR", WideFromUtf8(setting.dataFolder).c_str());
  }
  WorkflowConfig config;
  config.UseAddresses(*setting.addresses);
  config.workFolder = DefaultWorkFolder();
  RegisterRestart(setting);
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
