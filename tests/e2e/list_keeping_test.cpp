// The list kept on disk through the real window: back at the next start, earlier lists opened and
// deleted, the end of a session.
#include <QTreeWidget>

#include "core/storage/work_file.h"
#include "core/texts/work_file_texts.h"
#include "tests/e2e/migration_fixture.h"
#include "tests/support/full_disk.h"
#include "window/qt/earlier_lists_dialog.h"

namespace vendrel {
namespace {

class ListKeepingTest : public MigrationTest {
 public:
  void SetUp() override { workFolder = dir / "data"; }

  // The window goes as the program would at its end, without closing (nothing asked); the next
  // start's window opens on the same platform.
  void Restart() {
    window.reset();
    questions.clear();
    Open();
  }
  EarlierListsDialog* Dialog() {
    window->findChild<QAction*>("earlierListsAction")->trigger();
    return window->findChild<EarlierListsDialog*>();
  }
  static QStringList Cells(EarlierListsDialog* dialog, int row) {
    QStringList cells;
    const QTreeWidgetItem* item =
        dialog->findChild<QTreeWidget*>("earlierLists")->topLevelItem(row);
    if (item == nullptr) return cells;
    for (int column = 0; column < item->columnCount(); ++column) cells << item->text(column);
    return cells;
  }
  static int Rows(EarlierListsDialog* dialog) {
    return dialog->findChild<QTreeWidget*>("earlierLists")->topLevelItemCount();
  }
};

TEST_F(ListKeepingTest, TheListComesBackAtTheNextStartAsItWas) {
  Start();
  Fetch(platform->Config().originalToken);
  TypeConversionValues();
  TriggerBatch();
  const std::vector<Text> originals = Column(ColumnOriginalOpenId);
  const std::vector<Text> converted = Column(ColumnNewOpenId);
  ASSERT_EQ(originals.size(), 7u);
  ASSERT_FALSE(converted[6].empty());

  Restart();
  EXPECT_EQ(Column(ColumnOriginalOpenId), originals);
  EXPECT_EQ(Column(ColumnNewOpenId), converted);
  EXPECT_TRUE(Status().startsWith(Message("已恢复上次的列表：7行，其中7个新OPENID（")))
      << Status().toStdString();
  EXPECT_TRUE(questions.isEmpty());
  // Still unexported: closing asks.
  quitAnswer = false;
  EXPECT_FALSE(window->close());
  EXPECT_EQ(questions.size(), 1);

  // Exported, it comes back exported: closing asks nothing.
  saveAnswer = dir / "all.txt";
  Click("按钮2");
  Restart();
  EXPECT_EQ(Column(ColumnNewOpenId), converted);
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(questions.isEmpty());
}

TEST_F(ListKeepingTest, AReplacedListIsKeptAndOpensAgain) {
  Start();
  Fetch(platform->Config().originalToken);
  TypeConversionValues();
  TriggerBatch();
  const std::vector<Text> converted = Column(ColumnNewOpenId);
  DropText("a\r\nb");  // replaces the fetched list
  ASSERT_EQ(window->RowCount(), 2);

  EarlierListsDialog* dialog = Dialog();
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(Rows(dialog), 1);
  const QStringList cells = Cells(dialog, 0);
  ASSERT_EQ(cells.size(), 5);
  EXPECT_EQ(cells.mid(1), (QStringList{"7", "7", Message("未导出"), Message("未导出，一直保留")}));
  dialog->findChild<QPushButton*>("openButton")->click();
  EXPECT_EQ(Column(ColumnNewOpenId), converted);
  EXPECT_TRUE(Status().startsWith(Message("已打开以前的列表：7行，其中7个新OPENID（")));
  EXPECT_TRUE(StatusTip().contains(Message("原来的列表（2行）已存入以前的列表")));
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);

  // The dropped list is the earlier one now; 删除 forgets it once the question agrees.
  dialog = Dialog();
  ASSERT_EQ(Rows(dialog), 1);
  EXPECT_EQ(Cells(dialog, 0).mid(1), (QStringList{"2", "0", Message("—"), ""}));
  deleteAnswer = false;
  dialog->findChild<QPushButton*>("deleteButton")->click();
  EXPECT_EQ(Cells(dialog, 0).mid(1), (QStringList{"2", "0", Message("—"), ""}));
  deleteAnswer = true;
  dialog->findChild<QPushButton*>("deleteButton")->click();
  EXPECT_EQ(questions.size(), 2);
  EXPECT_TRUE(questions[0].startsWith(Message("删除")));
  EXPECT_EQ(Cells(dialog, 0), QStringList{Message("还没有以前的列表")});
  EXPECT_FALSE(dialog->findChild<QPushButton*>("openButton")->isEnabled());
  dialog->reject();

  // What stays is the list that was open.
  Restart();
  EXPECT_EQ(Column(ColumnNewOpenId), converted);
}

TEST_F(ListKeepingTest, TheEndOfASessionAsksNothingAndKeepsTheList) {
  FakePlatformConfig config;
  config.followers = 300;
  config.pageSize = 100;
  Start(config);
  Fetch(platform->Config().originalToken);
  TypeConversionValues();
  TriggerBatch();
  const std::vector<Text> converted = Column(ColumnNewOpenId);
  ASSERT_TRUE(window->HasUnexportedNewOpenIds());
  window->EndSession();
  EXPECT_FALSE(window->isVisible());
  EXPECT_TRUE(questions.isEmpty());
  Restart();
  EXPECT_EQ(Column(ColumnNewOpenId), converted);
}

TEST_F(ListKeepingTest, AFolderThatCannotBeWrittenIsSaidOnceAndTheRunsGoOn) {
  WriteBytes(dir / "a file", "");
  workFolder = dir / "a file" / "data";
  Start();
  EXPECT_TRUE(
      testing::ProcessEventsUntil([this] { return !Status().isEmpty(); }, std::chrono::seconds(5)));
  EXPECT_EQ(Status(), Message("列表没有保存到磁盘：无法创建数据文件夹，请及时导出"));
  Fetch(platform->Config().originalToken);
  EXPECT_EQ(window->RowCount(), 7);
}

// The disk fills during a batch run: a box once, a mark before every line of the status line
// (the run's too), the summary and the close question say it, also for a list without a new
// OPENID to export; once the disk takes writes again the list is whole on it within seconds, as a
// kill would find it.
TEST_F(ListKeepingTest, AFullDiskIsSaidUntilTheListIsWholeOnItAgain) {
  FakePlatformConfig config;
  config.followers = 300;
  config.pageSize = 100;
  Start(config);
  Fetch(platform->Config().originalToken);
  TypeConversionValues();
  WriteBytes(dir / "drop.txt", "oDROPPED1\r\noDROPPED2");  // for later, while there is room
  const QString mark = Message(kUnsavedMark);
  const auto onDiskIsTheList = [&] {
    const std::string bytes = ReadBytes(workFolder / "current.vendrel");
    const WorkFileContent content = ReadWorkFile(bytes);
    std::vector<Text> originals(content.originals.begin(), content.originals.end());
    std::vector<Text> converted(content.newOpenIds.begin(), content.newOpenIds.end());
    converted.resize(originals.size());
    EXPECT_EQ(originals, Column(ColumnOriginalOpenId));
    EXPECT_EQ(converted, Column(ColumnNewOpenId));
  };
  const auto mended = [&] {
    return testing::ProcessEventsUntil([&] { return !Status().startsWith(mark); },
                                       std::chrono::seconds(20));
  };

  testing::FullDisk disk;
  TriggerBatch();
  ASSERT_TRUE(
      testing::ProcessEventsUntil([&] { return !messages.isEmpty(); }, std::chrono::seconds(10)));
  EXPECT_EQ(messages,
            QStringList{Message(UnsavedMessage(WorkFileProblem::CannotWrite, true, false))});
  EXPECT_TRUE(Status().startsWith(mark)) << Status().toStdString();
  EXPECT_TRUE(StatusTip().startsWith(Message("列表没有保存到磁盘：无法写入工作文件")));
  // Another run's lines keep it, and its summary says it.
  TriggerBatch();
  EXPECT_EQ(Status(), mark + Message("完成：没有需要转换的空白行"));
  EXPECT_TRUE(StatusTip().contains(Message(UnsavedAdvice(true, false))));
  EXPECT_EQ(messages.size(), 1);
  quitAnswer = false;
  EXPECT_FALSE(window->close());
  EXPECT_EQ(questions, QStringList{Message(UnsavedQuitQuestion(true, false))});

  disk.Free();
  ASSERT_TRUE(mended());
  EXPECT_EQ(Status(), Message(SavedAgainText("列表")));
  onDiskIsTheList();

  // Exported, then a list without new OPENIDs that does not reach the disk: the close asks.
  saveAnswer = dir / "all.txt";
  Click("按钮2");
  ASSERT_FALSE(window->HasUnexportedNewOpenIds());
  questions.clear();
  testing::FullDisk again;
  ASSERT_TRUE(Drop(List(), {FileUrl(dir / "drop.txt")}));
  ASSERT_EQ(window->RowCount(), 2);
  ASSERT_TRUE(
      testing::ProcessEventsUntil([&] { return messages.size() == 2; }, std::chrono::seconds(10)));
  EXPECT_FALSE(window->HasUnexportedNewOpenIds());
  EXPECT_FALSE(window->close());
  EXPECT_EQ(questions, QStringList{Message(UnsavedQuitQuestion(true, false))});
  again.Free();
  ASSERT_TRUE(mended());
  onDiskIsTheList();
  questions.clear();
  EXPECT_TRUE(window->close());
  EXPECT_TRUE(questions.isEmpty());
}

// Another Vendrel keeps the folder: its list comes back read only, and the status line keeps
// saying so (the problem the writer reports later does not replace it).
TEST_F(ListKeepingTest, AFolderAnotherVendrelKeepsGivesItsListBackReadOnly) {
  WorkFile::Options options;
  options.folder = workFolder;
  WorkFile other(options);
  ASSERT_TRUE(other.StartList(std::vector<std::string_view>{"oA", "oB"}));
  other.NewOpenId(1, "nB");
  ASSERT_TRUE(other.Flush());
  Start();
  ASSERT_EQ(window->RowCount(), 2);
  EXPECT_EQ(Column(ColumnNewOpenId), (std::vector<Text>{"", "nB"}));
  const QString readOnly = Message("；只读：另一个Vendrel正在使用数据文件夹，请及时导出");
  EXPECT_TRUE(Status().endsWith(readOnly)) << Status().toStdString();
  testing::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_TRUE(Status().endsWith(readOnly)) << Status().toStdString();
}

TEST_F(ListKeepingTest, AWorkFileThatIsNoneIsSetAsideAndTheListStartsEmpty) {
  std::filesystem::create_directories(workFolder);
  WriteBytes(workFolder / "current.vendrel", "these are not the bytes of a list");
  Start();
  EXPECT_EQ(window->RowCount(), 0);
  EXPECT_EQ(Status(), Message("上次的列表无法读取（不是Vendrel的工作文件），列表为空"));
  EXPECT_TRUE(StatusTip().contains(Message("原文件已另存为 ")));
  // Set aside where 以前的列表… shows it.
  int asides = 0;
  for (const auto& entry : std::filesystem::directory_iterator(workFolder / "earlier")) {
    if (entry.path().filename().string().starts_with("current-unreadable-")) {
      ++asides;
      EXPECT_EQ(ReadBytes(entry.path()), "these are not the bytes of a list");
    }
  }
  EXPECT_EQ(asides, 1);
}

}  // namespace
}  // namespace vendrel
