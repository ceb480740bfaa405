// What a screen reader finds in the window, and the window on a screen too small for it.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <cstdio>
#include <set>
#include <utility>

#include "core/window_model/accessibility.h"
#include "core/window_model/window_layout.h"
#include "window/qt/main_window.h"

namespace vendrel {
namespace {

struct Node {
  QString object;
  QAccessible::Role role;
  QString name;
  QString description;
};

// The tree below `node`, as a reader walks it, each control once; a table's cells are left to
// the table.
void Walk(QAccessibleInterface* node, int depth, std::vector<Node>& nodes) {
  if (node == nullptr || node->state().invisible) return;
  const QString object = node->object() != nullptr ? node->object()->objectName() : QString();
  nodes.push_back(
      {object, node->role(), node->text(QAccessible::Name), node->text(QAccessible::Description)});
  std::printf("%*s%s [role 0x%x] \"%s\"\n", depth * 2, "", object.toUtf8().constData(),
              static_cast<unsigned>(node->role()),
              node->text(QAccessible::Name).toUtf8().constData());
  if (node->role() == QAccessible::Table) return;
  for (int i = 0; i < node->childCount(); ++i) Walk(node->child(i), depth + 1, nodes);
}

class WindowAccessibilityTest : public ::testing::Test {
 protected:
  WindowAccessibilityTest() : window(state) {
    window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  WindowState state;
  MainWindow window;
};

TEST_F(WindowAccessibilityTest, EveryControlHasARoleAndANameOfItsOwn) {
  window.ReplaceRows({"oFirstOpenId", "oSecondOpenId"});
  std::vector<Node> nodes;
  Walk(QAccessible::queryAccessibleInterface(&window), 0, nodes);
  ASSERT_FALSE(nodes.empty());
  EXPECT_EQ(nodes.front().role, QAccessible::Window);
  EXPECT_EQ(nodes.front().name, "Vendrel V1.0");

  const auto find = [&](const QString& object) -> const Node* {
    for (const Node& node : nodes) {
      if (node.object == object) return &node;
    }
    return nullptr;
  };
  // Every control of the table that has a window, and the additions: none without a role or a
  // name, no two alike.
  std::vector<QString> controls = {"statusLine"};
  for (const ControlLayout& control : kControls) {
    if (control.kind != ControlKind::SaveDialog && control.kind != ControlKind::DropTarget) {
      controls.push_back(QString::fromUtf8(control.name.data(), control.name.size()));
    }
  }
  std::set<std::pair<int, QString>> seen;
  for (const QString& object : controls) {
    SCOPED_TRACE(object.toStdString());
    const Node* node = find(object);
    ASSERT_NE(node, nullptr);
    EXPECT_NE(node->role, QAccessible::NoRole);
    EXPECT_NE(node->role, QAccessible::Client);
    EXPECT_FALSE(node->name.isEmpty());
    EXPECT_TRUE(seen.insert({node->role, node->name}).second);
  }
  // The boxes by their labels, not their group boxes; the key action in each token box named,
  // with its keys.
  EXPECT_EQ(find("编辑框_原token")->name, "原公众号token");
  EXPECT_EQ(find("编辑框_新token")->name, "新公众号token");
  EXPECT_EQ(find("编辑框_原appid")->name, "原公众号APPID");
  EXPECT_EQ(find("超级列表框1")->name, QString::fromUtf8(kListName));
  EXPECT_EQ(find("statusLine")->role, QAccessible::StatusBar);
  for (const char* box : {"编辑框_原token", "编辑框_新token"}) {
    EXPECT_TRUE(find(QString::fromUtf8(box))->description.contains("F4")) << box;
    auto* edit = window.findChild<QLineEdit*>(QString::fromUtf8(box));
    const QList<QToolButton*> keys = edit->findChildren<QToolButton*>();
    ASSERT_EQ(keys.size(), 1);
    QAccessibleInterface* key = QAccessible::queryAccessibleInterface(keys.front());
    EXPECT_EQ(key->text(QAccessible::Name), QString::fromUtf8(kTokenActionTip));
    EXPECT_EQ(key->role(), QAccessible::Button);
  }
  EXPECT_EQ(find("按钮2")->description, "Ctrl+S");

  // The list's rows read with their OPENIDs; an empty cell reads as empty.
  QAccessibleInterface* list = QAccessible::queryAccessibleInterface(
      window.findChild<QTableView*>(QString::fromUtf8("超级列表框1")));
  ASSERT_NE(list->tableInterface(), nullptr);
  EXPECT_EQ(list->tableInterface()->cellAt(1, 0)->text(QAccessible::Name), "2，oSecondOpenId");
  EXPECT_EQ(list->tableInterface()->cellAt(1, 1)->text(QAccessible::Name), "oSecondOpenId");
  EXPECT_EQ(list->tableInterface()->cellAt(1, 2)->text(QAccessible::Name),
            QString::fromUtf8(kEmptyCellName));
}

// The control with the focus carries a frame in the highlight colour; the others none.
TEST_F(WindowAccessibilityTest, TheFocusedControlIsPlainlyMarked) {
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  const QColor highlight = window.palette().color(QPalette::Highlight);
  const auto marked = [&](QWidget* control) {
    const QImage image = control->grab().toImage();
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
      for (int x = 0; x < image.width(); ++x) count += image.pixelColor(x, y) == highlight;
    }
    return count > control->width();  // a frame around it, not a stray pixel
  };
  for (const char* name : {"按钮2", "编辑框_原appid"}) {
    SCOPED_TRACE(name);
    auto* control = window.findChild<QWidget*>(QString::fromUtf8(name));
    EXPECT_FALSE(marked(control));
    control->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    ASSERT_TRUE(control->hasFocus());
    EXPECT_TRUE(marked(control));
  }
}

// At 100 % on a screen it fits, the window is as its table has it; on a screen too small (150 %
// on 1280 x 800, as a test of its own runs it), it stays on the screen and scrolls to every control
// that takes the focus.
TEST_F(WindowAccessibilityTest, TheWindowFitsItsScreenWithEveryControlReachable) {
  const QRect work = window.screen()->availableGeometry();
  const QRect frame = window.frameGeometry();
  auto* scroll = window.findChild<QScrollArea*>("clientScroll");
  ASSERT_NE(scroll, nullptr);
  if (work.width() >= kWindowFrame.width && work.height() >= kWindowFrame.height) {
    EXPECT_EQ(frame, QRect(50, 50, 953, 637));
    EXPECT_FALSE(scroll->horizontalScrollBar()->isVisible());
    EXPECT_FALSE(scroll->verticalScrollBar()->isVisible());
    return;
  }
  std::printf("screen %dx%d, window %dx%d\n", work.width(), work.height(), frame.width(),
              frame.height());
  EXPECT_TRUE(work.contains(frame));
  const QWidget* viewport = scroll->viewport();
  for (const ControlLayout& control : kControls) {
    if (control.tabOrder < 0) continue;
    SCOPED_TRACE(std::string(control.name));
    auto* widget =
        window.findChild<QWidget*>(QString::fromUtf8(control.name.data(), control.name.size()));
    widget->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    // Its top left corner and as much of it as the view holds are in view.
    const QRect shown(widget->mapTo(viewport, QPoint(0, 0)), widget->size());
    EXPECT_TRUE(viewport->rect().contains(shown.topLeft()));
    EXPECT_TRUE(
        viewport->rect().contains(QPoint(std::min(shown.right(), viewport->width() - 1),
                                         std::min(shown.bottom(), viewport->height() - 1))));
  }
}

}  // namespace
}  // namespace vendrel
