#include "core/platform/access_tokens.h"

#include <ctime>

#include "core/platform/platform_api.h"
#include "core/texts/error_texts.h"
#include "core/texts/status_text.h"
#include "json/json_data.h"

namespace vendrel {
namespace {

constexpr std::string_view kStableTokenPath = "/cgi-bin/stable_token";
}  // namespace

Text StableTokenUrl(std::string_view apiBase) {
  return Text(apiBase) + Text(kStableTokenPath);
}

SecretText StableTokenBody(std::string_view appId, std::string_view secret, bool forceRefresh) {
  // Put together in one buffer of its final size, so no growing leaves a copy of the secret.
  const Text id = JsonEscape(appId);
  std::string escaped = JsonEscape(secret);
  constexpr std::string_view kStart = R"({"grant_type":"client_credential","appid":")";
  constexpr std::string_view kSecret = R"(","secret":")";
  const std::string_view end =
      forceRefresh ? R"(","force_refresh":true})" : R"(","force_refresh":false})";
  std::string body;
  body.reserve(kStart.size() + id.size() + kSecret.size() + escaped.size() + end.size());
  body.append(kStart).append(id).append(kSecret).append(escaped).append(end);
  SecretText secretBody(body);
  WipeText(escaped);
  WipeText(body);
  return secretBody;
}

TokenReply ReadStableTokenReply(std::string_view reply) {
  TokenReply read;
  if (reply.empty()) return read;
  JsonValue root;
  if (!JsonDataReader().Read(reply, root) || root.kind != JsonValue::Kind::Object) {
    read.kind = TokenReply::Kind::NotJson;
    return read;
  }
  const JsonValue* token = root.Member("access_token");
  const JsonValue* life = root.Member("expires_in");
  const PlatformError error = PlatformErrorOf(root);
  if (error.code.value_or(0) == 0 && token != nullptr && token->IsString() &&
      !token->string.empty()) {
    read.kind = TokenReply::Kind::Token;
    read.token = token->string;
    read.life = std::chrono::hours(2);  // the platform's usual life, when the reply names none
    if (life != nullptr && life->kind == JsonValue::Kind::Number && life->number > 0 &&
        life->number < 1e9) {
      read.life = std::chrono::seconds(static_cast<long long>(life->number));
    }
    return read;
  }
  read.kind = TokenReply::Kind::PlatformError;
  read.errcode = error.code.value_or(0);
  read.errmsg = error.message;
  return read;
}

std::string SecretNotSentText(std::string_view apiBase) {
  return "平台地址 " + std::string(apiBase.substr(0, 200)) +
         " 不是https：AppSecret只经加密连接发送，不能获取token";
}

std::string TokenFailureText(const TokenReply& reply, std::string_view proxy) {
  switch (reply.kind) {
    case TokenReply::Kind::PlatformError:
      if (IsRedirectStatus(reply.errcode)) {
        return ErrorLines(PlatformCall::Token, reply.errcode, reply.errmsg, proxy);
      }
      return "错误码 " + ErrorLines(PlatformCall::Token, reply.errcode, reply.errmsg, proxy);
    case TokenReply::Kind::NotJson:
      return "平台的回复不是JSON：请检查网络，稍后再试";
    case TokenReply::Kind::NoReply:
    case TokenReply::Kind::Token:
      break;
  }
  return NoReplyText(proxy) + (proxy.empty() ? "：请检查网络，稍后再试" : "：请检查代理和网络");
}

std::string TokenFilledText(EditBox box, std::chrono::system_clock::time_point validUntil,
                            std::chrono::seconds life) {
  const std::tm local = LocalTime(validUntil);
  char clock[8] = {};
  std::strftime(clock, sizeof clock, "%H:%M", &local);
  const std::string account = box == EditBox::OriginalToken ? "原公众号" : "新公众号";
  return "已获取" + account + "token，有效至 " + clock + "（" +
         ShortDurationText(static_cast<double>(life.count())) + "）";
}

HeldToken* TokenKeeper::Held(EditBox box) {
  std::optional<HeldToken>& held = held_[Slot(box)];
  return held ? &*held : nullptr;
}

HeldToken& TokenKeeper::Hold(EditBox box, HeldToken held) {
  std::optional<HeldToken>& slot = held_[Slot(box)];
  slot.reset();
  return slot.emplace(std::move(held));
}

void TokenKeeper::Forget(EditBox box) {
  held_[Slot(box)].reset();
}

std::size_t TokenKeeper::Slot(EditBox box) {
  return box == EditBox::OriginalToken ? 0 : 1;
}

}  // namespace vendrel
