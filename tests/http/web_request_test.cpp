#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "http/cancel_signal.h"
#include "http/web_request.h"
#include "tests/support/fake_transport.h"
#include "tests/support/logging_proxy.h"
#include "tests/support/test_server.h"
#ifdef VENDREL_TEST_WINHTTP
#include "tests/support/windows_transport.h"
#else
#include "http/curl_transport.h"
#endif

// The transport contract: the same tests for every transport. Built once with the libcurl
// transport (http_network_tests) and once with the Windows build's WinHTTP transport, run under
// Wine in a process of its own against the same servers (http_winhttp_tests, run by the Windows
// build's tests).
namespace vendrel {
namespace {

using test::TestServer;
using namespace std::chrono_literals;

#ifdef VENDREL_TEST_WINHTTP
constexpr bool kWinHttp = true;
// WinHTTP asks to keep the connection open on every request.
const std::vector<std::string> kTransportLines = {"Connection: Keep-Alive"};

// WinHTTP can only use the system's certificate store: servers show a certificate for localhost
// from a CA in that store.
std::unique_ptr<HttpTransport> MakeTransport() {
  return std::make_unique<test::WindowsTransport>();
}
const test::TlsIdentity* TrustedIdentity() {
  return test::SystemTrustedIdentity();
}
#else
constexpr bool kWinHttp = false;
const std::vector<std::string> kTransportLines = {};

// libcurl is handed the test CA.
std::unique_ptr<HttpTransport> MakeTransport(std::string caFile = test::TestCertificates().caFile) {
  return std::make_unique<CurlTransport>(CurlTransportSettings{
      .caFile = std::move(caFile), .connectTimeout = 2000ms, .maxRedirects = 20});
}
const test::TlsIdentity* TrustedIdentity() {
  return nullptr;
}
#endif

// An https server whose certificate the transport under test trusts.
std::unique_ptr<TestServer> TrustedHttpsServer() {
  return std::make_unique<TestServer>(TestServer::Scheme::kHttps, TrustedIdentity());
}

// A request as it arrived: its first line, its header lines (values trimmed, so that "Name:" and
// "Name: " read alike) and its body.
struct ArrivedRequest {
  std::string requestLine;
  std::vector<std::string> lines;
  std::string body;

  explicit ArrivedRequest(const std::string& raw) {
    const std::size_t headEnd = raw.find("\r\n\r\n");
    const std::string head = raw.substr(0, headEnd);
    body = headEnd == std::string::npos ? "" : raw.substr(headEnd + 4);
    bool first = true;
    ForEachPiece(head, "\r\n", [&](std::string_view line) {
      if (first) {
        requestLine = line;
        first = false;
        return;
      }
      const std::size_t colon = line.find(':');
      const std::string_view value = TrimSpaces(line.substr(colon + 1));
      lines.push_back(Text(line.substr(0, colon)) + ":" + (value.empty() ? "" : " ") + Text(value));
    });
  }
  std::vector<std::string> LinesNamed(std::string_view name) const {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
      if (AsciiLower(TextBefore(line, ":")) == AsciiLower(name)) found.push_back(line);
    }
    return found;
  }
};

// The request carries the header text's lines in their order, and besides them only the Host,
// agent and body length lines and what the transport always adds.
void ExpectHeaderLines(const ArrivedRequest& arrived, std::string_view headerText,
                       const std::vector<std::string>& added) {
  std::vector<std::string> ownLines;
  ForEachPiece(headerText, "\r\n", [&](std::string_view line) { ownLines.emplace_back(line); });
  std::vector<std::string> inOrder;
  for (const std::string& line : arrived.lines) {
    if (std::find(ownLines.begin(), ownLines.end(), line) != ownLines.end())
      inOrder.push_back(line);
  }
  EXPECT_EQ(inOrder, ownLines);
  std::vector<std::string> expected = ownLines;
  expected.insert(expected.end(), added.begin(), added.end());
  expected.insert(expected.end(), kTransportLines.begin(), kTransportLines.end());
  std::vector<std::string> actual = arrived.lines;
  std::sort(expected.begin(), expected.end());
  std::sort(actual.begin(), actual.end());
  EXPECT_EQ(actual, expected);
}

constexpr std::string_view kPostDefaults =
    "Accept: */*\r\nReferer: {url}\r\nAccept-Language: zh-cn\r\n"
    "Content-Type: application/x-www-form-urlencoded";

Text WithUrl(std::string_view pattern, const Text& url) {
  return ReplaceAll(pattern, "{url}", url);
}

// Each test gets its own transport: its own connections and cookie store, short time-outs.
class NetworkTest : public ::testing::Test {
 protected:
  NetworkTest() : owned(MakeTransport()), transport(*owned), spy(transport) {}

  void SetUp() override {
    if (kWinHttp) {
      ASSERT_NE(std::getenv("VENDREL_WINHTTP_HOST"), nullptr) << "run by the Windows build's tests";
      ASSERT_NE(TrustedIdentity(), nullptr)
          << "run by scripts/test.sh, which makes the certificate";
    }
  }

  // A call with every in/out argument supplied.
  ByteBuffer Call(const Text& url, int method = 1) {
    WebRequestOptions options;
    options.method = method;
    options.headers = &headers;
    options.responseHeaders = &responseHeaders;
    options.responseCookies = &responseCookies;
    options.transport = &spy;
    options.maxBodyBytes = maxBodyBytes;
    options.totalTimeout = totalTimeout;
    options.idleTimeout = idleTimeout;
    return WebRequest(url, options);
  }

  std::unique_ptr<HttpTransport> owned;
  HttpTransport& transport;
  test::FailureSpy spy;
  Text headers, responseHeaders, responseCookies;
  std::size_t maxBodyBytes = WebRequestOptions{}.maxBodyBytes;
  std::chrono::milliseconds totalTimeout = WebRequestOptions{}.totalTimeout;
  std::chrono::milliseconds idleTimeout = 3s;  // long enough for a loaded sanitizer run
};

// The system's two calls, byte for byte as they arrive.
TEST_F(NetworkTest, ExactRequestOfTheSystemsCalls) {
  test::RawServer server;
  const Text fetch = server.BaseUrl() + "/cgi-bin/user/get?access_token=T0k";
  const Text convert = server.BaseUrl() + "/cgi-bin/changeopenid?access_token=T0k";
  const Text json = R"({"from_appid":"wx1","openid_list":["o1"]})";
  const Text host = "Host: 127.0.0.1:" + std::to_string(server.port());
  const Text agent = "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

  WebRequestOptions fetchOptions;
  fetchOptions.method = 1;
  fetchOptions.transport = &transport;
  EXPECT_EQ(TextFromBytes(WebRequest(fetch, fetchOptions)), "ok");
  WebRequestOptions convertOptions = fetchOptions;
  convertOptions.bodyText = json;
  EXPECT_EQ(TextFromBytes(WebRequest(convert, convertOptions)), "ok");

  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 2u);
  const ArrivedRequest first(requests[0]), second(requests[1]);
  EXPECT_EQ(first.requestLine, "POST /cgi-bin/user/get?access_token=T0k HTTP/1.1");
  ExpectHeaderLines(first, WithUrl(kPostDefaults, fetch), {host, agent, "Content-Length: 0"});
  EXPECT_EQ(first.body, "");
  EXPECT_EQ(second.requestLine, "POST /cgi-bin/changeopenid?access_token=T0k HTTP/1.1");
  ExpectHeaderLines(second, WithUrl(kPostDefaults, convert),
                    {host, agent, "Content-Length: " + std::to_string(json.size())});
  EXPECT_EQ(second.body, json);
}

TEST_F(NetworkTest, VerbsBodiesAndHeaderLines) {
  test::RawServer server;
  struct Case {
    int method;
    std::string_view headers;
    std::string_view requestLine, body;  // as received
    bool contentType;
    std::string_view line;  // a header line the request carries
  };
  constexpr std::string_view kDefaultAgentLine =
      "User-Agent: Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";
  const Case cases[] = {
      {0, "", "GET /v HTTP/1.1", "", false, kDefaultAgentLine},
      {1, "", "POST /v HTTP/1.1", "x=1", true, kDefaultAgentLine},
      {2, "", "HEAD /v HTTP/1.1", "", false, kDefaultAgentLine},  // HEAD goes bare
      {3, "", "PUT /v HTTP/1.1", "x=1", false, kDefaultAgentLine},
      {4, "", "OPTIONS /v HTTP/1.1", "x=1", false, kDefaultAgentLine},
      {5, "", "DELETE /v HTTP/1.1", "x=1", false, kDefaultAgentLine},
      {6, "", "TRACE /v HTTP/1.1", "x=1", false, kDefaultAgentLine},
      {9, "", "GET /v HTTP/1.1", "", false, kDefaultAgentLine},
      {-1, "", "GET /v HTTP/1.1", "", false, kDefaultAgentLine},
      // The caller's User-Agent line is the one sent, in either letter case.
      {0, "User-Agent: Tester/1.0", "GET /v HTTP/1.1", "", false, "User-Agent: Tester/1.0"},
      {0, "user-agent: Tester/1.0", "GET /v HTTP/1.1", "", false, "User-Agent: Tester/1.0"},
      {0, "X-Empty:", "GET /v HTTP/1.1", "", false, "X-Empty:"},  // sent, not dropped
  };
  size_t seen = 0;
  for (const Case& c : cases) {
    WebRequestOptions options;
    options.method = c.method;
    options.bodyText = "x=1";
    Text lines(c.headers);
    options.headers = &lines;
    options.transport = &transport;
    WebRequest(server.BaseUrl() + "/v", options);
    const auto requests = server.Requests();
    ASSERT_EQ(requests.size(), ++seen) << c.method;
    const ArrivedRequest arrived(requests.back());
    const std::string& raw = requests.back();
    EXPECT_EQ(arrived.requestLine, c.requestLine) << raw;
    EXPECT_EQ(arrived.body, c.body) << raw;
    EXPECT_EQ(arrived.LinesNamed("Content-Type").size(), c.contentType ? 1u : 0u) << raw;
    EXPECT_TRUE(arrived.LinesNamed("Expect").empty()) << raw;
    EXPECT_NE(std::find(arrived.lines.begin(), arrived.lines.end(), c.line), arrived.lines.end())
        << raw;
    EXPECT_EQ(arrived.LinesNamed("User-Agent").size(), 1u) << raw;
  }
}

TEST_F(NetworkTest, CookiesCollectedMergedAndShared) {
  TestServer server;
  server.On("/set", TestServer::Reply("set", {{"Set-Cookie", "sid=abc; Path=/"},
                                              {"Set-Cookie", "lang=zh"},
                                              {"set-cookie", "x=1"}}));
  server.On("/echo", TestServer::Reply("echo"));

  // Left out: collected, and the shared store sends them on the next call.
  EXPECT_EQ(TextFromBytes(Call(server.BaseUrl() + "/set")), "set");
  EXPECT_EQ(responseCookies, "sid=abc; lang=zh");
  EXPECT_TRUE(responseHeaders.starts_with("HTTP/1.1 200 OK\r\n")) << responseHeaders;
  EXPECT_TRUE(responseHeaders.ends_with("\r\n\r\n")) << responseHeaders;
  Call(server.BaseUrl() + "/echo");
  EXPECT_NE(server.Requests().back().Header("Cookie").find("sid=abc"), std::string::npos);

  // Supplied: only the caller's cookies travel, and the received ones merge into them.
  Text cookies = "a=1; sid=old";
  WebRequestOptions options;
  options.cookies = &cookies;
  options.responseCookies = &responseCookies;
  options.transport = &transport;
  WebRequest(server.BaseUrl() + "/set", options);
  EXPECT_EQ(server.Requests().back().Header("Cookie"), "a=1; sid=old");
  EXPECT_EQ(cookies, "sid=abc; lang=zh; a=1");
  EXPECT_EQ(responseCookies, cookies);

  Text empty;
  options.cookies = &empty;
  WebRequest(server.BaseUrl() + "/echo", options);
  EXPECT_FALSE(server.Requests().back().HasHeader("Cookie"));
}

TEST_F(NetworkTest, Redirects) {
  TestServer server;
  const auto secure = TrustedHttpsServer();
  server.On("/from", TestServer::Redirect("/to"));
  server.On("/to", TestServer::Reply("final", {{"Set-Cookie", "last=1"}}));
  server.On("/loop", TestServer::Redirect("/loop"));
  server.On("/up", TestServer::Redirect(secure->BaseUrl() + "/secure"));
  secure->On("/secure", TestServer::Reply("secure"));
  secure->On("/down", TestServer::Redirect(server.BaseUrl() + "/to"));

  EXPECT_EQ(TextFromBytes(Call(server.BaseUrl() + "/from")), "final");
  EXPECT_TRUE(responseHeaders.starts_with("HTTP/1.1 200")) << responseHeaders;
  EXPECT_EQ(responseHeaders.find("Location"), Text::npos);
  EXPECT_EQ(responseCookies, "last=1");

  EXPECT_EQ(TextFromBytes(Call(server.BaseUrl() + "/up")), "secure");  // http to https: silently

  EXPECT_TRUE(Call(server.BaseUrl() + "/loop").empty());
  EXPECT_EQ(spy.last, TransportFailure::kRedirectLoop);
  EXPECT_TRUE(Call(secure->BaseUrl() + "/down").empty());  // never from https down to http
  EXPECT_EQ(spy.last, TransportFailure::kBadUrl);

  WebRequestOptions options;
  options.noRedirect = true;
  options.responseHeaders = &responseHeaders;
  options.transport = &transport;
  WebRequest(server.BaseUrl() + "/from", options);
  EXPECT_TRUE(responseHeaders.starts_with("HTTP/1.1 302")) << responseHeaders;
  EXPECT_NE(responseHeaders.find("Location: /to\r\n"), Text::npos);
}

TEST_F(NetworkTest, FailurePaths) {
  TestServer server;
  server.On("/silent", server.Silence());
  server.On("/cut", TestServer::CutBody(100'000, 1000));
  server.On("/long-header",
            TestServer::Reply("body", {{"Set-Cookie", "a=1"}, {"X-Filler", Text(6000, 'f')}}));
  std::vector<std::pair<std::string, std::string>> manyLines = {{"Set-Cookie", "a=1"}};
  for (int i = 0; i < 60; ++i)
    manyLines.emplace_back("X-Filler-" + std::to_string(i), Text(90, 'f'));
  server.On("/many-headers", TestServer::Reply("body", manyLines));
  test::RawServer reset("HTTP/1.1 200 OK\r\nSet-Cookie: r=1\r\nContent-Length: 100000\r\n\r\n" +
                            std::string(1000, 'x'),
                        true);
  test::RawServer halfHeaders("HTTP/1.1 200 OK\r\nSet-Cookie: h=1\r\nX-Cut: ");
  test::RawServer trailer(
      "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nConnection: close\r\n\r\n"
      "2\r\nok\r\n0\r\nSet-Cookie: t=1\r\n\r\n");
  int closedPort = 0;
  {
    test::RawServer gone;
    closedPort = gone.port();
  }
  struct Case {
    Text url;
    TransportFailure failure;
    const char* body;
    bool spaces;  // responseHeaders all spaces
    const char* cookies;
    // Wine's WinHTTP cuts a header line after 1460 bytes, so the line fits the buffer there.
    bool notUnderWine = false;
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + std::to_string(closedPort) + "/x", TransportFailure::kRefused, "",
       true, ""},
      {server.BaseUrl() + "/silent", TransportFailure::kTimeout, "", true, ""},
      // Cut short: the headers that arrived count, the partial body does not.
      {server.BaseUrl() + "/cut", TransportFailure::kConnectionLost, "", false, ""},
      {reset.BaseUrl() + "/reset", TransportFailure::kConnectionLost, "", false, "r=1"},
      // Header lines without their end are no response's headers.
      {halfHeaders.BaseUrl() + "/half", TransportFailure::kConnectionLost, "", true, ""},
      // A trailer after a chunked body is no header line: its cookie is not collected.
      {trailer.BaseUrl() + "/trailer", TransportFailure::kNone, "ok", false, ""},
      // Headers over the 5000-byte buffer are not read, so their cookie is not collected.
      {server.BaseUrl() + "/many-headers", TransportFailure::kNone, "body", true, ""},
      {server.BaseUrl() + "/long-header", TransportFailure::kNone, "body", true, "", kWinHttp},
      {"http://bad host/", TransportFailure::kResolve, "", true, ""},         // never looked up
      {"http://127.0.0.1:99999/x", TransportFailure::kBadUrl, "", true, ""},  // no such port
  };
  for (const Case& c : cases) {
    if (c.notUnderWine) continue;
    headers.clear();
    responseCookies = "old";
    EXPECT_EQ(TextFromBytes(Call(c.url)), c.body) << c.url;
    EXPECT_EQ(spy.last, c.failure) << c.url << ": " << TransportFailureName(spy.last);
    EXPECT_EQ(headers, WithUrl(kPostDefaults, c.url)) << c.url;  // composed all the same
    EXPECT_EQ(responseHeaders == Text(5000, ' '), c.spaces) << c.url;
    EXPECT_EQ(responseCookies, c.cookies) << c.url;
  }

  // No host, no handle: the caller's arguments stay as they were.
  headers = "X-Mine: 1";
  responseHeaders = "old";
  EXPECT_TRUE(Call("http:///x").empty());
  EXPECT_EQ(spy.last, TransportFailure::kNoHandle);
  EXPECT_EQ(headers, "X-Mine: 1");
  EXPECT_EQ(responseHeaders, "old");
}

// The proxy is a loopback server; the target names are never looked up.
TEST_F(NetworkTest, ProxyCarriesTheRequest) {
  test::RawServer proxy;
  WebRequestOptions options;
  options.proxy = "127.0.0.1:" + std::to_string(proxy.port());
  options.transport = &spy;
  EXPECT_EQ(TextFromBytes(WebRequest("http://target.invalid/x?q=1", options)), "ok");
  EXPECT_TRUE(WebRequest("https://target.invalid/y", options).empty());  // no tunnel offered
  const auto requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_TRUE(requests[0].starts_with("GET http://target.invalid")) << requests[0];
  EXPECT_NE(requests[0].find("/x?q=1 HTTP/1.1\r\n"), std::string::npos) << requests[0];
  EXPECT_TRUE(requests[1].starts_with("CONNECT target.invalid:443 HTTP/1.1\r\n")) << requests[1];
}

// Credentials go to the proxy as Basic, on the absolute-form request and on CONNECT, and no
// further: the server never sees them.
TEST_F(NetworkTest, ProxyCredentialsGoAsBasicToTheProxyOnly) {
  const std::string basic = "Basic dXNlcjpwQHNzOncvcmQ=";  // user:p@ss:w/rd
  test::LoggingProxy proxy({.refuse = false, .requiredAuthorization = basic});
  TestServer plain;
  plain.On("/x", TestServer::Reply("plain"));
  // By name: Wine's WinHTTP sends a request for a host that is also the proxy's without the host.
  const Text plainBase = "http://localhost:" + std::to_string(plain.port());
  const auto secure = TrustedHttpsServer();
  secure->On("/y", TestServer::Reply("secure"));

  WebRequestOptions options;
  options.method = 1;
  options.transport = &spy;
  options.proxy = proxy.Address();
  options.proxyUser = "user";
  options.proxyPassword = "p@ss:w/rd";
  // Twice each: a connection kept for the next request must not carry the credentials further.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(TextFromBytes(WebRequest(plainBase + "/x?q=1", options)), "plain");
    EXPECT_EQ(TextFromBytes(WebRequest(secure->BaseUrl() + "/y", options)), "secure");
  }
  // Absolute-form requests each on a connection of their own; a tunnel may be kept.
  const auto records = proxy.Records();
  const std::string plainLine = "POST " + plainBase + "/x?q=1 HTTP/1.1";
  // "localhost:port" for WinHTTP, whose certificate is for that name.
  const std::string connectLine =
      "CONNECT " + secure->BaseUrl().substr(std::string("https://").size()) + " HTTP/1.1";
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records[0].requestLine, plainLine);
  EXPECT_EQ(records[1].requestLine, connectLine);
  for (const auto& record : records) {
    EXPECT_TRUE(record.requestLine == plainLine || record.requestLine == connectLine)
        << record.requestLine;
    EXPECT_EQ(record.authorization, basic);
  }
  ASSERT_EQ(plain.Requests().size(), 2u);
  ASSERT_EQ(secure->Requests().size(), 2u);
  for (const auto& request : plain.Requests()) {
    EXPECT_FALSE(request.HasHeader("Proxy-Authorization"));
    EXPECT_FALSE(request.HasHeader("Authorization"));
  }
  for (const auto& request : secure->Requests()) {
    EXPECT_FALSE(request.HasHeader("Proxy-Authorization"));
    EXPECT_FALSE(request.HasHeader("Authorization"));
  }

  // A wrong password is turned away by the proxy, once each; without a proxy, credentials are not
  // used.
  const std::size_t before = proxy.Records().size();
  options.proxyPassword = "wrong";
  EXPECT_TRUE(WebRequest(plainBase + "/x", options).empty());
  EXPECT_EQ(spy.last, TransportFailure::kProxyAuth) << TransportFailureName(spy.last);
  EXPECT_TRUE(WebRequest(secure->BaseUrl() + "/y", options).empty());
  // Wine's WinHTTP goes on after a 407 to CONNECT as if the tunnel stood: the handshake fails.
  EXPECT_EQ(spy.last, kWinHttp ? TransportFailure::kTls : TransportFailure::kProxyAuth)
      << TransportFailureName(spy.last);
  options.proxy.clear();
  EXPECT_EQ(TextFromBytes(WebRequest(plain.BaseUrl() + "/x", options)), "plain");
  EXPECT_FALSE(plain.Requests().back().HasHeader("Authorization"));
  EXPECT_FALSE(plain.Requests().back().HasHeader("Proxy-Authorization"));
  EXPECT_EQ(proxy.Records().size(), before + 2);
}

// A certificate counts when a CA the transport trusts signed it for the host: the test CA that
// libcurl is handed, or for WinHTTP a CA in the system's store.
TEST_F(NetworkTest, HttpsNeedsATrustedCa) {
  const auto server = TrustedHttpsServer();
  server->On("/s", TestServer::Reply("secret"));
  const Text base = server->BaseUrl();
  EXPECT_EQ(TextFromBytes(Call(base + "/s")), "secret");
  // The capital scheme is secure too.
  EXPECT_EQ(TextFromBytes(Call("HTTPS" + base.substr(5) + "/s")), "secret");

  WebRequestOptions options;
  options.method = 1;
#ifdef VENDREL_TEST_WINHTTP
  // The test CA is in no store WinHTTP reads; the name fits.
  TestServer stranger(TestServer::Scheme::kHttps);
  stranger.On("/s", TestServer::Reply("secret"));
  options.transport = &spy;
  EXPECT_TRUE(
      WebRequest("https://localhost:" + std::to_string(stranger.port()) + "/s", options).empty());
  EXPECT_EQ(spy.last, TransportFailure::kTls);
#else
  // The system's store does not hold the test CA.
  const auto systemStore = MakeTransport("");
  test::FailureSpy systemSpy(*systemStore);
  options.transport = &systemSpy;
  EXPECT_TRUE(WebRequest(base + "/s", options).empty());
  EXPECT_EQ(systemSpy.last, TransportFailure::kTls);
#endif
}

TEST_F(NetworkTest, LargeBodyArrivesWhole) {
  TestServer server;
  const Text big(5'000'000, 'b');
  server.On("/big", TestServer::Reply(big));
  EXPECT_EQ(TextFromBytes(Call(server.BaseUrl() + "/big", 0)), big);
}

// A body past the cap fails whole, however it comes: announced, chunked, or until the connection
// closes. Nothing of that response reaches the caller, not even its cookie.
TEST_F(NetworkTest, BodyPastTheCapFailsWhole) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  constexpr std::size_t kDefaultCap = 64 * kMiB;
  ASSERT_EQ(WebRequestOptions{}.maxBodyBytes, kDefaultCap);
  const auto withCookie = [](TestServer::Handler then) {
    return [then = std::move(then)](const httplib::Request& req, httplib::Response& res) {
      res.set_header("Set-Cookie", "big=1");
      then(req, res);
    };
  };
  TestServer server;
  server.On("/length", withCookie(TestServer::Stream(kMiB, false)));
  server.On("/chunked", withCookie(TestServer::Stream(kMiB, true)));
  server.On("/length+1", withCookie(TestServer::Stream(kMiB + 1, false)));
  server.On("/chunked+1", withCookie(TestServer::Stream(kMiB + 1, true)));
  server.On("/endless", withCookie(TestServer::Stream(SIZE_MAX, true)));
  // Announced beyond the default cap, never sent: refused at the headers, not cut short.
  server.On("/announced", withCookie(TestServer::CutBody(kDefaultCap + 1, kMiB)));
  server.On("/default+1", withCookie(TestServer::Stream(kDefaultCap + 1, true)));
  server.On("/default", withCookie(TestServer::Stream(kDefaultCap, true)));
  test::RawServer untilClose("HTTP/1.1 200 OK\r\nSet-Cookie: big=1\r\nConnection: close\r\n\r\n" +
                             std::string(kMiB + 1, 'c'));
  struct Case {
    Text url;
    std::size_t cap;
    TransportFailure failure;
    std::size_t bodySize;
    int method = 0;
  };
  const Case cases[] = {
      {server.BaseUrl() + "/length", kMiB, TransportFailure::kNone, kMiB},
      {server.BaseUrl() + "/chunked", kMiB, TransportFailure::kNone, kMiB},
      {server.BaseUrl() + "/length+1", kMiB, TransportFailure::kBodyTooLarge, 0},
      {server.BaseUrl() + "/chunked+1", kMiB, TransportFailure::kBodyTooLarge, 0},
      {server.BaseUrl() + "/endless", kMiB, TransportFailure::kBodyTooLarge, 0},
      {untilClose.BaseUrl() + "/close", kMiB, TransportFailure::kBodyTooLarge, 0},
      {server.BaseUrl() + "/announced", kDefaultCap, TransportFailure::kBodyTooLarge, 0},
      // A HEAD response announces a body that never comes.
      {server.BaseUrl() + "/announced", kDefaultCap, TransportFailure::kNone, 0, 2},
      {server.BaseUrl() + "/default+1", kDefaultCap, TransportFailure::kBodyTooLarge, 0},
      {server.BaseUrl() + "/default", kDefaultCap, TransportFailure::kNone, kDefaultCap},
  };
  for (const Case& c : cases) {
    maxBodyBytes = c.cap;
    responseHeaders = responseCookies = "old";
    EXPECT_EQ(Call(c.url, c.method).size(), c.bodySize) << c.url;
    EXPECT_EQ(spy.last, c.failure) << c.url << ": " << TransportFailureName(spy.last);
    const bool whole = c.failure == TransportFailure::kNone;
    EXPECT_EQ(responseHeaders == Text(5000, ' '), !whole) << c.url;
    EXPECT_EQ(responseCookies, whole ? "big=1" : "") << c.url;
  }
}

// A server that keeps sending, one byte every 200 ms: the total limit ends the exchange near its
// length, long after the no-data limit, and nothing of it reaches the caller, not even the header
// lines that came.
TEST_F(NetworkTest, DripIsCutOffByTheTotalLimit) {
  ASSERT_EQ(WebRequestOptions{}.totalTimeout, std::chrono::minutes(5));
  const std::string head = "HTTP/1.1 200 OK\r\nSet-Cookie: drip=1\r\n";
  const std::string slowBody = head + "Content-Length: 1000\r\n\r\n" + std::string(1000, 'd');
  const std::string slowHeaders = head + "X-Slow: " + std::string(1000, 'h') + "\r\n\r\n";
  struct Case {
    const char* what;
    std::string reply;
    size_t dripFrom;
    std::chrono::milliseconds limit;
  };
  const Case cases[] = {
      // Three times the no-data limit (2 s here: ten times the drip's pace, so a loaded machine
      // never sees a gap that long), which body bytes keep at bay.
      {"body", slowBody, slowBody.find("\r\n\r\n") + 4, 6000ms},
      // libcurl counts no header bytes as data, so here the total limit has to come first.
      {"headers", slowHeaders, slowHeaders.find("X-Slow: ") + 8, 600ms},
  };
  for (const Case& c : cases) {
    test::RawServer server(c.reply, false, {.from = c.dripFrom, .interval = 200ms});
    WebRequestOptions options;
    options.responseHeaders = &responseHeaders;
    options.responseCookies = &responseCookies;
    options.totalTimeout = c.limit;
    options.idleTimeout = 2s;
    options.transport = &spy;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(WebRequest(server.BaseUrl() + "/drip", options).empty()) << c.what;
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(spy.last, TransportFailure::kTotalTimeout)
        << c.what << ": " << TransportFailureName(spy.last);
    EXPECT_GE(took, c.limit) << c.what;
    EXPECT_LT(took, c.limit + 3s) << c.what;  // the drip itself would go on for 200 s
    // Data kept coming until the end: about one byte per 200 ms of the limit.
    EXPECT_GE(server.BytesSent(), c.dripFrom + c.limit / 200ms - 2) << c.what;
    EXPECT_EQ(responseHeaders, Text(5000, ' ')) << c.what;  // not the lines that came
    EXPECT_EQ(responseCookies, "") << c.what;
  }
}

// A server that takes the request and never answers: the request's own no-data limit ends it as
// no reply, long before the default one. A signal that nobody cancels changes nothing.
TEST_F(NetworkTest, SilentServerIsAbandonedAfterTheIdleLimit) {
  ASSERT_EQ(WebRequestOptions{}.idleTimeout, 30s);
  TestServer server;
  server.On("/silent", server.Silence());
  const CancelSignal cancel;
  WebRequestOptions options;
  options.idleTimeout = 1s;
  options.cancel = &cancel;
  options.responseHeaders = &responseHeaders;
  options.transport = &spy;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_TRUE(WebRequest(server.BaseUrl() + "/silent", options).empty());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 10s);
  EXPECT_EQ(spy.last, TransportFailure::kTimeout) << TransportFailureName(spy.last);
  EXPECT_EQ(responseHeaders, Text(5000, ' '));
  EXPECT_EQ(server.Requests().size(), 1u);
}

// Cancelled from another thread while it waits on the server, a request ends at once, whatever it
// waits for, and nothing of the response reaches the caller. Its connection is not used again: the
// next request gets its answer.
TEST_F(NetworkTest, CancelFromAnotherThreadEndsTheRequestAtOnce) {
  TestServer server;
  server.On("/silent", server.Silence());
  server.On("/ok", TestServer::Reply("ok"));
  const auto secure = TrustedHttpsServer();
  secure->On("/silent", secure->Silence());
  const std::string head = "HTTP/1.1 200 OK\r\nSet-Cookie: drip=1\r\nContent-Length: 1000\r\n\r\n";
  test::RawServer drip(head + std::string(1000, 'd'), false,
                       {.from = head.size(), .interval = 50ms});
  struct Case {
    Text url;
    std::function<std::size_t()> arrived;  // requests the server has seen
  };
  const Case cases[] = {
      {server.BaseUrl() + "/silent", [&] { return server.Requests().size(); }},
      {secure->BaseUrl() + "/silent", [&] { return secure->Requests().size(); }},
      {drip.BaseUrl() + "/drip", [&] { return drip.Requests().size(); }},
  };
  CancelSignal cancel;
  for (const Case& c : cases) {
    const Text& url = c.url;
    cancel.Reset();
    WebRequestOptions options;
    options.method = 1;
    options.bodyText = "x=1";
    options.cancel = &cancel;
    options.responseHeaders = &responseHeaders;
    options.responseCookies = &responseCookies;
    options.transport = &spy;
    responseHeaders = responseCookies = "old";
    // Once the request is there (a first TLS handshake under Wine takes a while), and a little
    // later, so that the transport has gone back to waiting.
    std::chrono::steady_clock::time_point cancelledAt;
    std::thread stop([&] {
      const auto giveUp = std::chrono::steady_clock::now() + 10s;
      while (c.arrived() == 0 && std::chrono::steady_clock::now() < giveUp) {
        std::this_thread::sleep_for(10ms);
      }
      std::this_thread::sleep_for(200ms);
      cancelledAt = std::chrono::steady_clock::now();
      cancel.Cancel();
    });
    const ByteBuffer body = WebRequest(url, options);
    const auto ended = std::chrono::steady_clock::now();
    stop.join();
    EXPECT_TRUE(body.empty()) << url;
    EXPECT_EQ(spy.last, TransportFailure::kCancelled)
        << url << ": " << TransportFailureName(spy.last);
    EXPECT_EQ(c.arrived(), 1u) << url;
    EXPECT_LT(ended - cancelledAt, 2s) << url;  // the limits here are 30 s and 5 min
    EXPECT_EQ(responseHeaders, Text(5000, ' ')) << url;
    EXPECT_EQ(responseCookies, "") << url;
  }
  EXPECT_EQ(TextFromBytes(Call(server.BaseUrl() + "/ok")), "ok");
  EXPECT_EQ(server.ConnectionCount(), 2u);
}

// A signal cancelled before the call: nothing is sent.
TEST_F(NetworkTest, CancelledBeforehandSendsNothing) {
  TestServer server;
  server.On("/x", TestServer::Reply("x"));
  CancelSignal cancel;
  cancel.Cancel();
  WebRequestOptions options;
  options.method = 1;
  options.cancel = &cancel;
  options.responseHeaders = &responseHeaders;
  options.transport = &spy;
  EXPECT_TRUE(WebRequest(server.BaseUrl() + "/x", options).empty());
  EXPECT_EQ(spy.last, TransportFailure::kCancelled) << TransportFailureName(spy.last);
  EXPECT_EQ(responseHeaders, Text(5000, ' '));
  // Reset, the same signal serves the next run.
  cancel.Reset();
  EXPECT_EQ(TextFromBytes(WebRequest(server.BaseUrl() + "/x", options)), "x");
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST_F(NetworkTest, SequentialCallsShareOneConnection) {
  for (const auto scheme : {TestServer::Scheme::kHttp, TestServer::Scheme::kHttps}) {
    TestServer server(scheme, TrustedIdentity());
    server.On("/r", TestServer::Reply("r"));
    for (int i = 0; i < 100; ++i) ASSERT_EQ(TextFromBytes(Call(server.BaseUrl() + "/r")), "r");
    EXPECT_EQ(server.Requests().size(), 100u);
    EXPECT_EQ(server.ConnectionCount(), 1u) << server.BaseUrl();
  }
}

}  // namespace
}  // namespace vendrel
