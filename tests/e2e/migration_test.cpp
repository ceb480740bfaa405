// The whole migration through the real window against the fake platform on loopback.
#include <array>
#include <utility>

#include "core/texts/status_text.h"
#include "core/window_model/window_layout.h"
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

// While a run goes on, the control that started it reads 停止 and stops it; the other run controls
// wait for its end (no run starts inside another), the boxes are read-only, a drop is refused and
// an export writes the list as it stands. Afterwards every control is as before.
TEST_F(MigrationTest, DuringARunOnlyItsOwnControlActs) {
  FakePlatformConfig config = SmallPlatform();
  config.latency = std::chrono::milliseconds(20);
  Start(config);
  Fetch(config.originalToken);
  TypeConversionValues();
  ASSERT_EQ(window->RowCount(), 7);
  enum Control { kFetch, kConvert, kBatch };
  const QString stop = Message(kStopCaption);
  const std::array<QString, 3> captions = {Button("按钮_获取原openid")->text(),
                                           Button("按钮_获取新openid")->text(),
                                           BatchAction()->text()};
  const auto control = [&](int which) -> std::pair<QString, bool> {
    if (which == kBatch) return {BatchAction()->text(), BatchAction()->isEnabled()};
    QPushButton* button = Button(which == kFetch ? "按钮_获取原openid" : "按钮_获取新openid");
    return {button->text(), button->isEnabled()};
  };
  const auto expectIdle = [&] {
    for (int which : {kFetch, kConvert, kBatch}) {
      EXPECT_EQ(control(which), std::make_pair(captions[which], true)) << which;
    }
    for (const char* box : {"编辑框_原token", "编辑框_新token", "编辑框_原appid"}) {
      EXPECT_FALSE(window->findChild<QLineEdit*>(QString::fromUtf8(box))->isReadOnly()) << box;
    }
    for (const char* key : {"tokenActionOriginal", "tokenActionNew"}) {
      EXPECT_TRUE(window->findChild<QAction*>(key)->isEnabled()) << key;
    }
  };
  WriteBytes(dir / "other.txt", "x\r\n");

  // The batch run before the button's, so that it has rows to convert.
  for (const int started : {kFetch, kBatch, kConvert}) {
    SCOPED_TRACE(started);
    expectIdle();
    const std::vector<Text> originals = Column(ColumnOriginalOpenId);
    if (started == kBatch) {
      BatchAction()->trigger();
    } else {
      ClickOnly(started == kFetch ? "按钮_获取原openid" : "按钮_获取新openid");
    }
    // The window handles no event in between: the run goes on for all of what follows.
    ASSERT_TRUE(window->Running());
    for (int which : {kFetch, kConvert, kBatch}) {
      EXPECT_EQ(control(which), which == started ? std::make_pair(stop, true)
                                                 : std::make_pair(captions[which], false))
          << which;
    }
    for (const char* box : {"编辑框_原token", "编辑框_新token", "编辑框_原appid"}) {
      EXPECT_TRUE(window->findChild<QLineEdit*>(QString::fromUtf8(box))->isReadOnly()) << box;
    }
    for (const char* key : {"tokenActionOriginal", "tokenActionNew"}) {
      EXPECT_FALSE(window->findChild<QAction*>(key)->isEnabled()) << key;
    }

    Drop(List(), {FileUrl(dir / "other.txt")});
    EXPECT_EQ(Status(), Message(kDropDuringRun));
    EXPECT_EQ(Column(ColumnOriginalOpenId), originals);

    // Each row as far as the run has come: its new OPENID or still empty.
    saveAnswer = dir / "during";
    ClickOnly("按钮2");
    const std::string written = ReadBytes(dir / "during.txt");
    std::string rows;
    std::size_t row = 0;
    for (std::size_t at = 0; at < written.size(); ++row) {
      const std::size_t end = written.find("\r\n", at);
      ASSERT_NE(end, std::string::npos);
      const std::string line = written.substr(at, end - at);
      const Text original = platform->OriginalOpenId(static_cast<int>(row));
      EXPECT_TRUE(line == original + "|" || line == original + "|" + platform->NewOpenId(original))
          << line;
      at = end + 2;
    }
    EXPECT_EQ(row, 7u);

    WaitForRun();
    expectIdle();
  }
  EXPECT_EQ(Column(ColumnOriginalOpenId), FirstFollowers(7));
  for (int row = 0; row < 7; ++row) {
    EXPECT_EQ(window->CellText(row, ColumnNewOpenId),
              platform->NewOpenId(platform->OriginalOpenId(row)));
  }
  EXPECT_TRUE(messages.isEmpty());
}

// Closing during a run asks first, as new OPENIDs are unexported, then stops the run, keeps every
// row it wrote and ends the loop.
TEST_F(MigrationTest, ClosingTheWindowDuringARunStopsItAndEndsTheLoop) {
  FakePlatformConfig config = SmallPlatform();
  config.followers = 40;
  config.pageSize = 100;
  config.latency = std::chrono::milliseconds(30);
  Start(config);
  Fetch(config.originalToken);
  TypeConversionValues();
  platform->ClearRequests();
  ClickOnly("按钮_获取新openid");
  ASSERT_TRUE(testing::ProcessEventsUntil(
      [&] { return !window->CellText(0, ColumnNewOpenId).empty(); }, std::chrono::seconds(30)));
  QTimer::singleShot(0, [&] { window->close(); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_EQ(questions, QStringList{Message(kQuitQuestion)});
  EXPECT_FALSE(window->Running());
  EXPECT_FALSE(window->isVisible());
  const int asked = platform->CountRequests(kChange);
  EXPECT_LT(asked, 40);
  // The rows before the stop hold their new OPENIDs, the rest are empty for the next run.
  const std::vector<Text> column = Column(ColumnNewOpenId);
  int converted = 0;
  while (converted < 40 && !column[static_cast<std::size_t>(converted)].empty()) ++converted;
  EXPECT_GE(converted, 1);
  EXPECT_GE(converted, asked - 1);  // at most the reply in flight at the stop is dropped
  for (int row = 0; row < 40; ++row) {
    EXPECT_EQ(column[static_cast<std::size_t>(row)],
              row < converted ? platform->NewOpenId(platform->OriginalOpenId(row)) : "")
        << row;
  }
}

}  // namespace
}  // namespace vendrel
