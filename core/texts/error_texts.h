#pragma once

#include <string>
#include <string_view>

namespace vendrel {

// Which request an error came from: the follower list is asked with the original account's token,
// the conversion with the new account's token and the original account's APPID, the token call
// with an account's AppID and AppSecret; tags and remarks are read from the original account
// (TagRead) and given to the new one (TagRestore).
enum class PlatformCall { UserList, Conversion, Token, TagRead, TagRestore };

// What the platform's error codes mean to the operator, UTF-8. Only the errcode decides: the
// platform's errmsg carries suffixes that change ("hint: [...]", "rid: ..."), and is read only
// for the calling address that a 40164 names.

// The address a 40164 errmsg names, e.g. "1.2.3.4" from "invalid ip 1.2.3.4 ipv6 ::ffff:1.2.3.4,
// not in whitelist"; an IPv6 address when it names no IPv4 one; empty when it names none.
std::string AddressInErrmsg(std::string_view errmsg);

// Short enough for the status line, with the code: "新公众号token已过期（42001）"; for a code that
// needs no explanation "平台错误（45015）".
std::string ErrorShortText(PlatformCall call, long long errcode, std::string_view errmsg);

// What the error means and what the operator can do, one line; empty for a code without advice.
std::string ErrorAdvice(PlatformCall call, long long errcode, std::string_view errmsg);

}  // namespace vendrel
