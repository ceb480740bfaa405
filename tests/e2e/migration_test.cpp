// The whole migration through the real window against the fake platform on loopback.
#include "tests/e2e/migration_fixture.h"

namespace vendrel {
namespace {

TEST_F(MigrationTest, FetchConvertExportAndImportAgain) {
  FakePlatformConfig config;
  config.followers = 25'000;
  Start(config);

  Fetch(config.originalToken);
  ASSERT_EQ(window->RowCount(), 25'000);
  // Three pages of 10,000, and the empty reply that ends the list.
  EXPECT_EQ(platform->CountRequests(kUserGet), 4);
  EXPECT_EQ(Column(ColumnOriginalOpenId), FirstFollowers(25'000));
  EXPECT_EQ(window->CellText(0, ColumnId), "1");
  EXPECT_EQ(window->CellText(24'999, ColumnId), "25000");
  EXPECT_EQ(window->CellText(24'999, ColumnNewOpenId), "");
  EXPECT_TRUE(messages.isEmpty());

  ConvertWithPlatformValues();
  EXPECT_EQ(platform->CountRequests(kChange), 25'000);
  Text expectedAll;
  for (int row = 0; row < 25'000; ++row) {
    const Text original = platform->OriginalOpenId(row);
    const Text mapped = platform->NewOpenId(original);
    ASSERT_EQ(mapped.size(), 28u);
    ASSERT_EQ(window->CellText(row, ColumnNewOpenId), mapped) << row;
    expectedAll += original + "|" + mapped + "\r\n";
  }

  saveAnswer = dir / "all";
  Click("按钮2");
  EXPECT_EQ(ReadBytes(dir / "all.txt"), expectedAll);

  saveAnswer = dir / "originals";
  Click("按钮1");
  ASSERT_TRUE(Drop(List(), {FileUrl(dir / "originals.txt")}));
  EXPECT_EQ(Column(ColumnOriginalOpenId), FirstFollowers(25'000));
  EXPECT_EQ(window->CellText(24'999, ColumnId), "25000");
  EXPECT_EQ(Column(ColumnNewOpenId), std::vector<Text>(25'000));
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MigrationTest, FetchErrorsLeaveTheListAsItWas) {
  FakePlatformConfig config = SmallPlatform();
  config.failingUserGetPage = 2;
  Start(config);
  DropText("a\r\nb\r\n");
  window->SetCellText(1, ColumnNewOpenId, "converted");
  const auto before = std::make_pair(Column(ColumnOriginalOpenId), Column(ColumnNewOpenId));

  Fetch("");
  EXPECT_EQ(messages, QStringList{Message(kMessageEnterOriginalToken)});
  EXPECT_EQ(platform->CountRequests(kUserGet), 0);

  messages.clear();
  Fetch("WRONG");
  EXPECT_EQ(messages, QStringList{Message("token输入错误\n40001 invalid credential\n"
                                          "原公众号token不对，或另一个程序获取了新的token（只有最新"
                                          "获取的token有效）：请获取最新的token再试")});
  EXPECT_EQ(Status(), Message("获取失败：原公众号token无效（40001）"));
  EXPECT_NE(state.lastUserListReply.find("40001"), Text::npos);

  messages.clear();
  Fetch(platform->Config().originalToken);  // the second page answers with an error
  EXPECT_EQ(messages, QStringList{Message("token输入错误\n45009 reach max api daily quota limit\n"
                                          "原公众号今天的接口调用次数已用完：请明天再继续，或在原"
                                          "公众号后台把接口调用次数清零")});
  EXPECT_EQ(platform->CountRequests(kUserGet), 3);
  EXPECT_EQ(std::make_pair(Column(ColumnOriginalOpenId), Column(ColumnNewOpenId)), before);
}

TEST_F(MigrationTest, FetchReadsEveryPageAndReplacesTheList) {
  Start();
  DropText("old\r\n");
  window->SetCellText(0, ColumnNewOpenId, "converted");
  Fetch(platform->Config().originalToken);
  EXPECT_EQ(Column(ColumnOriginalOpenId), FirstFollowers(7));
  EXPECT_EQ(Column(ColumnId), (std::vector<Text>{"1", "2", "3", "4", "5", "6", "7"}));
  EXPECT_EQ(Column(ColumnNewOpenId), std::vector<Text>(7));
  // 7 followers in pages of 3: three requests, each naming the last OPENID of the page before,
  // and a fourth after the last page, which names its last OPENID too.
  const auto requests = platform->Requests();
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0].query, "access_token=ORIGINAL_TOKEN");
  EXPECT_EQ(requests[1].query, "access_token=ORIGINAL_TOKEN&next_openid=" + FirstFollowers(3)[2]);
  EXPECT_EQ(requests[3].query, "access_token=ORIGINAL_TOKEN&next_openid=" + FirstFollowers(7)[6]);
  EXPECT_EQ(requests[2].method, "POST");
  EXPECT_EQ(requests[0].body, "");

  // The platform is gone: no message box, and the list is kept whole; the status line says why.
  platform->Stop();
  Fetch(platform->Config().originalToken);
  EXPECT_EQ(Column(ColumnOriginalOpenId), FirstFollowers(7));
  EXPECT_EQ(Status(), Message("获取失败：没有回复（网络失败）"));
  EXPECT_EQ(StatusTip(), Message("获取失败：没有回复（网络失败），列表未改变"));
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MigrationTest, ConversionSendsOneExactRequestPerRowInOrder) {
  FakePlatformConfig config = SmallPlatform();
  config.failingShare = 0.5;
  Start(config);
  std::vector<Text> originals = FirstFollowers(6);
  originals.insert(originals.begin() + 2, "");  // an empty cell is still sent
  originals.push_back(originals[0]);            // and so is a repeated one
  Text file;
  for (const Text& id : originals) file += id + "\r\n";
  DropText(file);

  ConvertWithPlatformValues();
  const auto requests = platform->Requests();
  ASSERT_EQ(requests.size(), originals.size());
  for (std::size_t row = 0; row < originals.size(); ++row) {
    SCOPED_TRACE(row);
    EXPECT_EQ(requests[row].path, kChange);
    EXPECT_EQ(requests[row].query, "access_token=NEW_TOKEN");
    EXPECT_EQ(requests[row].body, ChangeOpenIdBody(config.appId, originals[row]));
    EXPECT_EQ(requests[row].body.size(), 42 + config.appId.size() + originals[row].size());
    // Rejected rows (and the empty one) get an empty cell; the run goes on.
    EXPECT_EQ(window->CellText(static_cast<int>(row), ColumnNewOpenId),
              platform->NewOpenId(originals[row]));
  }
  int rejected = 0;
  for (int i = 0; i < 6; ++i) rejected += platform->ConversionFails(i) ? 1 : 0;
  ASSERT_GT(rejected, 0);
  ASSERT_LT(rejected, 6);

  // A second run gives the same column. A wrong APPID, an expired token or a stopped platform
  // then leave every found new OPENID in place, still with one request per row.
  const std::vector<Text> converted = Column(ColumnNewOpenId);
  ConvertWithPlatformValues();
  EXPECT_EQ(Column(ColumnNewOpenId), converted);
  platform->ClearRequests();
  Convert(config.newToken, "wxWRONG");
  EXPECT_EQ(Column(ColumnNewOpenId), converted);
  EXPECT_EQ(platform->CountRequests(kChange), static_cast<int>(originals.size()));
  Convert("EXPIRED", config.appId);
  EXPECT_EQ(Column(ColumnNewOpenId), converted);
  platform->Stop();
  ConvertWithPlatformValues();
  EXPECT_EQ(Column(ColumnNewOpenId), converted);
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MigrationTest, ConversionWithAnEmptyListOnlyShowsItsMessage) {
  Start();
  ConvertWithPlatformValues();
  EXPECT_EQ(messages, QStringList{Message(kMessageNoOpenIds)});
  EXPECT_TRUE(platform->Requests().empty());
}

// What the operator does while a run processes window events: it runs inside the run.
TEST_F(MigrationTest, ClicksAndDropsDuringARunAreSafe) {
  Start();
  Fetch(platform->Config().originalToken);
  platform->ClearRequests();

  // A drop after the first row: the run goes on over rows that no longer exist.
  WriteBytes(dir / "one.txt", platform->OriginalOpenId(4) + "\r\n");
  QTimer::singleShot(0, [&] { Drop(List(), {FileUrl(dir / "one.txt")}); });
  ConvertWithPlatformValues();
  EXPECT_EQ(platform->CountRequests(kChange), 7);
  EXPECT_EQ(Column(ColumnOriginalOpenId), std::vector<Text>{platform->OriginalOpenId(4)});

  // A fetch during a run of one row replaces the list; the run had only that row.
  platform->ClearRequests();
  QTimer::singleShot(0, [&] { Click("按钮_获取原openid"); });
  ConvertWithPlatformValues();
  EXPECT_EQ(platform->CountRequests(kChange), 1);
  EXPECT_EQ(window->RowCount(), 7);

  // A second click starts a whole run inside the first; both finish and every row is converted.
  platform->ClearRequests();
  bool clicked = false;
  QTimer::singleShot(0, [&] {
    clicked = true;
    Click("按钮_获取新openid");
  });
  ConvertWithPlatformValues();
  EXPECT_TRUE(clicked);
  EXPECT_EQ(platform->CountRequests(kChange), 14);
  for (int row = 0; row < 7; ++row) {
    EXPECT_EQ(window->CellText(row, ColumnNewOpenId),
              platform->NewOpenId(platform->OriginalOpenId(row)));
  }

  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(MigrationTest, ClosingTheWindowDuringARunEndsItAndTheLoop) {
  Start();
  Fetch(platform->Config().originalToken);
  platform->ClearRequests();
  // Click, then close while the first row's events are processed; the loop ends with code 0.
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(0, [&] { window->close(); });
    ConvertWithPlatformValues();
  });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_EQ(platform->CountRequests(kChange), 1);
  EXPECT_TRUE(window->IsClosing());
  EXPECT_FALSE(window->isVisible());
}

}  // namespace
}  // namespace vendrel
