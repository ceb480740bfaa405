// Run with proxy variables in the process environment (set by CTest, see CMakeLists.txt): the
// program reads them itself, and libcurl reads none of them behind its back.
#include <gtest/gtest.h>

#include "core/platform/system_proxy.h"
#include "core/texts/messages.h"
#include "core/texts/status_text.h"
#include "core/workflows/workflows.h"
#include "http/curl_transport.h"
#include "http/web_request.h"
#include "tests/support/fake_window.h"
#include "tests/support/logging_proxy.h"
#include "tests/support/test_server.h"

namespace vendrel {
namespace {

using test::TestServer;

// CTest sets https_proxy=http://env-user:env%40pass@proxy.example:3128, http_proxy=
// http://127.0.0.1:9 and no_proxy=127.0.0.1,.internal.example.
TEST(ProxyEnvironment, TheSystemsProxyComesFromTheProcessEnvironment) {
  const ProxySetting secure = SystemProxyFor("https://api.example.com");
  EXPECT_EQ(secure.server, "proxy.example:3128");
  EXPECT_EQ(secure.user, "env-user");
  EXPECT_EQ(secure.password, "env@pass");
  EXPECT_EQ(SystemProxyFor("http://api.example.com").server, "127.0.0.1:9");
  EXPECT_TRUE(SystemProxyFor("https://api.internal.example").Direct());
  EXPECT_TRUE(SystemProxyFor("http://127.0.0.1:5000/x").Direct());
}

TEST(ProxyEnvironment, WorkflowsWithoutAProxyOfTheirOwnFollowTheSystem) {
  TestServer server;
  server.On("/cgi-bin/user/get", TestServer::Reply(R"({"total":1,"count":1,"data":{"openid":)"
                                                   R"(["o1"]},"next_openid":""})"));
  const auto fetch = [&](testing::FakeWindow& window, const std::string& apiBase) {
    WindowState state;
    window.editTexts[EditBox::OriginalToken] = "T";
    WorkflowConfig config;
    config.apiBase = apiBase;
    Workflows workflows(window, state, config);
    workflows.FetchOriginalOpenIds();
    ASSERT_TRUE(window.WaitForRun());
  };
  // 127.0.0.1 is under no_proxy: direct.
  testing::FakeWindow direct;
  fetch(direct, server.BaseUrl());
  EXPECT_EQ(direct.OriginalOpenIds(), std::vector<Text>{"o1"});
  // The same server by another name goes to http_proxy, where nothing listens.
  testing::FakeWindow viaProxy;
  fetch(viaProxy, "http://localhost:" + std::to_string(server.port()));
  EXPECT_TRUE(viaProxy.rows.empty());
  ASSERT_FALSE(viaProxy.statuses.empty());
  EXPECT_EQ(viaProxy.statuses.back().first,
            GbkMessageText("获取失败：经代理 127.0.0.1:9 没有回复"));
  EXPECT_EQ(server.Requests().size(), 1u);
}

TEST(ProxyEnvironment, TheTransportUsesOnlyTheProxyItIsGiven) {
  CurlTransport curl;
  TestServer server;
  server.On("/x", TestServer::Reply("ok"));
  test::LoggingProxy proxy;
  WebRequestOptions options;
  options.transport = &curl;
  // no_proxy names 127.0.0.1, yet the given proxy carries the request.
  options.proxy = proxy.Address();
  EXPECT_EQ(TextFromBytes(WebRequest(server.BaseUrl() + "/x", options)), "ok");
  EXPECT_EQ(proxy.Records().size(), 1u);
  // http_proxy names a closed port, yet no proxy given means direct.
  options.proxy.clear();
  EXPECT_EQ(TextFromBytes(
                WebRequest("http://localhost:" + std::to_string(server.port()) + "/x", options)),
            "ok");
  EXPECT_EQ(proxy.Records().size(), 1u);
  EXPECT_EQ(server.Requests().size(), 2u);
}

}  // namespace
}  // namespace vendrel
