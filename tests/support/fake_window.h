#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "core/window_model/window_port.h"

namespace vendrel::testing {

// The window in memory: edit boxes and rows a test sets directly, save-dialog answers it scripts
// and messages it reads afterwards. The test's thread is the window's: tasks that runs post wait
// in a queue until RunTasksUntil handles them. The rows are guarded, as a run's thread writes them.
class FakeWindow final : public WindowPort {
 public:
  using Row = std::array<Text, 3>;

  Text EditText(EditBox box) const override;
  void SetEditText(EditBox box, const Text& text) override { editTexts[box] = text; }
  int RowCount() const override;
  void DeleteAllRows() override;
  int AppendRow() override;
  Text CellText(int row, int column) const override;
  void SetCellText(int row, int column, const Text& text) override;
  void ReplaceRows(std::vector<Text> originalOpenIds) override;
  void ShowMessage(const Text& message) override;
  std::optional<SaveChoice> AskSaveFileName() override;
  void ShowStatus(const Text& text, StatusTone tone) override;
  void ShowStatusWithDetail(const Text& text, const Text& detail, StatusTone tone) override {
    ShowStatus(text, tone);
    details.push_back(detail);
  }
  void ShowProgress(const Text& text, long long done, long long total) override;
  void PostToWindow(std::function<void()> task) override;
  void SetRunning(RunKind kind, bool running) override;
  void FollowRow(int row) override;
  bool HasUnexportedNewOpenIds() const override;
  std::uint64_t VisitRowsCounted(
      const std::function<void(std::string_view, std::string_view)>& visit) const override;
  void MarkAllDataExported(std::uint64_t changeCount) override;

  // Handles posted tasks until `done` holds with none left, or `limit` has passed: false then.
  bool RunTasksUntil(const std::function<bool()>& done,
                     std::chrono::milliseconds limit = std::chrono::seconds(60));
  // Handles posted tasks until no run goes on: the run's end and what it posted are handled.
  bool WaitForRun(std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    return RunTasksUntil([this] { return !running; }, limit);
  }

  // Rows with IDs 1..n and the given original and new OPENIDs.
  void SetRows(const std::vector<std::pair<Text, Text>>& originalAndNew);
  // Column 1 of every row, in order.
  std::vector<Text> OriginalOpenIds() const;
  // Column 2 of every row, in order.
  std::vector<Text> NewOpenIds() const;

  std::map<EditBox, Text> editTexts;
  std::vector<Row> rows;  // read directly only while no run goes on
  std::vector<Text> messages;
  // Answers of the save dialog, one per showing; nullopt, or no answer left, is a cancel.
  std::deque<std::optional<SaveChoice>> saveAnswers;
  int saveDialogShown = 0;
  std::vector<std::pair<Text, StatusTone>> statuses;
  std::vector<Text> details;         // of the texts shown with one, in order
  std::optional<RunKind> running;    // the run going on, as the window was told
  std::vector<RunKind> runsStarted;  // every run the window was told of, in order
  std::vector<int> followedRows;

 private:
  bool unexported_ = false;    // under rowsMutex_
  std::uint64_t changes_ = 0;  // as RowStore::ChangeCount, under rowsMutex_
  mutable std::mutex rowsMutex_;
  std::mutex tasksMutex_;
  std::condition_variable tasksPosted_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace vendrel::testing
