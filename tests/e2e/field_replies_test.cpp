// Replies as the platform sends them in the field, through the real window against the fake
// platform: the end of the follower list, white space in replies, errors that say what to do, and
// status texts that are read whole.
#include <QFontMetrics>
#include <QProgressBar>
#include <QRegularExpression>

#include "core/platform/call_outcome.h"
#include "core/texts/status_text.h"
#include "tests/e2e/migration_fixture.h"
#include "text/text.h"

namespace vendrel {
namespace {

QString U(const std::string& utf8) {
  return QString::fromStdString(utf8);
}

class FieldRepliesTest : public MigrationTest {
 public:
  QLabel* Line() { return window->findChild<QLabel*>("statusLine"); }
};

struct EndCase {
  const char* name;
  int totalDrift;
  bool documentedEnd;
  int requests;
};

TEST_F(FieldRepliesTest, TheFetchReadsToTheEmptyPageWhateverTheTotalSays) {
  const EndCase cases[] = {
      {"the total shrinks by 20 a page", -20, false, 4},
      {"the total falls below what was read", -10'000, false, 4},
      {"the total is far above what paging gives", 1'000'000, false, 4},
      {"the last page names no next OPENID, as documented", 0, true, 3},
  };
  for (const EndCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakePlatformConfig config;
    config.followers = 25'001;
    config.totalDrift = c.totalDrift;
    config.documentedEnd = c.documentedEnd;
    Start(config);
    RecordStatus();
    shown.clear();
    Fetch(config.originalToken);
    EXPECT_EQ(platform->CountRequests(kUserGet), c.requests);
    ASSERT_EQ(window->RowCount(), 25'001);
    EXPECT_EQ(Column(ColumnOriginalOpenId), FirstFollowers(25'001));
    EXPECT_EQ(window->CellText(25'000, ColumnId), "25001");
    EXPECT_FALSE(shown.join('\n').contains(QStringLiteral("第 4 页")));
    EXPECT_EQ(Status(), U("已获取 25,001 个OPENID"));
    EXPECT_TRUE(messages.isEmpty());
  }
  // The reply after the last page is no page of its own on the status line.
  FakePlatformConfig config;
  config.followers = 25'001;
  config.totalDrift = -20;
  Start(config);
  RecordStatus();
  shown.clear();
  Fetch(config.originalToken);
  EXPECT_EQ(shown, (QStringList{U("正在读取第 1 页，已读取 0 个OPENID"),
                                U("正在读取第 2 页，已读取 10,000 个OPENID"),
                                U("正在读取第 3 页，已读取 20,000 个OPENID"),
                                U("正在确认列表已读完，已读取 25,001 个OPENID"),
                                U("已获取 25,001 个OPENID")}));
}

TEST_F(FieldRepliesTest, EmptyAndRepeatedOpenIdsMakeNoRows) {
  FakePlatformConfig config;
  config.followers = 10;
  config.pageSize = 4;
  config.emptyOpenIdEvery = 2;  // "" after every second OPENID of a page
  config.repeatOnNextPage = 1;  // each page begins with the last OPENID of the page before
  Start(config);
  const std::string firstPage = platform->UserGetReply(config.originalToken, "");
  ASSERT_NE(firstPage.find(R"(,"",)"), std::string::npos) << firstPage;
  Fetch(config.originalToken);
  EXPECT_EQ(Column(ColumnOriginalOpenId), FirstFollowers(10));
  EXPECT_EQ(Column(ColumnId),
            (std::vector<Text>{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}));
  // Pages 0-3, 3-6, 6-9, then the empty reply.
  EXPECT_EQ(platform->CountRequests(kUserGet), 4);
}

TEST_F(FieldRepliesTest, TheButtonsRunReadsRepliesFormattedWithWhiteSpace) {
  FakePlatformConfig config = SmallPlatform();
  config.prettyReplies = true;
  config.failingShare = 0.5;
  Start(config);
  int follower = 0;
  while (platform->ConversionFails(follower)) ++follower;
  const Text body = ChangeOpenIdBody(config.appId, platform->OriginalOpenId(follower));
  const std::string reply =
      platform->FieldReply(platform->ChangeOpenIdReply(config.newToken, body), 1);
  ASSERT_NE(reply.find("\"new_openid\": \""), std::string::npos) << reply;

  Fetch(config.originalToken);  // the pages are indented too
  ASSERT_EQ(Column(ColumnOriginalOpenId), FirstFollowers(7));
  ConvertWithPlatformValues();
  int converted = 0;
  for (int row = 0; row < 7; ++row) {
    const Text expected = platform->NewOpenId(platform->OriginalOpenId(row));
    EXPECT_EQ(window->CellText(row, ColumnNewOpenId), expected) << row;
    converted += expected.empty() ? 0 : 1;
  }
  ASSERT_GT(converted, 0);
  ASSERT_LT(converted, 7);
  EXPECT_EQ(Status(), U("完成：已转换" + std::to_string(converted) + "/7"));
  EXPECT_EQ(StatusTip(), U("完成：" + std::to_string(converted) + " 个新OPENID，" +
                           std::to_string(7 - converted) + " 个未关注原公众号"));
}

// An error reply of the platform, as the follower list and the conversion answer it to every call,
// and what the operator is told. Empty expectations: that side is not asked.
struct ErrorCase {
  std::string reply;
  std::string fetchReason;  // the status line after the fetch: "获取失败：" and this
  std::string fetchAdvice;  // the third line of the fetch's message
  std::string runReason;  // the status line after a batch run that stopped: "已停止：" and this
  std::string runAdvice;  // the second line of the box after it
};

// "40164 invalid ip …": the errcode and errmsg of an error reply, as the fetch's second line.
std::string CodeAndMessage(const std::string& reply) {
  const QRegularExpressionMatch match =
      QRegularExpression(R"re("errcode":(-?\d+),"errmsg":"([^"]*)")re").match(U(reply));
  EXPECT_TRUE(match.hasMatch()) << reply;
  return (match.captured(1) + ' ' + match.captured(2)).trimmed().toStdString();
}

const std::string kGoOn =
    "已转换的新OPENID都保留着；之后右键列表选“批量转换空白行（每次100个）”，从尚未转换的行继续";

TEST_F(FieldRepliesTest, ErrorsSayWhatToDo) {
  const ErrorCase cases[] = {
      {R"({"errcode":40164,"errmsg":"invalid ip 203.0.113.9 ipv6 ::ffff:203.0.113.9, not in )"
       R"(whitelist rid: 6571a3f2-0c4d2e9a-5b7f1c3d"})",
       "白名单缺少 203.0.113.9（40164）",
       "本机IP地址 203.0.113.9 不在原公众号的IP白名单中：请在原公众号后台把这个地址加入IP白名单，"
       "约 5 分钟后生效",
       "白名单缺少 203.0.113.9（40164）",
       "本机IP地址 203.0.113.9 不在新公众号的IP白名单中：请在新公众号后台把这个地址加入IP白名单，"
       "约 5 分钟后生效"},
      {R"({"errcode":48001,"errmsg":"api unauthorized hint: [Lh1Dta0175vr20]"})",
       "原公众号未认证（48001）",
       "原公众号未认证：平台只向已认证的公众号提供粉丝列表，请先完成原公众号的微信认证", "", ""},
      {R"({"errcode":63178,"errmsg":"invalid from_appid rid: 6571a3f3-1d2c3b4a-00aa11bb"})", "", "",
       "APPID不对或迁移未确认（63178）",
       "原公众号APPID不对，或迁移尚未确认：填写的是wx开头的AppID时，可改填gh_开头的原始ID再试；"
       "反之亦然。迁移审核通过后，两个公众号的管理员都须扫码确认，之后才能转换"},
      {R"({"errcode":63183,"errmsg":""})", "", "", "APPID不对或迁移未确认（63183）",
       "原公众号APPID不对，或迁移尚未确认：填写的是wx开头的AppID时，可改填gh_开头的原始ID再试；"
       "反之亦然。迁移审核通过后，两个公众号的管理员都须扫码确认，之后才能转换"},
      {R"({"errcode":45009,"errmsg":"reach max api daily quota limit rid: 6571a3f4-0-0"})",
       "今日调用次数已用完（45009）",
       "原公众号今天的接口调用次数已用完：请明天再继续，或在原公众号后台把接口调用次数清零",
       "今日调用次数已用完（45009）",
       "新公众号今天的接口调用次数已用完：请明天再继续，或在新公众号后台把接口调用次数清零"},
      {R"({"errcode":40001,"errmsg":"invalid credential, access_token is invalid or not )"
       R"(latest hint: [kXc5Ta0793vr18]"})",
       "原公众号token无效（40001）",
       "原公众号token不对，或另一个程序获取了新的token（只有最新获取的token有效）：请获取最新的"
       "token再试",
       "新公众号token无效（40001）",
       "新公众号token不对，或另一个程序获取了新的token（只有最新获取的token有效）：请获取最新的"
       "token再试"},
      {R"({"errcode":40014,"errmsg":"invalid access_token rid: 6571a3f5-0-0"})",
       "原公众号token无效（40014）",
       "原公众号token不对，或另一个程序获取了新的token（只有最新获取的token有效）：请获取最新的"
       "token再试",
       "新公众号token无效（40014）",
       "新公众号token不对，或另一个程序获取了新的token（只有最新获取的token有效）：请获取最新的"
       "token再试"},
      {R"({"errcode":42001,"errmsg":"access_token expired rid: 6571a3f6-0-0"})",
       "原公众号token已过期（42001）",
       "原公众号token已过期（token的有效期为2小时）：请获取新的token再试",
       "新公众号token已过期（42001）",
       "新公众号token已过期（token的有效期为2小时）：请获取新的token再试"},
      {R"({"errcode":-1,"errmsg":"system error"})", "平台繁忙（-1）", "平台繁忙：请稍后再试", "",
       ""},
  };
  for (const ErrorCase& c : cases) {
    SCOPED_TRACE(c.reply);
    FakePlatformConfig config = SmallPlatform();
    config.userListError = c.reply;
    config.conversionError = c.reply;
    Start(config);
    messages.clear();
    runEndedAtMessage.clear();
    attentionRequests.clear();
    if (!c.fetchReason.empty()) {
      DropText("kept\r\n");
      Fetch(config.originalToken);
      const std::string message =
          "token输入错误\n" + CodeAndMessage(c.reply) + "\n" + c.fetchAdvice;
      EXPECT_EQ(messages, QStringList{U(message)});
      EXPECT_EQ(Status(), U("获取失败：" + c.fetchReason));
      EXPECT_EQ(StatusTip(), U("获取失败：" + c.fetchReason + "，列表未改变\n" + message));
      EXPECT_EQ(Column(ColumnOriginalOpenId), std::vector<Text>{"kept"});
    }
    if (!c.runReason.empty()) {
      messages.clear();
      runEndedAtMessage.clear();
      DropText(platform->OriginalOpenId(0) + "\r\n" + platform->OriginalOpenId(1) + "\r\n");
      TypeConversionValues();
      TriggerBatch();
      const std::string box = "批量转换已停止：" + c.runReason + "\n" + c.runAdvice + "\n" + kGoOn;
      EXPECT_EQ(Status(), U("已停止：" + c.runReason));
      EXPECT_EQ(StatusTip(), U(box + "\n0/2"));
      // The box comes once the run has ended, after the attention request.
      EXPECT_EQ(messages, QStringList{U(box)});
      EXPECT_EQ(runEndedAtMessage, QList<bool>{true});
      EXPECT_EQ(attentionRequests, QList<qsizetype>{0});
      EXPECT_EQ(platform->CountRequests(kChange), 1);  // stopped at once
    }
  }
}

TEST_F(FieldRepliesTest, BusyAfterEveryAttemptSaysToTryLaterWithoutABox) {
  FakePlatformConfig config = SmallPlatform();
  config.conversionError = R"({"errcode":-1,"errmsg":"system error"})";
  Start(config);
  DropText(platform->OriginalOpenId(0) + "\r\n" + platform->OriginalOpenId(1) + "\r\n");
  TypeConversionValues();
  TriggerBatch();
  EXPECT_EQ(platform->CountRequests(kChange), 6);  // the first and five more
  EXPECT_EQ(Status(), U("完成：已转换0/2，失败2"));
  EXPECT_EQ(StatusTip(), U("完成：0 个新OPENID，2 个平台繁忙（-1）\n平台繁忙：请稍后再试"));
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_TRUE(attentionRequests.isEmpty());
}

TEST_F(FieldRepliesTest, ErrmsgSuffixesChangeNothingTheOperatorIsTold) {
  FakePlatformConfig config = SmallPlatform();
  config.notWhitelisted = "198.51.100.7";
  config.errmsgSuffixes = true;
  Start(config);
  Fetch(config.originalToken);
  ASSERT_EQ(messages.size(), 1);
  const QStringList lines = messages[0].split('\n');
  ASSERT_EQ(lines.size(), 3);
  EXPECT_TRUE(lines[1].startsWith(
      U("40164 invalid ip 198.51.100.7 ipv6 ::ffff:198.51.100.7, not in whitelist hint: [")))
      << lines[1].toStdString();
  EXPECT_EQ(lines[2], U("本机IP地址 198.51.100.7 不在原公众号的IP白名单中：请在原公众号后台把这个"
                        "地址加入IP白名单，约 5 分钟后生效"));
  // The next call's errmsg ends differently; the stop says the same of the new account.
  DropText(platform->OriginalOpenId(0) + "\r\n");
  TypeConversionValues();
  TriggerBatch();
  EXPECT_EQ(Status(), U("已停止：白名单缺少 198.51.100.7（40164）"));
  ASSERT_EQ(messages.size(), 2);
  EXPECT_TRUE(messages[1].contains(U("本机IP地址 198.51.100.7 不在新公众号的IP白名单中")));
  EXPECT_TRUE(platform->FieldReply("{}", 2).find(" rid: ") != std::string::npos);

  config = SmallPlatform();
  config.notVerified = true;
  config.errmsgSuffixes = true;
  Start(config);
  messages.clear();
  Fetch(config.originalToken);
  ASSERT_EQ(messages.size(), 1);
  EXPECT_TRUE(messages[0].contains(U("48001 api unauthorized hint: [")));
  EXPECT_TRUE(messages[0].endsWith(
      U("原公众号未认证：平台只向已认证的公众号提供粉丝列表，请先完成原公众号的微信认证")));
}

// Wider than the line can show: the text that does not fit, with its width.
std::string TooWide(const QLabel& line, const QStringList& texts) {
  const QFontMetrics metrics(line.font());
  std::string wide;
  for (const QString& text : texts) {
    const int width = metrics.horizontalAdvance(text);
    if (width > line.contentsRect().width()) {
      wide += std::to_string(width) + " px: " + text.toStdString() + "\n";
    }
  }
  return wide;
}

TEST_F(FieldRepliesTest, RunTextsFitTheStrip) {
  // A button's run long enough to show the time left, then a batch run with busy replies that
  // stops on an expired token.
  FakePlatformConfig config;
  config.followers = 1'500;
  config.latency = std::chrono::milliseconds(3);
  config.failingShare = 0.01;
  config.busyEvery = 3;
  config.tokenCalls = 1'003;  // the button's run (1,000 calls not busy), then three batches
  Start(config);
  RecordStatus();
  Fetch(config.originalToken);
  TypeConversionValues();
  int fullWidth = 0;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (window->findChild<QProgressBar*>("progressBar")->isVisible()) fullWidth = Line()->width();
  });
  watch.start(5);
  Click("按钮_获取新openid");
  for (int row = 0; row < 1'500; row += 7) window->SetCellText(row, ColumnNewOpenId, "");
  TriggerBatch();
  watch.stop();
  EXPECT_EQ(fullWidth, 294);  // the bar leaves the line its width
  EXPECT_TRUE(shown.join('\n').contains(QStringLiteral("，剩余")))
      << shown.join('\n').toStdString();
  EXPECT_TRUE(shown.join('\n').contains(QStringLiteral("秒后重试")));
  EXPECT_EQ(Status(), U("已停止：新公众号token已过期（42001）"));
  EXPECT_EQ(TooWide(*Line(), shown), "");

  // The widest texts the line can be given: a million rows, long waits, every stop and failure.
  ConversionTally tally;
  tally.rowsToDo = 1'000'000;
  CallOutcome converted;
  converted.kind = Outcome::Succeeded;
  tally.Count(converted, 888'888);
  tally.Count(CallOutcome{}, 111'110);
  ConversionTally early;
  early.rowsToDo = 1'000'000;
  early.Count(converted, 10'000);
  early.Count(CallOutcome{}, 1'234);
  QStringList widest{U(ProgressText(tally, 3'000)),
                     U(ProgressText(early, 3'000)),
                     U(SummaryText(tally)),
                     U(std::string(kBatchHintShort)),
                     U(FetchPageText(100, 990'000)),
                     U(FetchEndText(1'000'000)),
                     U(FetchFailedText("第 100 页没有回复（网络失败）")),
                     U(StoppedText(tally)),
                     U(FetchStoppedText(990'000)),
                     U(WaitingForReplyText(300)),
                     U(std::string(kDropDuringRun))};
  // What a batch run waits for: busy, the minute quota, no reply, a reply that is not JSON.
  CallOutcome notJson;
  notJson.errmsg = "not JSON";
  for (const CallOutcome& why :
       {OutcomeOfErrorCode(-1, ""), OutcomeOfErrorCode(45011, ""), CallOutcome{}, notJson}) {
    widest << U(WaitText(why, 60, 5, 5));
  }
  for (const long long code : {40001, 40014, 41001, 42001, 40164, 63178, 63183, 45009, 48001}) {
    const char* errmsg = "invalid ip 255.255.255.255 ipv6 ::ffff:255.255.255.255";
    widest << U(StopText(OutcomeOfErrorCode(code, errmsg)))
           << U(FetchFailedText(FetchErrorReason(code, errmsg)));
  }
  EXPECT_EQ(TooWide(*Line(), widest), "");
}

}  // namespace
}  // namespace vendrel
