/*
 * Passes each request to the inner transport and notes, unless it was cancelled, whether a reply
 * came and with which errcode. The record is guarded by a mutex and LastSaid returns a copy, so
 * another thread can read it during a run.
 */
#include "cli/watched_transport.h"

#include <cstdlib>

#include "core/platform/platform_api.h"

namespace vendrel::cli {

long long LeadingErrcode(std::string_view reply) {
  constexpr std::string_view kKey = "\"errcode\"";
  const std::size_t at = reply.find(kKey);
  if (at == std::string_view::npos) return 0;
  std::size_t i = at + kKey.size();
  while (i < reply.size() && (reply[i] == ' ' || reply[i] == ':' || reply[i] == '\n' ||
                              reply[i] == '\r' || reply[i] == '\t')) {
    ++i;
  }
  bool negative = false;
  if (i < reply.size() && reply[i] == '-') {
    negative = true;
    ++i;
  }
  long long code = 0;
  // Twelve digits at most keep the value within long long. `"errcode": -12,` gives -12, and a key
  // with no digits after it gives 0.
  for (int digits = 0; i < reply.size() && reply[i] >= '0' && reply[i] <= '9' && digits < 12;
       ++i, ++digits) {
    code = code * 10 + (reply[i] - '0');
  }
  return negative ? -code : code;
}

ExchangeResult WatchedTransport::Exchange(const PreparedRequest& request) {
  ExchangeResult result = inner_.Exchange(request);
  if (result.failure == TransportFailure::kCancelled) return result;
  const std::string_view body(reinterpret_cast<const char*>(result.body.data()),
                              result.body.size());
  const long long code = LeadingErrcode(body);
  std::string message;
  if (code != 0) message = ReadPlatformError(body).message;
  const std::lock_guard lock(mutex_);
  ++last_.exchanges;
  // A failure that still brought some body counts as a reply. Without one, errcode and errmsg keep
  // what the last reply said.
  if (result.failure != TransportFailure::kNone && body.empty()) {
    last_.noReply = true;
    ++last_.noReplyInARow;
    return result;
  }
  last_.noReply = false;
  last_.noReplyInARow = 0;
  last_.errcode = code;
  last_.errmsg = std::move(message);
  return result;
}

WatchedTransport::Last WatchedTransport::LastSaid() const {
  const std::lock_guard lock(mutex_);
  return last_;
}

}  // namespace vendrel::cli
