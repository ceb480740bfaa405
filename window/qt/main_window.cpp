#include "window/qt/main_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QShortcut>
#include <QShowEvent>
#include <QStringList>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <map>
#include <vector>

#include "core/list/csv_format.h"
#include "core/window_model/window_layout.h"
#include "text/codepage.h"
#include "window/qt/accessibility.h"
#include "window/qt/earlier_lists_dialog.h"
#include "window/qt/file_drop_target.h"
#include "window/qt/layout_controls.h"
#include "window/qt/native_path.h"
#include "window/qt/open_id_list_model.h"
#include "window/qt/qt_text.h"
#include "window/qt/token_dialog.h"
#include "window/qt/window_fonts.h"

namespace vendrel {

MainWindow::MainWindow(WindowState& state, WorkflowConfig config, WindowDialogs dialogs)
    : dialogs_(std::move(dialogs)), workflows_(*this, state, std::move(config)) {
  setWindowTitle(Utf8(kWindowCaption));
  CreateClientArea();
  CreateControls();
  BindEvents();
  SetUpKeyboardAndNames();
  // The outer size is set once the window system has told the frame's size (see showEvent).
  move(kWindowFrame.left, kWindowFrame.top);
  resize(kWindowFrame.width, kWindowFrame.height);
  OnMainWindowCreated();
}

MainWindow::~MainWindow() {
  // The run's thread writes into the rows and posts to this window: it ends first.
  workflows_.StopRunAndWait();
  // The list's model lets go of the rows, which go with a base class before this window's
  // children would: it goes now, while they are there (the view hears of it).
  delete model_;
  model_ = nullptr;
}

void MainWindow::CreateControls() {
  const std::map<std::string_view, QWidget*> created = vendrel::CreateControls(
      kControls, clientArea_,
      [](QWidget* parent) -> QLabel* { return new InstructionsLabel(parent); });
  const auto find = [&]<typename W>(W*& member, ControlId id) {
    member = static_cast<W*>(created.at(LayoutOf(id).name));
  };
  find(超级列表框1, ControlId::List);
  find(分组框1, ControlId::OriginalGroup);
  find(标签1, ControlId::OriginalTokenLabel);
  find(编辑框_原token, ControlId::OriginalTokenBox);
  find(按钮_获取原openid, ControlId::FetchButton);
  find(分组框2, ControlId::NewGroup);
  find(标签2, ControlId::NewTokenLabel);
  find(编辑框_新token, ControlId::NewTokenBox);
  find(标签3, ControlId::AppIdLabel);
  find(编辑框_原appid, ControlId::AppIdBox);
  find(按钮_获取新openid, ControlId::ConvertButton);
  find(按钮1, ControlId::ExportOriginalButton);
  find(按钮2, ControlId::ExportAllButton);
  find(分组框3, ControlId::InstructionsGroup);
  find(标签4, ControlId::Instructions);
  find(标签5, ControlId::Note);
  fetchCaption_ = 按钮_获取原openid->text();
  convertCaption_ = 按钮_获取新openid->text();

  标签4->setText(Utf8(InstructionsText()));
  // Before the list and the status line take the window's font.
  const WindowFonts fonts = ChooseWindowFonts(font());
  setFont(fonts.window);
  标签4->setFont(fonts.instructions);

  SetTabOrder(kControls, created);
  SetBuddies(kControls, created);

  拖放对象1 = new FileDropTarget(
      [this](const std::filesystem::path& path) { workflows_.OnFileDropped(path); }, this);
  拖放对象1->setObjectName(Utf8(LayoutOf(ControlId::DropTarget).name));

  SetUpList();
  CreateStatusLineAndListMenu();
  AddTokenActions();
}

void MainWindow::SetUpList() {
  model_ = new OpenIdListModel(MutableRows(), RowsMutex(), this);
  model_->SetTipSource([this](std::string_view original) { return workflows_.TagTip(original); });
  超级列表框1->setModel(model_);
  超级列表框1->verticalHeader()->hide();
  // Fixed row heights keep scrolling through a million rows immediate.
  超级列表框1->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
  超级列表框1->horizontalHeader()->setStretchLastSection(false);
  // The headers keep the window's font; only the cells take the size that fits an OPENID.
  超级列表框1->horizontalHeader()->setFont(font());
  for (std::size_t column = 0; column < kListColumns.size(); ++column) {
    超级列表框1->horizontalHeader()->resizeSection(static_cast<int>(column),
                                                   kListColumns[column].width);
  }
  超级列表框1->setSelectionBehavior(QAbstractItemView::SelectRows);
  超级列表框1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  超级列表框1->setWordWrap(false);
  超级列表框1->setShowGrid(false);
}

void MainWindow::BindEvents() {
  connect(按钮_获取原openid, &QPushButton::clicked, this,
          [this] { workflows_.FetchOriginalOpenIds(); });
  connect(按钮_获取新openid, &QPushButton::clicked, this, [this] { workflows_.ConvertOpenIds(); });
  connect(按钮1, &QPushButton::clicked, this, [this] { workflows_.ExportOriginalOpenIds(); });
  connect(按钮2, &QPushButton::clicked, this, [this] { workflows_.ExportAllData(); });
  BindStatusLineAndListMenu();
}

void MainWindow::AddTokenActions() {
  for (const EditBox box : {EditBox::OriginalToken, EditBox::NewToken}) {
    QLineEdit* edit = EditBoxOf(box);
    QAction* action =
        edit->addAction(KeyIcon(palette().color(QPalette::WindowText), devicePixelRatioF()),
                        QLineEdit::TrailingPosition);
    action->setObjectName(box == EditBox::OriginalToken ? QStringLiteral("tokenActionOriginal")
                                                        : QStringLiteral("tokenActionNew"));
    action->setToolTip(Utf8(kTokenActionTip));
    tokenActions_.push_back(action);
    connect(action, &QAction::triggered, this, [this, box] { OpenTokenDialog(box); });
    // From the keyboard: F4 or Alt+Down in the box, as a drop-down list opens.
    for (const QKeySequence& keys :
         {QKeySequence(Qt::Key_F4), QKeySequence(Qt::ALT | Qt::Key_Down)}) {
      auto* key = new QShortcut(keys, edit, nullptr, nullptr, Qt::WidgetShortcut);
      connect(key, &QShortcut::activated, action, &QAction::trigger);
    }
  }
}

TokenDialog* MainWindow::OpenTokenDialog(EditBox box) {
  auto* dialog = new TokenDialog(
      box,
      [this, box](const Text& appId, SecretText secret, TokenDialog::Answer answer) {
        workflows_.FetchTokenWithSecret(box, appId, std::move(secret), std::move(answer));
      },
      [this] { workflows_.StopRun(); }, this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFont(font());
  // Back in the box, with the token the dialog put there.
  QLineEdit* edit = EditBoxOf(box);
  connect(dialog, &QDialog::finished, edit, [this, edit] {
    activateWindow();
    edit->setFocus(Qt::OtherFocusReason);
  });
  dialog->open();
  return dialog;
}

EarlierListsDialog* MainWindow::OpenEarlierListsDialog() {
  auto* dialog = new EarlierListsDialog(
      workflows_,
      [this](const QString& question) {
        if (dialogs_.askDeleteEarlier) return dialogs_.askDeleteEarlier(question);
        QMessageBox box(QMessageBox::Question, windowTitle(), question, QMessageBox::NoButton,
                        this);
        QPushButton* remove = box.addButton(Utf8(kDeleteEarlierAnswer), QMessageBox::AcceptRole);
        QPushButton* cancel = box.addButton(Utf8(kCancelAnswer), QMessageBox::RejectRole);
        box.setDefaultButton(cancel);
        box.exec();
        return box.clickedButton() == remove;
      },
      this);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setFont(font());
  // Back in the list, which shows the list opened, if any.
  connect(dialog, &QDialog::finished, 超级列表框1, [this] {
    activateWindow();
    超级列表框1->setFocus(Qt::OtherFocusReason);
  });
  dialog->open();
  return dialog;
}

void MainWindow::EndSession() {
  endingSession_ = true;
  const std::optional<std::string> unsaved = workflows_.EndSession();
  if (unsaved) std::fprintf(stderr, "vendrel: %s\n", unsaved->c_str());
  close();
  // A message box or dialog open at the time runs a loop of its own: every loop ends.
  QCoreApplication::exit(unsaved ? 1 : 0);
}

void MainWindow::OnMainWindowCreated() {
  拖放对象1->RegisterDropArea(*超级列表框1->viewport());
  // The list the work file kept comes back as it was, without a question.
  workflows_.RestoreLastList();
  FocusWhereTheNextStepStarts();
}

QLineEdit* MainWindow::EditBoxOf(EditBox box) const {
  switch (box) {
    case EditBox::OriginalToken:
      return 编辑框_原token;
    case EditBox::NewToken:
      return 编辑框_新token;
    case EditBox::OriginalAppId:
      break;
  }
  return 编辑框_原appid;
}

Text MainWindow::EditText(EditBox box) const {
  return ToGbk(EditBoxOf(box)->text());
}

void MainWindow::SetEditText(EditBox box, const Text& text) {
  EditBoxOf(box)->setText(FromGbk(text));
}

void MainWindow::RowsReplaced(const std::function<void()>& change) {
  model_->Reset([&] { ChangeRows(change); });
}

void MainWindow::RowAppended(int row, const std::function<void()>& change) {
  model_->InsertRow(row, [&] { ChangeRows(change); });
}

void MainWindow::ShowMessage(const Text& message) {
  const QString text = FromGbk(message);
  if (dialogs_.showMessage) {
    dialogs_.showMessage(text);
    return;
  }
  QMessageBox box(QMessageBox::NoIcon, windowTitle(), text, QMessageBox::Ok, this);
  box.exec();
}

std::optional<SaveChoice> MainWindow::AskSaveFileName() {
  return AskSave(false);
}

std::optional<SaveChoice> MainWindow::AskSaveAllDataFileName() {
  return AskSave(true);
}

std::optional<SaveChoice> MainWindow::AskSave(bool offerSql) {
  if (dialogs_.askSaveFileName) return dialogs_.askSaveFileName();
  QFileDialog 通用对话框1(this);
  通用对话框1.setObjectName(Utf8(LayoutOf(ControlId::SaveDialog).name));
  通用对话框1.setAcceptMode(QFileDialog::AcceptSave);
  通用对话框1.setFileMode(QFileDialog::AnyFile);
  const auto filter = [](std::string_view name, std::string_view pattern) {
    return Utf8(name) + QStringLiteral(" (") + Utf8(pattern) + QStringLiteral(")");
  };
  const QString csvFilter = filter(kCsvFilterName, kCsvFilterPattern);
  const QString sqlFilter = filter(kSqlFilterName, kSqlFilterPattern);
  QStringList filters{filter(kSaveFilterName, kSaveFilterPattern), csvFilter};
  if (offerSql) filters.append(sqlFilter);
  通用对话框1.setNameFilters(filters);
  if (通用对话框1.exec() != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = 通用对话框1.selectedFiles();
  if (chosen.isEmpty() || chosen.front().isEmpty()) return std::nullopt;
  const QString selected = 通用对话框1.selectedNameFilter();
  return ChosenSaveFile(NativePath(chosen.front()), selected == csvFilter   ? SaveFileType::Csv
                                                    : selected == sqlFilter ? SaveFileType::Sql
                                                                            : SaveFileType::Txt);
}

void MainWindow::PostToWindow(std::function<void()> task) {
  // Queued to this window's thread; dropped with the window if it goes first.
  QMetaObject::invokeMethod(this, std::move(task), Qt::QueuedConnection);
}

void MainWindow::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (outerSizeSet_) return;
  const QSize frame = frameGeometry().size() - size();
  // Not decorated yet, or without a frame: the client takes it all.
  if (frame.isEmpty()) return FitTheScreen({});
  outerSizeSet_ = true;
  FitTheScreen(frame);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  // 取消 keeps everything: the window, the list and a running conversion.
  // At the end of a session the list has had its last write: nothing may hold the shutdown up.
  if (const std::optional<std::string> question = workflows_.CloseQuestion();
      !endingSession_ && question && !AskQuit(*question)) {
    event->ignore();
    return;
  }
  // The request in flight ends at once; what the run wrote stays. What is off the disk gets a
  // last try.
  workflows_.StopRunAndWait();
  if (workflows_.Unsaved()) workflows_.FlushList();
  event->accept();
}

}  // namespace vendrel
