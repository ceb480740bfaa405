#pragma once

// The token call: its address, its body (which holds the AppSecret) and its reply.

#include <chrono>
#include <string>
#include <string_view>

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

}  // namespace vendrel
