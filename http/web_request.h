#pragma once

#include <chrono>
#include <cstddef>

#include "http/http_transport.h"
#include "text/text.h"

namespace vendrel {

// The values of WebRequestOptions::method: an index into the verb table, so any other int stays
// possible (it counts as Get).
namespace HttpMethod {
inline constexpr int Get = 0;
inline constexpr int Post = 1;
inline constexpr int Head = 2;
inline constexpr int Put = 3;
inline constexpr int Options = 4;
inline constexpr int Delete = 5;
inline constexpr int Trace = 6;
inline constexpr int Connect = 7;
}  // namespace HttpMethod

// The optional parameters of WebRequest. Pointers are the in/out and out arguments: a null pointer
// is a left-out argument (served by a scratch value), so a left-out `cookies` and one supplied
// empty stay distinguishable.
struct WebRequestOptions {
  int method = HttpMethod::Get;  // an HttpMethod value; any other counts as Get
  Text bodyText;
  Text* cookies = nullptr;          // in/out
  Text* responseCookies = nullptr;  // out
  Text* headers = nullptr;          // in/out: extra lines in, the header text as sent out
  Text* responseHeaders = nullptr;  // out
  bool noRedirect = false;
  ByteBuffer* bodyBytes = nullptr;  // in/out
  Text proxy;                       // "host:port", empty for direct access
  // Basic authentication with the proxy when either is set; never part of `proxy`.
  Text proxyUser;
  Text proxyPassword;
  bool mergeCookies = true;
  bool addDefaultHeaders = true;
  bool normalizeHeaderNames = true;
  HttpTransport* transport = nullptr;  // null: the process-wide libcurl transport
  // Whatever a server does, the window and the machine stay alive: a response body of more than
  // maxBodyBytes, or an exchange that lasts longer than totalTimeout in all (however steadily
  // data arrives), fails as a whole. The result is empty and no out-argument receives anything
  // of that response: responseHeaders as when none arrived, no cookie collected. A totalTimeout
  // of zero or below sets no limit.
  std::size_t maxBodyBytes = std::size_t{64} << 20;  // 64 MiB
  std::chrono::milliseconds totalTimeout = std::chrono::minutes(5);
  // A connection that carries no byte either way for this long is abandoned: no reply (the
  // transport's kTimeout). A reply that keeps arriving is bound by totalTimeout alone. Zero or
  // below: no such limit.
  std::chrono::milliseconds idleTimeout = kDefaultIdleTimeout;
  // Another thread may stop the request with it: the request ends at once and fails as a whole,
  // like one past totalTimeout. A signal cancelled before the call sends nothing.
  const CancelSignal* cancel = nullptr;
  // Out: why the exchange did not complete (kNone when it did), so a caller can tell a platform it
  // never reached from one that answered badly.
  TransportFailure* failure = nullptr;
};

// One complete HTTP or HTTPS exchange; returns the response body, empty when it failed.
ByteBuffer WebRequest(std::string_view url, const WebRequestOptions& options = {});

}  // namespace vendrel
