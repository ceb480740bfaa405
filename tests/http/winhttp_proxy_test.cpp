#include <gtest/gtest.h>

#include <string>

#include "http/web_request.h"
#include "tests/support/fake_transport.h"
#include "tests/support/logging_proxy.h"
#include "tests/support/test_server.h"
#include "tests/support/windows_transport.h"

// The WinHTTP transport's own rule: a request that names no proxy takes the user's proxy settings
// (given here, never the real ones). Loopback proxies; the target names are never looked up.
namespace vendrel {
namespace {

using test::RawServer;
using test::TestServer;
using test::WindowsTransport;

std::string Loopback(int port) {
  return "127.0.0.1:" + std::to_string(port);
}

WindowsTransport WithSystemProxy(std::string script, std::string proxy, std::string bypass) {
  test::WindowsTransportSettings settings;
  settings.systemProxy.proxyScriptUrl = std::move(script);
  settings.systemProxy.proxy = std::move(proxy);
  settings.systemProxy.bypass = std::move(bypass);
  return WindowsTransport(settings);
}

// A request for `target` (an absolute path) in the form a proxy receives it: the whole URL; the
// port may be written out.
bool ProxyRequestFor(const std::string& request, const std::string& target) {
  const std::string rest = target.substr(target.find('/'));
  return request.starts_with("GET http://target.invalid") &&
         request.find(rest + " HTTP/1.1\r\n") < request.find("\r\n");
}

Text Get(HttpTransport& transport, const Text& url, const Text& proxy = "") {
  WebRequestOptions options;
  options.transport = &transport;
  options.proxy = proxy;
  return TextFromBytes(WebRequest(url, options));
}

TEST(WinHttpSystemProxy, FixedProxyWithItsBypassList) {
  RawServer proxy;
  RawServer named("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nnamed");
  TestServer direct;
  direct.On("/d", TestServer::Reply("direct"));
  WindowsTransport transport =
      WithSystemProxy("", Loopback(proxy.port()), "other.invalid;127.0.0.1");

  EXPECT_EQ(Get(transport, "http://target.invalid/x?q=1"), "ok");
  EXPECT_EQ(Get(transport, direct.BaseUrl() + "/d"), "direct");  // in the bypass list
  // A proxy the request names wins.
  EXPECT_EQ(Get(transport, "http://target.invalid/y", Loopback(named.port())), "named");
  const auto requests = proxy.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(ProxyRequestFor(requests[0], "target.invalid/x?q=1")) << requests[0];
  ASSERT_EQ(named.Requests().size(), 1u);
  EXPECT_TRUE(ProxyRequestFor(named.Requests()[0], "target.invalid/y")) << named.Requests()[0];
  EXPECT_EQ(direct.Requests().size(), 1u);
}

TEST(WinHttpSystemProxy, ProxyScriptChoosesPerHost) {
  RawServer proxy;
  TestServer scripts;
  TestServer direct;
  direct.On("/d", TestServer::Reply("direct"));
  scripts.On("/proxy.pac",
             TestServer::Reply("function FindProxyForURL(url, host) {\n"
                               "  return host == 'target.invalid' ? 'PROXY " +
                                   Loopback(proxy.port()) +
                                   "' : 'DIRECT';\n"
                                   "}\n",
                               {{"Content-Type", "application/x-ns-proxy-autoconfig"}}));
  // A fixed proxy beside the script is the fallback, not used while the script answers.
  RawServer fallback;
  WindowsTransport transport =
      WithSystemProxy(scripts.BaseUrl() + "/proxy.pac", Loopback(fallback.port()), "");

  EXPECT_EQ(Get(transport, "http://target.invalid/x"), "ok");
  EXPECT_EQ(Get(transport, direct.BaseUrl() + "/d"), "direct");
  ASSERT_EQ(proxy.Requests().size(), 1u);
  EXPECT_TRUE(ProxyRequestFor(proxy.Requests()[0], "target.invalid/x")) << proxy.Requests()[0];
  EXPECT_TRUE(fallback.Requests().empty());
}

TEST(WinHttpSystemProxy, UnreachableScriptFallsBackToTheFixedProxy) {
  RawServer fallback;
  int closedPort = 0;
  {
    RawServer gone;
    closedPort = gone.port();
  }
  WindowsTransport transport = WithSystemProxy("http://" + Loopback(closedPort) + "/proxy.pac",
                                               Loopback(fallback.port()), "");
  EXPECT_EQ(Get(transport, "http://target.invalid/x"), "ok");
  ASSERT_EQ(fallback.Requests().size(), 1u);
}

// A proxy that asks for credentials the request does not bring: Negotiate and NTLM are answered
// with the logged-on user's, once each; Basic is not answered. What the proxy still refuses ends
// the exchange, and its answer is no response of the server's. (Wine has no logged-on user's
// credentials to give: there they are asked for and none go out.)
TEST(WinHttpSystemProxy, AProxyAskingForCredentialsGetsTheLoggedOnUsersOnly) {
  struct Case {
    const char* challenge;  // the Proxy-Authenticate lines' values
    std::size_t minRequests, maxRequests;
  };
  const Case cases[] = {
      {"Basic realm=\"corp\"", 1, 1},
      {"NTLM", 2, 3},
      {"Negotiate", 2, 3},
      {"Negotiate\r\nProxy-Authenticate: NTLM\r\nProxy-Authenticate: Basic realm=\"corp\"", 3, 5},
  };
  for (const Case& c : cases) {
    test::LoggingProxy proxy(
        {.refuse = false, .requiredAuthorization = "none will do", .challenge = c.challenge});
    WindowsTransport transport;
    test::FailureSpy spy(transport);
    EXPECT_EQ(Get(spy, "http://target.invalid/x", proxy.Address()), "") << c.challenge;
    EXPECT_EQ(spy.last, TransportFailure::kProxyAuth) << c.challenge;
    const auto records = proxy.Records();
    EXPECT_GE(records.size(), c.minRequests) << c.challenge;
    EXPECT_LE(records.size(), c.maxRequests) << c.challenge;
    for (const auto& record : records) {
      EXPECT_FALSE(record.authorization.starts_with("Basic")) << c.challenge;
    }
  }
}

}  // namespace
}  // namespace vendrel
