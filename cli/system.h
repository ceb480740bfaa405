#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "text/secret.h"

namespace vendrel::cli {

// An environment variable as UTF-8; nothing when unset or empty.
std::optional<std::string> Environment(const char* name);
// The same into a secret, so no copy of it outlives its use.
bool EnvironmentSecret(const char* name, SecretText& secret);
// A path typed on the command line (UTF-8) as the system takes it.
std::filesystem::path PathFromUtf8(std::string_view utf8);
// A small file (a token, a secret) or standard input ("-"), blanks and line ends around it
// dropped. False when it cannot be read or holds nothing.
bool ReadCredential(std::string_view source, SecretText& value);

}  // namespace vendrel::cli
