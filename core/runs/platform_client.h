#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/access_tokens.h"
#include "core/platform/api_addresses.h"
#include "core/platform/call_outcome.h"
#include "core/platform/system_proxy.h"
#include "core/runs/token_keeper.h"
#include "core/window_model/window_port.h"
#include "http/web_request.h"
#include "text/text.h"

namespace vendrel {

class HttpTransport;
class RunContext;

// How long a run waits before asking the platform again.
struct RetryTiming {
  // Busy (-1): one pause before each new attempt; the call fails after the last.
  std::vector<std::chrono::milliseconds> busyDelays{
      std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4),
      std::chrono::seconds(8), std::chrono::seconds(16)};
  // No reply (a refused or broken connection, a body that is not JSON): the network may come
  // back, so the same request is sent again after each pause; the call fails after the last.
  std::vector<std::chrono::milliseconds> noReplyDelays{
      std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)};
  // Minute quota (45011): attempts after waiting for the next minute.
  int minuteQuotaRetries = 3;
  // Time to the start of the next minute of the clock (at most 60 s); null: the system clock.
  std::function<std::chrono::milliseconds()> untilNextMinute;
};

// How Vendrel reaches the platform: one setting for every request of every run.
struct WorkflowConfig {
  Text apiBase = DefaultApiBase();  // scheme and host of the platform's web API
  // The further addresses, in order, for when apiBase cannot be reached at all. Only UseAddresses
  // fills them: a config whose apiBase alone was set (a test's) never reaches the platform.
  std::vector<Text> fallbackBases;
  HttpTransport* transport = nullptr;  // null: the process-wide libcurl transport
  RetryTiming retry;
  // The longest one exchange with the platform may take in all, however steadily data comes.
  std::chrono::milliseconds requestTimeLimit{std::chrono::minutes(5)};
  // A connection that carries no byte this long is abandoned as no reply.
  std::chrono::milliseconds stallLimit{std::chrono::seconds(30)};
  // The clock a token's life is measured by; null: std::chrono::steady_clock.
  std::function<std::chrono::steady_clock::time_point()> clock;
  // The proxy for a URL of the platform; null: the system's settings (SystemProxyFor).
  std::function<ProxySetting(std::string_view url)> proxyFor;
  // The folder where the list is kept on disk as it changes (the work file); empty: not kept.
  std::filesystem::path workFolder;

  static Text DefaultApiBase();  // the first of ApiAddresses::Defaults()
  // The setting read at start: its first address in use, the others as fallbacks.
  void UseAddresses(const ApiAddresses& addresses);
};

// A reply's meaning for the call as a whole, as far as the client acts on it: TokenRejected,
// Busy, MinuteQuota and NoReply; any other kind is an answer the caller reads itself.
using ReadCall = std::function<CallOutcome(const Text& reply)>;

// The platform for one account during one run: its address, its token and the token's renewal
// from a held AppSecret, the proxy, the limits of each exchange, the retry rules, and the run's
// stop and waiting notice. Every workflow asks the platform through one; it says what to ask, the
// client says how. Used on the run's thread only.
class PlatformClient {
 public:
  // `account` is the token box whose token the requests carry; `run` may be null (no stop, no
  // waiting notice, edit boxes left alone: the token dialog's own call).
  PlatformClient(const WorkflowConfig& config, TokenKeeper& tokens, EditBox account,
                 RunPort& window, RunContext* run);

  const Text& Token() const { return token_; }
  // The address in use: the setting's first, until the platform could not be reached there at
  // all; then the next the setting names, for the rest of the run.
  const Text& ApiBase() const { return addresses_[current_]; }
  // The address in use when it is not the first, for the status line's detail; else empty.
  std::string FallbackNote() const;
  // The proxy the requests go through, "host:port", or empty.
  const std::string& Proxy() const { return proxy_; }
  long long Renewals() const { return renewals_; }
  // Why renewing the token failed, UTF-8; empty while it did not.
  const std::string& RenewalFailure() const { return renewalFailure_; }
  bool Stopped() const;
  // GET instead of POST from now on (a platform that enforces the verb: 43001).
  void UseGet() { options_.method = HttpMethod::Get; }
  // POST again, for a call that takes a body after one that is a GET.
  void UsePost() { options_.method = HttpMethod::Post; }
  bool UsesGet() const { return options_.method == HttpMethod::Get; }

  // One request: `url` of the current token, `body` (for a POST). A token near its end is renewed
  // first; a token the platform rejects (40001, 40014, 42001; not 41001, no token sent) is renewed
  // from a held AppSecret and the request sent again. The last reply, empty for none; `call`
  // receives what `read` made of it.
  using Url = std::function<Text(std::string_view base, std::string_view token)>;
  Text Send(const Url& url, const Text& body, const ReadCall& read, CallOutcome* call = nullptr);
  // The same, and busy (-1), no reply and the minute quota (45011) asked again after the pauses
  // of the retry rules, each wait shown by `showWait(outcome, seconds, attempt, attempts)`.
  // Returns when the reply is something else, the retries are spent or the run is stopped.
  Text SendRetrying(const Url& url, const Text& body, const ReadCall& read,
                    const std::function<void(const CallOutcome& why, long long seconds, int attempt,
                                             int attempts)>& showWait);

  // The account's token call (stable_token), with the AppSecret given or the one held.
  TokenReply AskStableToken(std::string_view appId, std::string_view secret, bool forceRefresh);

 private:
  // One exchange, sent again at the next address while the platform cannot be reached at all.
  Text Exchange(const std::function<Text(std::string_view base)>& url, const Text& body);
  std::chrono::steady_clock::time_point Now() const;
  // Before a request: a held token with less than 5 minutes of its life left is renewed first.
  void RenewAhead();
  // After a rejection: a new token from the held secret. False when there is none, the token call
  // failed, or three renewals in a row went without an accepted call.
  bool RenewRejected();
  void TakeToken(HeldToken& held, const TokenReply& reply);

  const WorkflowConfig& config_;
  TokenKeeper& tokens_;
  EditBox account_;
  RunPort& window_;
  RunContext* run_;
  std::vector<Text> addresses_;  // the setting's, in order
  std::size_t current_ = 0;
  WebRequestOptions options_;
  std::string proxy_;
  Text token_;
  long long renewals_ = 0;
  int renewalsInARow_ = 0;  // since the platform last accepted a token
  bool gaveUp_ = false;     // a renewal failed: the run goes on as without a held secret
  std::string renewalFailure_;
};

}  // namespace vendrel
