// Tokens from the AppSecret through the real window against the fake platform: the token dialog,
// its errors, and the runs renewing a token by themselves.
#include <QClipboard>
#include <QDialog>
#include <QDir>
#include <QStandardPaths>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/platform/access_tokens.h"
#include "core/platform/call_outcome.h"
#include "core/texts/status_text.h"
#include "tests/e2e/migration_fixture.h"
#include "window/qt/token_dialog.h"

namespace vendrel {
namespace {

using tools::FakeFault;

constexpr std::string_view kStableToken = "/cgi-bin/stable_token";

class TokenTest : public MigrationTest {
 public:
  void AskNewToken() {
    ASSERT_EQ(
        AskToken(EditBox::NewToken, platform->Config().newAppId, platform->Config().newSecret),
        nullptr);
  }
  void AskOriginalToken() {
    ASSERT_EQ(AskToken(EditBox::OriginalToken, platform->Config().appId,
                       platform->Config().originalSecret),
              nullptr);
  }
  static QString DialogResult(TokenDialog* dialog) {
    return dialog->findChild<QLabel*>(QString::fromUtf8("标签_结果"))->text();
  }
  QString Box(const char* name) {
    return window->findChild<QLineEdit*>(QString::fromUtf8(name))->text();
  }
  std::string TokenBody(bool newAccount, bool force) const {
    const FakePlatformConfig& c = platform->Config();
    return R"({"grant_type":"client_credential","appid":")" + (newAccount ? c.newAppId : c.appId) +
           R"(","secret":")" + (newAccount ? c.newSecret : c.originalSecret) +
           R"(","force_refresh":)" + (force ? "true" : "false") + "}";
  }
  // Fetches the followers with the fixed token, with the new account's AppID... typed for the
  // conversion, and forgets the requests so far.
  void FetchAllWithFixedToken() {
    Fetch(platform->Config().originalToken);
    ASSERT_EQ(window->RowCount(), platform->Config().followers);
    Type("编辑框_原appid", platform->Config().appId);
  }
  Text Mapped(int row) const { return platform->NewOpenId(platform->OriginalOpenId(row)); }
  bool AllConverted() const {
    for (int row = 0; row < window->RowCount(); ++row) {
      if (window->CellText(row, ColumnNewOpenId) != Mapped(row)) return false;
    }
    return true;
  }
  static QString Utf8(const std::string& text) { return QString::fromStdString(text); }
};

TEST_F(TokenTest, DialogFillsTheTokenAndTheOriginalAppIdWithOneStableTokenCall) {
  Start();
  AskOriginalToken();
  const FakePlatformConfig& c = platform->Config();
  EXPECT_EQ(Box("编辑框_原token").toStdString(), platform->CurrentToken(c.appId));
  EXPECT_EQ(Box("编辑框_原appid").toStdString(), c.appId);
  EXPECT_TRUE(Status().startsWith(Utf8("已获取原公众号token，有效至 "))) << Status().toStdString();
  ASSERT_EQ(platform->Requests().size(), 1u);
  EXPECT_EQ(platform->Requests()[0].path, kStableToken);
  EXPECT_EQ(platform->Requests()[0].body, TokenBody(false, false));

  // The new account's AppID is not the conversion's from_appid: 原appid stays.
  AskNewToken();
  EXPECT_EQ(Box("编辑框_新token").toStdString(), platform->CurrentToken(c.newAppId));
  EXPECT_EQ(Box("编辑框_原appid").toStdString(), c.appId);
  // The filled tokens work: the whole migration runs on them.
  Click("按钮_获取原openid");
  ASSERT_EQ(window->RowCount(), c.followers);
  Click("按钮_获取新openid");
  EXPECT_TRUE(AllConverted());
  EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
}

TEST_F(TokenTest, EachRefusalOfTheTokenCallShowsItsTextAndKeepsTheDialogOpen) {
  struct Case {
    int tokenError;        // the fake's forced error; 0: none
    bool wrongAppId;       // a typed AppID the platform does not know
    FakeFault fault;       // what the network does to the call
    std::string expected;  // part of 标签_结果
  };
  const std::vector<Case> cases = {
      {0, true, FakeFault::None, "错误码 40013"},
      {0, true, FakeFault::None, "AppID不对"},
      {40125, false, FakeFault::None, "AppSecret不对"},
      {40164, false, FakeFault::None, "本机IP地址 10.20.30.40 不在"},
      {40243, false, FakeFault::None, "AppSecret已被冻结"},
      {89503, false, FakeFault::None, "需要公众号管理员确认"},
      {45011, false, FakeFault::None, "一分钟后再试"},
      {0, false, FakeFault::Reset, "没有回复（网络失败）"},
      {0, false, FakeFault::Garbage, "回复不是JSON"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    FakePlatformConfig config = SmallPlatform();
    config.tokenError = c.tokenError;
    if (c.tokenError == 40164) config.notWhitelisted = "10.20.30.40";
    if (c.fault != FakeFault::None) config.faultAt[1] = c.fault;
    Start(config);
    const std::string appId = c.wrongAppId ? "wx0000000000000000" : platform->Config().appId;
    TokenDialog* dialog =
        AskToken(EditBox::OriginalToken, appId, platform->Config().originalSecret);
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->isVisible());
    EXPECT_TRUE(DialogResult(dialog).contains(Utf8(c.expected)))
        << DialogResult(dialog).toStdString();
    // What was typed stays for the fix and the retry; no box of the window changed.
    EXPECT_EQ(dialog->findChild<QLineEdit*>(QString::fromUtf8("编辑框_AppID"))->text(),
              Utf8(appId));
    EXPECT_TRUE(Box("编辑框_原token").isEmpty());
    EXPECT_TRUE(Box("编辑框_原appid").isEmpty());
    dialog->reject();
    window.reset();
    platform.reset();
  }
}

TEST_F(TokenTest, BatchRunOfTwentyFiveThousandRowsRenewsTokensThatDieEveryFortyCalls) {
  FakePlatformConfig config;
  config.followers = 25'000;
  config.tokenLifeCalls = 40;
  Start(config);
  FetchAllWithFixedToken();
  AskNewToken();
  platform->ClearRequests();
  TriggerBatch();

  EXPECT_TRUE(AllConverted());
  EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
  // 250 batches on tokens of 40 calls each: 7 tokens, 6 of them renewals. Each renewal follows a
  // refused batch, asks with force_refresh false (the dead token is not handed out again), and
  // the same batch goes again with the new token.
  const auto requests = platform->Requests();
  int renewals = 0;
  for (std::size_t i = 0; i < requests.size(); ++i) {
    if (requests[i].path != kStableToken) continue;
    ++renewals;
    ASSERT_GT(i, 0u);
    ASSERT_LT(i + 1, requests.size());
    EXPECT_EQ(requests[i].body, TokenBody(true, false));
    EXPECT_EQ(requests[i - 1].path, kChange);
    EXPECT_EQ(requests[i + 1].body, requests[i - 1].body);
    EXPECT_NE(requests[i + 1].query, requests[i - 1].query);  // the new token
  }
  EXPECT_EQ(renewals, 6);
  EXPECT_EQ(requests.size(), 250u + 6u + 6u);
  EXPECT_EQ(Box("编辑框_新token").toStdString(),
            platform->CurrentToken(platform->Config().newAppId));
  EXPECT_EQ(Status(), Utf8("完成：已转换25,000/25,000，续期6次"));
}

TEST_F(TokenTest, FetchRenewsBetweenPagesAndAsksForTheSamePageAgain) {
  FakePlatformConfig config;
  config.followers = 25'000;
  config.tokenLifeCalls = 2;
  Start(config);
  AskOriginalToken();
  const std::string first = Box("编辑框_原token").toStdString();
  platform->ClearRequests();
  Click("按钮_获取原openid");

  ASSERT_EQ(window->RowCount(), 25'000);
  EXPECT_EQ(window->CellText(24'999, ColumnOriginalOpenId), platform->OriginalOpenId(24'999));
  const auto requests = platform->Requests();
  // Pages 1 and 2, the third refused, the renewal, the third again, the empty end.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[3].path, kStableToken);
  EXPECT_EQ(requests[3].body, TokenBody(false, false));
  const std::string renewed = Box("编辑框_原token").toStdString();
  EXPECT_NE(renewed, first);
  const auto withoutToken = [](const std::string& query) {
    return query.substr(query.find('&') == std::string::npos ? query.size() : query.find('&'));
  };
  EXPECT_EQ(withoutToken(requests[4].query), withoutToken(requests[2].query));
  EXPECT_NE(requests[4].query.find(renewed), std::string::npos);
  EXPECT_TRUE(Status().endsWith(Utf8("，续期1次"))) << Status().toStdString();
}

TEST_F(TokenTest, ButtonRunAsksOnlyTheRefusedRowAgain) {
  FakePlatformConfig config = SmallPlatform();
  config.tokenLifeCalls = 3;
  Start(config);
  FetchAllWithFixedToken();
  AskNewToken();
  platform->ClearRequests();
  Click("按钮_获取新openid");

  EXPECT_TRUE(AllConverted());
  std::vector<std::string> sent;  // conversion bodies and "token" for each token call
  for (const auto& request : platform->Requests()) {
    sent.push_back(request.path == kStableToken ? "token" : request.body);
  }
  const auto row = [&](int i) {
    return ChangeOpenIdBody(platform->Config().appId, platform->OriginalOpenId(i));
  };
  const std::vector<std::string> expected = {row(0), row(1), row(2), row(3),  "token", row(3),
                                             row(4), row(5), row(6), "token", row(6)};
  EXPECT_EQ(sent, expected);
}

// The platform gives a token's successor in its last 5 minutes; the run asks for it before the
// token ends, once, and no request is refused.
TEST_F(TokenTest, ATokenNearItsEndIsRenewedAheadOnce) {
  auto seconds = std::make_shared<long long>(0);
  clock = [start = std::chrono::steady_clock::now(), seconds] {
    return start + std::chrono::seconds(*seconds);
  };
  FakePlatformConfig config = SmallPlatform();
  config.clock = clock;
  Start(config);
  FetchAllWithFixedToken();
  AskNewToken();
  const std::string first = Box("编辑框_新token").toStdString();
  *seconds = 7'000;  // 200 s left
  platform->ClearRequests();
  Click("按钮_获取新openid");

  EXPECT_TRUE(AllConverted());
  const std::string second = Box("编辑框_新token").toStdString();
  EXPECT_NE(second, first);
  const auto requests = platform->Requests();
  ASSERT_EQ(requests.size(), 1u + 7u);
  EXPECT_EQ(requests[0].path, kStableToken);
  for (std::size_t i = 1; i < requests.size(); ++i) {
    EXPECT_EQ(requests[i].query, "access_token=" + second);
  }
  EXPECT_EQ(Status(), Utf8("完成：已转换7/7，续期1次"));
}

TEST_F(TokenTest, ThreeRenewalsInARowWithoutAnAcceptedCallStopTheRun) {
  FakePlatformConfig config;
  config.followers = 300;
  // Every look at the clock is three hours on: each token is dead by its first use.
  auto ticks = std::make_shared<int>(0);
  config.clock = [start = std::chrono::steady_clock::now(), ticks] {
    return start + std::chrono::hours(3) * ++*ticks;
  };
  Start(config);
  FetchAllWithFixedToken();
  AskNewToken();
  platform->ClearRequests();
  TriggerBatch();

  EXPECT_EQ(platform->CountRequests(kStableToken), 3);
  EXPECT_EQ(platform->CountRequests(kChange), 4);
  EXPECT_EQ(window->NewOpenIdCount(), 0);  // the rows stay empty for the next run
  EXPECT_EQ(Status(), Utf8("已停止：新公众号token已过期（42001）"));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].startsWith(Utf8(StopMessage(OutcomeOfErrorCode(42001, "")))));
  EXPECT_TRUE(messages[0].contains(Utf8("自动续期token 3 次后"))) << messages[0].toStdString();
}

TEST_F(TokenTest, WithoutAHeldSecretARefusedTokenStopsTheRunAsBefore) {
  FakePlatformConfig config;
  config.followers = 300;
  config.tokenLifeCalls = 2;
  Start(config);
  FetchAllWithFixedToken();
  // A token of the token call, pasted by hand: no secret is held for it.
  AskNewToken();
  const QString pasted = Box("编辑框_新token");
  window.reset();
  Start(config);
  FetchAllWithFixedToken();
  Type("编辑框_新token", pasted.toStdString());
  platform->ClearRequests();
  TriggerBatch();
  EXPECT_EQ(platform->CountRequests(kStableToken), 0);
  EXPECT_EQ(Status(), Utf8("已停止：新公众号token无效（40001）"));
}

TEST_F(TokenTest, TheSecretIsNowhereTheProgramWritesAfterARenewalHeavyRun) {
  FakePlatformConfig config;
  config.followers = 3'000;
  config.tokenLifeCalls = 3;
  // A secret nobody else would write: its bytes are searched for afterwards.
  config.newSecret = "5ec12e7c0ffee5ec12e7c0ffee5ec1e7";
  // The program's temp folder is the test's own, so all of it can be searched.
  const std::filesystem::path temp = dir / "tmp";
  std::filesystem::create_directories(temp);
  // Put back as it was: unset when it was, as an empty TMPDIR names no folder at all.
  const bool hadTemp = qEnvironmentVariableIsSet("TMPDIR");
  const QByteArray oldTemp = qgetenv("TMPDIR");
  qputenv("TMPDIR", QByteArray::fromStdString(temp.string()));
  const std::shared_ptr<void> restore(nullptr, [&](void*) {
    if (hadTemp) {
      qputenv("TMPDIR", oldTemp);
    } else {
      qunsetenv("TMPDIR");
    }
  });
  Start(config);
  const auto since = std::filesystem::file_time_type::clock::now();
  FetchAllWithFixedToken();
  TokenDialog* dialog = OpenDialog(EditBox::NewToken);
  DialogType(dialog, "编辑框_AppID", platform->Config().newAppId);
  DialogType(dialog, "编辑框_AppSecret", config.newSecret);
  // The box gives nothing to the clipboard.
  QApplication::clipboard()->setText(QStringLiteral("before"));
  QLineEdit* secretBox = dialog->findChild<QLineEdit*>(QString::fromUtf8("编辑框_AppSecret"));
  secretBox->selectAll();
  secretBox->copy();
  QTest::keySequence(secretBox, QKeySequence::Copy);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("before"));
  dialog->findChild<QPushButton*>(QString::fromUtf8("按钮_获取"))->click();
  WaitForRun();
  TriggerBatch();
  ASSERT_TRUE(AllConverted());
  ASSERT_GE(platform->CountRequests(kStableToken), 10);
  saveAnswer = dir / "all.txt";
  Click("按钮2");
  window->findChild<QTableView*>("超级列表框1")->selectAll();
  window->findChild<QAction*>("copyAction")->trigger();

  const std::string secret = config.newSecret;
  EXPECT_FALSE(QApplication::clipboard()->text().contains(Utf8(secret)));
  EXPECT_FALSE(Status().contains(Utf8(secret)) || StatusTip().contains(Utf8(secret)));
  // Every file written since the run began where the program could write.
  std::vector<std::filesystem::path> places = {dir.path(), std::filesystem::current_path(),
                                               std::filesystem::temp_directory_path(),
                                               QDir::tempPath().toStdString()};
  for (const auto location :
       {QStandardPaths::AppConfigLocation, QStandardPaths::AppDataLocation,
        QStandardPaths::CacheLocation, QStandardPaths::GenericConfigLocation}) {
    places.emplace_back(QStandardPaths::writableLocation(location).toStdString());
  }
  int searched = 0;
  for (const auto& place : places) {
    std::error_code error;
    if (!std::filesystem::is_directory(place, error)) continue;
    for (auto it = std::filesystem::recursive_directory_iterator(
             place, std::filesystem::directory_options::skip_permission_denied, error);
         it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
      if (error) break;
      if (!it->is_regular_file(error) || it->last_write_time(error) < since ||
          it->file_size(error) > (64u << 20)) {
        continue;
      }
      std::ifstream in(it->path(), std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), {}};
      ++searched;
      EXPECT_EQ(bytes.find(secret), std::string::npos) << it->path();
    }
  }
  EXPECT_GE(searched, 1);  // the export at least
}

}  // namespace
}  // namespace vendrel
