#pragma once

#include <array>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/window_model/window_port.h"
#include "http/cancel_signal.h"
#include "text/text.h"

namespace vendrel {

// A run's view of the window, used on the run's thread: the rows go straight to the window, which
// guards them; everything else is handed to the window's thread in order. The edit boxes are read
// as they were when the run began (they are read-only while it goes on). Message boxes wait until
// the run has ended: nothing modal appears during a run.
class RunWindow final : public RunPort {
 public:
  explicit RunWindow(WindowPort& window);

  Text EditText(EditBox box) const override;
  void SetEditText(EditBox box, const Text& text) override;
  int RowCount() const override { return window_.RowCount(); }
  Text CellText(int row, int column) const override { return window_.CellText(row, column); }
  void SetCellText(int row, int column, const Text& text) override {
    window_.SetCellText(row, column, text);
  }
  void VisitRows(
      const std::function<void(std::string_view, std::string_view)>& visit) const override {
    window_.VisitRows(visit);
  }
  long long NewOpenIdCount() const override { return window_.NewOpenIdCount(); }
  bool HasUnexportedNewOpenIds() const override { return window_.HasUnexportedNewOpenIds(); }
  void ShowMessage(const Text& message) override;
  void ShowStatus(const Text& text, StatusTone tone = StatusTone::Normal) override;
  void ShowProgress(const Text& text, long long done, long long total) override;
  void ShowStatusWithDetail(const Text& text, const Text& detail, StatusTone tone) override;
  void ShowProgressWithDetail(const Text& text, const Text& detail, long long done,
                              long long total) override;
  void RequestAttention() override;
  void FollowRow(int row) override;

  // A request has had no answer for `seconds`: said over the last progress, keeping its bar.
  void ShowWaitingForReply(long long seconds, const std::string& proxy);
  // Any thread: the window's own work queued behind the run's.
  void Post(std::function<void()> task) { window_.PostToWindow(std::move(task)); }
  void ShowRunResult(const Text& message) override;
  // The boxes said during the run, in order; `second` is true for a run's result.
  std::vector<std::pair<Text, bool>> TakeMessages();

 private:
  struct Shown {
    Text text, detail;
    StatusTone tone = StatusTone::Normal;
    bool bar = false;
    long long done = 0, total = 0;
  };
  void Show(Shown shown);

  WindowPort& window_;
  mutable std::mutex mutex_;
  std::array<Text, 3> editTexts_;
  std::vector<std::pair<Text, bool>> messages_;
  Shown last_;
};

// One run on its own thread, with what it needs to stop at once and to say that it waits.
class RunContext {
 public:
  RunWindow& Window() { return window_; }
  // Handed to every request of the run: Stop ends the one in flight at once.
  const CancelSignal* Cancel() const { return &cancel_; }
  bool Stopped() const { return cancel_.Cancelled(); }
  // Waits `duration`; false, at once, when the run is stopped meanwhile.
  bool Sleep(std::chrono::milliseconds duration);

  // While a request is in flight: after 3 s without an answer the status line says the run waits
  // for the platform, counting the seconds. `proxy` (when set) is named there.
  void RequestStarted(const std::string& proxy);
  void RequestEnded();

 private:
  friend class RunHost;
  explicit RunContext(WindowPort& window) : window_(window) {}
  void Stop();
  void Watch();  // the waiting notice's own thread

  RunWindow window_;
  CancelSignal cancel_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool ended_ = false;  // the run is over: the watcher ends
  std::optional<std::chrono::steady_clock::time_point> inFlightSince_;
  std::string proxy_;
};

// At most one run at a time, each on a thread of its own; the window's thread never waits for the
// network. Started and stopped from the window's thread.
class RunHost {
 public:
  // `afterEach` follows the end of every run, on the window's thread.
  explicit RunHost(WindowPort& window, std::function<void()> afterEach = {})
      : window_(window), afterEach_(std::move(afterEach)) {}
  ~RunHost() { StopAndWait(); }
  RunHost(const RunHost&) = delete;
  RunHost& operator=(const RunHost&) = delete;

  using Body = std::function<void(RunContext&)>;
  // Starts `body` on a new thread unless a run goes on (false then). Once it has ended, on the
  // window's thread: the window hears so (SetRunning), the run's message boxes show, then `after`.
  bool Start(RunKind kind, Body body, std::function<void()> after = {});
  // The run stops: the request in flight ends at once, what it wrote stays.
  void Stop();
  // Stop, and wait for the run's thread: the window is going. No message box shows.
  void StopAndWait();
  bool Running() const { return current_.has_value(); }
  std::optional<RunKind> Current() const { return current_; }

 private:
  void Finish(unsigned generation);

  WindowPort& window_;
  std::optional<RunKind> current_;
  unsigned generation_ = 0;
  std::unique_ptr<RunContext> context_;
  std::thread worker_;
  std::thread watcher_;
  std::function<void()> after_;
  std::function<void()> afterEach_;
};

}  // namespace vendrel
