#pragma once

// Texts of the token dialog and the status line, UTF-8.

#include <chrono>
#include <string>
#include <string_view>

#include "core/platform/access_tokens.h"

namespace vendrel {

// Why the dialog refuses to send the secret to `apiBase`.
std::string SecretNotSentText(std::string_view apiBase);
// A failed token call: "错误码 40013：invalid appid" (or what came instead of a reply), then a line
// that says what to do. Through `proxy`, a missing reply and a 40164 say so.
std::string TokenFailureText(const TokenReply& reply, std::string_view proxy);
// After the dialog filled a box: "已获取原公众号token，有效至 14:35（2小时）".
std::string TokenFilledText(bool originalAccount, std::chrono::system_clock::time_point validUntil,
                            std::chrono::seconds life);

// A run's token renewal: refused `times` times in a row; failed with the token call's `reply`.
std::string RenewalsRefusedText(int times);
std::string RenewalFailedText(const TokenReply& reply, std::string_view proxy);
// The address a run went on with, the first one (`first`) unreachable.
std::string FallbackAddressText(std::string_view base, std::string_view first);

}  // namespace vendrel
