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

#include "core/storage/os_file.h"
#include "core/texts/error_texts.h"
#include "core/texts/messages.h"
#include "core/texts/tag_texts.h"
#include "core/workflows/workflows.h"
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
// 老客户 when i % 3 == 1; follower 9 the tag of id 1, an ordinary one; 6 in 星标组, 7 no longer
// follows; 5 and 10 on the blacklist, which only getblacklist lists, a page an OPENID; a remark
// ("备注 i, \"x\"", which a CSV must quote) when i % 4 == 0; a UnionID for the even ones. The
// new account refuses a remark of 30 bytes or more with 40092. `fault` may answer a call instead.
class TagPlatform final : public HttpTransport {
 public:
  int followers = 12;
  std::function<std::optional<std::string>(const Call&)> fault;

  struct Account {
    std::map<long long, std::string> tags;
    std::map<std::string, std::set<long long>> members;  // OPENID -> tag ids
    std::map<std::string, std::string> remarks;
    std::vector<std::string> blacklist;
  };
  Account original, fresh;

  TagPlatform() {
    original.tags = {{1, "每天一罐可乐星人"}, {2, "星标组"}, {100, "VIP"}, {101, "老客户"}};
    fresh.tags = {{2, "星标组"}};
    original.blacklist = {OpenId(5), OpenId(10)};
    for (int i = 0; i < 40; ++i) {
      const std::string id = OpenId(i);
      if (i == 7) continue;
      auto& tags = original.members[id];
      if (i % 3 != 2) tags.insert(100);
      if (i % 3 == 1) tags.insert(101);
      if (i == 9) tags.insert(1);
      if (i == 6) tags.insert(2);
      if (i % 4 == 0) original.remarks[id] = "备注 " + std::to_string(i) + ", \"x\"";
    }
  }
  static std::string UnionId(const std::string& openId) { return "u" + openId.substr(1); }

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
  // An account's followers by tag name, the blacklist's as 黑名单.
  static std::map<std::string, std::set<std::string>> ByName(const Account& account) {
    std::map<std::string, std::set<std::string>> byName;
    for (const auto& [id, tags] : account.members) {
      for (const long long tag : tags) byName[account.tags.at(tag)].insert(id);
    }
    for (const std::string& id : account.blacklist) byName["黑名单"].insert(id);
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
        const std::string unionId =
            std::atoi(id.c_str() + 1) % 2 == 0
                ? std::string(R"(,"unionid":")").append(UnionId(id)).append("\"")
                : std::string();
        if (account == &original && member == account->members.end()) {
          reply.append(R"({"subscribe":0,"openid":")").append(id).append("\"").append(unionId);
          reply += '}';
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
        reply += unionId;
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
    if (call.path == "/cgi-bin/tags/members/batchtagging") {
      const auto tag = static_cast<long long>(body.Member("tagid")->number);
      if (tag == 2 || !account->tags.contains(tag)) return Error(45159);
      for (const std::string& id : Strings(body.Member("openid_list"))) {
        account->members[id].insert(tag);
      }
      return R"({"errcode":0,"errmsg":"ok"})";
    }
    if (call.path == "/cgi-bin/tags/members/batchblacklist") {
      for (const std::string& id : Strings(body.Member("openid_list"))) {
        if (std::find(account->blacklist.begin(), account->blacklist.end(), id) ==
            account->blacklist.end()) {
          account->blacklist.push_back(id);
        }
      }
      return R"({"errcode":0,"errmsg":"ok"})";
    }
    if (call.path == "/cgi-bin/tags/members/getblacklist") {
      // A page an OPENID; the end as count 0.
      const std::string begin = body.Member("begin_openid")->string;
      auto at = account->blacklist.begin();
      if (!begin.empty()) {
        at = std::find(account->blacklist.begin(), account->blacklist.end(), begin);
        if (at == account->blacklist.end()) return Error(40003);
        ++at;
      }
      const std::string total = std::to_string(account->blacklist.size());
      if (at == account->blacklist.end()) {
        return R"({"total":)" + total + R"(,"count":0,"next_openid":""})";
      }
      return R"({"total":)" + total + R"(,"count":1,"data":{"openid":[")" + *at +
             R"("]},"next_openid":")" + *at + "\"}";
    }
    if (call.path == "/cgi-bin/user/info/updateremark") {
      const std::string remark = body.Member("remark")->string;
      if (remark.size() >= 30) return Error(40092);
      account->remarks[body.Member("openid")->string] = remark;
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
constexpr const char* kBlacklist = "/cgi-bin/tags/members/batchblacklist";
constexpr const char* kGetBlacklist = "/cgi-bin/tags/members/getblacklist";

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
  // should hold after a restore (星标组 and remarks of 30 bytes or more left out).
  TagPlatform::Account Expected(int rows) const {
    TagPlatform::Account expected;
    for (int i = 0; i < rows; ++i) {
      for (const std::string& id : platform.original.blacklist) {
        if (id == OpenId(i)) expected.blacklist.push_back(Mapped(id));
      }
      const auto member = platform.original.members.find(OpenId(i));
      if (member == platform.original.members.end()) continue;
      for (const long long tag : member->second) {
        if (tag != 2) expected.members[Mapped(OpenId(i))].insert(tag);
      }
      const auto remark = platform.original.remarks.find(OpenId(i));
      if (remark != platform.original.remarks.end() && remark->second.size() < 30) {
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

// The whole road: read (the blacklist from its own list, a tag of id 1 by its name), restore by
// name, a second restore that sends nothing, the rows' tooltips and the CSV export.
TEST_F(TagWorkflowsTest, ReadRestoreByNameOnceAndExport) {
  Run(&Workflows::ReadTagsAndRemarks);
  EXPECT_EQ(platform.Count(kBatchGet), 1);
  EXPECT_EQ(platform.Count(kGetBlacklist), 3);  // two pages and the empty end
  EXPECT_EQ(GbkToUtf8(window.statuses.back().first), "完成：已读取12人，有标签7，有备注3");
  // The whole result in a box, readable without hovering.
  ASSERT_EQ(window.messages.size(), 1u);
  const std::string read = GbkToUtf8(window.messages.back());
  for (const char* line : {"获取标签和备注完成：12 位粉丝", "\n7 位有标签", "\n3 位有备注",
                           "\n6 位有UnionID", "\n2 个OPENID在黑名单中"}) {
    EXPECT_NE(read.find(line), std::string::npos) << line << " in " << read;
  }
  EXPECT_EQ(workflows.TagTip(OpenId(4)),
            "标签：VIP；老客户\n备注：备注 4, \"x\"\nUnionID：" + TagPlatform::UnionId(OpenId(4)));
  EXPECT_EQ(workflows.TagTip(OpenId(5)), "没有标签和备注\n在原公众号的黑名单中");
  EXPECT_EQ(workflows.TagTip(OpenId(9)), "标签：每天一罐可乐星人；VIP");
  EXPECT_EQ(workflows.TagTip(OpenId(7)), "已取消关注原公众号（没有标签和备注）");
  EXPECT_EQ(workflows.TagTip(OpenId(11)), "没有标签和备注");
  EXPECT_EQ(workflows.TagTip(OpenId(30)), "");  // not in the list

  // A second read asks for nothing: every row was read, the blacklist whole.
  platform.ClearCalls();
  Run(&Workflows::ReadTagsAndRemarks);
  EXPECT_TRUE(platform.Calls().empty());
  EXPECT_EQ(window.messages.size(), 1u);

  // Row 11 was never converted: it takes no part.
  window.SetCellText(11, ColumnNewOpenId, "");
  Run(&Workflows::RestoreTagsAndRemarks);
  EXPECT_EQ(TagPlatform::ByName(platform.fresh), TagPlatform::ByName(Expected(11)));
  EXPECT_EQ(platform.fresh.blacklist, Expected(11).blacklist);
  EXPECT_EQ(platform.fresh.remarks, Expected(11).remarks);
  EXPECT_EQ(platform.Count(kBlacklist), 1);
  EXPECT_EQ(platform.Count(kCreate), 3);  // VIP, 老客户 and the tag of id 1, by name
  const std::string detail = LastDetail();
  EXPECT_NE(detail.find("1 位粉丝在原公众号的星标组中"), std::string::npos) << detail;
  EXPECT_EQ(GbkToUtf8(window.statuses.back().first),
            "恢复完成：新建标签3，加标签7人，黑名单2，备注3");
  ASSERT_EQ(window.messages.size(), 2u);
  const std::string restored = GbkToUtf8(window.messages.back());
  EXPECT_NE(restored.find("恢复标签和备注完成："), std::string::npos) << restored;
  EXPECT_NE(restored.find("\n2 位粉丝加入黑名单"), std::string::npos) << restored;
  EXPECT_NE(restored.find("\n1 位在星标组中"), std::string::npos) << restored;

  platform.ClearCalls();
  Run(&Workflows::RestoreTagsAndRemarks);
  EXPECT_TRUE(platform.Calls().empty());
  EXPECT_EQ(GbkToUtf8(window.statuses.back().first), "完成：没有需要恢复的标签和备注");
  EXPECT_EQ(window.messages.size(), 2u);

  testing::TempDir dir;
  window.saveAnswers.push_back(SaveChoice(dir.path() / "tags", SaveFileType::Txt));
  workflows.ExportTagsAndRemarks();
  Text csv;
  ASSERT_EQ(ReadWholeFile(dir.path() / "tags.csv", csv, 1 << 20), FileResult::Ok);
  const std::string lines[] = {
      "\xEF\xBB\xBF原OPENID,新OPENID,标签,备注,备注过长,黑名单,UnionID",
      OpenId(0) + "," + Mapped(OpenId(0)) + ",VIP,\"备注 0, \"\"x\"\"\",,," +
          TagPlatform::UnionId(OpenId(0)),
      OpenId(1) + "," + Mapped(OpenId(1)) + ",VIP;老客户,,,,",
      OpenId(2) + "," + Mapped(OpenId(2)) + ",,,,," + TagPlatform::UnionId(OpenId(2)),
  };
  std::string expected;
  for (const std::string& line : lines) expected += line + "\r\n";
  EXPECT_EQ(csv.substr(0, expected.size()), expected);
  EXPECT_NE(csv.find("\r\n" + OpenId(5) + "," + Mapped(OpenId(5)) + ",,,,是,\r\n"),
            std::string::npos);
  EXPECT_NE(csv.find(OpenId(11) + ",,,,,,\r\n"), std::string::npos);  // no new OPENID
}

// Remarks are limited in bytes of UTF-8 (under 30), not in characters: what fits is sent, what
// does not fails its row without a request, and so does one the platform refuses all the same
// (40092); the run goes on, and a second run sends none of them again.
TEST_F(TagWorkflowsTest, RemarksAreMeasuredInBytes) {
  struct Case {
    const char* name;
    std::string remark;
    bool sent;
  };
  const std::string nine = "一二三四五六七八九";  // 27 bytes
  const Case cases[] = {
      {"ASCII, 29 bytes", std::string(29, 'a'), true},
      {"ASCII, 30 bytes", std::string(30, 'b'), false},
      {"ASCII, 31 bytes", std::string(31, 'c'), false},
      {"Chinese, 29 bytes", nine + "ab", true},
      {"Chinese, 30 bytes (10 characters)", nine + "十", false},
      {"Chinese, 31 bytes", nine + "十a", false},
      {"refused by the platform (40092)", "好", true},
  };
  platform.original.remarks.clear();
  for (int i = 0; i < 7; ++i) platform.original.remarks[OpenId(i)] = cases[i].remark;
  Run(&Workflows::ReadTagsAndRemarks);
  const std::string refused = Mapped(OpenId(6));
  platform.fault = [&](const Call& call) -> std::optional<std::string> {
    if (call.path != kRemark || call.body.find(refused) == std::string::npos) return std::nullopt;
    return R"({"errcode":40092,"errmsg":"invalid remark name"})";
  };
  platform.ClearCalls();
  Run(&Workflows::RestoreTagsAndRemarks);
  for (int i = 0; i < 7; ++i) {
    SCOPED_TRACE(cases[i].name);
    bool asked = false;
    for (const Call& call : platform.Calls()) {
      asked =
          asked || (call.path == kRemark && call.body.find(Mapped(OpenId(i))) != std::string::npos);
    }
    EXPECT_EQ(asked, cases[i].sent);
    EXPECT_EQ(platform.fresh.remarks.contains(Mapped(OpenId(i))), cases[i].sent && i != 6);
  }
  const std::string detail = LastDetail();
  EXPECT_NE(detail.find("失败 4 行，" + std::string(kRemarkTooLongText)), std::string::npos)
      << detail;
  EXPECT_NE(detail.find("失败 1 行，" + ErrorShortText(PlatformCall::TagRestore, 40092, "")),
            std::string::npos)
      << detail;
  // The rest went on: tags, blacklist.
  EXPECT_EQ(TagPlatform::ByName(platform.fresh), TagPlatform::ByName(Expected(12)));
  ASSERT_FALSE(window.messages.empty());
  const std::string box = GbkToUtf8(window.messages.back());
  EXPECT_NE(box.find(std::string(kRemarkTooLongAdvice)), std::string::npos) << box;

  platform.ClearCalls();
  Run(&Workflows::RestoreTagsAndRemarks);
  EXPECT_TRUE(platform.Calls().empty());
  EXPECT_NE(LastDetail().find("5 个备注新公众号不接受"), std::string::npos) << LastDetail();

  // The export keeps every remark whole and says which are too long.
  testing::TempDir dir;
  window.saveAnswers.push_back(SaveChoice(dir.path() / "tags", SaveFileType::Txt));
  workflows.ExportTagsAndRemarks();
  Text csv;
  ASSERT_EQ(ReadWholeFile(dir.path() / "tags.csv", csv, 1 << 20), FileResult::Ok);
  EXPECT_NE(csv.find("," + nine + "十a,是,"), std::string::npos);
  EXPECT_NE(csv.find("," + nine + "ab,,"), std::string::npos);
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
  EXPECT_EQ(kept.TagTip(OpenId(4)),
            "标签：VIP；老客户\n备注：备注 4, \"x\"\nUnionID：" + TagPlatform::UnionId(OpenId(4)));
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

// What a restore gave is kept beside the tags: a restore in the next session (a new Workflows over
// the same folder, as the next vendrel-cli run) sends nothing.
TEST_F(TagWorkflowsTest, WhatARestoreGaveIsKeptForTheNextSession) {
  testing::TempDir dir;
  WorkflowConfig config = Config();
  config.workFolder = dir.path();
  {
    Workflows first(window, state, config);
    first.ReadTagsAndRemarks();
    ASSERT_TRUE(window.WaitForRun());
    first.RestoreTagsAndRemarks();
    ASSERT_TRUE(window.WaitForRun());
    EXPECT_EQ(TagPlatform::ByName(platform.fresh), TagPlatform::ByName(Expected(12)));
    EXPECT_EQ(first.EndSession(), std::nullopt);
  }
  platform.ClearCalls();
  Workflows next(window, state, config);
  next.RestoreLastList();
  next.RestoreTagsAndRemarks();
  ASSERT_TRUE(window.WaitForRun());
  EXPECT_EQ(platform.Count(kTagging), 0);
  EXPECT_EQ(platform.Count(kBlacklist), 0);
  EXPECT_EQ(platform.Count(kRemark), 0);
  EXPECT_EQ(GbkToUtf8(window.statuses.back().first), "完成：没有需要恢复的标签和备注");
}

// A run stopped by the daily quota keeps what it did; the next one goes on from there and gives
// nothing twice.
TEST_F(TagWorkflowsTest, ARunStoppedByTheQuotaGoesOnWhereItStopped) {
  Run(&Workflows::ReadTagsAndRemarks);
  window.messages.clear();  // the read's result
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
  ASSERT_EQ(window.messages.size(), 2u);  // and the result
  EXPECT_NE(GbkToUtf8(window.messages.back()).find("\n2 个备注已设置"), std::string::npos);
}

// Every error the tag calls state: whether the run goes on, what the row or the run says.
TEST_F(TagWorkflowsTest, EachErrorOfTheTagCallsWithItsText) {
  struct Case {
    const char* name;
    bool read;         // the read run; else the restore
    std::string path;  // the call that fails
    int row;           // only a call naming this row's OPENID fails; -1: every such call
    long long errcode;
    bool stops;        // the run ends with the stop box, else with its result's
    std::string text;  // in the stop box, else in the run's detail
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
      window.messages.clear();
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
    ASSERT_EQ(window.messages.size(), 1u);
    const std::string box = GbkToUtf8(window.messages.back());
    const std::string said = c.stops ? box : GbkToUtf8(window.details.back());
    EXPECT_NE(said.find(c.text), std::string::npos) << said;
    EXPECT_EQ(box.find("已停止") != std::string::npos, c.stops) << box;
    // Each says what it means and what to do, in the box too.
    const std::string advice =
        ErrorAdvice(c.read ? PlatformCall::TagRead : restore, c.errcode, "refused");
    EXPECT_FALSE(advice.empty());
    EXPECT_NE(said.find(advice), std::string::npos) << said;
    EXPECT_NE(box.find(advice), std::string::npos) << box;
    if (!c.stops && !c.read) {
      // The rest went on: what did not fail is on the new account.
      EXPECT_FALSE(TagPlatform::ByName(platform.fresh).empty());
    }
  }
}

// What a read must not keep as read for good: a follower whose tag the re-read of the tag list
// could not name (the re-read failed), one past a reply's caps; and a blacklist read that fails
// says so. The next read asks for exactly those again.
TEST_F(TagWorkflowsTest, WhatCouldNotBeReadWholeStaysUnread) {
  platform.original.tags[150] = "新标签";
  platform.original.members[OpenId(3)].insert(150);  // made after the tag list was read
  platform.original.remarks[OpenId(8)] = std::string(2'000, 'r');
  int tagLists = 0;
  platform.fault = [&](const Call& call) -> std::optional<std::string> {
    if (call.path == "/cgi-bin/tags/get" && ++tagLists == 1) {
      return R"({"tags":[{"id":100,"name":"VIP"},{"id":101,"name":"老客户"}]})";
    }
    if (call.path == "/cgi-bin/tags/get") return R"({"errcode":-1,"errmsg":"busy"})";
    if (call.path == kGetBlacklist) return R"({"errcode":40003,"errmsg":"invalid openid"})";
    return std::nullopt;
  };
  Run(&Workflows::ReadTagsAndRemarks);
  ASSERT_EQ(window.messages.size(), 1u);
  EXPECT_EQ(window.messages.back().find(GbkMessageText("已停止")), std::string::npos);
  window.messages.clear();
  const std::string detail = LastDetail();
  // 3 and 9 (whose tag of id 1 the first list left out too).
  EXPECT_NE(detail.find("失败 2 行，重新读取标签列表失败（"), std::string::npos) << detail;
  EXPECT_NE(detail.find("失败 1 行，平台回复的备注或UnionID超过1024字节：" + OpenId(8)),
            std::string::npos)
      << detail;
  EXPECT_NE(detail.find("黑名单没有读完"), std::string::npos) << detail;
  EXPECT_EQ(workflows.TagTip(OpenId(3)), "");
  EXPECT_EQ(workflows.TagTip(OpenId(8)), "");
  EXPECT_NE(workflows.TagTip(OpenId(4)), "");

  platform.fault = nullptr;
  platform.original.remarks[OpenId(8)] = "短的";
  platform.ClearCalls();
  Run(&Workflows::ReadTagsAndRemarks);
  ASSERT_EQ(platform.Count(kBatchGet), 1);
  for (const Call& call : platform.Calls()) {
    if (call.path != kBatchGet) continue;
    EXPECT_NE(call.body.find(OpenId(3)), std::string::npos);
    EXPECT_NE(call.body.find(OpenId(8)), std::string::npos);
    EXPECT_NE(call.body.find(OpenId(9)), std::string::npos);
    EXPECT_EQ(call.body.find(OpenId(4)), std::string::npos);
  }
  EXPECT_EQ(platform.Count(kGetBlacklist), 3);
  EXPECT_EQ(workflows.TagTip(OpenId(3)), "标签：VIP；新标签");
  EXPECT_EQ(workflows.TagTip(OpenId(9)), "标签：每天一罐可乐星人；VIP");
  EXPECT_EQ(workflows.TagTip(OpenId(5)), "没有标签和备注\n在原公众号的黑名单中");
}

// A hostile tag list is refused at once, as a whole: no reply fills the tag table or holds the
// window's tooltips up.
TEST_F(TagWorkflowsTest, AReplyPastTheCapsIsRefused) {
  std::string tags = R"({"tags":[)";
  for (int i = 0; i < 100'000; ++i) {
    tags += (i == 0 ? "" : ",") + std::string(R"({"id":)") + std::to_string(100 + i) +
            R"(,"name":"t)" + std::to_string(i) + "\"}";
  }
  tags += "]}";
  platform.fault = [&](const Call& call) -> std::optional<std::string> {
    if (call.path == "/cgi-bin/tags/get") return tags;
    return std::nullopt;
  };
  Run(&Workflows::ReadTagsAndRemarks);
  EXPECT_EQ(platform.Count(kBatchGet), 0);
  EXPECT_NE(LastDetail().find("失败 12 行"), std::string::npos) << LastDetail();
  EXPECT_EQ(workflows.TagTip(OpenId(0)), "");
}

// Each entry chosen before what it needs says what comes first, and asks the platform nothing.
TEST_F(TagWorkflowsTest, EachEntrySaysWhatComesFirst) {
  workflows.RestoreTagsAndRemarks();
  workflows.ExportTagsAndRemarks();
  window.editTexts[EditBox::OriginalToken] = "";
  workflows.ReadTagsAndRemarks();
  window.editTexts[EditBox::OriginalToken] = "ORIGINAL";
  Run(&Workflows::ReadTagsAndRemarks);
  ASSERT_EQ(window.messages.size(), 4u);
  window.messages.pop_back();  // the read's result
  platform.ClearCalls();
  for (int row = 0; row < platform.followers; ++row) window.SetCellText(row, ColumnNewOpenId, "");
  workflows.RestoreTagsAndRemarks();
  const std::vector<Text> expected{
      GbkMessageText(kMessageNoTagsRead), GbkMessageText(kMessageNoTagsRead),
      GbkMessageText(kMessageEnterOriginalToken), GbkMessageText(kMessageNoNewOpenIds)};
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
  EXPECT_EQ(window.details.back().find(GbkMessageText("失败")), std::string::npos);
}

}  // namespace
}  // namespace vendrel
