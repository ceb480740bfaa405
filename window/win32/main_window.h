#pragma once

#include <windows.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/window_model/row_store_window_port.h"
#include "core/window_model/window_layout.h"
#include "core/workflows/workflows.h"

namespace vendrel {

// The window's modal dialogs, replaceable so tests can answer them. An empty member means the real
// dialog: a message box with one OK button, the save dialog 通用对话框1 and the question before
// unexported new OPENIDs are lost (true for 退出).
struct WindowDialogs {
  std::function<void(const std::wstring& message)> showMessage;
  std::function<std::optional<SaveChoice>()> askSaveFileName;
  std::function<bool(const std::wstring& question)> askQuit;
  // The taskbar entry asks for attention after a run stopped for the operator.
  std::function<void()> requestAttention;
  // The question before 删除 forgets an earlier list: true for 删除.
  std::function<bool(const std::wstring& question)> askDeleteEarlier = {};
  // 转换文件中的OPENID…'s open dialog, its column dialog and the save dialog for a taken name.
  std::function<std::optional<std::filesystem::path>()> askOpenFileName = {};
  std::function<std::optional<ApplyChoice>(const ApplyQuestion&)> askApplyChoice = {};
  std::function<std::optional<std::filesystem::path>(const std::filesystem::path&)>
      askCopyFileName = {};
};

// The one window of Vendrel with native controls, drawn from the core's layout table. It is the
// workflows' WindowPort: texts cross into UTF-16 and back only here. Geometry and fonts are the
// table's 96-DPI figures scaled to the window's monitor.
class MainWindow final : public RowStoreWindowPort {
 public:
  explicit MainWindow(WindowState& state, WorkflowConfig config = {}, WindowDialogs dialogs = {});
  ~MainWindow() override;
  MainWindow(const MainWindow&) = delete;
  MainWindow& operator=(const MainWindow&) = delete;

  HWND Handle() const { return hwnd_; }
  // The native window of a control of the layout table, or of "statusLine" and "progressBar".
  HWND Control(std::string_view name) const;
  HWND Control(ControlId id) const { return Control(LayoutOf(id).name); }
  // True while a platform run goes on (its thread asks and waits; this window never does).
  bool Running() const { return workflows_.Running(); }
  void Show(int showCommand = SW_SHOWNORMAL);
  // The thread's message loop, the window's keyboard navigation included, until WM_QUIT.
  void RunMessageLoop();
  // What the loop does with a message before dispatching it: shortcuts, access keys, Tab and
  // Return; a control that took the focus is scrolled into view. True when the message was used.
  bool TranslateKeys(MSG& message);
  // The client area's scroll position, in device pixels: not 0 only on a screen too small.
  POINT ScrollPosition() const { return {scrollX_, scrollY_}; }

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

  // The selected rows in the layout of an export of all data, as the clipboard gets them.
  std::wstring SelectedRowsText() const;
  // The list's menu entries.
  void RunMenuEntry(MenuEntry entry);
  // 以前的列表…: the earlier lists, to open or delete one.
  void ShowEarlierLists();
  bool MenuEntryEnabled(MenuEntry entry) const;
  // The status line as shown, and its tooltip (the whole text, or the detail given with it).
  std::wstring StatusText() const;
  std::wstring StatusTooltip() const { return statusDetail_; }
  bool StatusIsError() const { return statusTone_ == StatusTone::Error; }
  UINT Dpi() const { return dpi_; }
  // Whether the runs renew the token of `box` by themselves: the token dialog filled it.
  bool HoldsSecretFor(EditBox box) { return workflows_.HoldsSecretFor(box); }
  // A file dropped onto the list, as WM_DROPFILES delivers it.
  void DropFiles(HDROP drop);
  // The session ends (WM_ENDSESSION): a run stops, the list goes to the disk, and the window goes
  // without a question.
  void EndSession();
  // A list or tags off the disk get their last write; Windows' shutdown waits for it, saying why.
  void WriteBeforeTheEnd(const std::function<void()>& write);

 protected:
  void RowsReplaced(const std::function<void()>& change) override;
  void RowAppended(int row, const std::function<void()>& change) override;

 private:
  HWND EditBoxOf(EditBox box) const;
  static LRESULT CALLBACK WindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
  static LRESULT CALLBACK ListProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam,
                                   UINT_PTR id, DWORD_PTR self);
  // The token boxes: their key action's clicks and drawing, F4 and Alt+Down.
  static LRESULT CALLBACK TokenBoxProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR self);
  // Empty for a message the default procedure handles.
  std::optional<LRESULT> HandleMessage(UINT message, WPARAM wParam, LPARAM lParam);

  void CreateControls();
  void CreateList(HWND list);
  void CreateStatusLine();
  void CreateTokenActions();
  // Each key action at its box's right end, which the box's text leaves free.
  void PlaceTokenActions();
  void OpenTokenDialog(EditBox box);
  void EnableTokenActions(bool enabled);
  void DrawInstructionsLabel(const DRAWITEMSTRUCT& item);
  // Places every control and sets every font for the current DPI.
  void Layout();
  int Scale(int pixels) const;
  void MoveTo(HWND control, int left, int top, int width, int height);
  // Runs an event handler; nothing thrown leaves the window procedure.
  static void RunHandler(const std::function<void()>& handler);
  void OnCommand(int id);
  std::optional<LRESULT> OnNotify(NMHDR* header);
  void OnClose();
  bool AskQuit(const std::string& question);
  // 通用对话框1, with "SQL脚本" as a third type for 导出全部数据.
  std::optional<SaveChoice> AskSave(bool offerSql);
  void ShowListMenu(POINT screen);
  void CopySelectedRows();
  void SelectAllRows();
  void ReportChangedRows();
  void SetStatus(const Text& text, const Text& detail, StatusTone tone, bool withBar);

  // The keyboard and the screen reader: names, shortcuts, live status, start focus, colours,
  // and a client area that scrolls where the screen is too small (keyboard_and_names.cpp).
  void SetUpKeyboardAndNames();
  std::optional<LRESULT> HandleAccessMessage(UINT message, WPARAM wParam, LPARAM lParam);
  void OnShortcut(std::size_t index);
  void AddTooltip(HWND control, const std::wstring& text);
  void AnnounceStatus();
  HWND StartFocus() const;
  POINT MenuPointAtFocusedRow() const;
  void FitOnScreen();
  void UpdateScrollBars();
  void ScrollTo(int x, int y);
  void ScrollIntoView(HWND control);

  WindowDialogs dialogs_;
  Workflows workflows_;
  HWND hwnd_ = nullptr;
  UINT dpi_ = 96;
  std::map<std::string, HWND, std::less<>> controls_;
  HWND 超级列表框1 = nullptr;
  HWND statusLine_ = nullptr;
  HWND progressBar_ = nullptr;
  HWND statusTip_ = nullptr;
  HWND tokenTip_ = nullptr;           // the key actions' tooltip
  HFONT font_ = nullptr;              // the window's UI font
  HFONT listFont_ = nullptr;          // the list's cells
  HFONT instructionsFont_ = nullptr;  // 标签4's fifteen lines
  int instructionsLineStep_ = 0;      // device pixels between them
  HBRUSH background_ = nullptr;
  std::wstring statusText_;    // as shown, the mark before it
  std::wstring statusDetail_;  // the same
  StatusTone statusTone_ = StatusTone::Normal;
  Text statusGiven_, statusGivenDetail_;  // as given, without the mark
  StatusTone statusGivenTone_ = StatusTone::Normal;
  std::wstring statusMark_, statusMarkDetail_;
  std::optional<RunKind> running_;  // the run going on, as SetRunning told
  bool following_ = false;
  bool operatorScrolled_ = false;
  bool changeReportPending_ = false;
  HACCEL shortcuts_ = nullptr;
  HWND lastFocus_ = nullptr;  // restored when the window is activated again
  SIZE content_{};            // the client area at full size, in device pixels
  int scrollX_ = 0;
  int scrollY_ = 0;
};

}  // namespace vendrel
