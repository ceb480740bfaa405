// The migration by keyboard alone, and what a screen reader is told: the real window against the
// fake platform, every step a key sent where the keyboard's focus is.
#include <QAccessible>
#include <QMenu>
#include <QTreeWidget>

#include "core/window_model/accessibility.h"
#include "tests/e2e/migration_fixture.h"
#include "window/qt/accessibility.h"
#include "window/qt/earlier_lists_dialog.h"

namespace vendrel {
namespace {

// The texts that readers were told the status line took, in turn.
QStringList statusAnnouncements;
void RecordAnnouncement(QAccessibleEvent& event) {
  if (event.type() != QAccessible::TextUpdated) return;
  QObject* object = event.object();
  if (object == nullptr || object->objectName() != QStringLiteral("statusLine")) return;
  statusAnnouncements << static_cast<QAccessibleTextUpdateEvent&>(event).textInserted();
}

class KeyboardTest : public MigrationTest {
 protected:
  void SetUp() override {
    workFolder = dir / "data";
    statusAnnouncements.clear();
    // The events as the window hands them to Qt's accessibility, which passes them on to a reader
    // over AT-SPI when one listens (none does on the offscreen platform).
    SetAccessibilityEventObserver(&RecordAnnouncement);
  }
  void TearDown() override { SetAccessibilityEventObserver(nullptr); }

  // A key as the keyboard gives it: to the open menu, else the widget with the focus.
  static void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWidget* target = QApplication::activePopupWidget();
    if (target == nullptr) target = QApplication::focusWidget();
    ASSERT_NE(target, nullptr) << "no widget has the focus";
    QTest::keyClick(target, static_cast<Qt::Key>(key), modifiers);
    QCoreApplication::processEvents();
  }
  static void TypeKeys(const std::string& text) {
    QTest::keyClicks(QApplication::focusWidget(), QString::fromStdString(text));
  }
  static QString FocusName() {
    QWidget* focus = QApplication::focusWidget();
    return focus == nullptr ? QString() : focus->objectName();
  }
  // Tab until the focus is on `name`, within a round of the window's controls.
  static bool TabTo(const char* name) {
    for (int i = 0; i < 12; ++i) {
      if (FocusName() == QString::fromUtf8(name)) return true;
      Press(Qt::Key_Tab);
    }
    return FocusName() == QString::fromUtf8(name);
  }
  // Keys for the token dialog, which the key action's F4 opened.
  void AnswerTokenDialog(const std::string& appId, const std::string& secret) {
    ASSERT_TRUE(testing::ProcessEventsUntil(
        [] { return qobject_cast<TokenDialog*>(QApplication::activeModalWidget()) != nullptr; },
        std::chrono::seconds(5)));
    EXPECT_EQ(FocusName(), "编辑框_AppID");
    TypeKeys(appId);
    Press(Qt::Key_Tab);
    TypeKeys(secret);
    Press(Qt::Key_Return);  // 获取, the dialog's default
    WaitForRun();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // An access key presses its button as a click shown on it, a moment later; then its run.
  void WaitForClick() {
    QTest::qWait(250);
    WaitForRun();
  }
  Text ExpectedExport() const {
    Text all;
    for (int row = 0; row < platform->Config().followers; ++row) {
      const Text original = platform->OriginalOpenId(row);
      all += original + "|" + platform->NewOpenId(original) + "\r\n";
    }
    return all;
  }
};

TEST_F(KeyboardTest, TheWholeMigrationByKeysAlone) {
  Start();
  Activate();
  const FakePlatformConfig& c = platform->Config();
  // An empty list: the fetch's box first.
  EXPECT_EQ(FocusName(), "编辑框_原token");

  // The original token from its dialog (F4 in the box), then the fetch by its access key.
  Press(Qt::Key_F4);
  AnswerTokenDialog(c.appId, c.originalSecret);
  EXPECT_EQ(window->EditText(EditBox::OriginalToken), platform->CurrentToken(c.appId));
  Press(Qt::Key_O, Qt::AltModifier);
  WaitForClick();
  ASSERT_EQ(window->RowCount(), c.followers);

  // The new token typed into its box, reached by its label's access key; the APPID came with the
  // original token.
  Press(Qt::Key_K, Qt::AltModifier);
  EXPECT_EQ(FocusName(), "编辑框_新token");
  TypeKeys(c.newToken);
  EXPECT_EQ(window->EditText(EditBox::OriginalAppId), c.appId);

  // Tab reaches the list and leaves it again; Shift+F10 opens its menu at the current row.
  ASSERT_TRUE(TabTo("超级列表框1"));
  Press(Qt::Key_F10, Qt::ShiftModifier);
  auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
  ASSERT_NE(menu, nullptr);
  Press(Qt::Key_Down);  // the first entry: the batch conversion
  Press(Qt::Key_Return);
  WaitForRun();
  for (int row = 0; row < c.followers; ++row) {
    EXPECT_EQ(window->CellText(row, ColumnNewOpenId),
              platform->NewOpenId(platform->OriginalOpenId(row)));
  }
  Press(Qt::Key_Tab);
  EXPECT_NE(FocusName(), "超级列表框1");

  // 导出全部数据 by tabbing to it and Return; then by its shortcut, again equal to the mapping.
  saveAnswer = dir / "all";
  ASSERT_TRUE(TabTo("按钮2"));
  Press(Qt::Key_Return);
  EXPECT_EQ(ReadBytes(dir / "all.txt"), ExpectedExport());
  saveAnswer = dir / "again";
  Press(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(ReadBytes(dir / "again.txt"), ExpectedExport());

  // A second fetch keeps the converted list as an earlier one; 以前的列表… opens it again.
  ASSERT_TRUE(TabTo("按钮_获取原openid"));
  Press(Qt::Key_Return);
  WaitForRun();
  EXPECT_EQ(window->CellText(0, ColumnNewOpenId), "");
  Press(Qt::Key_L, Qt::ControlModifier);
  ASSERT_TRUE(testing::ProcessEventsUntil(
      [] { return qobject_cast<EarlierListsDialog*>(QApplication::activeModalWidget()); },
      std::chrono::seconds(5)));
  EXPECT_EQ(FocusName(), "earlierLists");
  Press(Qt::Key_Return);  // 打开, the first list chosen
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  ASSERT_EQ(window->RowCount(), c.followers);
  saveAnswer = dir / "reopened";
  Press(Qt::Key_S, Qt::ControlModifier);
  EXPECT_EQ(ReadBytes(dir / "reopened.txt"), ExpectedExport());
  EXPECT_TRUE(messages.isEmpty()) << messages.join("|").toStdString();
}

// A list kept from the last session: the focus starts where the conversion needs a value.
TEST_F(KeyboardTest, WithARestoredListTheFocusStartsInTheConversionsBox) {
  Start();
  Fetch(platform->Config().originalToken);
  window.reset();
  Open();
  Activate();
  ASSERT_EQ(window->RowCount(), platform->Config().followers);
  EXPECT_EQ(FocusName(), "编辑框_新token");
  // Tab leaves the list once in it.
  ASSERT_TRUE(TabTo("超级列表框1"));
  Press(Qt::Key_Tab);
  EXPECT_EQ(FocusName(), "编辑框_原token");
}

// Readers not on the status line hear it: a finished run and a stop with its reason.
TEST_F(KeyboardTest, TheStatusLineTellsReadersOfAFinishedRunAndOfAStop) {
  FakePlatformConfig config = SmallPlatform();
  config.followers = 400;
  config.pageSize = 100;
  Start(config);
  Fetch(config.originalToken);
  ASSERT_FALSE(statusAnnouncements.isEmpty());
  EXPECT_EQ(statusAnnouncements.back(), Status());

  // A stop: Esc during the batch run, with the reason and the next step.
  platform.reset();
  config.latency = std::chrono::milliseconds(30);
  platform = std::make_unique<FakePlatform>(config);
  ASSERT_GT(platform->Start(), 0);
  window.reset();
  Open();
  Activate();
  TypeConversionValues();
  statusAnnouncements.clear();
  BatchAction()->trigger();
  ASSERT_TRUE(testing::ProcessEventsUntil([this] { return statusAnnouncements.size() >= 1; },
                                          std::chrono::seconds(10)));
  Press(Qt::Key_Escape);
  WaitForRun();
  EXPECT_EQ(statusAnnouncements.back(), Status());
  EXPECT_TRUE(Status().contains(Message("停止"))) << Status().toStdString();
}

}  // namespace
}  // namespace vendrel
