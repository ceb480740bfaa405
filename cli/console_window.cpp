#include "cli/console_window.h"

namespace vendrel::cli {

void ConsoleWindow::ShowMessage(const Text& message) {
  ++messages_;
  view_.Message(message);
}

void ConsoleWindow::ShowRunResult(const Text& message) {
  view_.Message(message);
}

void ConsoleWindow::ShowStatusWithDetail(const Text& text, const Text& detail, StatusTone tone) {
  if (tone == StatusTone::Error) ++errors_;
  view_.Status(text, detail, tone);
}

void ConsoleWindow::PostToWindow(std::function<void()> task) {
  {
    const std::lock_guard lock(tasksMutex_);
    tasks_.push_back(std::move(task));
  }
  tasksPosted_.notify_one();
}

bool ConsoleWindow::HasTasks() const {
  const std::lock_guard lock(tasksMutex_);
  return !tasks_.empty();
}

void ConsoleWindow::RunTasksFor(std::chrono::milliseconds wait) {
  std::unique_lock lock(tasksMutex_);
  if (!tasksPosted_.wait_for(lock, wait, [this] { return !tasks_.empty(); })) return;
  while (!tasks_.empty()) {
    std::function<void()> task = std::move(tasks_.front());
    tasks_.pop_front();
    lock.unlock();
    task();
    lock.lock();
  }
}

}  // namespace vendrel::cli
