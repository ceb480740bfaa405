#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/storage/work_file.h"
#include "core/window_model/row_store_window_port.h"

namespace vendrel::cli {

// What a run shows, as the console window hands it to the output: texts are GBK, as the core
// writes them.
class ConsoleView {
 public:
  virtual ~ConsoleView() = default;
  virtual void Status(const Text& text, const Text& detail, StatusTone tone) = 0;
  virtual void Progress(const Text& text, const Text& detail, long long done, long long total) = 0;
  // A message box of the window: said once, in full.
  virtual void Message(const Text& text) = 0;
};

// The window the workflows drive, with no window system: the edit boxes are what the command line
// and the environment gave, the list is a row store, the save dialog answers with the file the
// command names, and the window's thread is the program's main thread, which handles what runs
// post in RunTasksFor.
class ConsoleWindow final : public RowStoreWindowPort {
 public:
  explicit ConsoleWindow(ConsoleView& view) : view_(view) {}

  Text EditText(EditBox box) const override { return boxes_[Slot(box)]; }
  void SetEditText(EditBox box, const Text& text) override { boxes_[Slot(box)] = text; }
  void ShowMessage(const Text& message) override;
  // Said as a box would say it, but no sign that anything failed.
  void ShowRunResult(const Text& message) override;
  void ShowStatus(const Text& text, StatusTone tone) override {
    ShowStatusWithDetail(text, text, tone);
  }
  void ShowStatusWithDetail(const Text& text, const Text& detail, StatusTone tone) override;
  void ShowProgress(const Text& text, long long done, long long total) override {
    ShowProgressWithDetail(text, text, done, total);
  }
  void ShowProgressWithDetail(const Text& text, const Text& detail, long long done,
                              long long total) override {
    view_.Progress(text, detail, done, total);
  }
  void FollowRow(int) override {}
  std::optional<SaveChoice> AskSaveFileName() override { return std::exchange(saveAnswer_, {}); }
  std::optional<std::filesystem::path> AskOpenFileName() override {
    return std::exchange(openAnswer_, {});
  }
  std::optional<ApplyChoice> AskApplyChoice(const ApplyQuestion& question) override {
    return applyAnswer_ ? applyAnswer_(question) : std::nullopt;
  }
  void PostToWindow(std::function<void()> task) override;
  void SetRunning(RunKind, bool running) override { running_ = running; }
  // The list's time: when the list read back was made, or now for one a fetch or import made.
  RestoredList ReadListInto(const std::function<RestoredList(WorkListSink&)>& read) override {
    RestoredList result = RowStoreWindowPort::ReadListInto(read);
    if (result.read.hasList) listCreated_ = result.read.created;
    return result;
  }
  void ReplaceRowViews(std::span<const std::string_view> originalOpenIds) override {
    listCreated_ = std::chrono::system_clock::now();
    RowStoreWindowPort::ReplaceRowViews(originalOpenIds);
  }
  std::optional<std::chrono::system_clock::time_point> ListCreated() const { return listCreated_; }

  // The save dialog's next answer.
  void AnswerSaveDialog(SaveChoice choice) { saveAnswer_ = std::move(choice); }
  // The open dialog's next answer, and what the dialog of the file's columns answers.
  void AnswerOpenDialog(std::filesystem::path file) { openAnswer_ = std::move(file); }
  using ApplyAnswer = std::function<std::optional<ApplyChoice>(const ApplyQuestion&)>;
  void AnswerApplyDialog(ApplyAnswer answer) { applyAnswer_ = std::move(answer); }
  // Handles posted tasks for up to `wait`, or until none is left and one arrived; returns at once
  // when one was handled and the queue is empty.
  void RunTasksFor(std::chrono::milliseconds wait);
  bool HasTasks() const;
  bool RunGoingOn() const { return running_; }
  // Since the last Reset: whether a message box or an error was shown.
  bool MessageShown() const { return messages_ > 0; }
  bool ErrorShown() const { return errors_ > 0; }
  void ResetOutcome() { messages_ = errors_ = 0; }

 protected:
  void RowsReplaced(const std::function<void()>& change) override { ChangeRows(change); }
  void RowAppended(int, const std::function<void()>& change) override { ChangeRows(change); }

 private:
  static std::size_t Slot(EditBox box) { return static_cast<std::size_t>(box); }

  ConsoleView& view_;
  std::array<Text, 3> boxes_;
  std::optional<SaveChoice> saveAnswer_;
  std::optional<std::filesystem::path> openAnswer_;
  ApplyAnswer applyAnswer_;
  bool running_ = false;
  std::optional<std::chrono::system_clock::time_point> listCreated_;
  int messages_ = 0, errors_ = 0;
  mutable std::mutex tasksMutex_;
  std::condition_variable tasksPosted_;
  std::deque<std::function<void()>> tasks_;
};

}  // namespace vendrel::cli
