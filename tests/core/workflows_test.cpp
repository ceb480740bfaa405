// The workflows against the core's fake window, without a toolkit: the platform answers through an
// in-memory transport, so these run in both builds (under Wine too). The test's thread is the
// window's; each run goes on its own thread, and a test can hold a request in flight to stop the
// run at a known point.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/platform_api.h"
#include "core/texts/messages.h"
#include "core/texts/status_text.h"
#include "core/workflows/workflows.h"
#include "http/http_transport.h"
#include "tests/support/fake_window.h"
#include "tests/support/platform_calls.h"
#include "tests/support/temp_dir.h"
#include "text/codepage.h"

namespace vendrel {
namespace {

using test::Call;
using test::Mapped;
using test::OpenId;
using testing::FakeWindow;

// The platform in memory: the follower list in pages, the conversion (one or many OPENIDs a
// call) and the token call of the new account, whose tokens each serve `tokenLifeCalls` calls.
// A call can be held in flight until the test lets it go.
class PlatformTransport final : public HttpTransport {
 public:
  int followers = 250;
  int pageSize = 100;
  std::string originalToken = "ORIGINAL";
  std::string newToken = "NEW";
  std::string appId = "wxORIGINAL";
  std::string newAppId = "wxNEW";
  std::string newSecret = "SECRET";
  int tokenLifeCalls = 0;  // 0: issued tokens never end

  ExchangeResult Exchange(const PreparedRequest& request) override {
    const Call call = test::CallOf(request);
    std::unique_lock lock(mutex_);
    calls_.push_back(call);
    const std::size_t number = calls_.size();
    if (holdAt_ == number) {
      changed_.notify_all();
      changed_.wait(lock, [&] { return holdAt_ != number; });
    }
    ExchangeResult result;
    result.rawHeaders = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
    result.body = BytesFromText(Answer(call, test::QueryParam(call.query, "next_openid")));
    return result;
  }

  // Call `number` (1-based) waits, once it has come, until Release.
  void HoldCall(std::size_t number) {
    const std::lock_guard lock(mutex_);
    holdAt_ = number;
  }
  bool Holding() {
    const std::lock_guard lock(mutex_);
    return holdAt_ != 0 && calls_.size() >= holdAt_;
  }
  void Release() {
    {
      const std::lock_guard lock(mutex_);
      holdAt_ = 0;
    }
    changed_.notify_all();
  }
  std::vector<Call> Calls() {
    const std::lock_guard lock(mutex_);
    return calls_;
  }
  void ClearCalls() {
    const std::lock_guard lock(mutex_);
    calls_.clear();
  }
  std::string IssuedToken() {
    const std::lock_guard lock(mutex_);
    return issued_;
  }

 private:
  // The quoted values after `key` up to the next ']' or '}'.
  static std::vector<std::string> Quoted(std::string_view body, std::string_view key) {
    std::vector<std::string> values;
    std::size_t at = body.find(key);
    if (at == std::string_view::npos) return values;
    const std::size_t end = body.find_first_of("]}", at + key.size());
    at = body.find('"', at + key.size());
    while (at < end) {
      const std::size_t close = body.find('"', at + 1);
      values.emplace_back(body.substr(at + 1, close - at - 1));
      at = body.find('"', close + 1);
    }
    return values;
  }

  std::string Answer(const Call& call, const std::string& next) {
    if (call.path == "/cgi-bin/user/get") return UserList(call.token, next);
    if (call.path == "/cgi-bin/changeopenid") return Conversion(call.token, call.body);
    if (call.path == "/cgi-bin/stable_token") return StableToken(call.body);
    return "<html>not found</html>";
  }
  std::string UserList(const std::string& token, const std::string& next) const {
    if (token != originalToken) return R"({"errcode":40001,"errmsg":"invalid credential"})";
    int start = 0;
    while (!next.empty() && start < followers && OpenId(start) != next) ++start;
    if (!next.empty()) ++start;
    const int end = std::min(followers, start + pageSize);
    const std::string total = std::to_string(followers);
    if (start >= end) return R"({"total":)" + total + R"(,"count":0,"next_openid":""})";
    std::string ids;
    for (int i = start; i < end; ++i) ids += (i == start ? "\"" : ",\"") + OpenId(i) + "\"";
    return R"({"total":)" + total + R"(,"count":)" + std::to_string(end - start) +
           R"(,"data":{"openid":[)" + ids + R"(]},"next_openid":")" + OpenId(end - 1) + "\"}";
  }
  std::string Conversion(const std::string& token, const std::string& body) {
    if (token == issued_ && !issued_.empty()) {
      if (tokenLifeCalls > 0 && issuedUses_++ >= tokenLifeCalls) {
        return R"({"errcode":42001,"errmsg":"access_token expired"})";
      }
    } else if (token != newToken) {
      return R"({"errcode":40001,"errmsg":"invalid credential"})";
    }
    const std::vector<std::string> from = Quoted(body, "\"from_appid\"");
    if (from.empty() || from.front() != appId) {
      return R"({"errcode":63178,"errmsg":"appid wrong"})";
    }
    std::string items;
    for (const std::string& id : Quoted(body, "\"openid_list\"")) {
      items += std::string(items.empty() ? "" : ",") + R"({"ori_openid":")" + id +
               R"(","new_openid":")" + Mapped(id) + R"(","err_msg":"ok"})";
    }
    return R"({"errcode":0,"errmsg":"ok","result_list":[)" + items + "]}";
  }
  std::string StableToken(const std::string& body) {
    if (body.find("\"appid\":\"" + newAppId + "\"") == std::string::npos ||
        body.find("\"secret\":\"" + newSecret + "\"") == std::string::npos) {
      return R"({"errcode":40125,"errmsg":"invalid appsecret"})";
    }
    // The same token while it lives; a new one once it is spent.
    if (issued_.empty() || (tokenLifeCalls > 0 && issuedUses_ >= tokenLifeCalls)) {
      issued_ = "ISSUED" + std::to_string(++tokensIssued_);
      issuedUses_ = 0;
    }
    return R"({"access_token":")" + issued_ + R"(","expires_in":7200})";
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
  std::size_t holdAt_ = 0;
  std::string issued_;
  int issuedUses_ = 0;
  int tokensIssued_ = 0;
};

class WorkflowsTest : public ::testing::Test {
 protected:
  WorkflowsTest() : workflows(window, state, Config()) {
    window.editTexts[EditBox::OriginalToken] = platform.originalToken;
    window.editTexts[EditBox::NewToken] = platform.newToken;
    window.editTexts[EditBox::OriginalAppId] = platform.appId;
  }
  WorkflowConfig Config() {
    WorkflowConfig config;
    config.apiBase = "http://127.0.0.1:9";  // loopback: the token call may send its secret
    config.transport = &platform;
    config.proxyFor = [](std::string_view) { return ProxySetting{}; };
    for (auto& delay : config.retry.busyDelays) delay = std::chrono::milliseconds(1);
    for (auto& delay : config.retry.noReplyDelays) delay = std::chrono::milliseconds(1);
    return config;
  }
  // Rows 0..n-1 of the platform's followers, new OPENIDs empty.
  void Followers(int n) {
    std::vector<std::pair<Text, Text>> rows(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) rows[static_cast<std::size_t>(i)].first = OpenId(i);
    window.SetRows(rows);
  }
  // The new OPENIDs of rows [0, converted) and the rest empty.
  static std::vector<Text> ConvertedUpTo(int converted, int rows) {
    std::vector<Text> column(static_cast<std::size_t>(rows));
    for (int i = 0; i < converted; ++i) column[static_cast<std::size_t>(i)] = Mapped(OpenId(i));
    return column;
  }
  std::string LastStatus() const {
    return window.statuses.empty() ? "" : GbkToUtf8(window.statuses.back().first);
  }
  std::vector<std::string> Paths() {
    std::vector<std::string> paths;
    for (const Call& call : platform.Calls()) paths.push_back(call.path);
    return paths;
  }

  PlatformTransport platform;
  FakeWindow window;
  WindowState state;
  Workflows workflows;  // last: its run ends before the window and the platform go
};

TEST_F(WorkflowsTest, FetchFillsTheListOnceItHasEveryPage) {
  Followers(2);
  window.SetCellText(0, ColumnNewOpenId, "converted");
  workflows.FetchOriginalOpenIds();
  ASSERT_TRUE(window.WaitForRun());
  // Three pages of 100, 100 and 50, then the empty reply after the last.
  EXPECT_EQ(platform.Calls().size(), 4u);
  std::vector<Text> all(250);
  for (int i = 0; i < 250; ++i) all[static_cast<std::size_t>(i)] = OpenId(i);
  EXPECT_EQ(window.OriginalOpenIds(), all);
  EXPECT_EQ(window.NewOpenIds(), std::vector<Text>(250));
  EXPECT_EQ(window.rows.back()[ColumnId], "250");
  EXPECT_EQ(window.runsStarted, std::vector<RunKind>{RunKind::Fetch});
  EXPECT_FALSE(window.running.has_value());
  EXPECT_EQ(LastStatus(), FetchDoneText(250, 1, true));
  EXPECT_TRUE(window.messages.empty());
}

// Each run, stopped by its own control while a request is in flight, ends at that request: the
// rows it wrote stay, its status says how far it came, and the batch run then goes on from the
// rows still empty until the list is whole.
// The request in flight at 停止 is answered all the same: its answer is kept (asking again costs
// quota), and nothing is asked after it.
TEST_F(WorkflowsTest, AStoppedRunKeepsWhatItWroteAndTheBatchRunGoesOn) {
  struct Case {
    const char* name;
    void (Workflows::*control)();
    int rows;
    std::size_t heldCall;  // the request in flight at the stop
    int converted;         // rows written by then, its answer's among them
    std::string stopped;
  };
  const Case cases[] = {
      // Not the last page: the list stays as it was.
      {"fetch", &Workflows::FetchOriginalOpenIds, 3, 3, 0, FetchStoppedText(250)},
      {"button's run", &Workflows::ConvertOpenIds, 10, 3, 3, "已停止：已转换3/10"},
      {"batch run", &Workflows::ConvertEmptyRowsInBatches, 250, 2, 200, "已停止：已转换200/250"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Followers(c.rows);
    window.statuses.clear();
    platform.ClearCalls();
    platform.HoldCall(c.heldCall);
    (workflows.*c.control)();
    ASSERT_TRUE(window.RunTasksUntil([&] { return platform.Holding(); }));
    ASSERT_EQ(window.running, window.runsStarted.back());
    (workflows.*c.control)();  // the control reads 停止 now
    platform.Release();
    ASSERT_TRUE(window.WaitForRun());
    EXPECT_EQ(platform.Calls().size(), c.heldCall);  // nothing asked after the stop
    EXPECT_EQ(LastStatus(), c.stopped);
    EXPECT_EQ(window.NewOpenIds(), ConvertedUpTo(c.converted, c.rows));
    EXPECT_EQ(window.OriginalOpenIds().size(), static_cast<std::size_t>(c.rows));  // fetch: as was

    platform.ClearCalls();
    workflows.ConvertEmptyRowsInBatches();
    ASSERT_TRUE(window.WaitForRun());
    std::vector<std::string> bodies;
    for (const Call& call : platform.Calls()) bodies.push_back(call.body);
    std::vector<std::string> expected;
    for (int first = c.converted; first < c.rows; first += 100) {
      std::vector<Text> ids;
      for (int i = first; i < std::min(c.rows, first + 100); ++i) ids.push_back(OpenId(i));
      expected.push_back(BatchChangeOpenIdBody(platform.appId, ids));
    }
    EXPECT_EQ(bodies, expected);
    EXPECT_EQ(window.NewOpenIds(), ConvertedUpTo(c.rows, c.rows));
  }
  EXPECT_TRUE(window.messages.empty());
}

// The fetch's last reply arrives as 停止 does: the list is filled with every page.
TEST_F(WorkflowsTest, AFetchWhoseLastReplyArrivesAfterStopFillsTheList) {
  Followers(3);
  platform.HoldCall(4);  // three pages, then the empty one that ends the list
  workflows.FetchOriginalOpenIds();
  ASSERT_TRUE(window.RunTasksUntil([&] { return platform.Holding(); }));
  workflows.FetchOriginalOpenIds();  // 停止
  platform.Release();
  ASSERT_TRUE(window.WaitForRun());
  EXPECT_EQ(platform.Calls().size(), 4u);
  EXPECT_EQ(window.OriginalOpenIds().size(), 250u);
  EXPECT_EQ(LastStatus(), FetchDoneText(250, 0, false));
}

// The session ends as the fetch's last reply arrives: the list is in the window before the
// program goes, though the window's queue is never handled again.
TEST_F(WorkflowsTest, AFetchThatEndsWithTheSessionFillsTheList) {
  Followers(3);
  platform.HoldCall(4);
  workflows.FetchOriginalOpenIds();
  ASSERT_TRUE(window.RunTasksUntil([&] { return platform.Holding(); }));
  platform.Release();
  EXPECT_EQ(workflows.EndSession(), std::nullopt);
  EXPECT_EQ(window.OriginalOpenIds().size(), 250u);
}

// While a run goes on, no other starts: the other controls and the token dialog are refused, a
// drop changes nothing and says why, and an export writes the list as it stands.
TEST_F(WorkflowsTest, RunsDoNotNestAndTheListIsLeftToTheRun) {
  Followers(10);
  testing::TempDir dir;
  testing::WriteBytes(dir.path() / "drop.txt", "dropped\r\n");
  platform.HoldCall(3);
  workflows.ConvertOpenIds();
  ASSERT_TRUE(window.RunTasksUntil([&] { return platform.Holding(); }));

  workflows.FetchOriginalOpenIds();
  workflows.ConvertEmptyRowsInBatches();
  std::optional<Workflows::TokenDialogResult> dialog;
  workflows.FetchTokenWithSecret(
      EditBox::NewToken, platform.newAppId, SecretText(platform.newSecret),
      [&](const Workflows::TokenDialogResult& result) { dialog = result; });
  ASSERT_TRUE(dialog.has_value());
  EXPECT_FALSE(dialog->filled);
  EXPECT_FALSE(dialog->message.empty());
  workflows.OnFileDropped(dir.path() / "drop.txt");
  EXPECT_EQ(LastStatus(), kDropDuringRun);
  window.saveAnswers.push_back(dir.path() / "all");
  workflows.ExportAllData();
  Text written;
  for (int i = 0; i < 10; ++i)
    written += OpenId(i) + "|" + (i < 2 ? Mapped(OpenId(i)) : "") + "\r\n";
  EXPECT_EQ(testing::ReadBytes(dir.path() / "all.txt"), written);

  platform.Release();
  ASSERT_TRUE(window.WaitForRun());
  EXPECT_EQ(window.runsStarted, std::vector<RunKind>{RunKind::Convert});
  EXPECT_EQ(Paths(), std::vector<std::string>(10, "/cgi-bin/changeopenid"));
  EXPECT_EQ(window.NewOpenIds(), ConvertedUpTo(10, 10));
  EXPECT_EQ(window.OriginalOpenIds()[0], OpenId(0));
  EXPECT_TRUE(window.messages.empty());
}

// The token dialog's call fills the box and holds the secret; the runs then renew a token the
// platform refuses as expired and ask for the refused rows again, and the box shows the last.
TEST_F(WorkflowsTest, TheDialogsTokenIsRenewedByEachRunAsItDies) {
  platform.tokenLifeCalls = 4;
  std::optional<Workflows::TokenDialogResult> dialog;
  workflows.FetchTokenWithSecret(
      EditBox::NewToken, " " + platform.newAppId, SecretText(platform.newSecret),
      [&](const Workflows::TokenDialogResult& result) { dialog = result; });
  ASSERT_TRUE(window.WaitForRun());
  ASSERT_TRUE(dialog.has_value());
  EXPECT_TRUE(dialog->filled);
  EXPECT_EQ(window.EditText(EditBox::NewToken), "ISSUED1");
  EXPECT_EQ(window.EditText(EditBox::OriginalAppId), platform.appId);  // only the original's
  EXPECT_TRUE(workflows.HoldsSecretFor(EditBox::NewToken));

  struct Case {
    const char* name;
    void (Workflows::*control)();
    int rows;
  };
  // Ten calls each, on tokens of four: two renewals, each after a refused call.
  const Case cases[] = {{"button's run", &Workflows::ConvertOpenIds, 10},
                        {"batch run", &Workflows::ConvertEmptyRowsInBatches, 1'000}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Followers(c.rows);
    platform.ClearCalls();
    (workflows.*c.control)();
    ASSERT_TRUE(window.WaitForRun());
    EXPECT_EQ(window.NewOpenIds(), ConvertedUpTo(c.rows, c.rows));
    const std::vector<Call> calls = platform.Calls();
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < calls.size(); ++i) {
      paths.push_back(calls[i].path);
      // A renewal follows a refused call, which then goes again with the new token.
      if (calls[i].path == "/cgi-bin/stable_token") {
        ASSERT_GT(i, 0u);
        ASSERT_LT(i + 1, calls.size());
        EXPECT_EQ(calls[i + 1].body, calls[i - 1].body);
        EXPECT_NE(calls[i + 1].token, calls[i - 1].token);
      }
    }
    EXPECT_EQ(std::count(paths.begin(), paths.end(), "/cgi-bin/stable_token"), 2);
    EXPECT_EQ(calls.size(), 10u + 2u + 2u);
    EXPECT_EQ(window.EditText(EditBox::NewToken), platform.IssuedToken());
    EXPECT_TRUE(LastStatus().ends_with("，续期2次")) << LastStatus();
  }
  EXPECT_TRUE(window.messages.empty());
}

// The setting's first address refuses every connection: the request goes to the next address and
// the run stays there. A reply from the first address, whatever its errcode, keeps the run there.
class UnreachableFirst final : public HttpTransport {
 public:
  explicit UnreachableFirst(HttpTransport& platform) : platform_(platform) {}
  ExchangeResult Exchange(const PreparedRequest& request) override {
    hosts.push_back(request.host);
    if (request.host != "127.0.0.2") return platform_.Exchange(request);
    if (!firstAnswers.empty()) {
      ExchangeResult result;
      result.rawHeaders = "HTTP/1.1 200 OK\r\n\r\n";
      result.body = BytesFromText(firstAnswers);
      return result;
    }
    ExchangeResult refused;
    refused.failure = TransportFailure::kRefused;
    return refused;
  }
  std::vector<std::string> hosts;  // of every request, in order; on the run's thread
  std::string firstAnswers;        // what the first address answers; empty: it is unreachable

 private:
  HttpTransport& platform_;
};

TEST_F(WorkflowsTest, AnUnreachableAddressGivesWayToTheNextForTheRestOfTheRun) {
  const std::string answers[] = {"", R"({"errcode":40001,"errmsg":"invalid credential"})",
                                 R"({"errcode":45009,"errmsg":"reach max api daily quota limit"})"};
  for (const std::string& first : answers) {
    SCOPED_TRACE(first.empty() ? "the first address is unreachable" : first);
    UnreachableFirst transport(platform);
    transport.firstAnswers = first;
    WorkflowConfig config = Config();
    config.apiBase = "http://127.0.0.2:9";
    config.fallbackBases = {"http://127.0.0.1:9"};
    config.transport = &transport;
    FakeWindow fetching;
    fetching.editTexts = window.editTexts;
    WindowState fetchState;
    Workflows fetch(fetching, fetchState, config);
    fetch.FetchOriginalOpenIds();
    ASSERT_TRUE(fetching.WaitForRun());
    if (!first.empty()) {
      // The platform's refusal is an answer: nothing goes to the fallback.
      EXPECT_EQ(transport.hosts, std::vector<std::string>{"127.0.0.2"});
      EXPECT_EQ(fetching.RowCount(), 0);
      continue;
    }
    // One refused connection, then every page from the fallback, and the status says where.
    ASSERT_GE(transport.hosts.size(), 2u);
    EXPECT_EQ(transport.hosts.front(), "127.0.0.2");
    EXPECT_EQ(std::count(transport.hosts.begin(), transport.hosts.end(), "127.0.0.2"), 1);
    EXPECT_EQ(fetching.RowCount(), 250);
    ASSERT_FALSE(fetching.details.empty());
    EXPECT_NE(GbkToUtf8(fetching.details.back()).find("平台地址：http://127.0.0.1:9"),
              std::string::npos)
        << GbkToUtf8(fetching.details.back());

    // Each run starts at the first address again and moves on the same way: the batch run, and
    // the token call.
    transport.hosts.clear();
    fetch.ConvertEmptyRowsInBatches();
    ASSERT_TRUE(fetching.WaitForRun());
    EXPECT_EQ(std::count(transport.hosts.begin(), transport.hosts.end(), "127.0.0.2"), 1);
    EXPECT_EQ(fetching.NewOpenIds().back(), Mapped(OpenId(249)));
    transport.hosts.clear();
    std::optional<Workflows::TokenDialogResult> answer;
    fetch.FetchTokenWithSecret(
        EditBox::NewToken, platform.newAppId, SecretText(platform.newSecret),
        [&](const Workflows::TokenDialogResult& result) { answer = result; });
    ASSERT_TRUE(fetching.WaitForRun());
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->filled) << GbkToUtf8(answer->message);
    EXPECT_EQ(transport.hosts, (std::vector<std::string>{"127.0.0.2", "127.0.0.1"}));
  }
}

}  // namespace
}  // namespace vendrel
