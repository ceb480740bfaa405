#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/platform/api_addresses.h"
#include "core/window_model/window_port.h"
#include "text/secret.h"
#include "text/text.h"

namespace vendrel {

// The platform's token call that leaves other holders of the account's token alone: repeated
// calls within a token's life give the same token, where the plain token call would issue a new
// one and end the one the account's own server uses.
Text StableTokenUrl(std::string_view apiBase);
// {"grant_type":"client_credential","appid":"…","secret":"…","force_refresh":false}, values
// JSON-escaped. It holds the secret, so it is a SecretText too.
SecretText StableTokenBody(std::string_view appId, std::string_view secret, bool forceRefresh);

// A reply of the token call, read.
struct TokenReply {
  enum class Kind { Token, PlatformError, NoReply, NotJson };
  Kind kind = Kind::NoReply;
  Text token;                    // Token: access_token
  std::chrono::seconds life{0};  // Token: expires_in
  long long errcode = 0;         // PlatformError
  std::string errmsg;            // PlatformError, UTF-8 as the platform wrote it
};
TokenReply ReadStableTokenReply(std::string_view reply);

// Texts of the token dialog and the status line, UTF-8.
// Why the dialog refuses to send the secret to `apiBase`.
std::string SecretNotSentText(std::string_view apiBase);
// A failed token call: "错误码 40013：invalid appid" (or what came instead of a reply), then a line
// that says what to do. Through `proxy`, a missing reply and a 40164 say so.
std::string TokenFailureText(const TokenReply& reply, std::string_view proxy);
// After the dialog filled a box: "已获取原公众号token，有效至 14:35（2小时）".
std::string TokenFilledText(EditBox box, std::chrono::system_clock::time_point validUntil,
                            std::chrono::seconds life);

// A token that the runs renew by themselves: the account's AppID and secret, held in memory for
// this run of the program, and what the last token call gave.
struct HeldToken {
  Text appId;
  SecretText secret;
  Text token;
  std::chrono::steady_clock::time_point endsAt{};
  // Renewed ahead of its end and the platform gave the same token again: not asked again ahead.
  bool renewedAhead = false;
};

// The held secrets, one for each token box. Forgetting one overwrites it.
class TokenKeeper {
 public:
  HeldToken* Held(EditBox box);
  bool Holds(EditBox box) const { return held_[Slot(box)].has_value(); }
  HeldToken& Hold(EditBox box, HeldToken held);
  void Forget(EditBox box);

 private:
  static std::size_t Slot(EditBox box);
  std::array<std::optional<HeldToken>, 2> held_;
};

}  // namespace vendrel
