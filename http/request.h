#pragma once

#include <cstdint>
#include <string_view>

#include "http/http_transport.h"
#include "http/web_request.h"

namespace vendrel {

// The two text stages around an exchange: request preparation and response evaluation. Pure.

inline constexpr std::string_view kDefaultAgent =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
// Raw response headers that do not fit this many bytes, with a terminating zero, are not read.
inline constexpr std::size_t kResponseHeaderBufferSize = 5000;

// A method below 0 or above 7 counts as 0.
int ClampMethod(int method);
// "GET", "POST", "HEAD", "PUT", "OPTIONS", "DELETE", "TRACE", "CONNECT" for the clamped method.
std::string_view VerbOf(int method);

// Secure: the first eight bytes, lower-cased, are "https://".
bool IsSecureUrl(std::string_view url);

// The agent: the caller's User-Agent value, the fallback for a blank or differently written one,
// or the default agent when the header text has no "User-Agent:" in any letter case.
Text AgentString(std::string_view headers);

// Empty for direct access; "http=" + proxy for a URL that is not secure.
Text ProxyText(std::string_view proxy, bool secure);

std::uint32_t RequestFlags(bool secure, bool cookiesSupplied, bool noRedirect);

// The header text as sent: default lines (when asked), names normalised (when asked), then the
// Cookie line for a non-empty `cookies` (null: not supplied).
Text ComposeHeaderText(std::string_view headers, std::string_view url, int method,
                       const Text* cookies, bool addDefaultHeaders, bool normalizeHeaderNames);

// Everything about a request but the exchange. `headers` and `bodyBytes` are the caller's values
// (empty when left out); nothing of the caller's is changed here.
PreparedRequest PrepareRequest(std::string_view url, const WebRequestOptions& options,
                               std::string_view headers, const ByteBuffer& bodyBytes);

// The response header text the caller receives: the raw headers when they fit the 5000-byte buffer
// with a terminating zero, else (and when none arrived) 5000 spaces.
Text ResponseHeaderText(std::string_view rawHeaders);

// "name=value" of every line named exactly "Set-Cookie", cut at its first ";", trimmed, joined
// by "; ".
Text CollectCookies(std::string_view responseHeaders);

}  // namespace vendrel
