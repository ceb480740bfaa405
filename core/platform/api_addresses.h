#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace vendrel {

// The platform's addresses (scheme, host and port, no trailing "/"), in the order they are tried:
// the first, then each further one when the one before cannot be reached at all.
struct ApiAddresses {
  std::vector<Text> bases;
  // The compiled-in addresses. Only these are the platform's own; an address set at run time (a
  // relay, a test) falls back only to the addresses that the same setting names.
  bool defaults = true;

  // https://api.weixin.qq.com, then https://api2.weixin.qq.com.
  static ApiAddresses Defaults();
};

// A setting read, or why it cannot be used (UTF-8, one line that names the setting and the
// offending text). Never half of a setting: either every address is good or there is none.
struct ApiSettingResult {
  std::optional<ApiAddresses> addresses;
  std::string error;
  // With the addresses: the setting's text as it came (ReadApiSetting's option or environment;
  // empty for the defaults), and the data folder that `--data-dir` named (empty: none).
  std::string setting;
  std::string dataFolder;
};

// "URL[,FALLBACK…]": each an http or https URL with a host, an optional port, at most "/" as its
// path, and no query, fragment or user name. White space around an address is dropped.
ApiSettingResult ParseApiAddresses(std::string_view setting, std::string_view source);

// The setting at start: `--api-base URL[,FALLBACK…]` (or `--api-base=…`) among the program's
// arguments (without the program's own name), else the environment variable VENDREL_API_BASE
// (null or empty: unset), else the defaults; and `--data-dir FOLDER` (or `--data-dir=…`), which
// stands for VENDREL_DATA_DIR (the restart after Windows updates carries the folder so). An
// argument the program does not know is refused too, so a mistyped option never sends a test's
// requests to the real platform.
ApiSettingResult ReadApiSetting(std::span<const std::string> arguments, const char* environment);

// The usage line that follows a refused setting.
inline constexpr std::string_view kApiSettingUsage =
    "用法：vendrel [--api-base URL[,备用URL…]] [--data-dir 文件夹]（或环境变量 VENDREL_API_BASE、"
    "VENDREL_DATA_DIR）";
inline constexpr std::string_view kDataFolderOption = "--data-dir";

// The AppSecret goes out only encrypted (https), or to this machine itself: http to 127.0.0.0/8,
// [::1] or localhost, as a test's platform serves, whatever address was set.
bool SecretMayGoTo(std::string_view apiBase);
// Of the address in use and its fallbacks, the first that the secret must not go to, if any: a
// token call could end up at any of them.
std::optional<Text> AddressRefusingSecret(std::string_view apiBase,
                                          std::span<const Text> fallbacks);

}  // namespace vendrel
