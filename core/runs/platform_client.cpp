#include "core/runs/platform_client.h"

#include "core/platform/errcodes.h"
#include "core/texts/token_texts.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "core/runs/run_host.h"
#include "core/texts/error_texts.h"
#include "core/texts/messages.h"
#include "text/secret.h"

namespace vendrel {
namespace {

using Clock = std::chrono::steady_clock;

// The platform gives a new token in the last 5 minutes of the old one's life.
constexpr auto kRenewAhead = std::chrono::minutes(5);
constexpr int kRenewalsInARow = 3;

// A missing token (none was sent) has nothing to renew.
bool RenewsToken(const CallOutcome& outcome) {
  return outcome.kind == Outcome::TokenRejected && outcome.errcode != errcodes::kMissingToken;
}

std::chrono::milliseconds UntilNextMinuteOfClock() {
  using namespace std::chrono;
  const auto now = duration_cast<milliseconds>(system_clock::now().time_since_epoch());
  return minutes(1) - now % minutes(1);
}

// The status of a response's header text ("HTTP/1.1 307 Temporary Redirect..."); 0 for none.
int StatusOf(std::string_view headers) {
  const std::size_t space = headers.find(' ');
  if (!headers.starts_with("HTTP/") || space == std::string_view::npos ||
      headers.size() < space + 4) {
    return 0;
  }
  int status = 0;
  for (const char c : headers.substr(space + 1, 3)) {
    if (c < '0' || c > '9') return 0;
    status = status * 10 + (c - '0');
  }
  return status;
}

// A redirect is never followed: the token call's body holds the AppSecret, every other call's URL
// a token, and a 307 or 308 would send them on to whatever host it names. It reaches the call as
// an error in the platform's own form with the status as its code, so that every call stops on
// it and names it (IsRedirectStatus).
Text RedirectReply(int status) {
  const std::string code = std::to_string(status);
  return R"({"errcode":)" + code + R"(,"errmsg":"HTTP )" + code + R"( redirect not followed"})";
}

long long WholeSeconds(std::chrono::milliseconds duration) {
  return static_cast<long long>(std::ceil(static_cast<double>(duration.count()) / 1000.0));
}

}  // namespace

PlatformClient::PlatformClient(const WorkflowConfig& config, TokenKeeper& tokens, EditBox account,
                               RunPort& window, RunContext* run)
    : config_(config), tokens_(tokens), account_(account), window_(window), run_(run) {
  addresses_.push_back(config_.apiBase);
  addresses_.insert(addresses_.end(), config_.fallbackBases.begin(), config_.fallbackBases.end());
  options_.method = HttpMethod::Post;
  options_.noRedirect = true;
  options_.transport = config_.transport;
  options_.totalTimeout = config_.requestTimeLimit;
  options_.idleTimeout = config_.stallLimit;
  if (run_ != nullptr) options_.cancel = run_->Cancel();
  // Resolved once a run: the settings do not change under a run, and a proxy script may be slow.
  ProxySetting proxy =
      config_.proxyFor ? config_.proxyFor(config_.apiBase) : SystemProxyFor(config_.apiBase);
  options_.proxy = std::move(proxy.server);
  options_.proxyUser = std::move(proxy.user);
  options_.proxyPassword = std::move(proxy.password);
  proxy_ = options_.proxy;
  token_ = window_.EditText(account_);
}

bool PlatformClient::Stopped() const {
  return run_ != nullptr && run_->Stopped();
}

Clock::time_point PlatformClient::Now() const {
  return config_.clock ? config_.clock() : Clock::now();
}

std::string PlatformClient::FallbackNote() const {
  if (current_ == 0) return {};
  return FallbackAddressText(ApiBase(), addresses_.front());
}

Text PlatformClient::Exchange(const std::function<Text(std::string_view base)>& url,
                              const Text& body) {
  for (;;) {
    if (Stopped()) return {};
    options_.bodyText = body;
    TransportFailure failure = TransportFailure::kNone;
    Text headers;
    options_.failure = &failure;
    options_.responseHeaders = &headers;
    if (run_ != nullptr) run_->RequestStarted(proxy_);
    Text reply = TextFromBytes(WebRequest(url(ApiBase()), options_));
    if (run_ != nullptr) run_->RequestEnded();
    options_.failure = nullptr;
    options_.responseHeaders = nullptr;
    if (const int status = StatusOf(headers); IsRedirectStatus(status)) {
      return RedirectReply(status);
    }
    // Only a platform never reached moves on; any reply, whatever it says, came from it.
    const bool unreachable =
        failure == TransportFailure::kResolve || failure == TransportFailure::kRefused ||
        failure == TransportFailure::kTimeout || failure == TransportFailure::kTls;
    if (!reply.empty() || !unreachable || current_ + 1 >= addresses_.size() || Stopped()) {
      return reply;
    }
    ++current_;
  }
}

Text PlatformClient::Send(const Url& url, const Text& body, const ReadCall& read,
                          CallOutcome* call) {
  CallOutcome scratch;
  CallOutcome& outcome = call != nullptr ? *call : scratch;
  for (;;) {
    RenewAhead();
    Text reply = Exchange([&](std::string_view base) { return url(base, token_); }, body);
    outcome = {};  // no reply
    // A reply that came whole as the run stopped is read all the same: asking again costs quota.
    if (Stopped() && reply.empty()) return reply;
    outcome = read(reply);
    if (Stopped()) return reply;
    if (RenewsToken(outcome)) {
      if (RenewRejected()) continue;
      return reply;
    }
    if (outcome.kind != Outcome::NoReply && outcome.kind != Outcome::TokenRejected) {
      renewalsInARow_ = 0;  // the platform accepted the token
    }
    return reply;
  }
}

Text PlatformClient::SendRetrying(
    const Url& url, const Text& body, const ReadCall& read,
    const std::function<void(const CallOutcome&, long long, int, int)>& showWait) {
  const RetryTiming& retry = config_.retry;
  std::size_t busyAttempts = 0, noReplyAttempts = 0;
  int quotaAttempts = 0;
  for (;;) {
    CallOutcome outcome;
    Text reply = Send(url, body, read, &outcome);
    if (Stopped()) return reply;
    std::chrono::milliseconds pause{};
    int attempt = 0, attempts = 0;
    if (outcome.kind == Outcome::Busy && busyAttempts < retry.busyDelays.size()) {
      pause = retry.busyDelays[busyAttempts++];
      attempt = static_cast<int>(busyAttempts);
      attempts = static_cast<int>(retry.busyDelays.size());
    } else if (outcome.kind == Outcome::NoReply && noReplyAttempts < retry.noReplyDelays.size()) {
      pause = retry.noReplyDelays[noReplyAttempts++];
      attempt = static_cast<int>(noReplyAttempts);
      attempts = static_cast<int>(retry.noReplyDelays.size());
    } else if (outcome.kind == Outcome::MinuteQuota && quotaAttempts < retry.minuteQuotaRetries) {
      pause = std::clamp(retry.untilNextMinute ? retry.untilNextMinute() : UntilNextMinuteOfClock(),
                         std::chrono::milliseconds(0), std::chrono::milliseconds(60'000));
      attempt = ++quotaAttempts;
      attempts = retry.minuteQuotaRetries;
    } else {
      return reply;
    }
    showWait(outcome, WholeSeconds(pause), attempt, attempts);
    if (run_ != nullptr && !run_->Sleep(pause)) return reply;
  }
}

TokenReply PlatformClient::AskStableToken(std::string_view appId, std::string_view secret,
                                          bool forceRefresh) {
  const SecretText body = StableTokenBody(appId, secret, forceRefresh);
  Text bodyText;
  bodyText.reserve(body.View().size());
  bodyText.assign(body.View());
  const int method = std::exchange(options_.method, HttpMethod::Post);
  TokenReply reply = ReadStableTokenReply(
      Exchange([](std::string_view base) { return StableTokenUrl(base); }, bodyText));
  options_.method = method;
  WipeText(bodyText);
  WipeText(options_.bodyText);
  return reply;
}

void PlatformClient::TakeToken(HeldToken& held, const TokenReply& reply) {
  held.token = reply.token;
  held.endsAt = Now() + reply.life;
  window_.SetEditText(account_, held.token);
}

void PlatformClient::RenewAhead() {
  HeldToken* held = tokens_.Held(account_);
  if (held == nullptr || gaveUp_ || held->renewedAhead || held->token != token_ ||
      held->endsAt - Now() > kRenewAhead) {
    return;
  }
  const TokenReply reply = AskStableToken(held->appId, held->secret.View(), false);
  // A failed call changes nothing: the token still works for a while, and a rejection renews.
  if (reply.kind != TokenReply::Kind::Token) return;
  // The same token again: the platform has no successor yet, and is not asked again ahead.
  held->renewedAhead = held->token == reply.token;
  TakeToken(*held, reply);
  if (held->renewedAhead) return;
  token_ = held->token;
  ++renewals_;
}

bool PlatformClient::RenewRejected() {
  HeldToken* held = tokens_.Held(account_);
  if (held == nullptr || gaveUp_ || Stopped()) return false;
  if (renewalsInARow_ >= kRenewalsInARow) {
    gaveUp_ = true;
    renewalFailure_ = RenewalsRefusedText(kRenewalsInARow);
    return false;
  }
  ++renewalsInARow_;
  TokenReply reply = AskStableToken(held->appId, held->secret.View(), false);
  // Still the token just rejected (another program may have asked for a newer one): a new one.
  if (reply.kind == TokenReply::Kind::Token && reply.token == token_) {
    reply = AskStableToken(held->appId, held->secret.View(), true);
  }
  if (reply.kind != TokenReply::Kind::Token) {
    gaveUp_ = true;
    renewalFailure_ = RenewalFailedText(reply, proxy_);
    return false;
  }
  held->renewedAhead = false;
  TakeToken(*held, reply);
  token_ = held->token;
  ++renewals_;
  return true;
}

}  // namespace vendrel
