#pragma once

// The window interface: what a run (RunPort) and the workflows (WindowPort) reach of a window,
// which the Qt and Win32 windows, the command line and the tests' fake implement. A window whose
// list control shows a row store derives from RowStoreWindowPort (row_store_window_port.h).

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "core/list/row_source.h"
#include "core/texts/apply_texts.h"
#include "core/window_model/save_choice.h"
#include "core/window_model/window_layout.h"
#include "text/text.h"

namespace vendrel {

// The work file's side of a kept list, which a window only passes on (storage/work_file.h).
class WorkFile;
class WorkListSink;
struct RestoredList;

// The three edit boxes: 编辑框_原token, 编辑框_新token, 编辑框_原appid.
enum class EditBox { OriginalToken, NewToken, OriginalAppId };

enum class StatusTone { Normal, Error };

// Which run is going on: the control that started it reads 停止 and stops it.
enum class RunKind { Fetch, Convert, BatchConvert, Token, ReadTags, RestoreTags };

// The run a list-menu entry starts (and, while that run goes on, stops).
constexpr std::optional<RunKind> RunOfMenuEntry(MenuEntry entry) {
  switch (entry) {
    case MenuEntry::BatchConvert:
      return RunKind::BatchConvert;
    case MenuEntry::ReadTags:
      return RunKind::ReadTags;
    case MenuEntry::RestoreTags:
      return RunKind::RestoreTags;
    default:
      return std::nullopt;
  }
}
// Whether a list-menu entry can be chosen while `running` goes on: the entry of that run (to stop
// it), and those that leave the list as it is.
constexpr bool MenuEntryEnabledDuring(MenuEntry entry, std::optional<RunKind> running) {
  if (!running) return true;
  if (const auto run = RunOfMenuEntry(entry)) return *run == *running;
  return entry != MenuEntry::EarlierLists && entry != MenuEntry::ApplyToFile;
}

// What a platform run reaches of the window. A run works on a worker thread through an adapter
// that hands every call here to the window's thread in order, except the list's rows, which the
// window guards so they may be read and written from either thread. Texts are GBK; the window
// converts at its edge.
class RunPort {
 public:
  virtual ~RunPort() = default;

  virtual Text EditText(EditBox box) const = 0;
  // A token the program fetched or renewed goes into its box this way.
  virtual void SetEditText(EditBox box, const Text& text) = 0;

  virtual int RowCount() const = 0;
  // Empty for a row or column that does not exist.
  virtual Text CellText(int row, int column) const = 0;
  // Does nothing for a row or column that does not exist.
  virtual void SetCellText(int row, int column, const Text& text) = 0;
  // Calls visit(original, newOpenId) for every row in order: a bulk read for the exports. The views
  // are valid during each call only; the visit must not call back into the window.
  virtual void VisitRows(const RowVisit& visit) const;
  // Rows whose new OPENID is not empty.
  virtual long long NewOpenIdCount() const {
    long long count = 0;
    VisitRows([&](std::string_view, std::string_view newOpenId) { count += !newOpenId.empty(); });
    return count;
  }
  // True when a new OPENID was written that no export of all data has saved since.
  virtual bool HasUnexportedNewOpenIds() const = 0;

  // Modal message box with a single OK button.
  virtual void ShowMessage(const Text& message) = 0;
  // The box a run ends with to say what it did: a message box in a window, where the command line
  // tells it apart from one that says something went wrong.
  virtual void ShowRunResult(const Text& message) { ShowMessage(message); }
  // The status line: the outcome of the last action, progress, why a run stopped.
  virtual void ShowStatus(const Text& text, StatusTone tone = StatusTone::Normal) = 0;
  // The status line during a run: `text` with a bar at `done` of `total`.
  virtual void ShowProgress(const Text& text, long long done, long long total) = 0;
  // The same with a short `text` that the line shows whole and the full `detail` (the tooltip, or
  // wherever the window keeps what does not fit).
  virtual void ShowStatusWithDetail(const Text& text, const Text& detail, StatusTone tone) {
    (void)detail;
    ShowStatus(text, tone);
  }
  virtual void ShowProgressWithDetail(const Text& text, const Text& detail, long long done,
                                      long long total) {
    (void)detail;
    ShowProgress(text, done, total);
  }
  // Asks the window system to draw the operator to the window (the taskbar entry flashes), for a
  // run that stopped on something only the operator can mend.
  virtual void RequestAttention() {}
  // A mark the status line keeps before whatever it shows, runs' progress too, until it is taken
  // away (empty): the list is off the disk. `detail` heads the line's full text meanwhile.
  virtual void SetStatusMark(const Text& mark, const Text& detail) {
    (void)mark;
    (void)detail;
  }
  // Keeps `row` in view during a conversion run, unless the operator scrolled the list since the
  // run began.
  virtual void FollowRow(int row) = 0;
};

// What the workflows need of the window, on the window's thread. The Qt and Win32 windows implement
// it; tests use a fake, so the workflows run without a display.
class WindowPort : public RunPort, public RowSource {
 public:
  // The rows are read as RunPort reads them; a window with its rows at hand reads them faster.
  void VisitRows(const RowVisit& visit) const override { RunPort::VisitRows(visit); }
  virtual void DeleteAllRows() = 0;
  // Index of the new, empty row.
  virtual int AppendRow() = 0;
  // Replaces all rows at once by one row per original OPENID: IDs 1..n, new OPENIDs empty.
  // Equivalent to DeleteAllRows and AppendRow/SetCellText per row, without per-row overhead.
  virtual void ReplaceRows(std::vector<Text> originalOpenIds) = 0;
  // The same from views (valid during the call only), so a large import copies each byte once.
  virtual void ReplaceRowViews(std::span<const std::string_view> originalOpenIds) {
    ReplaceRows(std::vector<Text>(originalOpenIds.begin(), originalOpenIds.end()));
  }
  // For an export of all data: calls `visit` as VisitRows does and returns the rows' change count
  // as it was during the visit (read under the same lock), which MarkAllDataExported takes.
  std::uint64_t VisitRowsCounted(const RowVisit& visit) const override = 0;
  // The export that VisitRowsCounted gave `changeCount` is written: every new OPENID counts as
  // exported (in the work file too), unless the rows changed since (a run wrote more while the
  // file was written): then nothing does, as the file lacks what came after it.
  virtual void MarkAllDataExported(std::uint64_t changeCount) = 0;

  // The work file that keeps the list on disk from now on, as its cells change (null: none). A
  // window that cannot keep it ignores it.
  virtual void KeepListIn(WorkFile* work) { (void)work; }
  // The rows replaced by a list that `read` reads into the sink it is given (a work file's), as
  // one change of the list. A window that cannot read one leaves its rows alone.
  virtual RestoredList ReadListInto(const std::function<RestoredList(WorkListSink&)>& read);

  // The save dialog 通用对话框1 (filters "TXT文本" for *.txt, the default, and "CSV文件" for
  // *.csv): the confirmed path and type (ChosenSaveFile), or nothing.
  virtual std::optional<SaveChoice> AskSaveFileName() = 0;
  // The same for 导出全部数据, which also offers "SQL脚本" (*.sql).
  virtual std::optional<SaveChoice> AskSaveAllDataFileName() { return AskSaveFileName(); }

  // 转换文件中的OPENID…: the open dialog for the operator's own file; the dialog of its columns
  // and the way to convert them; and, when the copy's name is taken, the save dialog proposing it,
  // which asks before it replaces a file. Nothing: the operator cancelled.
  virtual std::optional<std::filesystem::path> AskOpenFileName() { return std::nullopt; }
  virtual std::optional<ApplyChoice> AskApplyChoice(const ApplyQuestion& question) {
    (void)question;
    return std::nullopt;
  }
  virtual std::optional<std::filesystem::path> AskCopyFileName(
      const std::filesystem::path& proposed) {
    (void)proposed;
    return std::nullopt;
  }

  // Calls `task` on the window's thread, after what is queued there already; callable from any
  // thread. A task still queued when the window goes is dropped.
  virtual void PostToWindow(std::function<void()> task) = 0;
  // A run began or ended: while one goes on, the control that started it reads 停止, the other run
  // controls and the batch entry are disabled, the token and APPID boxes are read-only.
  virtual void SetRunning(RunKind kind, bool running) = 0;
};

// State the window keeps between handlers; released when the program ends.
struct WindowState {
  Text lastUserListReply;
  std::filesystem::path exportPath;
  SaveFileType exportType = SaveFileType::Txt;
  std::filesystem::path droppedFilePath;
};

}  // namespace vendrel
