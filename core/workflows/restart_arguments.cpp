#include "core/workflows/restart_arguments.h"

#include "core/texts/workflow_texts.h"

namespace vendrel {

std::string QuotedWindowsArgument(std::string_view argument) {
  std::string quoted = "\"";
  std::size_t backslashes = 0;
  for (const char c : argument) {
    if (c == '\\') {
      ++backslashes;
      continue;
    }
    // Backslashes before a quote escape it and each other; before anything else they are literal.
    quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // The closing quote follows: the backslashes before it are doubled so it stays a quote.
  quoted.append(2 * backslashes, '\\');
  quoted.push_back('"');
  return quoted;
}

std::string RestartArguments(const ApiSettingResult& setting, std::string_view dataFolder) {
  std::string line;
  const auto add = [&](std::string_view option, std::string_view value) {
    if (!line.empty()) line.push_back(' ');
    line.append(option).push_back(' ');
    line += QuotedWindowsArgument(value);
  };
  if (!setting.setting.empty()) add("--api-base", setting.setting);
  if (!dataFolder.empty()) add(kDataFolderOption, dataFolder);
  return line;
}

std::string RestartNotKeptText(std::size_t characters) {
  return RestartNotKeptText(characters, kRestartMaxCharacters - 1);
}

}  // namespace vendrel
