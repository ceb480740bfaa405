#pragma once

#include <QString>
#include <QWidget>
#include <array>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "core/window_model/row_store_window_port.h"
#include "core/workflows/workflows.h"

class QGroupBox;
class QLabel;
class QAction;
class QLineEdit;
class QMenu;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QTableView;

namespace vendrel {

class EarlierListsDialog;
class FileDropTarget;
class TokenDialog;
class OpenIdListModel;

// The window's modal dialogs and its attention request, replaceable so tests can answer and see
// them. An empty member means the real one: a message box with one OK button, the save dialog
// 通用对话框1, the close question, QApplication::alert.
struct WindowDialogs {
  std::function<void(const QString& message)> showMessage;
  std::function<std::optional<SaveChoice>()> askSaveFileName;
  // The question before unexported new OPENIDs are lost: true for 退出, false for 取消.
  std::function<bool(const QString& question)> askQuit;
  // In place of the window system's attention request (the taskbar entry flashing).
  std::function<void()> requestAttention = {};  // left out by callers that need none
  // The question before 删除 forgets an earlier list: true for 删除.
  std::function<bool(const QString& question)> askDeleteEarlier = {};
  // 转换文件中的OPENID…'s open dialog, its column dialog and the save dialog for a taken name.
  std::function<std::optional<std::filesystem::path>()> askOpenFileName = {};
  std::function<std::optional<ApplyChoice>(const ApplyQuestion&)> askApplyChoice = {};
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>
      askCopyFileName = {};
};

// The one window of Vendrel with its eighteen controls; the controls' names are their objectName.
// It is the workflows' WindowPort: texts cross into Unicode and back only here.
class MainWindow final : public QWidget, public RowStoreWindowPort {
  Q_OBJECT
  Q_DISABLE_COPY_MOVE(MainWindow)

 public:
  explicit MainWindow(WindowState& state, WorkflowConfig config = {}, WindowDialogs dialogs = {});
  ~MainWindow() override;

  Text EditText(EditBox box) const override;
  void SetEditText(EditBox box, const Text& text) override;
  void ShowMessage(const Text& message) override;
  std::optional<SaveChoice> AskSaveFileName() override;
  std::optional<SaveChoice> AskSaveAllDataFileName() override;
  std::optional<std::filesystem::path> AskOpenFileName() override;
  std::optional<ApplyChoice> AskApplyChoice(const ApplyQuestion& question) override;
  std::optional<std::filesystem::path> AskCopyFileName(
      const std::filesystem::path& proposed) override;
  void PostToWindow(std::function<void()> task) override;
  void ShowStatus(const Text& text, StatusTone tone) override;
  void ShowProgress(const Text& text, long long done, long long total) override;
  void ShowStatusWithDetail(const Text& text, const Text& detail, StatusTone tone) override;
  void ShowProgressWithDetail(const Text& text, const Text& detail, long long done,
                              long long total) override;
  void RequestAttention() override;
  void SetStatusMark(const Text& mark, const Text& detail) override;
  void SetRunning(RunKind kind, bool running) override;
  void FollowRow(int row) override;

  // True while a platform run goes on (its thread asks and waits; this window never does).
  bool Running() const { return workflows_.Running(); }

  // The selected rows in the layout of an export of all data, as the clipboard gets them.
  QString SelectedRowsText() const;
  // The token dialog of a token box, as its key action opens it: window-modal, gone when closed.
  TokenDialog* OpenTokenDialog(EditBox box);
  // 以前的列表…, as its menu entry opens it: window-modal, gone when closed.
  EarlierListsDialog* OpenEarlierListsDialog();
  // The session ends (shutdown, logging off, a signal): a run stops, the list goes to the disk,
  // and the window closes without a question. What is still off the disk then goes to stderr,
  // and the program's exit code is 1.
  void EndSession();
  // Everything of the list on the disk now: the session manager may end the program next.
  void FlushList() { workflows_.FlushList(); }

 protected:
  void RowsReplaced(const std::function<void()>& change) override;
  void RowAppended(int row, const std::function<void()>& change) override;
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* EditBoxOf(EditBox box) const;
  // The key action inside each token box, which opens its token dialog.
  void AddTokenActions();
  void CreateControls();
  void SetUpList();
  void BindEvents();
  void OnMainWindowCreated();
  // The additions around the eighteen controls: status line, list menu, copy.
  void CreateStatusLineAndListMenu();
  void BindStatusLineAndListMenu();
  void CopySelectedRows();
  void SetStatusText(const Text& text, const Text& detail, StatusTone tone);
  // The status line's text as given, with the mark before it.
  void RenderStatus();
  bool AskQuit(const std::string& question);
  QAction* MenuAction(MenuEntry entry) const {
    return menuActions_[static_cast<std::size_t>(entry)];
  }
  void ShowEarlierLists() { OpenEarlierListsDialog(); }
  // The keyboard and the screen reader: access keys and shortcuts, names, the list's menu from
  // the keyboard, the start focus, and the client area that scrolls on a screen too small for it.
  void CreateClientArea();
  void SetUpKeyboardAndNames();
  void FocusWhereTheNextStepStarts();
  void FitTheScreen(const QSize& frame);
  void ApplyColours();
  // 通用对话框1, with "SQL脚本" as a third type for 导出全部数据.
  std::optional<SaveChoice> AskSave(bool offerSql);

  WindowDialogs dialogs_;
  Workflows workflows_;
  bool outerSizeSet_ = false;
  bool endingSession_ = false;  // the window closes without asking
  // The controls' own texts, for a control that read 停止 during a run.
  QString fetchCaption_, convertCaption_;

  OpenIdListModel* model_ = nullptr;
  QTableView* 超级列表框1 = nullptr;
  QGroupBox* 分组框1 = nullptr;
  QLabel* 标签1 = nullptr;
  QLineEdit* 编辑框_原token = nullptr;
  QPushButton* 按钮_获取原openid = nullptr;
  QGroupBox* 分组框2 = nullptr;
  QLabel* 标签2 = nullptr;
  QLineEdit* 编辑框_新token = nullptr;
  QLabel* 标签3 = nullptr;
  QLineEdit* 编辑框_原appid = nullptr;
  QPushButton* 按钮_获取新openid = nullptr;
  QPushButton* 按钮1 = nullptr;
  QPushButton* 按钮2 = nullptr;
  FileDropTarget* 拖放对象1 = nullptr;
  QGroupBox* 分组框3 = nullptr;
  QLabel* 标签4 = nullptr;
  QLabel* 标签5 = nullptr;

  // The eighteen controls sit on this fixed area, which scrolls where the screen is too small.
  QScrollArea* scroll_ = nullptr;
  QWidget* clientArea_ = nullptr;

  // Additions around the eighteen controls.
  QLabel* statusLine_ = nullptr;
  QString statusText_, statusDetail_;  // as given, without the mark
  StatusTone statusTone_ = StatusTone::Normal;
  QString statusMark_, statusMarkDetail_;
  QProgressBar* progressBar_ = nullptr;
  QMenu* listMenu_ = nullptr;
  std::vector<QAction*> tokenActions_;                    // the key in each token box
  std::array<QAction*, kListMenu.size()> menuActions_{};  // by MenuEntry
  bool following_ = false;         // the run, not the operator, is scrolling the list
  bool operatorScrolled_ = false;  // since the current conversion run began
};

}  // namespace vendrel
