#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "text/text.h"

namespace vendrel {

struct JsonValue;

// The OPENID-conversion request body; |appid| and |openid| are replaced by the values.
inline constexpr std::string_view kChangeOpenIdBodyTemplate =
    "{\r\n\"from_appid\":\"|appid|\",\r\n\"openid_list\":[\"|openid|\"]\r\n}";

// Request URLs on `apiBase` (scheme and host). Typed values are percent-encoded, so a valid token
// or OPENID goes out byte for byte as typed while odd input cannot add query keys.
Text UserListUrl(std::string_view apiBase, std::string_view token,
                 std::string_view nextOpenId = {});
Text ChangeOpenIdUrl(std::string_view apiBase, std::string_view token);

// The original account as 编辑框_原appid holds it, for both conversion runs: the AppID (wx…) or the
// original ID (gh_…), whichever was typed (the platform's documents and the field disagree on
// which it wants), without the white space a paste brings around it.
Text FromAppIdAsTyped(std::string_view typed);

// The template with both values JSON-escaped and put in.
Text ChangeOpenIdBody(std::string_view appId, std::string_view openId);
// The request body for several OPENIDs, values JSON-escaped:
// {"from_appid":"A","openid_list":["B","C"]}
Text BatchChangeOpenIdBody(std::string_view appId, const std::vector<Text>& openIds);
// The errcode and errmsg of an error reply; no code when the reply is not JSON or names none.
struct PlatformError {
  std::optional<long long> code;
  std::string message;
};
PlatformError ReadPlatformError(std::string_view reply);
// The same of a reply already read.
PlatformError PlatformErrorOf(const JsonValue& root);

// A typed value inside a JSON string: quote, backslash and control bytes escaped.
Text JsonEscape(std::string_view value);
// Appends `values` as a JSON array of strings.
void AppendJsonStrings(Text& body, const std::vector<Text>& values);

}  // namespace vendrel
