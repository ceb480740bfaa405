#include <chrono>
#include <memory>
#include <string>
#include <utility>

#include "core/platform/access_tokens.h"
#include "core/runs/platform_client.h"
#include "core/runs/run_host.h"
#include "core/texts/messages.h"
#include "core/texts/status_text.h"
#include "core/texts/workflow_texts.h"
#include "core/workflows/workflows.h"
#include "http/web_request.h"
#include "text/secret.h"

namespace vendrel {
namespace {

// Typed or pasted values lose the blanks around them.
std::string_view Trimmed(std::string_view value) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!value.empty() && blank(value.front())) value.remove_prefix(1);
  while (!value.empty() && blank(value.back())) value.remove_suffix(1);
  return value;
}

}  // namespace

void Workflows::FetchTokenWithSecret(EditBox box, const Text& appId, SecretText secret,
                                     std::function<void(const TokenDialogResult&)> done) {
  auto result = std::make_shared<TokenDialogResult>();
  const std::string_view id = Trimmed(appId);
  auto typed = std::make_shared<SecretText>(Trimmed(secret.View()));
  secret.Clear();
  if (id.empty() || typed->Empty()) {
    result->message =
        GbkMessageText(id.empty() ? kTokenDialogEnterAppId : kTokenDialogEnterAppSecret);
    return done(*result);
  }
  if (const auto refused = AddressRefusingSecret(config_.apiBase, config_.fallbackBases)) {
    result->message = GbkMessageText(SecretNotSentText(*refused));
    return done(*result);
  }
  if (runs_.Running()) {
    result->message = GbkMessageText(kBusyWithRun);
    return done(*result);
  }
  runs_.Start(
      RunKind::Token,
      [this, box, id = Text(id), typed, result](RunContext& run) {
        RunWindow& window = run.Window();
        PlatformClient client(config_, tokens_, box, window, &run);
        const TokenReply reply = client.AskStableToken(id, typed->View(), false);
        if (run.Stopped()) return;
        if (reply.kind != TokenReply::Kind::Token) {
          result->message = GbkMessageText(TokenFailureText(reply, client.Proxy()));
          return;
        }
        HeldToken held;
        held.appId = id;
        held.secret = std::move(*typed);
        held.token = reply.token;
        held.endsAt =
            (config_.clock ? config_.clock() : std::chrono::steady_clock::now()) + reply.life;
        tokens_.Hold(box, std::move(held));
        window.SetEditText(box, reply.token);
        if (box == EditBox::OriginalToken && window.EditText(EditBox::OriginalAppId).empty()) {
          window.SetEditText(EditBox::OriginalAppId, id);
        }
        window.ShowStatus(GbkMessageText(
            TokenFilledText(box == EditBox::OriginalToken,
                            std::chrono::system_clock::now() + reply.life, reply.life)));
        result->filled = true;
      },
      [result, done = std::move(done)] { done(*result); });
}

}  // namespace vendrel
