#include <gtest/gtest.h>

#include "http/url.h"

namespace vendrel {
namespace {

TEST(Url, SplitsIntoHostPortAndPath) {
  struct Case {
    std::string_view url, host, hostWithPort;
    int port;
    std::string_view path;
  };
  const Case cases[] = {
      {"https://server/cgi-bin/user/get?a=B", "server", "server", 443, "/cgi-bin/user/get?a=B"},
      {"HTTP://Server:8080", "server", "server:8080", 8080, "/"},
      {"https://server:8443/a?b=1", "server", "server:8443", 8443, "/a?b=1"},
      {"server/x", "server", "server", 80, "/x"},
      {"https://server?x=1", "server?x=1", "server?x=1", 443, "/"},
      {"HTTPS://API.Example/Path", "api.example", "api.example", 443, "/Path"},
      {"ftp://x/y", "ftp", "ftp:", 80, "//x/y"},  // any other scheme reads as a host
      {"", "", "", 80, "/"},
      // Decisions: a port that is not a decimal number falls back to the default; a number is
      // kept even out of range, so the connection fails instead of going elsewhere.
      {"https://server:/a", "server", "server:", 443, "/a"},
      {"http://server:99999/", "server", "server:99999", 99999, "/"},
      {"http://server:99999999999/", "server", "server:99999999999", 0, "/"},
      {"http://server:8o/", "server", "server:8o", 80, "/"},
      {"http://server:-1/", "server", "server:-1", 80, "/"},
      // User information is not recognised: the host is cut at its first colon.
      {"http://user:pw@server/a", "user", "user:pw@server", 80, "/a"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UrlHost(c.url), c.host) << c.url;
    EXPECT_EQ(UrlHost(c.url, true), c.hostWithPort) << c.url;
    EXPECT_EQ(UrlPort(c.url), c.port) << c.url;
    EXPECT_EQ(UrlPath(c.url), c.path) << c.url;
  }
}

TEST(Url, HostIsCutFromTheFirstHttpSchemeInside) {
  EXPECT_EQ(UrlHost("go:http://inner/x"), "inner");
  EXPECT_EQ(UrlPath("go:http://inner/x"), "/x");
}

TEST(Url, PercentEncodeKeepsValidTokensAsTheyAre) {
  EXPECT_EQ(PercentEncode("AbC_09-x.~"), "AbC_09-x.~");
  EXPECT_EQ(PercentEncode("a&b=c d#\xD2"), "a%26b%3Dc%20d%23%D2");
  EXPECT_EQ(PercentEncode(""), "");
}

}  // namespace
}  // namespace vendrel
