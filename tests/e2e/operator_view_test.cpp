// What the operator sees around the eighteen controls: the status line, the followed row, cell
// tooltips, copying rows, the question before closing and the fetch's error messages.
#include <QClipboard>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QMenu>
#include <QProgressBar>
#include <QRegularExpression>
#include <QScrollBar>
#include <QtTest/QTest>

#include "core/texts/status_text.h"
#include "tests/e2e/migration_fixture.h"
#include "window/qt/accessibility.h"

namespace vendrel {
namespace {

class OperatorViewTest : public MigrationTest {
 public:
  QTableView* Table() { return window->findChild<QTableView*>("超级列表框1"); }
  QProgressBar* Bar() { return window->findChild<QProgressBar*>("progressBar"); }
  static QString U(const std::string& utf8) { return QString::fromStdString(utf8); }
};

TEST_F(OperatorViewTest, TheStatusLineFollowsFetchConversionImportAndExport) {
  FakePlatformConfig config;
  config.followers = 1'500;
  config.pageSize = 1'000;
  config.failingShare = 0.01;
  Start(config);
  RecordStatus();
  Fetch(config.originalToken);
  // Each page is painted as the fetch reaches it.
  // The short second page announces the end; the empty reply that follows is no page.
  EXPECT_EQ(shown, (QStringList{U("正在读取第 1 页，已读取 0 个OPENID"),
                                U("正在读取第 2 页，已读取 1,000 个OPENID"),
                                U("正在确认列表已读完，已读取 1,500 个OPENID"),
                                U("已获取 1,500 个OPENID")}));

  // The button's run on more than 1,000 rows starts with the batch hint; the end is a summary.
  long long notFollowing = 0;
  for (int i = 0; i < 1'500; ++i) notFollowing += platform->ConversionFails(i) ? 1 : 0;
  ASSERT_GT(notFollowing, 0);
  shown.clear();
  TypeConversionValues();
  Click("按钮_获取新openid");
  ASSERT_FALSE(shown.isEmpty());
  EXPECT_EQ(shown.front(), U(std::string(kBatchHintShort)));
  EXPECT_EQ(Status(), U("完成：已转换" + GroupedNumber(1'500 - notFollowing) + "/1,500"));
  EXPECT_EQ(StatusTip(), U("完成：" + GroupedNumber(1'500 - notFollowing) + " 个新OPENID，" +
                           GroupedNumber(notFollowing) + " 个未关注原公众号"));
  EXPECT_FALSE(Bar()->isVisible());

  // A batch run over the rows still empty: its start, then the same kind of summary.
  shown.clear();
  platform->ClearRequests();
  TriggerBatch();
  EXPECT_EQ(shown.front(), U("0/" + std::to_string(notFollowing)));
  EXPECT_EQ(Status(), U("完成：已转换0/" + GroupedNumber(notFollowing)));
  EXPECT_EQ(StatusTip(),
            U("完成：0 个新OPENID，" + GroupedNumber(notFollowing) + " 个未关注原公众号"));

  saveAnswer = dir / "all";
  Click("按钮2");
  EXPECT_EQ(Status(), U("已导出 1,500 行：" + (dir / "all.txt").string()));
  saveAnswer = dir / "missing-folder" / "all";
  Click("按钮2");
  EXPECT_EQ(Status(),
            U("导出失败，原文件未改变：" + (dir / "missing-folder" / "all.txt").string()));

  window->SetCellText(0, ColumnNewOpenId, "changed");  // not exported since
  DropText("a\r\nb\r\n");
  EXPECT_EQ(Status(), U("已导入 2 行，替换了列表中的 " + GroupedNumber(1'500 - notFollowing) +
                        " 个新OPENID（尚未导出）：" + (dir / "drop.txt").string()));
  EXPECT_TRUE(messages.isEmpty());
}

TEST_F(OperatorViewTest, ProgressCountsOutcomesAndAStoppedRunSaysWhyInRed) {
  FakePlatformConfig config;
  config.followers = 10'000;
  config.tokenCalls = 60;
  config.latency = std::chrono::milliseconds(3);
  Start(config);
  Fetch(config.originalToken);
  TypeConversionValues();
  QStringList during;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (Bar()->isVisible()) during << Status() + '|' + StatusTip();
  });
  watch.start(1);
  TriggerBatch();
  watch.stop();
  // Some refresh showed the rows done of the rows to do, with the counts so far in the tooltip.
  const QRegularExpression counted(
      QStringLiteral("^[0-9,]+/10,000(，剩余[^|]*)?\\|[0-9,]+/10,000：[0-9,]+ 个新OPENID"));
  const bool seen = std::any_of(during.begin(), during.end(), [&](const QString& text) {
    return counted.match(text).hasMatch();
  });
  EXPECT_TRUE(seen) << during.join('\n').toStdString();
  const QLabel* line = window->findChild<QLabel*>("statusLine");
  EXPECT_EQ(Status(), U("已停止：新公众号token已过期（42001）"));
  // The window's red, readable on its background.
  EXPECT_EQ(line->palette().color(QPalette::WindowText), WarningColour(window->palette()));
  EXPECT_GT(WarningColour(window->palette()).red(), 2 * WarningColour(window->palette()).green());
}

TEST_F(OperatorViewTest, TheListFollowsTheRunUntilTheOperatorScrolls) {
  FakePlatformConfig config;
  config.followers = 3'000;
  config.latency = std::chrono::milliseconds(10);  // each call takes a moment, as in the field
  Start(config);
  Fetch(config.originalToken);
  TypeConversionValues();
  QScrollBar* bar = Table()->verticalScrollBar();
  ASSERT_EQ(bar->value(), 0);
  TriggerBatch();
  EXPECT_GT(bar->value(), 0);  // the last converted rows are in view

  // The operator scrolls to the top during the next run: the list stays there.
  Fetch(config.originalToken);
  bar->setValue(0);
  BatchAction()->trigger();
  bar->triggerAction(QAbstractSlider::SliderToMinimum);
  WaitForRun();
  EXPECT_EQ(window->CellText(2'999, ColumnNewOpenId),
            platform->NewOpenId(platform->OriginalOpenId(2'999)));
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(OperatorViewTest, CellsShowTheirWholeTextAndOpenIdsFitTheirColumn) {
  Start();
  const std::string longCell(300, 'x');
  DropText(platform->OriginalOpenId(0) + "\r\n" + longCell + "\r\n");
  const QAbstractItemModel* model = Table()->model();
  EXPECT_EQ(model->data(model->index(1, ColumnOriginalOpenId), Qt::ToolTipRole).toString(),
            U(longCell));
  const int width = Table()->fontMetrics().horizontalAdvance(U(platform->OriginalOpenId(0)));
  EXPECT_LE(width, Table()->horizontalHeader()->sectionSize(ColumnOriginalOpenId));
  EXPECT_EQ(Table()->horizontalHeader()->sectionResizeMode(ColumnNewOpenId),
            QHeaderView::Interactive);
}

TEST_F(OperatorViewTest, CopyGivesTheSelectedRowsAsAnExportOfAllData) {
  Start();
  DropText("a\r\nb\r\nc\r\nd\r\n");
  window->SetCellText(0, ColumnNewOpenId, "A");
  window->SetCellText(2, ColumnNewOpenId, "C");
  QItemSelectionModel* selection = Table()->selectionModel();
  const auto select = [&](int row) {
    selection->select(Table()->model()->index(row, 0),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
  };
  select(2);
  select(0);
  window->findChild<QAction*>("copyAction")->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("a|A\r\nc|C\r\n"));

  // Ctrl+A and Ctrl+C on the list.
  Activate();
  Table()->setFocus();
  QTest::keyClick(Table(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(Table(), Qt::Key_C, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("a|A\r\nb|\r\nc|C\r\nd|\r\n"));

  const auto actions = window->findChild<QMenu*>("listMenu")->actions();
  QStringList texts;
  for (const QAction* action : actions) texts << action->text();
  EXPECT_EQ(actions[0], BatchAction());
  EXPECT_EQ(texts, (QStringList{QStringLiteral("批量转换空白行（每次100个）"),
                                QStringLiteral("获取标签和备注（原公众号）"),
                                QStringLiteral("恢复标签和备注（新公众号）"),
                                QStringLiteral("导出标签和备注"), QStringLiteral("以前的列表…"),
                                QStringLiteral("转换文件中的OPENID…"), QStringLiteral("复制"),
                                QStringLiteral("全选")}));
}

TEST_F(OperatorViewTest, ClosingAsksOnlyWhenNewOpenIdsWouldBeLost) {
  const QString question = QStringLiteral("列表中有尚未导出的新OPENID，确定退出吗？");
  Start();
  Fetch(platform->Config().originalToken);
  EXPECT_TRUE(window->close());  // nothing converted: nothing to lose
  EXPECT_TRUE(questions.isEmpty());

  Start();
  Fetch(platform->Config().originalToken);
  ConvertWithPlatformValues();
  quitAnswer = false;
  EXPECT_FALSE(window->close());
  EXPECT_EQ(questions, QStringList{question});
  EXPECT_TRUE(window->isVisible());
  saveAnswer = dir / "all";
  Click("按钮2");
  EXPECT_TRUE(window->close());  // exported: no question
  EXPECT_EQ(questions.size(), 1);

  // 取消 during a batch run: the run goes on to its end.
  FakePlatformConfig config;
  config.followers = 500;
  Start(config);
  Fetch(config.originalToken);
  TypeConversionValues();
  window->SetCellText(499, ColumnNewOpenId, "converted earlier");
  questions.clear();
  BatchAction()->trigger();
  EXPECT_FALSE(window->close());
  EXPECT_EQ(questions, QStringList{question});
  EXPECT_TRUE(window->Running());
  WaitForRun();
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(platform->CountRequests(kChange), 5);
  EXPECT_EQ(window->CellText(498, ColumnNewOpenId),
            platform->NewOpenId(platform->OriginalOpenId(498)));
  quitAnswer = true;
  EXPECT_TRUE(window->close());
}

TEST_F(OperatorViewTest, FetchErrorsSayWhatWentWrong) {
  FakePlatformConfig config = SmallPlatform();
  config.userListError =
      R"({"errcode":40164,"errmsg":"invalid ip 203.0.113.9, not in whitelist rid: 6571"})";
  Start(config);
  Fetch(config.originalToken);
  EXPECT_EQ(messages, QStringList{U("token输入错误\n40164 invalid ip 203.0.113.9, not in whitelist "
                                    "rid: 6571\n本机IP地址 203.0.113.9 不在原公众号的IP白名单中："
                                    "请在原公众号后台把这个地址加入IP白名单，约 5 分钟后生效")});
  EXPECT_EQ(Status(), U("获取失败：白名单缺少 203.0.113.9（40164）"));

  // A follower list that takes GET only: the page is asked again with GET, and the fetch goes on.
  config = SmallPlatform();
  config.userListGetOnly = true;
  Start(config);
  messages.clear();
  Fetch(config.originalToken);
  EXPECT_TRUE(messages.isEmpty());
  EXPECT_EQ(window->RowCount(), 7);
  std::vector<std::string> methods;
  for (const auto& request : platform->Requests()) methods.push_back(request.method);
  EXPECT_EQ(methods, (std::vector<std::string>{"POST", "GET", "GET", "GET", "GET"}));
}

}  // namespace
}  // namespace vendrel
