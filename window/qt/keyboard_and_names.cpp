// The window by keyboard and screen reader: access keys and shortcuts, the controls' names, the
// list's menu from the keyboard, where the focus starts, readable colours, and a client area that
// scrolls where the screen is too small for it.
#include <QAccessible>
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QGroupBox>
#include <QItemSelectionModel>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QShortcut>
#include <QTableView>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "core/window_model/accessibility.h"
#include "window/qt/accessibility.h"
#include "window/qt/layout_controls.h"
#include "window/qt/main_window.h"
#include "window/qt/open_id_list_model.h"
#include "window/qt/qt_text.h"

namespace vendrel {

void MainWindow::CreateClientArea() {
  InstallAccessibleRoles();
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setObjectName(QStringLiteral("clientScroll"));
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setFocusPolicy(Qt::NoFocus);
  clientArea_ = new QWidget;
  clientArea_->setObjectName(QStringLiteral("clientArea"));
  clientArea_->setFixedSize(kWindowFrame.width, kWindowFrame.height);
  scroll_->setWidget(clientArea_);
  layout->addWidget(scroll_);
  // A control that takes the focus is scrolled into view, however the focus got there.
  // One larger than the view (the list) shows its top left corner and as much as the view holds.
  connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
    if (now == nullptr || !clientArea_->isAncestorOf(now)) return;
    constexpr int kMargin = 8;
    const QSize room = scroll_->viewport()->size() - QSize(2 * kMargin, 2 * kMargin);
    const QRect shown(now->mapTo(clientArea_, QPoint(0, 0)), now->size().boundedTo(room));
    scroll_->ensureVisible(shown.center().x(), shown.center().y(), shown.width() / 2 + kMargin,
                           shown.height() / 2 + kMargin);
  });
}

void MainWindow::SetUpKeyboardAndNames() {
  // Tab leaves the list; the arrow keys move within it.
  超级列表框1->setTabKeyNavigation(false);
  超级列表框1->setAccessibleName(Utf8(kListName));
  超级列表框1->installEventFilter(this);
  auto* menuKey = new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F10), 超级列表框1, nullptr,
                                nullptr, Qt::WidgetShortcut);
  connect(menuKey, &QShortcut::activated, this,
          [this] { PopupAtCurrentRow(listMenu_, 超级列表框1); });
  分组框3->setAccessibleName(Utf8(kInstructionsGroupName));
  progressBar_->setAccessibleName(Utf8(kProgressBarName));

  // The key action in each token box: named, and its keys in the box's description.
  const QString keyDescription = Utf8(TokenActionDescription());
  for (std::size_t i = 0; i < tokenActions_.size(); ++i) {
    QLineEdit* box = EditBoxOf(i == 0 ? EditBox::OriginalToken : EditBox::NewToken);
    tokenActions_[i]->setToolTip(keyDescription);
    box->setAccessibleDescription(keyDescription);
    for (QToolButton* key : box->findChildren<QToolButton*>()) {
      key->setAccessibleName(Utf8(kTokenActionTip));
      key->setAccessibleDescription(Utf8(kTokenActionKeys));
    }
  }

  // Shortcuts: a button's in its tooltip and description, a menu entry's beside it in the menu.
  for (QPushButton* button : clientArea_->findChildren<QPushButton*>()) {
    const std::string_view keys = ShortcutKeysOf(button->objectName().toStdString());
    if (keys.empty()) continue;
    auto* shortcut =
        new QShortcut(QKeySequence::fromString(Utf8(keys), QKeySequence::PortableText), this);
    connect(shortcut, &QShortcut::activated, button, [button] {
      if (button->isEnabled()) button->click();
    });
    button->setToolTip(shortcut->key().toString(QKeySequence::NativeText));
    button->setAccessibleDescription(button->toolTip());
  }
  for (std::size_t i = 0; i < kListMenu.size(); ++i) {
    const std::string_view keys = ShortcutKeysOf(kListMenu[i].name);
    if (keys.empty()) continue;
    menuActions_[i]->setShortcut(QKeySequence::fromString(Utf8(keys), QKeySequence::PortableText));
    menuActions_[i]->setShortcutContext(Qt::WindowShortcut);
    addAction(menuActions_[i]);
  }
  // A focus mark that shows plainly on every control that takes the focus.
  QStyle* focusStyle = CreateFocusStyle(style()->name(), this);
  for (QWidget* control : clientArea_->findChildren<QWidget*>()) {
    if (qobject_cast<QPushButton*>(control) != nullptr ||
        qobject_cast<QLineEdit*>(control) != nullptr ||
        qobject_cast<QTableView*>(control) != nullptr) {
      control->setStyle(focusStyle);
    }
  }
  ApplyColours();
}

void MainWindow::FocusWhereTheNextStepStarts() {
  const ControlId id =
      StartFocus(RowCount() > 0, 编辑框_原token->text().isEmpty(), 编辑框_新token->text().isEmpty(),
                 编辑框_原appid->text().isEmpty());
  clientArea_->findChild<QWidget*>(Utf8(LayoutOf(id).name))->setFocus(Qt::OtherFocusReason);
}

void MainWindow::FitTheScreen(const QSize& frame) {
  // The client area keeps the table's layout, whatever the screen; the window shows what fits of
  // it and scrolls the rest.
  const QSize client = QSize(kWindowFrame.width, kWindowFrame.height) - frame;
  clientArea_->setFixedSize(client);
  setMaximumSize(client);
  Rect fitted = kWindowFrame;
  if (const QScreen* on = screen()) {
    const QRect work = on->availableGeometry();
    fitted = vendrel::FitOnScreen(kWindowFrame, {work.x(), work.y(), work.width(), work.height()});
  }
  resize(QSize(fitted.width, fitted.height) - frame);
  move(fitted.left, fitted.top);
  // The control the focus starts on, in view.
  QTimer::singleShot(0, this, [this] {
    if (QWidget* focus = clientArea_->focusWidget()) {
      scroll_->ensureWidgetVisible(focus, 8, 8);
    }
  });
}

void MainWindow::ApplyColours() {
  SetWarningColour(标签5, palette());
  if (statusLine_->property("error").toBool()) {
    SetWarningColour(statusLine_, palette());
  } else {
    QPalette own = statusLine_->palette();
    own.setColor(QPalette::WindowText, palette().color(QPalette::WindowText));
    statusLine_->setPalette(own);
  }
}

void MainWindow::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A scheme chosen while the program runs (high contrast among them): its colours at once.
  if (event->type() == QEvent::PaletteChange && statusLine_ != nullptr) {
    ApplyColours();
    for (QAction* action : tokenActions_) {
      action->setIcon(KeyIcon(palette().color(QPalette::WindowText), devicePixelRatioF()));
    }
  }
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == 超级列表框1) {
    // The menu key: the menu at the current row, not where the pointer happens to be.
    if (event->type() == QEvent::ContextMenu &&
        static_cast<QContextMenuEvent*>(event)->reason() == QContextMenuEvent::Keyboard) {
      PopupAtCurrentRow(listMenu_, 超级列表框1);
      return true;
    }
    // Tabbing into the list shows where the arrow keys start: the current row, selected.
    if (event->type() == QEvent::FocusIn && !超级列表框1->currentIndex().isValid() &&
        model_->rowCount() > 0) {
      超级列表框1->selectionModel()->setCurrentIndex(
          model_->index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace vendrel
