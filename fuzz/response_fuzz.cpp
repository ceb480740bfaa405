// Response evaluation on any raw header bytes: the caller gets the raw headers whole or the
// 5000-space preset, and every collected cookie comes from a "Set-Cookie" line, in order.
#include <vector>

#include "fuzz/fuzz_input.h"
#include "http/cookies.h"
#include "http/request.h"
#include "http/web_request.h"
#include "tests/support/fake_transport.h"

using namespace vendrel;

namespace {

bool IsSetCookieLine(std::string_view line) {
  return line.starts_with("Set-Cookie: ");
}

// A cookie taken from `line`: its bytes stand in the line, or in the line without its
// "Set-Cookie:" markers.
bool ComesFrom(std::string_view cookie, std::string_view line) {
  return line.find(cookie) != std::string_view::npos ||
         ReplaceAll(line, "Set-Cookie:", "").find(cookie) != Text::npos;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t control = data[0];
  fuzz::Fields f(data + 1, size - 1);
  const std::string_view raw = f.Next(), sent = f.Next(), body = f.Next();
  constexpr TransportFailure kFailures[] = {
      TransportFailure::kNone, TransportFailure::kConnectionLost, TransportFailure::kRefused,
      TransportFailure::kBodyTooLarge, TransportFailure::kTotalTimeout};
  const TransportFailure failure = kFailures[(control & 0x0F) % 5];
  const bool supplyCookies = (control & 0x10) != 0, merge = (control & 0x20) != 0;

  test::FakeTransport transport;
  transport.answer.rawHeaders = Text(raw);
  transport.answer.body = BytesFromText(body);
  transport.answer.failure = failure;
  Text cookies(sent), responseHeaders = "old", responseCookies = "old";
  WebRequestOptions options;
  options.cookies = supplyCookies ? &cookies : nullptr;
  options.mergeCookies = merge;
  options.responseHeaders = &responseHeaders;
  options.responseCookies = &responseCookies;
  options.transport = &transport;
  const ByteBuffer result = WebRequest("http://h/", options);

  fuzz::Check(failure == TransportFailure::kNone ? result == transport.answer.body
                                                 : result.empty());

  // The header text: the raw headers up to their first zero byte, whole, or the preset.
  const Text preset(kResponseHeaderBufferSize, ' ');
  const std::string_view upToZero = raw.substr(0, raw.find('\0'));
  const bool refused =
      failure == TransportFailure::kBodyTooLarge || failure == TransportFailure::kTotalTimeout;
  const bool fits = !upToZero.empty() && upToZero.size() < kResponseHeaderBufferSize;
  fuzz::Check(responseHeaders == (fits && !refused ? Text(upToZero) : preset));

  // Cookies: each without ";" and outer spaces, taken from the Set-Cookie lines in their order;
  // every other line leaves the list as it is.
  const Text collected = CollectCookies(responseHeaders);
  std::vector<std::string_view> lines;
  Text setCookieLines;
  ForEachPiece(responseHeaders, "\r\n", [&](std::string_view line) {
    if (!IsSetCookieLine(line)) return;
    lines.push_back(line);
    setCookieLines.append(line).append("\r\n");
  });
  fuzz::Check(CollectCookies(setCookieLines) == collected);
  std::size_t next = 0;
  std::size_t pieces = 0;
  ForEachPiece(collected, "; ", [&](std::string_view cookie) {
    ++pieces;
    fuzz::Check(cookie.find(';') == std::string_view::npos);
    fuzz::Check(cookie.empty() || (cookie.front() != ' ' && cookie.back() != ' '));
    while (next < lines.size() && !ComesFrom(cookie, lines[next])) ++next;
    fuzz::Check(next < lines.size());
    ++next;
  });
  fuzz::Check(pieces <= lines.size());
  if (refused || !fits) fuzz::Check(collected.empty());

  // What the caller's cookie texts end as.
  if (supplyCookies && merge) {
    fuzz::Check(cookies == responseCookies);
    Text before(sent), received(collected);
    fuzz::Check(responseCookies == MergeCookies(before, received));
  } else {
    fuzz::Check(responseCookies == collected);
    fuzz::Check(cookies == sent);
  }
  return 0;
}
