#include "core/texts/token_texts.h"

#include <ctime>

#include "core/platform/errcodes.h"
#include "core/texts/error_texts.h"
#include "core/texts/status_text.h"

namespace vendrel {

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

std::string TokenFilledText(bool originalAccount, std::chrono::system_clock::time_point validUntil,
                            std::chrono::seconds life) {
  const std::tm local = LocalTime(validUntil);
  char clock[8] = {};
  std::strftime(clock, sizeof clock, "%H:%M", &local);
  const std::string account = originalAccount ? "原公众号" : "新公众号";
  return "已获取" + account + "token，有效至 " + clock + "（" +
         ShortDurationText(static_cast<double>(life.count())) + "）";
}

std::string RenewalsRefusedText(int times) {
  return "自动续期token " + std::to_string(times) + " 次后，平台仍不接受新的token";
}

std::string RenewalFailedText(const TokenReply& reply, std::string_view proxy) {
  return "自动续期token失败：" + TokenFailureText(reply, proxy);
}

std::string FallbackAddressText(std::string_view base, std::string_view first) {
  return "平台地址：" + std::string(base) + "（" + std::string(first) + " 无法连接）";
}

}  // namespace vendrel
