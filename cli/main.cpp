#include <string>
#include <vector>

#include "cli/command_line.h"

#ifdef _WIN32
#include <windows.h>

// The arguments come wide, so a path in any code page arrives whole.
int wmain(int argc, wchar_t** argv) {
  // A DLL loaded later comes from the system's folder only, never from the current folder (a
  // scheduled task's may be anyone's).
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  std::vector<std::string> arguments;
  for (int i = 1; i < argc; ++i) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size - 1 : 0), '\0');
    WideCharToMultiByte(CP_UTF8, 0, argv[i], -1, utf8.data(), size, nullptr, nullptr);
    arguments.push_back(std::move(utf8));
  }
  return vendrel::cli::RunCommandLine(arguments);
}
#else
int main(int argc, char** argv) {
  return vendrel::cli::RunCommandLine(
      std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
}
#endif
