// Tags and remarks carried over, against the core's fake window and a platform in memory, so these
// run in both builds (under Wine too): the read, the restore and its resumption, the export, and
// what each error of the tag calls does and says.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/file_io.h"
#include "core/model/error_texts.h"
#include "core/model/messages.h"
#include "core/model/tag_texts.h"
#include "core/workflows.h"
#include "http/http_transport.h"
#include "json/json_data.h"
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

// Both accounts' tags and remarks in memory. Original follower i: tag VIP when i % 3 != 2, also
// 老客户 when i % 3 == 1; follower 5 in 黑名单, 6 in 星标组, 7 no longer follows; a remark
// ("备注 i, \"x\"", which a CSV must quote) when i % 4 == 0. `fault` may answer a call instead.
class TagPlatform final : public HttpTransport {
 public:
  int followers = 12;
  std::function<std::optional<std::string>(const Call&)> fault;

  struct Account {
    std::map<long long, std::string> tags;
    std::map<std::string, std::set<long long>> members;  // OPENID -> tag ids
    std::map<std::string, std::string> remarks;
  };
  Account original, fresh;

  TagPlatform() {
    original.tags = {{1, "黑名单"}, {2, "星标组"}, {100, "VIP"}, {101, "老客户"}};
    fresh.tags = {{1, "黑名单"}, {2, "星标组"}};
    for (int i = 0; i < 40; ++i) {
      const std::string id = OpenId(i);
      if (i == 7) continue;
      auto& tags = original.members[id];
      if (i % 3 != 2) tags.insert(100);
      if (i % 3 == 1) tags.insert(101);
      if (i == 5) tags.insert(1);
      if (i == 6) tags.insert(2);
      if (i % 4 == 0) original.remarks[id] = "备注 " + std::to_string(i) + ", \"x\"";
    }
  }

  ExchangeResult Exchange(const PreparedRequest& request) override {
    const Call call = test::CallOf(request);
    const std::lock_guard lock(mutex_);
    calls_.push_back(call);
    std::optional<std::string> reply = fault ? fault(call) : std::nullopt;
    ExchangeResult result;
    result.rawHeaders = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n";
    result.body = BytesFromText(reply ? *reply : Answer(call));
    return result;
  }
  std::vector<Call> Calls() {
    const std::lock_guard lock(mutex_);
    return calls_;
  }
  int Count(std::string_view path) {
    int n = 0;
    for (const Call& call : Calls()) n += call.path == path;
    return n;
  }
  void ClearCalls() {
    const std::lock_guard lock(mutex_);
    calls_.clear();
  }
  // An account's followers by tag name.
  static std::map<std::string, std::set<std::string>> ByName(const Account& account) {
    std::map<std::string, std::set<std::string>> byName;
    for (const auto& [id, tags] : account.members) {
      for (const long long tag : tags) byName[account.tags.at(tag)].insert(id);
    }
    return byName;
  }

 private:
  static std::string Error(long long code) {
    return R"({"errcode":)" + std::to_string(code) + R"(,"errmsg":"refused"})";
  }
  static std::string Quote(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
      if (c == '"') out += '\\';
      out += c;
    }
    return out + '"';
  }
  static std::vector<std::string> Strings(const JsonValue* list, const char* member = nullptr) {
    std::vector<std::string> out;
    if (list == nullptr) return out;
    for (const JsonValue& item : list->elements) {
      const JsonValue* value = member ? item.Member(member) : &item;
      if (value != nullptr) out.push_back(value->string);
    }
    return out;
  }

  std::string Answer(const Call& call) {
    Account* account = call.token == "ORIGINAL" ? &original
                       : call.token == "NEW"    ? &fresh
                                                : nullptr;
    if (account == nullptr) return Error(40001);
    JsonValue body;
    if (!call.body.empty() && !json_.Read(call.body, body)) return Error(47001);
    if (call.path == "/cgi-bin/tags/get") {
      std::string reply = R"({"tags":[)";
      for (const auto& [id, name] : account->tags) {
        reply += (reply.back() == '[' ? "" : ",") + std::string(R"({"id":)") + std::to_string(id) +
                 R"(,"name":)" + Quote(name) + R"(,"count":0})";
      }
      return reply + "]}";
    }
    if (call.path == "/cgi-bin/user/info/batchget") {
      std::string reply = R"({"user_info_list":[)";
      for (const std::string& id : Strings(body.Member("user_list"), "openid")) {
        reply += reply.back() == '[' ? "" : ",";
        const auto member = account->members.find(id);
        if (account == &original && member == account->members.end()) {
          reply += R"({"subscribe":0,"openid":")" + id + "\"}";
          continue;
        }
        std::string tags;
        if (member != account->members.end()) {
          for (const long long tag : member->second) {
            tags += (tags.empty() ? "" : ",") + std::to_string(tag);
          }
        }
        const auto remark = account->remarks.find(id);
        reply += R"({"subscribe":1,"openid":")";
        reply += id;
        reply += R"(","remark":)";
        reply += Quote(remark == account->remarks.end() ? "" : remark->second);
        reply += R"(,"tagid_list":[)";
        reply += tags;
        reply += "]}";
      }
      return reply + "]}";
    }
    if (call.path == "/cgi-bin/tags/create") {
      const std::string name = body.Member("tag")->Member("name")->string;
      for (const auto& [id, existing] : account->tags) {
        if (existing == name) return Error(45157);
      }
      const long long id = 100 + static_cast<long long>(account->tags.size());
      account->tags[id] = name;
      return R"({"tag":{"id":)" + std::to_string(id) + R"(,"name":)" + Quote(name) + "}}";
    }
    if (call.path == "/cgi-bin/tags/members/batchtagging" ||
        call.path == "/cgi-bin/tags/members/batchblacklist") {
      const bool blacklist = call.path.ends_with("batchblacklist");
      const long long tag = blacklist ? 1 : static_cast<long long>(body.Member("tagid")->number);
      for (const std::string& id : Strings(body.Member("openid_list"))) {
        account->members[id].insert(tag);
      }
      return R"({"errcode":0,"errmsg":"ok"})";
    }
    if (call.path == "/cgi-bin/user/info/updateremark") {
      account->remarks[body.Member("openid")->string] = body.Member("remark")->string;
      return R"({"errcode":0,"errmsg":"ok"})";
    }
    return "<html>not found</html>";
  }

  std::mutex mutex_;
  std::vector<Call> calls_;
  JsonDataReader json_;
};

constexpr const char* kTagging = "/cgi-bin/tags/members/batchtagging";
constexpr const char* kRemark = "/cgi-bin/user/info/updateremark";
constexpr const char* kBatchGet = "/cgi-bin/user/info/batchget";
constexpr const char* kCreate = "/cgi-bin/tags/create";

class TagWorkflowsTest : public ::testing::Test {
 protected:
  TagWorkflowsTest() : workflows(window, state, Config()) {
    window.editTexts[EditBox::OriginalToken] = "ORIGINAL";
    window.editTexts[EditBox::NewToken] = "NEW";
    std::vector<std::pair<Text, Text>> rows;
    rows.reserve(static_cast<std::size_t>(platform.followers));
    for (int i = 0; i < platform.followers; ++i) rows.emplace_back(OpenId(i), Mapped(OpenId(i)));
    window.SetRows(rows);
  }
  WorkflowConfig Config() {
    WorkflowConfig config;
    config.apiBase = "http://127.0.0.1:9";
    config.transport = &platform;
    config.proxyFor = [](std::string_view) { return ProxySetting{}; };
    for (auto& delay : config.retry.busyDelays) delay = std::chrono::milliseconds(1);
    for (auto& delay : config.retry.noReplyDelays) delay = std::chrono::milliseconds(1);
    return config;
  }
  void Run(void (Workflows::*control)()) {
    (workflows.*control)();
    ASSERT_TRUE(window.WaitForRun());
  }
  std::string LastDetail() const {
    return window.details.empty() ? "" : GbkToUtf8(window.details.back());
  }
  // The original account's state, by mapping, for the rows with a new OPENID: what the new one
  // should hold after a restore (星标组 left out).
  TagPlatform::Account Expected(int rows) const {
    TagPlatform::Account expected;
    for (int i = 0; i < rows; ++i) {
      const auto member = platform.original.members.find(OpenId(i));
      if (member == platform.original.members.end()) continue;
      for (const long long tag : member->second) {
        if (tag != 2) expected.members[Mapped(OpenId(i))].insert(tag);
      }
      const auto remark = platform.original.remarks.find(OpenId(i));
      if (remark != platform.original.remarks.end()) {
        expected.remarks[Mapped(OpenId(i))] = remark->second;
      }
    }
    expected.tags = platform.original.tags;
    return expected;
  }

  TagPlatform platform;
  FakeWindow window;
  WindowState state;
  Workflows workflows;
};

// The whole road: read, restore by name, a second restore that sends nothing, the rows'
// tooltips and the CSV export.
TEST_F(TagWorkflowsTest, ReadRestoreByNameOnceAndExport) {
  Run(&Workflows::ReadTagsAndRemarks);
  EXPECT_EQ(platform.Count(kBatchGet), 1);
  EXPECT_EQ(GbkToUtf8(window.statuses.back().first), "完成：已读取12人，有标签8，有备注3");
  EXPECT_EQ(workflows.TagTip(OpenId(4)), "标签：VIP；老客户\n备注：备注 4, \"x\"");
  EXPECT_EQ(workflows.TagTip(OpenId(7)), "已取消关注原公众号（没有标签和备注）");
  EXPECT_EQ(workflows.TagTip(OpenId(11)), "没有标签和备注");
  EXPECT_EQ(workflows.TagTip(OpenId(30)), "");  // not in the list

  // A second read asks for nothing: every row was read.
  platform.ClearCalls();
  Run(&Workflows::ReadTagsAndRemarks);
  EXPECT_EQ(platform.Count(kBatchGet), 0);

  // Row 11 was never converted: it takes no part.
  window.SetCellText(11, ColumnNewOpenId, "");
  Run(&Workflows::RestoreTagsAndRemarks);
  EXPECT_EQ(TagPlatform::ByName(platform.fresh), TagPlatform::ByName(Expected(11)));
  EXPECT_EQ(platform.fresh.remarks, Expected(11).remarks);
  EXPECT_EQ(platform.Count("/cgi-bin/tags/members/batchblacklist"), 1);
  EXPECT_EQ(platform.Count(kCreate), 2);
  const std::string detail = LastDetail();
  EXPECT_NE(detail.find("1 位粉丝在原公众号的星标组中"), std::string::npos) << detail;
  EXPECT_TRUE(window.messages.empty());

  platform.ClearCalls();
  Run(&Workflows::RestoreTagsAndRemarks);
  EXPECT_TRUE(platform.Calls().empty());
  EXPECT_EQ(GbkToUtf8(window.statuses.back().first), "完成：没有需要恢复的标签和备注");

  testing::TempDir dir;
  window.saveAnswers.push_back(SaveChoice(dir.path() / "tags", SaveFileType::Txt));
  workflows.ExportTagsAndRemarks();
  Text csv;
  ASSERT_EQ(ReadWholeFile(dir.path() / "tags.csv", csv, 1 << 20), FileResult::Ok);
  const std::string lines[] = {
      "\xEF\xBB\xBF原OPENID,新OPENID,标签,备注",
      OpenId(0) + "," + Mapped(OpenId(0)) + ",VIP,\"备注 0, \"\"x\"\"\"",
      OpenId(1) + "," + Mapped(OpenId(1)) + ",VIP;老客户,",
      OpenId(2) + "," + Mapped(OpenId(2)) + ",,",
  };
  std::string expected;
  for (const std::string& line : lines) expected += line + "\r\n";
  EXPECT_EQ(csv.substr(0, expected.size()), expected);
  EXPECT_NE(csv.find(OpenId(11) + ",,,\r\n"), std::string::npos);  // the row without new OPENID
}

// 停止 as the platform answers a read: what it answered is kept, in the store and on the disk,
// and never asked for again (asking costs quota, and only the original account can answer).
TEST_F(TagWorkflowsTest, AnAnswerThatArrivesAfterStopIsKept) {
  testing::TempDir dir;
  WorkflowConfig config = Config();
  config.workFolder = dir.path();
  Workflows kept(window, state, config);
  platform.fault = [&](const Call& call) -> std::optional<std::string> {
    if (call.path == kBatchGet) kept.StopRun();  // pressed while the answer is on its way
    return std::nullopt;
  };
  kept.ReadTagsAndRemarks();
  ASSERT_TRUE(window.WaitForRun());
  EXPECT_EQ(GbkToUtf8(window.statuses.back().first).rfind("已停止", 0), 0u);
  EXPECT_EQ(kept.TagTip(OpenId(4)), "标签：VIP；老客户\n备注：备注 4, \"x\"");
  Text file;
  ASSERT_EQ(ReadWholeFile(dir.path() / "tags.vendrel", file, 1 << 20), FileResult::Ok);
  int followers = 0;
  ReadTagFile(file, [&](const FollowerTags&) { ++followers; });
  EXPECT_EQ(followers, 12);
  platform.fault = nullptr;
  platform.ClearCalls();
  kept.ReadTagsAndRemarks();
  ASSERT_TRUE(window.WaitForRun());
  EXPECT_EQ(platform.Count(kBatchGet), 0);
}

// A run stopped by the daily quota keeps what it did; the next one goes on from there and gives
// nothing twice.
TEST_F(TagWorkflowsTest, ARunStoppedByTheQuotaGoesOnWhereItStopped) {
  Run(&Workflows::ReadTagsAndRemarks);
  int remarksLeft = 1;
  platform.fault = [&](const Call& call) -> std::optional<std::string> {
    if (call.path != kRemark || remarksLeft-- > 0) return std::nullopt;
    return R"({"errcode":45009,"errmsg":"reach max api daily quota limit"})";
  };
  Run(&Workflows::RestoreTagsAndRemarks);
  ASSERT_EQ(window.messages.size(), 1u);
  const std::string message = GbkToUtf8(window.messages.back());
  EXPECT_NE(message.find("今日调用次数已用完（45009）"), std::string::npos) << message;
  EXPECT_NE(message.find("明天"), std::string::npos) << message;
  EXPECT_EQ(platform.fresh.remarks.size(), 1u);

  platform.fault = nullptr;
  const std::vector<Call> before = platform.Calls();
  platform.ClearCalls();
  Run(&Workflows::RestoreTagsAndRemarks);
  EXPECT_EQ(platform.Count(kTagging), 0);
  EXPECT_EQ(platform.Count(kCreate), 0);
  EXPECT_EQ(platform.Count(kRemark), 2);  // the two remarks left, each once
  EXPECT_EQ(platform.fresh.remarks, Expected(12).remarks);
  EXPECT_EQ(TagPlatform::ByName(platform.fresh), TagPlatform::ByName(Expected(12)));
  EXPECT_EQ(window.messages.size(), 1u);
}

// Every error the tag calls state: whether the run goes on, what the row or the run says.
TEST_F(TagWorkflowsTest, EachErrorOfTheTagCallsWithItsText) {
  struct Case {
    const char* name;
    bool read;         // the read run; else the restore
    std::string path;  // the call that fails
    int row;           // only a call naming this row's OPENID fails; -1: every such call
    long long errcode;
    bool stops;        // the run ends with a message box
    std::string text;  // in the message, else in the run's detail
  };
  const PlatformCall restore = PlatformCall::TagRestore;
  const Case cases[] = {
      {"too many tags", false, kCreate, -1, 45056, false,
       ErrorShortText(restore, 45056, "") + "：VIP"},
      {"name too long", false, kCreate, -1, 45158, false,
       ErrorShortText(restore, 45158, "") + "：VIP"},
      {"follower has 20 tags", false, kTagging, 3, 45059, false,
       "失败 1 行，" + ErrorShortText(restore, 45059, "") + "：" + OpenId(3)},
      {"not the new account's", false, kTagging, 3, 40003, false,
       "失败 1 行，OPENID不属于新公众号（40003）：" + OpenId(3)},
      {"remark of another account", false, kRemark, 4, 49003, false,
       "失败 1 行，OPENID不属于新公众号（49003）：" + OpenId(4)},
      {"remarks unverified", false, kRemark, -1, 48001, false,
       "失败 3 行，新公众号无权设置备注（48001）"},
      {"remark quota", false, kRemark, -1, 45009, true, "今日调用次数已用完（45009）"},
      {"token expired", false, kTagging, -1, 42001, true, "新公众号token已过期（42001）"},
      {"not the original's", true, kBatchGet, 2, 40003, false,
       "失败 1 行，OPENID不属于原公众号（40003）：" + OpenId(2)},
      {"original frozen", true, kBatchGet, -1, 48001, true, "原公众号无权读取粉丝信息（48001）"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TagPlatform platform;
    FakeWindow window;
    WindowState state;
    WorkflowConfig config = Config();
    config.transport = &platform;
    window.editTexts = this->window.editTexts;
    window.rows = this->window.rows;
    Workflows workflows(window, state, config);
    if (!c.read) {
      workflows.ReadTagsAndRemarks();
      ASSERT_TRUE(window.WaitForRun());
    }
    const std::string named = c.row < 0 ? "" : (c.read ? OpenId(c.row) : Mapped(OpenId(c.row)));
    platform.fault = [&](const Call& call) -> std::optional<std::string> {
      if (call.path != c.path || call.body.find(named) == std::string::npos) return std::nullopt;
      return R"({"errcode":)" + std::to_string(c.errcode) + R"(,"errmsg":"refused"})";
    };
    if (c.read) {
      workflows.ReadTagsAndRemarks();
    } else {
      workflows.RestoreTagsAndRemarks();
    }
    ASSERT_TRUE(window.WaitForRun());
    ASSERT_EQ(window.messages.size(), c.stops ? 1u : 0u);
    const std::string said =
        c.stops ? GbkToUtf8(window.messages.back()) : GbkToUtf8(window.details.back());
    EXPECT_NE(said.find(c.text), std::string::npos) << said;
    // Each says what it means and what to do.
    const std::string advice =
        ErrorAdvice(c.read ? PlatformCall::TagRead : restore, c.errcode, "refused");
    EXPECT_FALSE(advice.empty());
    EXPECT_NE(said.find(advice), std::string::npos) << said;
    if (!c.stops && !c.read) {
      // The rest went on: what did not fail is on the new account.
      EXPECT_FALSE(platform.fresh.members.empty());
    }
  }
}

// Each entry chosen before what it needs says what comes first, and asks the platform nothing.
TEST_F(TagWorkflowsTest, EachEntrySaysWhatComesFirst) {
  workflows.RestoreTagsAndRemarks();
  workflows.ExportTagsAndRemarks();
  window.editTexts[EditBox::OriginalToken] = "";
  workflows.ReadTagsAndRemarks();
  window.editTexts[EditBox::OriginalToken] = "ORIGINAL";
  Run(&Workflows::ReadTagsAndRemarks);
  platform.ClearCalls();
  for (int row = 0; row < platform.followers; ++row) window.SetCellText(row, ColumnNewOpenId, "");
  workflows.RestoreTagsAndRemarks();
  const std::vector<Text> expected{MessageText(kMessageNoTagsRead), MessageText(kMessageNoTagsRead),
                                   MessageText(kMessageEnterOriginalToken),
                                   MessageText(kMessageNoNewOpenIds)};
  EXPECT_EQ(window.messages, expected);
  EXPECT_TRUE(platform.Calls().empty());
  EXPECT_EQ(window.saveDialogShown, 0);
}

// 45157: a tag made meanwhile under the same name is taken as it is.
TEST_F(TagWorkflowsTest, ATagThatExistsByNameIsTaken) {
  Run(&Workflows::ReadTagsAndRemarks);
  platform.fault = [&](const Call& call) -> std::optional<std::string> {
    if (call.path != kCreate || call.body.find("VIP") == std::string::npos) return std::nullopt;
    platform.fresh.tags[150] = "VIP";  // another program made it just now
    return R"({"errcode":45157,"errmsg":"invalid tag name"})";
  };
  Run(&Workflows::RestoreTagsAndRemarks);
  EXPECT_EQ(TagPlatform::ByName(platform.fresh), TagPlatform::ByName(Expected(12)));
  EXPECT_EQ(window.details.back().find(MessageText("失败")), std::string::npos);
}

}  // namespace
}  // namespace vendrel
