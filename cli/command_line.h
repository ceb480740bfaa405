#pragma once

#include <string>
#include <vector>

namespace vendrel::cli {

// vendrel-cli with its arguments (UTF-8, without the program's name): the exit code.
int RunCommandLine(const std::vector<std::string>& arguments);

}  // namespace vendrel::cli
