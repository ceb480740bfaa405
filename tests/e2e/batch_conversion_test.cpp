// The list menu's batch conversion through the real window against the fake platform.
#include <algorithm>

#include "core/platform/call_outcome.h"
#include "core/platform/platform_api.h"
#include "core/texts/status_text.h"
#include "core/window_model/window_layout.h"
#include "tests/e2e/migration_fixture.h"

namespace vendrel {
namespace {

class BatchConversionTest : public MigrationTest {
 public:
  // Fetches every follower and types the new token and APPID.
  void FetchAll() {
    Fetch(platform->Config().originalToken);
    ASSERT_EQ(window->RowCount(), platform->Config().followers);
    TypeConversionValues();
    platform->ClearRequests();
  }
  // Runs the menu entry; collects every text the status line shows meanwhile.
  void RunBatch() {
    StatusRecorder recorder(StatusLine(), seen);
    TriggerBatch();
  }
  // The body of the batch of rows [first, first + count).
  std::string BodyOfRows(int first, int count) const {
    std::vector<Text> ids;
    for (int row = first; row < first + count; ++row) ids.push_back(platform->OriginalOpenId(row));
    return BatchChangeOpenIdBody(platform->Config().appId, ids);
  }
  std::vector<std::string> Bodies() const {
    std::vector<std::string> bodies;
    for (const auto& request : platform->Requests()) bodies.push_back(request.body);
    return bodies;
  }
  Text Mapped(int row) const { return platform->NewOpenId(platform->OriginalOpenId(row)); }
  static QString Utf8(const std::string& text) { return QString::fromStdString(text); }

  QStringList seen;
};

TEST_F(BatchConversionTest, ConvertsAListOfHundredsPerRequestWithExactBodies) {
  FakePlatformConfig config;
  config.followers = 25'000;
  config.failingShare = 0.001;
  Start(config);
  FetchAll();
  window->SetCellText(3, ColumnNewOpenId, "already");  // a converted row is not sent again

  RunBatch();
  const auto requests = platform->Requests();
  ASSERT_EQ(requests.size(), 250u);
  std::vector<Text> firstIds;
  for (int row = 0; row <= 100; ++row) {
    if (row != 3) firstIds.push_back(platform->OriginalOpenId(row));
  }
  EXPECT_EQ(requests[0].body, BatchChangeOpenIdBody(config.appId, firstIds));
  EXPECT_EQ(requests[0].query, "access_token=NEW_TOKEN");
  EXPECT_EQ(requests[1].body, BodyOfRows(101, 100));
  EXPECT_EQ(requests[249].body, BodyOfRows(24'901, 99));
  long long notFollowing = 0;
  for (int row = 0; row < 25'000; ++row) {
    if (row == 3) continue;
    ASSERT_EQ(window->CellText(row, ColumnNewOpenId), Mapped(row)) << row;
    notFollowing += Mapped(row).empty() ? 1 : 0;
  }
  ASSERT_GT(notFollowing, 0);
  EXPECT_EQ(window->CellText(3, ColumnNewOpenId), "already");
  EXPECT_EQ(Status(), Utf8("完成：已转换" + GroupedNumber(24'999 - notFollowing) + "/24,999"));
  EXPECT_EQ(StatusTip(), Utf8("完成：" + GroupedNumber(24'999 - notFollowing) + " 个新OPENID，" +
                              GroupedNumber(notFollowing) + " 个未关注原公众号"));
  EXPECT_TRUE(BatchAction()->isEnabled());
  EXPECT_TRUE(messages.isEmpty());

  // Everything is converted: a second run asks nothing.
  platform->ClearRequests();
  RunBatch();
  EXPECT_EQ(platform->Requests().size(), static_cast<std::size_t>(notFollowing + 99) / 100);
}

TEST_F(BatchConversionTest, RepeatedAndEmptyOriginalsAreSentOnceOrNotAtAll) {
  Start();
  const Text a = platform->OriginalOpenId(0), b = platform->OriginalOpenId(1);
  DropText(a + "\r\n\r\n" + b + "\r\n" + a + "\r\n");
  TypeConversionValues();
  RunBatch();
  EXPECT_EQ(Bodies(),
            std::vector<std::string>{BatchChangeOpenIdBody(platform->Config().appId, {a, b})});
  EXPECT_EQ(Column(ColumnNewOpenId),
            (std::vector<Text>{platform->NewOpenId(a), "", platform->NewOpenId(b),
                               platform->NewOpenId(a)}));
}

TEST_F(BatchConversionTest, AnExpiredTokenStopsTheRunAndAFreshOneResumesIt) {
  FakePlatformConfig config;
  config.followers = 2'000;
  config.tokenCalls = 7;
  config.extraNewTokens = {"NEW_TOKEN_2", "NEW_TOKEN_3"};
  Start(config);
  FetchAll();

  RunBatch();
  const QString stopped = Utf8("已停止：新公众号token已过期（42001）");
  EXPECT_EQ(Status(), stopped);
  EXPECT_EQ(window->CellText(699, ColumnNewOpenId), Mapped(699));
  EXPECT_EQ(window->CellText(700, ColumnNewOpenId), "");
  // Once the run has ended, a box says why and what to do; the window asks for attention first.
  const QString box = Utf8(StopMessage(OutcomeOfErrorCode(42001, "")));
  EXPECT_EQ(messages, QStringList{box});
  EXPECT_EQ(runEndedAtMessage, QList<bool>{true});
  EXPECT_EQ(attentionRequests, QList<qsizetype>{0});
  EXPECT_EQ(StatusTip(), box + Utf8("\n700/2,000：700 个新OPENID"));

  Type("编辑框_新token", "NEW_TOKEN_2");
  RunBatch();
  EXPECT_EQ(Status(), stopped);
  Type("编辑框_新token", "NEW_TOKEN_3");
  RunBatch();
  EXPECT_EQ(Status(), Utf8("完成：已转换600/600"));
  EXPECT_EQ(messages, (QStringList{box, box}));
  EXPECT_EQ(attentionRequests, (QList<qsizetype>{0, 1}));

  // Seven batches a token, then the rejected one again with the next token: no row is asked for
  // after it was converted.
  std::vector<std::string> expected;
  for (int batch = 0; batch < 20; ++batch) {
    expected.push_back(BodyOfRows(batch * 100, 100));
    if (batch == 6 || batch == 13) expected.push_back(BodyOfRows((batch + 1) * 100, 100));
  }
  EXPECT_EQ(Bodies(), expected);
  for (int row = 0; row < 2'000; ++row)
    ASSERT_EQ(window->CellText(row, ColumnNewOpenId), Mapped(row));
}

TEST_F(BatchConversionTest, ARejectedAppIdStopsAtOnceAndChangesNothing) {
  Start();
  FetchAll();
  window->SetCellText(0, ColumnNewOpenId, "kept");
  Type("编辑框_原appid", "wxWRONG");
  RunBatch();
  EXPECT_EQ(platform->Requests().size(), 1u);
  EXPECT_EQ(Status(), Utf8("已停止：APPID不对或迁移未确认（63178）"));
  EXPECT_EQ(messages, QStringList{Utf8(StopMessage(OutcomeOfErrorCode(63178, "")))});
  std::vector<Text> expected(7);
  expected[0] = "kept";
  EXPECT_EQ(Column(ColumnNewOpenId), expected);
}

// The original account goes out as typed, AppID or original ID, without the white space of a
// paste, from both runs; a refusal suggests the other form whichever was typed.
TEST_F(BatchConversionTest, OriginalAccountNamedEitherWay) {
  const std::string advice = "填写的是wx开头的AppID时，可改填gh_开头的原始ID再试；反之亦然";
  struct Case {
    std::string typed, sent;
    bool accepted;
  };
  const Case cases[] = {
      {"wx0a1b2c3d4e5f6a7b", "wx0a1b2c3d4e5f6a7b", true},
      {" \tgh_0a1b2c3d4e5f \r\n", "gh_0a1b2c3d4e5f", true},
      {" wx0000000000000000 ", "wx0000000000000000", false},
      {"gh_000000000000", "gh_000000000000", false},
  };
  Start();
  for (const Case& c : cases) {
    for (const bool batch : {true, false}) {
      SCOPED_TRACE(c.typed + (batch ? " batch" : " button"));
      FetchAll();
      Type("编辑框_原appid", c.typed);
      messages.clear();
      if (batch) {
        RunBatch();
      } else {
        Click("按钮_获取新openid");
      }
      const auto requests = platform->Requests();
      ASSERT_FALSE(requests.empty());
      const std::string body = requests.front().body;
      EXPECT_NE(body.find("\"from_appid\":\"" + c.sent + "\""), std::string::npos) << body;
      EXPECT_EQ(window->CellText(0, ColumnNewOpenId), c.accepted ? Mapped(0) : Text());
      if (!c.accepted) {
        const QString told = messages.join("") + StatusTip();
        EXPECT_TRUE(told.contains(Utf8(advice))) << told.toStdString();
      }
    }
  }
}

TEST_F(BatchConversionTest, BusyRepliesAreAskedAgainWithGrowingPauses) {
  FakePlatformConfig config;
  config.followers = 500;
  config.busyEvery = 3;  // calls 3 and 6 answer -1
  Start(config);
  FetchAll();
  RunBatch();
  EXPECT_EQ(Bodies(), (std::vector<std::string>{BodyOfRows(0, 100), BodyOfRows(100, 100),
                                                BodyOfRows(200, 100), BodyOfRows(200, 100),
                                                BodyOfRows(300, 100), BodyOfRows(400, 100),
                                                BodyOfRows(400, 100)}));
  EXPECT_TRUE(seen.contains(Utf8("平台繁忙（-1），1秒后重试（1/5）")));
  EXPECT_EQ(Status(), Utf8("完成：已转换500/500"));

  // Busy every time: five more attempts a batch, then the batch counts as failed and the run
  // goes on.
  FakePlatformConfig busy;
  busy.followers = 150;
  busy.busyEvery = 1;
  Start(busy);
  FetchAll();
  seen.clear();
  RunBatch();
  EXPECT_EQ(platform->Requests().size(), 12u);
  EXPECT_TRUE(seen.contains(Utf8("平台繁忙（-1），1秒后重试（5/5）")));
  // Busy after all attempts: the run goes on, and says what to do at its end.
  EXPECT_EQ(Status(), Utf8("完成：已转换0/150，失败150"));
  EXPECT_EQ(StatusTip(), Utf8("完成：0 个新OPENID，150 个平台繁忙（-1）\n平台繁忙：请稍后再试"));
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(Column(ColumnNewOpenId), std::vector<Text>(150));
}

TEST_F(BatchConversionTest, TheMinuteQuotaWaitsForTheNextMinute) {
  FakePlatformConfig config;
  config.followers = 300;
  config.minuteQuota = 2;
  config.quotaWindow = std::chrono::milliseconds(400);
  RetryTiming retry = QuickRetries();
  retry.untilNextMinute = [] { return std::chrono::milliseconds(450); };
  Start(config, retry);
  FetchAll();
  RunBatch();
  EXPECT_EQ(Bodies(), (std::vector<std::string>{BodyOfRows(0, 100), BodyOfRows(100, 100),
                                                BodyOfRows(200, 100), BodyOfRows(200, 100)}));
  EXPECT_TRUE(seen.contains(Utf8("每分钟次数已满（45011），1秒后重试（1/3）")));
  EXPECT_EQ(Status(), Utf8("完成：已转换300/300"));
}

TEST_F(BatchConversionTest, OneMalformedOpenIdCannotSinkItsBatch) {
  FakePlatformConfig config = SmallPlatform();
  config.strictOpenIds = true;
  Start(config);
  const Text a = platform->OriginalOpenId(0), b = platform->OriginalOpenId(1);
  DropText(a + "\r\nnot an openid\r\n" + b + "\r\n");
  TypeConversionValues();
  RunBatch();
  const std::string& appId = config.appId;
  EXPECT_EQ(
      Bodies(),
      (std::vector<std::string>{
          BatchChangeOpenIdBody(appId, {a, "not an openid", b}), BatchChangeOpenIdBody(appId, {a}),
          BatchChangeOpenIdBody(appId, {"not an openid"}), BatchChangeOpenIdBody(appId, {b})}));
  EXPECT_EQ(Column(ColumnNewOpenId),
            (std::vector<Text>{platform->NewOpenId(a), "", platform->NewOpenId(b)}));
  EXPECT_EQ(Status(), Utf8("完成：已转换2/3，失败1"));
  EXPECT_EQ(StatusTip(), Utf8("完成：2 个新OPENID，1 个平台错误（40003 invalid openid）"));
}

// The entry waits for the button's run; during its own run it reads 停止 and stops the run.
TEST_F(BatchConversionTest, TheEntryIsDisabledWhileTheButtonsRunGoesOn) {
  FakePlatformConfig config;
  config.followers = 300;
  Start(config);
  FetchAll();
  std::vector<std::pair<bool, QString>> seen;
  const auto look = [&] { seen.emplace_back(BatchAction()->isEnabled(), BatchAction()->text()); };
  const QString caption = BatchAction()->text();
  Type("编辑框_新token", "WRONG");  // the button's run converts nothing, so the batch has work
  ClickOnly("按钮_获取新openid");
  look();
  WaitForRun();
  Type("编辑框_新token", "NEW_TOKEN");
  BatchAction()->trigger();
  look();
  WaitForRun();
  look();
  EXPECT_EQ(seen, (std::vector<std::pair<bool, QString>>{
                      {false, caption}, {true, Message(kStopCaption)}, {true, caption}}));
  EXPECT_EQ(Mapped(299), window->CellText(299, ColumnNewOpenId));
}

// Stopped in the middle by 停止 (or Esc), a run keeps every new OPENID it wrote and leaves the
// other rows empty; the batch entry then asks only for those and completes the list.
TEST_F(BatchConversionTest, AStoppedRunKeepsItsResultsAndTheEntryGoesOnFromTheEmptyRows) {
  enum class How { ButtonsStop, BatchStop, Escape };
  struct Case {
    const char* name;
    How how;
    int followers;
    int latencyMs;
    long long stopAfter;  // new OPENIDs written before the stop is given
  };
  const Case cases[] = {
      {"button's run, 停止", How::ButtonsStop, 400, 5, 20},
      {"batch run, 停止", How::BatchStop, 2'000, 30, 300},
      {"button's run, Esc", How::Escape, 400, 5, 20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatformConfig config;
    config.followers = c.followers;
    config.latency = std::chrono::milliseconds(c.latencyMs);
    Start(config);
    FetchAll();
    const bool batch = c.how == How::BatchStop;
    if (batch) {
      BatchAction()->trigger();
    } else {
      ClickOnly("按钮_获取新openid");
    }
    ASSERT_TRUE(testing::ProcessEventsUntil([&] { return window->NewOpenIdCount() >= c.stopAfter; },
                                            std::chrono::seconds(60)));
    switch (c.how) {
      case How::ButtonsStop:
        ClickOnly("按钮_获取新openid");
        break;
      case How::BatchStop:
        BatchAction()->trigger();
        break;
      case How::Escape:
        Activate();
        QTest::keyClick(window.get(), Qt::Key_Escape);
        break;
    }
    WaitForRun();

    // Written in order: a run of rows with their new OPENIDs (whole batches for the batch run),
    // then rows still empty.
    const std::vector<Text> column = Column(ColumnNewOpenId);
    int converted = 0;
    while (converted < c.followers && !column[static_cast<std::size_t>(converted)].empty()) {
      ++converted;
    }
    EXPECT_GE(converted, c.stopAfter);
    EXPECT_LT(converted, c.followers);
    if (batch) {
      EXPECT_EQ(converted % 100, 0);
    }
    for (int row = 0; row < c.followers; ++row) {
      ASSERT_EQ(column[static_cast<std::size_t>(row)], row < converted ? Mapped(row) : "") << row;
    }
    // At most the request in flight at the stop went without its rows written.
    EXPECT_LE(platform->CountRequests(kChange), (batch ? converted / 100 : converted) + 1);
    EXPECT_EQ(Status(),
              Utf8("已停止：已转换" + GroupedNumber(converted) + "/" + GroupedNumber(c.followers)));
    EXPECT_TRUE(messages.isEmpty());

    // The request the stop cancelled may still reach the platform a moment later: its count
    // settles before the next run's requests are counted.
    for (int wait = 0, last = -1, stable = 0; stable < 3 && wait < 50; ++wait) {
      QTest::qWait(100);
      const int now = platform->CountRequests(kChange);
      stable = now == last ? stable + 1 : 0;
      last = now;
    }
    platform->ClearRequests();
    TriggerBatch();
    std::vector<std::string> expected;
    for (int first = converted; first < c.followers; first += 100) {
      expected.push_back(BodyOfRows(first, std::min(100, c.followers - first)));
    }
    EXPECT_EQ(Bodies(), expected);
    for (int row = 0; row < c.followers; ++row) {
      ASSERT_EQ(window->CellText(row, ColumnNewOpenId), Mapped(row)) << row;
    }
    const int rest = c.followers - converted;
    EXPECT_EQ(Status(), Utf8("完成：已转换" + GroupedNumber(rest) + "/" + GroupedNumber(rest)));
  }
}

// Closing during a batch run stops it at once: the batches written stay, no other is asked for,
// and the loop ends.
TEST_F(BatchConversionTest, ClosingTheWindowDuringABatchRunStopsItAndEndsTheLoop) {
  FakePlatformConfig config;
  config.followers = 2'000;
  config.latency = std::chrono::milliseconds(30);
  Start(config);
  FetchAll();
  BatchAction()->trigger();
  ASSERT_TRUE(testing::ProcessEventsUntil(
      [&] { return !window->CellText(99, ColumnNewOpenId).empty(); }, std::chrono::seconds(60)));
  QTimer::singleShot(0, [&] { window->close(); });
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(window->isVisible());
  EXPECT_FALSE(window->Running());
  const auto asked = static_cast<int>(platform->Requests().size());
  EXPECT_LT(asked, 20);
  int converted = 0;
  while (converted < 2'000 && !window->CellText(converted, ColumnNewOpenId).empty()) ++converted;
  EXPECT_GE(converted, 100);
  EXPECT_EQ(converted % 100, 0);
  EXPECT_GE(converted / 100, asked - 1);
  for (int row = 0; row < 2'000; ++row) {
    ASSERT_EQ(window->CellText(row, ColumnNewOpenId), row < converted ? Mapped(row) : "") << row;
  }
}

}  // namespace
}  // namespace vendrel
