#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/platform/api_addresses.h"

namespace vendrel {

// One argument as a Windows command line carries it, read back whole by CommandLineToArgvW and the
// C runtime: in quotes, a quote inside as \", and backslashes doubled where a quote follows them
// (a folder's trailing backslash too); other backslashes as they are.
std::string QuotedWindowsArgument(std::string_view argument);

// The arguments (UTF-8, the program's name left out) that start Vendrel again as it runs now: the
// platform's address setting from `setting` (whether it came as an argument or from
// VENDREL_API_BASE) and the data folder `dataFolder` (from --data-dir or VENDREL_DATA_DIR; empty:
// the default one), each only when set: the restart after Windows updates gets no environment of
// the session that started it.
std::string RestartArguments(const ApiSettingResult& setting, std::string_view dataFolder);

// Windows keeps a restart's arguments only below this many UTF-16 characters
// (RESTART_MAX_CMD_LINE, the terminating null included).
inline constexpr std::size_t kRestartMaxCharacters = 1024;

// Why Vendrel will not come back by itself after Windows restarts for updates: its arguments are
// `characters` long, too long for Windows to keep; or Windows refused them (`characters` 0).
std::string RestartNotKeptText(std::size_t characters);

}  // namespace vendrel
