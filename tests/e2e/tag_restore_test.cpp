// Tags and remarks carried over, through the real window's list menu against the fake platform:
// read from the original account, kept through the program's end, converted, restored on the new
// account by tag name.
#include <QAbstractItemModel>
#include <QTableView>

#include <set>
#include <string>

#include "core/texts/status_text.h"
#include "core/texts/tag_texts.h"
#include "tests/e2e/migration_fixture.h"

namespace vendrel {
namespace {

constexpr std::string_view kTagging = "/cgi-bin/tags/members/batchtagging";
constexpr std::string_view kBlacklist = "/cgi-bin/tags/members/batchblacklist";
constexpr std::string_view kRemark = "/cgi-bin/user/info/updateremark";
constexpr std::string_view kCreate = "/cgi-bin/tags/create";
constexpr std::string_view kGetBlacklist = "/cgi-bin/tags/members/getblacklist";

class TagRestoreTest : public MigrationTest {
 public:
  QString RowTip(int row) {
    auto* list = window->findChild<QTableView*>("超级列表框1");
    return list->model()->data(list->model()->index(row, 1), Qt::ToolTipRole).toString();
  }
  // The rows' new OPENIDs, for what the new account should hold.
  std::set<std::string> Converted() const {
    std::set<std::string> converted;
    for (int row = 0; row < window->RowCount(); ++row) {
      converted.insert(platform->NewOpenId(platform->OriginalOpenId(row)));
    }
    return converted;
  }
};

// As the platform keeps them: the blacklist only in getblacklist (never in tagid_list), a tag of
// id 1 with an ordinary name, remarks some of which are too long for the API, UnionIDs. Read,
// kept through the program's end, converted, restored (stopped by the remark quota, resumed the
// next day), then a restore that sends nothing.
TEST_F(TagRestoreTest, ReadConvertRestoreAndResumeTheNextDay) {
  FakePlatformConfig config;
  config.followers = 25'000;
  config.tags = 30;
  config.remarks = 500;
  config.longRemarks = 40;
  config.unfollowed = 200;
  config.blacklisted = 73;
  config.blacklistPageSize = 50;  // two pages and the empty end
  config.starred = 30;
  config.tagOne = 100;
  config.unionIds = true;
  config.remarkDailyQuota = 300;
  workFolder = dir / "data";
  Start(config);
  Fetch(config.originalToken);
  ASSERT_EQ(window->RowCount(), 25'000);

  // Before the migration: the blacklist, then every row's tags and remark, 100 followers a
  // request; the result in a box.
  StatusRecorder recorder(StatusLine(), shown);
  platform->ClearRequests();
  Trigger("readTagsAction");
  EXPECT_EQ(platform->CountRequests("/cgi-bin/user/info/batchget"), 250);
  EXPECT_EQ(platform->CountRequests(kGetBlacklist), 3);
  EXPECT_TRUE(Status().startsWith(Message("完成：已读取25,000人，有标签")));
  EXPECT_TRUE(Status().endsWith(Message("，有备注500")));
  EXPECT_TRUE(StatusTip().contains(Message("200 位已取消关注（没有标签和备注）")));
  EXPECT_TRUE(shown.first().startsWith(Message("读取标签 0/25,000")));
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains(Message("\n73 个OPENID在黑名单中")))
      << messages[0].toStdString();
  EXPECT_TRUE(messages[0].contains(Message("\n500 位有备注")));
  const FakePlatform::AccountTags original = platform->TagsOf(false);
  const std::set<std::string>& blacklisted = original.members.at("黑名单");
  ASSERT_EQ(blacklisted.size(), 73u);
  bool tipShown = false;
  for (int row = 0; row < 25'000 && !tipShown; ++row) {
    const std::string& id = platform->OriginalOpenId(row);
    const auto remark = original.remarks.find(id);
    if (remark == original.remarks.end() || !blacklisted.contains(id)) continue;
    const QString tip = RowTip(row);
    EXPECT_TRUE(tip.contains(QString::fromStdString("备注：" + remark->second))) << row;
    EXPECT_TRUE(tip.contains(Message("在原公众号的黑名单中"))) << row;
    EXPECT_TRUE(tip.contains(QString::fromStdString("UnionID：" + FakePlatform::UnionIdOf(id))));
    tipShown = true;
  }
  EXPECT_TRUE(tipShown);

  // The program ends before the migration: what was read comes back at the next start.
  window.reset();
  messages.clear();
  Open();
  const StatusRecorder reopened(StatusLine(), shown);
  ASSERT_EQ(window->RowCount(), 25'000);
  EXPECT_TRUE(Status().endsWith(Message("另有25,000位粉丝的标签和备注"))) << Status().toStdString();
  // A second read asks for nothing, the blacklist neither: it was read whole.
  Type("编辑框_原token", config.originalToken);
  platform->ClearRequests();
  Trigger("readTagsAction");
  EXPECT_TRUE(platform->Requests().empty());
  EXPECT_TRUE(messages.isEmpty());

  TypeConversionValues();
  TriggerBatch();
  ASSERT_EQ(window->NewOpenIdCount(), 25'000);

  // After it: stopped by the remark quota, said in a box, resumed the next day.
  platform->ClearRequests();
  Trigger("restoreTagsAction");
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains(Message("今日调用次数已用完（45009）")));
  EXPECT_TRUE(messages[0].contains(Message("明天")));
  EXPECT_EQ(platform->CountRequests(kCreate), 31);    // 30 and the tag of id 1, by name
  EXPECT_EQ(platform->CountRequests(kBlacklist), 4);  // 73 followers, 20 a request
  EXPECT_EQ(platform->CountRequests(kRemark), 301);   // none too long among them
  EXPECT_EQ(platform->TagsOf(true).remarks.size(), 300u);
  // The remarks too long for the platform were never sent: their rows failed, said in the box.
  EXPECT_TRUE(messages[0].contains(Message("\n40 个备注超过30字节，没有发送")));
  EXPECT_TRUE(messages[0].contains(Message("失败 40 行：") + Message(kRemarkTooLongText)));
  EXPECT_TRUE(messages[0].contains(Message(kRemarkTooLongAdvice)));

  platform->AdvanceDay();
  platform->ClearRequests();
  Trigger("restoreTagsAction");
  ASSERT_EQ(messages.size(), 2);
  EXPECT_EQ(platform->CountRequests(kTagging), 0);
  EXPECT_EQ(platform->CountRequests(kCreate), 0);
  EXPECT_EQ(platform->CountRequests(kBlacklist), 0);
  EXPECT_EQ(platform->CountRequests(kRemark), 160);  // the 200 left, but the 40 too long
  EXPECT_TRUE(shown.contains(Message("恢复标签 0/160")));
  // The whole result in the box, and the long remarks not sent again.
  const QString result = messages[1];
  EXPECT_TRUE(result.contains(Message("\n160 个备注已设置"))) << result.toStdString();
  EXPECT_TRUE(result.contains(Message("\n40 个备注新公众号不接受（之前已失败），没有再发送")));
  // Every blacklisted follower with a new OPENID on the new account's blacklist, the tag of id 1
  // by name, nobody else blacklisted, every remark that fits.
  EXPECT_EQ(platform->RestoreDifferences(Converted()), "");
  const FakePlatform::AccountTags restored = platform->TagsOf(true);
  EXPECT_EQ(restored.members.at("黑名单").size(), 73u);
  EXPECT_EQ(restored.members.at("每天一罐可乐星人").size(),
            original.members.at("每天一罐可乐星人").size());
  EXPECT_EQ(platform->RepeatedWrites(), 0);

  // Everything is there: a further restore sends nothing.
  platform->ClearRequests();
  Trigger("restoreTagsAction");
  EXPECT_TRUE(platform->Requests().empty());
  EXPECT_EQ(messages.size(), 2);

  // And the operator has it all in a file, restored or not: the long remarks whole and marked.
  saveAnswer = SaveChoice(dir / "标签", SaveFileType::Txt);
  window->findChild<QAction*>("exportTagsAction")->trigger();
  const std::string csv = ReadBytes(dir / "标签.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 25'001);
  EXPECT_TRUE(
      csv.starts_with("\xEF\xBB\xBF原OPENID,新OPENID,标签,备注,备注过长,黑名单,UnionID\r\n"));
  const std::string& first = platform->OriginalOpenId(0);
  EXPECT_NE(csv.find("\r\n" + first + "," + platform->NewOpenId(first) + ","), std::string::npos);
  std::size_t tooLong = 0, onBlacklist = 0;
  for (std::size_t at = 0; (at = csv.find(",是,", at)) != std::string::npos; ++at) ++tooLong;
  for (std::size_t at = 0; (at = csv.find(",是,o", at)) != std::string::npos; ++at) ++onBlacklist;
  EXPECT_EQ(tooLong, 40u + onBlacklist);  // a blacklisted row's ",是,o" holds ",是," too
  EXPECT_EQ(onBlacklist, 73u);
}

}  // namespace
}  // namespace vendrel
