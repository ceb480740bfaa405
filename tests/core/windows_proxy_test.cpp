// The Windows program behind a proxy, end to end: its workflows run under Wine
// (windows_proxy_host.exe, path in VENDREL_WINDOWS_PROXY_HOST) with the user's Internet Settings
// set in the Wine prefix's registry, against the fake platform and a logging proxy that run here.
// The Windows build runs these tests.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "core/list/row_store.h"
#include "core/texts/messages.h"
#include "tests/support/logging_proxy.h"
#include "tests/support/test_server.h"
#include "tests/support/transport_wire.h"
#include "tests/support/windows_transport.h"
#include "tools/fake_platform/fake_platform.h"

namespace vendrel {
namespace {

using test::LoggingProxy;
using tools::FakePlatform;
using tools::FakePlatformConfig;

// The user's Internet Settings for one run of the Windows program, and what it does.
struct Run {
  std::string proxy = {};
  std::string bypass = {};
  std::string proxyScript = {};
  std::string rows = {};  // "a,b": the list before the actions
  std::vector<std::string> actions = {"fetch", "batch", "button"};
  std::string apiBase = {};  // empty: the fake platform's
};

// What its window showed at the end.
struct Shown {
  std::vector<std::array<Text, 3>> rows;
  std::vector<Text> statuses;  // every status text, in order
  std::vector<Text> messages;

  std::vector<Text> Column(int column) const {
    std::vector<Text> cells;
    for (const auto& row : rows) cells.push_back(row[static_cast<std::size_t>(column)]);
    return cells;
  }
  bool Showed(std::string_view utf8) const {
    const Text text = GbkMessageText(utf8);
    return std::find(statuses.begin(), statuses.end(), text) != statuses.end();
  }
};

bool ReadTexts(test::wire::Reader& in, std::vector<Text>& texts) {
  std::size_t count = 0;
  if (!in.NextNumber(count)) return false;
  texts.resize(count);
  for (Text& text : texts) {
    if (!in.Next(text)) return false;
  }
  return true;
}

// The platform by name: Wine's WinHTTP sends a request for a host that is also the proxy's (here
// 127.0.0.1) without the host.
std::string ApiBase(const FakePlatform& platform) {
  return "http://localhost:" + std::to_string(platform.Port());
}

std::optional<Shown> RunWindowsProgram(const FakePlatform& platform, const Run& run) {
  const char* host = std::getenv("VENDREL_WINDOWS_PROXY_HOST");
  if (host == nullptr) return std::nullopt;
  std::vector<std::string> args = {"--api-base",
                                   run.apiBase.empty() ? ApiBase(platform) : run.apiBase};
  const auto add = [&](const char* name, const std::string& value) {
    if (value.empty()) return;
    args.push_back(name);
    args.push_back(value);
  };
  add("--proxy", run.proxy);
  add("--bypass", run.bypass);
  add("--proxy-script", run.proxyScript);
  add("--rows", run.rows);
  args.insert(args.end(), run.actions.begin(), run.actions.end());
  const std::optional<std::string> output = test::RunWindowsProgram(host, args);
  if (!output) return std::nullopt;

  std::string fields;
  std::size_t at = 0;
  const auto read = [&](char* data, std::size_t size) {
    if (output->size() - at < size) return false;
    output->copy(data, size, at);
    at += size;
    return true;
  };
  if (!test::wire::ReadMessage(read, fields)) return std::nullopt;
  test::wire::Reader in(fields);
  Shown shown;
  std::vector<Text> cells;
  if (!ReadTexts(in, cells) || cells.size() % 3 != 0 || !ReadTexts(in, shown.statuses) ||
      !ReadTexts(in, shown.messages) || !in.AtEnd()) {
    return std::nullopt;
  }
  for (std::size_t i = 0; i < cells.size(); i += 3) {
    shown.rows.push_back({cells[i], cells[i + 1], cells[i + 2]});
  }
  return shown;
}

// Seven followers on three pages: a fetch asks four times, a batch run once, the button's run
// once a row.
FakePlatformConfig SmallPlatform() {
  FakePlatformConfig config;
  config.followers = 7;
  config.pageSize = 3;
  return config;
}

// The requests the platform received, as lines comparable between runs.
std::vector<std::string> Received(const FakePlatform& platform) {
  std::vector<std::string> lines;
  for (const auto& request : platform.Requests()) {
    lines.push_back(request.method + " " + request.path + "?" + request.query + " " + request.body);
  }
  return lines;
}

std::string Loopback(int port) {
  return "127.0.0.1:" + std::to_string(port);
}

class WindowsProxyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(std::getenv("VENDREL_WINDOWS_PROXY_HOST"), nullptr)
        << "run by the Windows build's tests";
    ASSERT_GT(platform.Start(), 0);
  }

  FakePlatform platform{SmallPlatform()};
};

TEST_F(WindowsProxyTest, EveryRequestGoesThroughTheProxyWithTheSameResults) {
  const std::optional<Shown> direct = RunWindowsProgram(platform, {});
  ASSERT_TRUE(direct);
  ASSERT_EQ(direct->rows.size(), 7u);
  for (const auto& row : direct->rows) {
    EXPECT_EQ(row[ColumnNewOpenId], platform.NewOpenId(row[ColumnOriginalOpenId]));
  }
  const std::vector<std::string> directRequests = Received(platform);
  ASSERT_EQ(directRequests.size(), 4u + 1u + 7u);
  platform.ClearRequests();

  // The proxy for http; the one for https would answer nothing.
  LoggingProxy proxy;
  const std::optional<Shown> proxied =
      RunWindowsProgram(platform, {.proxy = "http=" + proxy.Address() + ";https=127.0.0.1:9",
                                   .bypass = "*.internal.example;10.*"});
  ASSERT_TRUE(proxied);
  EXPECT_EQ(proxied->rows, direct->rows);
  EXPECT_EQ(proxied->statuses.back(), direct->statuses.back());
  EXPECT_EQ(proxied->messages, direct->messages);
  EXPECT_EQ(Received(platform), directRequests);
  // One logged request for each the platform received, in the same order: none went direct.
  const auto records = proxy.Records();
  const auto requests = platform.Requests();
  ASSERT_EQ(records.size(), requests.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].requestLine, "POST " + ApiBase(platform) + requests[i].path + "?" +
                                          requests[i].query + " HTTP/1.1");
    EXPECT_EQ(records[i].authorization, "");
  }
}

TEST_F(WindowsProxyTest, ABypassEntryNamingThePlatformSendsItDirect) {
  LoggingProxy proxy;
  const std::optional<Shown> shown =
      RunWindowsProgram(platform, {.proxy = proxy.Address(), .bypass = "localhost;127.0.0.*"});
  ASSERT_TRUE(shown);
  ASSERT_EQ(shown->rows.size(), 7u);
  for (const auto& row : shown->rows) {
    EXPECT_EQ(row[ColumnNewOpenId], platform.NewOpenId(row[ColumnOriginalOpenId]));
  }
  EXPECT_EQ(platform.Requests().size(), 4u + 1u + 7u);
  EXPECT_TRUE(proxy.Records().empty());
}

// A proxy script in the settings chooses the proxy for the platform's address.
TEST_F(WindowsProxyTest, AProxyScriptChoosesTheProxy) {
  LoggingProxy proxy;
  test::TestServer scripts;
  scripts.On("/proxy.pac",
             test::TestServer::Reply("function FindProxyForURL(url, host) {\n"
                                     "  return url.indexOf(':" +
                                         std::to_string(platform.Port()) + "/') > 0 ? 'PROXY " +
                                         proxy.Address() +
                                         "' : 'DIRECT';\n"
                                         "}\n",
                                     {{"Content-Type", "application/x-ns-proxy-autoconfig"}}));
  const std::optional<Shown> shown = RunWindowsProgram(
      platform, {.proxyScript = scripts.BaseUrl() + "/proxy.pac", .actions = {"fetch", "batch"}});
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->rows.size(), 7u);
  EXPECT_EQ(platform.Requests().size(), 4u + 1u);
  EXPECT_EQ(proxy.Records().size(), 4u + 1u);
}

// A proxy on a closed port, one that hangs up and one that asks for credentials the settings do
// not hold: the status line names the proxy, the list is kept, and the runs count the rows as
// failed there.
TEST_F(WindowsProxyTest, AProxyThatRefusesIsNamed) {
  int closedPort = 0;
  {
    const LoggingProxy gone;
    closedPort = gone.port();
  }
  const LoggingProxy hangsUp({.refuse = true, .requiredAuthorization = {}});
  const LoggingProxy asksForLogin({.refuse = false, .requiredAuthorization = "Basic eDp5"});
  for (const int port : {closedPort, hangsUp.port(), asksForLogin.port()}) {
    SCOPED_TRACE(port);
    const std::optional<Shown> shown = RunWindowsProgram(
        platform, {.proxy = Loopback(port), .rows = "a,b", .actions = {"fetch", "batch"}});
    ASSERT_TRUE(shown);
    const std::string named = "经代理 " + Loopback(port) + " 没有回复";
    EXPECT_TRUE(shown->Showed("获取失败：" + named));
    EXPECT_EQ(shown->Column(ColumnOriginalOpenId), (std::vector<Text>{"a", "b"}));
    EXPECT_TRUE(shown->Showed(named + "，1秒后重试（1/3）"));
    EXPECT_EQ(shown->statuses.back(), GbkMessageText("完成：已转换0/2，失败2"));
    EXPECT_TRUE(shown->messages.empty());
  }
  EXPECT_EQ(platform.Calls(), 0);
  EXPECT_FALSE(hangsUp.Records().empty());
  // Basic is never answered without credentials of Vendrel's own.
  ASSERT_FALSE(asksForLogin.Records().empty());
  for (const auto& record : asksForLogin.Records()) EXPECT_EQ(record.authorization, "");
}

// The token dialog's call answered with a 307 or 308 to another port: WinHTTP sends nothing
// there, and the dialog names the redirect.
TEST_F(WindowsProxyTest, TheTokenCallFollowsNoRedirect) {
  test::TestServer redirecting, elsewhere;
  for (const int status : {307, 308}) {
    SCOPED_TRACE(status);
    redirecting.ClearRecords();
    redirecting.On(
        "/cgi-bin/stable_token",
        test::TestServer::Redirect(elsewhere.BaseUrl() + "/cgi-bin/stable_token", status));
    const std::optional<Shown> shown = RunWindowsProgram(
        platform, {.actions = {"token"},
                   .apiBase = "http://localhost:" + std::to_string(redirecting.port())});
    ASSERT_TRUE(shown);
    EXPECT_EQ(redirecting.Requests().size(), 1u);
    EXPECT_TRUE(elsewhere.Requests().empty());
    ASSERT_EQ(shown->messages.size(), 1u);
    const std::string reason = "平台地址重定向（HTTP " + std::to_string(status) + "）";
    EXPECT_NE(shown->messages[0].find(GbkMessageText(reason)), Text::npos);
  }
}

}  // namespace
}  // namespace vendrel
