// Tags and remarks carried over, through the real window's list menu against the fake platform:
// read from the original account, kept through the program's end, converted, restored on the new
// account by tag name.
#include <QAbstractItemModel>
#include <QTableView>

#include "core/model/status_text.h"
#include "tests/e2e/migration_fixture.h"

namespace vendrel {
namespace {

constexpr std::string_view kTagging = "/cgi-bin/tags/members/batchtagging";
constexpr std::string_view kBlacklist = "/cgi-bin/tags/members/batchblacklist";
constexpr std::string_view kRemark = "/cgi-bin/user/info/updateremark";
constexpr std::string_view kCreate = "/cgi-bin/tags/create";

class TagRestoreTest : public MigrationTest {
 public:
  QString RowTip(int row) {
    auto* list = window->findChild<QTableView*>("超级列表框1");
    return list->model()->data(list->model()->index(row, 1), Qt::ToolTipRole).toString();
  }
  // What the new account should hold: the original account's tags and remarks by mapping,
  // without 星标组, which cannot be made by name.
  FakePlatform::AccountTags Expected() const {
    FakePlatform::AccountTags expected;
    for (const auto& [name, members] : platform->TagsOf(false).members) {
      if (name == "星标组") continue;
      for (const std::string& id : members) expected.members[name].insert(platform->NewOpenId(id));
    }
    for (const auto& [id, remark] : platform->TagsOf(false).remarks) {
      expected.remarks[platform->NewOpenId(id)] = remark;
    }
    return expected;
  }
};

TEST_F(TagRestoreTest, ReadConvertRestoreAndResumeTheNextDay) {
  FakePlatformConfig config;
  config.followers = 25'000;
  config.tags = 30;
  config.remarks = 500;
  config.unfollowed = 200;
  config.blacklisted = 40;
  config.starred = 30;
  config.remarkDailyQuota = 300;
  workFolder = dir / "data";
  Start(config);
  Fetch(config.originalToken);
  ASSERT_EQ(window->RowCount(), 25'000);

  // Before the migration: every row's tags and remark, 100 followers a request.
  StatusRecorder recorder(StatusLine(), shown);
  platform->ClearRequests();
  Trigger("readTagsAction");
  EXPECT_EQ(platform->CountRequests("/cgi-bin/user/info/batchget"), 250);
  EXPECT_TRUE(Status().startsWith(Message("完成：已读取25,000人，有标签")));
  EXPECT_TRUE(Status().endsWith(Message("，有备注500")));
  EXPECT_TRUE(StatusTip().contains(Message("200 位已取消关注（没有标签和备注）")));
  EXPECT_TRUE(shown.first().startsWith(Message("读取标签 0/25,000")));
  const FakePlatform::AccountTags original = platform->TagsOf(false);
  for (int row = 0; row < 25'000; ++row) {
    const std::string& id = platform->OriginalOpenId(row);
    const auto remark = original.remarks.find(id);
    if (remark == original.remarks.end()) continue;
    EXPECT_TRUE(RowTip(row).contains(QString::fromStdString("备注：" + remark->second))) << row;
    break;
  }

  // The program ends before the migration: what was read comes back at the next start.
  window.reset();
  Open();
  const StatusRecorder reopened(StatusLine(), shown);
  ASSERT_EQ(window->RowCount(), 25'000);
  EXPECT_TRUE(Status().endsWith(Message("另有25,000位粉丝的标签和备注"))) << Status().toStdString();
  // A second read asks for none of them.
  Type("编辑框_原token", config.originalToken);
  platform->ClearRequests();
  Trigger("readTagsAction");
  EXPECT_EQ(platform->CountRequests("/cgi-bin/user/info/batchget"), 0);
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
  EXPECT_EQ(platform->CountRequests(kCreate), 30);
  EXPECT_EQ(platform->CountRequests(kBlacklist), 2);
  EXPECT_EQ(platform->TagsOf(true).remarks.size(), 300u);

  platform->AdvanceDay();
  platform->ClearRequests();
  Trigger("restoreTagsAction");
  EXPECT_EQ(messages.size(), 1);
  EXPECT_EQ(platform->CountRequests(kTagging), 0);
  EXPECT_EQ(platform->CountRequests(kCreate), 0);
  EXPECT_EQ(platform->CountRequests(kRemark), 200);
  EXPECT_EQ(Status(), Message("恢复完成：新建标签0，加标签0人，备注200"));
  EXPECT_TRUE(shown.contains(Message("恢复标签 0/200")));
  const FakePlatform::AccountTags restored = platform->TagsOf(true);
  const FakePlatform::AccountTags expected = Expected();
  EXPECT_EQ(restored.members.size(), 31u);  // 30 tags and 黑名单
  EXPECT_TRUE(restored.members == expected.members);
  EXPECT_TRUE(restored.remarks == expected.remarks);
  EXPECT_EQ(platform->RepeatedWrites(), 0);

  // Everything is there: a further restore sends nothing.
  platform->ClearRequests();
  Trigger("restoreTagsAction");
  EXPECT_TRUE(platform->Requests().empty());

  // And the operator has it all in a file, restored or not.
  saveAnswer = SaveChoice(dir / "标签", SaveFileType::Txt);
  window->findChild<QAction*>("exportTagsAction")->trigger();
  const std::string csv = ReadBytes(dir / "标签.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 25'001);
  EXPECT_TRUE(csv.starts_with("\xEF\xBB\xBF原OPENID,新OPENID,标签,备注\r\n"));
  const std::string& first = platform->OriginalOpenId(0);
  EXPECT_NE(csv.find("\r\n" + first + "," + platform->NewOpenId(first) + ","), std::string::npos);
}

}  // namespace
}  // namespace vendrel
