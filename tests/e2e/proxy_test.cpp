// Whole migrations through the window with a proxy in the (test's) environment, against a logging
// proxy on loopback.
#include <functional>

#include "core/texts/status_text.h"
#include "http/curl_transport.h"
#include "tests/e2e/migration_fixture.h"
#include "tests/support/logging_proxy.h"
#include "tests/support/test_server.h"

namespace vendrel {
namespace {

using test::LoggingProxy;

constexpr std::string_view kUser = "vendrel-ops";
constexpr std::string_view kPassword = "Hunter2!@x";
constexpr std::string_view kBasic = "Basic dmVuZHJlbC1vcHM6SHVudGVyMiFAeA==";  // user:password

class ProxyTest : public MigrationTest {
 public:
  // A fetch, the list menu's batch run and the button's run, one after the other; every status
  // text shown during the runs is kept in `seen`.
  void MigrateAll() {
    Fetch(platform->Config().originalToken);
    seen << Status();
    TypeConversionValues();
    Watch([this] { TriggerBatch(); });
    for (int row = 0; row < window->RowCount(); ++row)
      window->SetCellText(row, ColumnNewOpenId, "");
    Watch([this] { Click("按钮_获取新openid"); });
  }
  void Watch(const std::function<void()>& run) {
    StatusRecorder recorder(StatusLine(), seen);
    run();
    seen << Status();
  }
  // "http://user:password@127.0.0.1:port" with the password's "@" encoded.
  static std::string WithCredentials(const std::string& address) {
    return "http://" + std::string(kUser) + ":Hunter2!%40x@" + address;
  }
  // Nothing the operator sees holds a credential.
  void ExpectNoCredentials() const {
    for (const QString& text : seen + messages) {
      EXPECT_FALSE(text.contains(QString::fromUtf8(kPassword.data(), kPassword.size())))
          << text.toStdString();
      EXPECT_FALSE(text.contains(QString::fromUtf8(kUser.data(), kUser.size())))
          << text.toStdString();
      EXPECT_FALSE(text.contains("Hunter2")) << text.toStdString();
    }
  }

  QStringList seen;
};

// The requests the platform received, as lines comparable between runs.
std::vector<std::string> Received(const FakePlatform& platform) {
  std::vector<std::string> lines;
  for (const auto& request : platform.Requests()) {
    lines.push_back(request.method + " " + request.path + "?" + request.query + " " + request.body);
  }
  return lines;
}

TEST_F(ProxyTest, EveryRequestGoesThroughTheProxyWithTheSameResults) {
  Start();
  MigrateAll();
  const std::vector<Text> directOriginals = Column(ColumnOriginalOpenId);
  const std::vector<Text> directNew = Column(ColumnNewOpenId);
  const std::vector<std::string> directRequests = Received(*platform);
  const QString directStatus = Status();
  ASSERT_EQ(directOriginals, FirstFollowers(platform->Config().followers));
  ASSERT_EQ(platform->CountRequests(kUserGet), 4);  // three pages and the empty end
  ASSERT_EQ(platform->CountRequests(kChange), 1 + platform->Config().followers);

  LoggingProxy proxy;
  environment["http_proxy"] = "http://" + proxy.Address();
  environment["https_proxy"] = "http://127.0.0.1:9";  // the platform here is http
  window.reset();
  Start();
  seen.clear();
  MigrateAll();
  EXPECT_EQ(Column(ColumnOriginalOpenId), directOriginals);
  EXPECT_EQ(Column(ColumnNewOpenId), directNew);
  EXPECT_EQ(Status(), directStatus);
  EXPECT_EQ(Received(*platform), directRequests);
  // One logged request for each the platform received, in the same order: none went direct.
  const auto records = proxy.Records();
  const auto requests = platform->Requests();
  ASSERT_EQ(records.size(), requests.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].requestLine, "POST " + platform->BaseUrl() + requests[i].path + "?" +
                                          requests[i].query + " HTTP/1.1");
    EXPECT_EQ(records[i].authorization, "");
  }
}

TEST_F(ProxyTest, TheTokenCallGoesThroughTheProxyToo) {
  LoggingProxy proxy;
  environment["http_proxy"] = "http://" + proxy.Address();
  Start();
  ASSERT_EQ(AskToken(EditBox::NewToken, platform->Config().newAppId, platform->Config().newSecret),
            nullptr);
  EXPECT_EQ(window->EditText(EditBox::NewToken),
            platform->CurrentToken(platform->Config().newAppId));
  const auto records = proxy.Records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].requestLine,
            "POST " + platform->BaseUrl() + "/cgi-bin/stable_token HTTP/1.1");
}

// https to the platform: each connection is a CONNECT tunnel, authorised with the credentials of
// the proxy URL, which show nowhere else.
TEST_F(ProxyTest, HttpsTunnelsCarryTheCredentialsToTheProxyOnly) {
  LoggingProxy proxy({.refuse = false, .requiredAuthorization = std::string(kBasic)});
  environment["https_proxy"] = WithCredentials(proxy.Address());
  FakePlatformConfig config = SmallPlatform();
  config.certFile = test::TestCertificates().certFile;
  config.keyFile = test::TestCertificates().keyFile;
  CurlTransport tls(CurlTransportSettings{test::TestCertificates().caFile});
  transport = &tls;
  Start(config);
  MigrateAll();
  EXPECT_EQ(Column(ColumnOriginalOpenId), FirstFollowers(config.followers));
  for (int row = 0; row < config.followers; ++row) {
    EXPECT_EQ(window->CellText(row, ColumnNewOpenId),
              platform->NewOpenId(platform->OriginalOpenId(row)));
  }
  EXPECT_EQ(platform->Requests().size(), 4u + 1u + 7u);
  const auto records = proxy.Records();
  ASSERT_FALSE(records.empty());
  for (const auto& record : records) {
    EXPECT_EQ(record.requestLine,
              "CONNECT 127.0.0.1:" + std::to_string(platform->Port()) + " HTTP/1.1");
    EXPECT_EQ(record.authorization, kBasic);
  }
  for (const auto& request : platform->Requests()) {
    EXPECT_EQ(request.query.find("Hunter2"), std::string::npos);
    EXPECT_EQ(request.body.find("Hunter2"), std::string::npos);
  }
  EXPECT_TRUE(messages.isEmpty());
  ExpectNoCredentials();
  window.reset();  // before the transport it uses
}

TEST_F(ProxyTest, NoProxyNamingThePlatformSendsItDirect) {
  LoggingProxy proxy;
  environment["http_proxy"] = "http://" + proxy.Address();
  environment["no_proxy"] = "localhost, .example.com,127.0.0.1";
  Start();
  MigrateAll();
  EXPECT_EQ(Column(ColumnOriginalOpenId), FirstFollowers(platform->Config().followers));
  EXPECT_EQ(window->CellText(0, ColumnNewOpenId), platform->NewOpenId(platform->OriginalOpenId(0)));
  EXPECT_TRUE(proxy.Records().empty());
}

// A proxy on a closed port and one that hangs up: the status line names the proxy (never its
// credentials), the list is kept, and the runs count the rows as failed there.
TEST_F(ProxyTest, AProxyThatRefusesIsNamed) {
  int closedPort = 0;
  {
    const LoggingProxy gone;
    closedPort = gone.port();
  }
  LoggingProxy hangsUp({.refuse = true, .requiredAuthorization = {}});
  for (const int port : {closedPort, hangsUp.port()}) {
    SCOPED_TRACE(port);
    const std::string address = "127.0.0.1:" + std::to_string(port);
    environment["http_proxy"] = WithCredentials(address);
    window.reset();
    Start();
    seen.clear();
    messages.clear();
    DropText("a\r\nb\r\n");
    Fetch(platform->Config().originalToken);
    const std::string named = "经代理 " + address + " 没有回复";
    EXPECT_EQ(Status(), Message("获取失败：" + named));
    EXPECT_EQ(StatusTip(), Message("获取失败：" + named + "，列表未改变"));
    EXPECT_EQ(Column(ColumnOriginalOpenId), (std::vector<Text>{"a", "b"}));
    seen << Status();

    TypeConversionValues();
    Watch([this] { TriggerBatch(); });
    EXPECT_EQ(Status(), Message("完成：已转换0/2，失败2"));
    EXPECT_EQ(StatusTip(), Message("完成：0 个新OPENID，2 个" + named));
    EXPECT_TRUE(seen.contains(Message(named + "，1秒后重试（1/3）")))
        << seen.join("\n").toStdString();
    Watch([this] { Click("按钮_获取新openid"); });
    EXPECT_EQ(StatusTip(), Message("完成：0 个新OPENID，2 个" + named));
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(platform->Calls(), 0);
    ExpectNoCredentials();
  }
  EXPECT_FALSE(hangsUp.Records().empty());
}

// The platform sees the proxy's address: the whitelist hint says so, naming the proxy alone.
TEST_F(ProxyTest, WhitelistHintNamesTheProxy) {
  LoggingProxy proxy;
  environment["http_proxy"] = WithCredentials(proxy.Address());
  FakePlatformConfig config = SmallPlatform();
  config.userListError =
      R"({"errcode":40164,"errmsg":"invalid ip 198.51.100.7, not in whitelist rid: 6571"})";
  Start(config);
  Fetch(config.originalToken);
  EXPECT_EQ(messages,
            QStringList{Message(
                "token输入错误\n40164 invalid ip 198.51.100.7, not in whitelist rid: 6571\n"
                "本机IP地址 198.51.100.7 "
                "不在原公众号的IP白名单中：请在原公众号后台把这个地址加入IP白名单，约 5 "
                "分钟后生效\n当前经代理 " +
                proxy.Address() +
                " 访问平台：白名单中应填写代理的公网IP地址（即上面errmsg中平台看到的地址）")});
  EXPECT_EQ(proxy.Records().size(), 1u);
  seen << Status();
  ExpectNoCredentials();
}

}  // namespace
}  // namespace vendrel
