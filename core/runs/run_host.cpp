#include "core/runs/run_host.h"

#include <utility>

#include "core/texts/messages.h"
#include "core/texts/status_text.h"

namespace vendrel {
namespace {

using Clock = std::chrono::steady_clock;

// Silence shorter than this is an ordinary reply's time; longer, the operator is told.
constexpr auto kQuietWait = std::chrono::seconds(3);

std::size_t Slot(EditBox box) {
  return static_cast<std::size_t>(box);
}

}  // namespace

RunWindow::RunWindow(WindowPort& window) : window_(window) {
  for (const EditBox box : {EditBox::OriginalToken, EditBox::NewToken, EditBox::OriginalAppId}) {
    editTexts_[Slot(box)] = window_.EditText(box);
  }
}

Text RunWindow::EditText(EditBox box) const {
  const std::lock_guard lock(mutex_);
  return editTexts_[Slot(box)];
}

void RunWindow::SetEditText(EditBox box, const Text& text) {
  {
    const std::lock_guard lock(mutex_);
    editTexts_[Slot(box)] = text;
  }
  Post([&window = window_, box, text] { window.SetEditText(box, text); });
}

void RunWindow::ShowMessage(const Text& message) {
  const std::lock_guard lock(mutex_);
  messages_.emplace_back(message, false);
}

void RunWindow::ShowRunResult(const Text& message) {
  const std::lock_guard lock(mutex_);
  messages_.emplace_back(message, true);
}

std::vector<std::pair<Text, bool>> RunWindow::TakeMessages() {
  const std::lock_guard lock(mutex_);
  return std::exchange(messages_, {});
}

void RunWindow::ShowStatus(const Text& text, StatusTone tone) {
  Show({text, text, tone});
}

void RunWindow::ShowStatusWithDetail(const Text& text, const Text& detail, StatusTone tone) {
  Show({text, detail, tone});
}

void RunWindow::ShowProgress(const Text& text, long long done, long long total) {
  Show({text, text, StatusTone::Normal, true, done, total});
}

void RunWindow::ShowProgressWithDetail(const Text& text, const Text& detail, long long done,
                                       long long total) {
  Show({text, detail, StatusTone::Normal, true, done, total});
}

void RunWindow::Show(Shown shown) {
  {
    const std::lock_guard lock(mutex_);
    last_ = shown;
  }
  Post([&window = window_, shown = std::move(shown)] {
    if (shown.bar) {
      window.ShowProgressWithDetail(shown.text, shown.detail, shown.done, shown.total);
    } else {
      window.ShowStatusWithDetail(shown.text, shown.detail, shown.tone);
    }
  });
}

void RunWindow::ShowWaitingForReply(long long seconds, const std::string& proxy) {
  Shown shown;
  {
    const std::lock_guard lock(mutex_);
    shown = last_;
  }
  // Not kept as the last: the run's next line replaces it.
  const Text text = GbkMessageText(WaitingForReplyText(seconds));
  const Text detail = GbkMessageText(WaitingForReplyDetail(seconds, proxy)) +
                      (shown.detail.empty() ? Text() : "\n" + shown.detail);
  Post([&window = window_, shown, text, detail] {
    if (shown.bar) {
      window.ShowProgressWithDetail(text, detail, shown.done, shown.total);
    } else {
      window.ShowStatusWithDetail(text, detail, StatusTone::Normal);
    }
  });
}

void RunWindow::RequestAttention() {
  Post([&window = window_] { window.RequestAttention(); });
}

void RunWindow::FollowRow(int row) {
  Post([&window = window_, row] { window.FollowRow(row); });
}

bool RunContext::Sleep(std::chrono::milliseconds duration) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, duration, [this] { return cancel_.Cancelled(); });
  return !cancel_.Cancelled();
}

void RunContext::RequestStarted(const std::string& proxy) {
  {
    const std::lock_guard lock(mutex_);
    inFlightSince_ = Clock::now();
    proxy_ = proxy;
  }
  changed_.notify_all();
}

void RunContext::RequestEnded() {
  {
    const std::lock_guard lock(mutex_);
    inFlightSince_.reset();
  }
  changed_.notify_all();
}

void RunContext::Stop() {
  {
    const std::lock_guard lock(mutex_);
    cancel_.Cancel();
  }
  changed_.notify_all();
}

void RunContext::Watch() {
  std::unique_lock lock(mutex_);
  while (!ended_) {
    if (!inFlightSince_ || cancel_.Cancelled()) {
      changed_.wait(lock);
      continue;
    }
    const Clock::time_point since = *inFlightSince_;
    const auto waited = Clock::now() - since;
    Clock::time_point next = since + kQuietWait;
    if (waited >= kQuietWait) {
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(waited);
      // Posted under the lock: a reply that ends the wait cannot be shown before this notice.
      window_.ShowWaitingForReply(seconds.count(), proxy_);
      next = since + seconds + std::chrono::seconds(1);
    }
    changed_.wait_until(lock, next,
                        [&] { return ended_ || inFlightSince_ != since || cancel_.Cancelled(); });
  }
}

bool RunHost::Start(RunKind kind, Body body, std::function<void()> after) {
  if (current_) return false;
  current_ = kind;
  const unsigned generation = ++generation_;
  after_ = std::move(after);
  context_.reset(new RunContext(window_));
  window_.SetRunning(kind, true);
  RunContext& context = *context_;
  watcher_ = std::thread([&context] { context.Watch(); });
  worker_ = std::thread([this, &context, body = std::move(body), generation] {
    try {
      body(context);
    } catch (...) {
      // A run that fails ends like one that stopped: what it wrote stays.
    }
    {
      const std::lock_guard lock(context.mutex_);
      context.ended_ = true;
    }
    context.changed_.notify_all();
    window_.PostToWindow([this, generation] { Finish(generation); });
  });
  return true;
}

void RunHost::Stop() {
  if (context_) context_->Stop();
}

void RunHost::StopAndWait() {
  if (!current_) return;
  Stop();
  if (worker_.joinable()) worker_.join();
  if (watcher_.joinable()) watcher_.join();
  const RunKind kind = *current_;
  current_.reset();
  context_.reset();
  after_ = nullptr;
  window_.SetRunning(kind, false);
}

void RunHost::Finish(unsigned generation) {
  // A run ended by StopAndWait is over already.
  if (!current_ || generation != generation_) return;
  if (worker_.joinable()) worker_.join();
  if (watcher_.joinable()) watcher_.join();
  const RunKind kind = *current_;
  const std::vector<std::pair<Text, bool>> messages = context_->Window().TakeMessages();
  current_.reset();
  context_.reset();
  const std::function<void()> after = std::exchange(after_, nullptr);
  window_.SetRunning(kind, false);
  for (const auto& [message, result] : messages) {
    if (result) {
      window_.ShowRunResult(message);
    } else {
      window_.ShowMessage(message);
    }
  }
  if (after) after();
  if (afterEach_) afterEach_();
}

}  // namespace vendrel
