#pragma once

#include <chrono>
#include <string>

#include "core/texts/status_text.h"
#include "core/window_model/window_port.h"

namespace vendrel {

// At most one refresh of the status line every 200 ms: often enough to read as live, and a fast
// run does not spend its time painting (each refresh repaints the line and may scroll the list).
class StatusThrottle {
 public:
  using Clock = std::chrono::steady_clock;
  // `shownAt`: when the line was last refreshed; the default, long ago, lets the first one through.
  explicit StatusThrottle(Clock::time_point shownAt = {}) : last_(shownAt) {}
  // Whether a refresh is due at `now`; when it is, it counts as made.
  bool Due(Clock::time_point now) {
    if (now - last_ < kRefresh) return false;
    last_ = now;
    return true;
  }

 private:
  static constexpr std::chrono::milliseconds kRefresh{200};
  Clock::time_point last_;
};

// The status line and the followed row during a conversion run, refreshed through a
// StatusThrottle.
class RunProgress {
 public:
  // Shows the start: the batch hint for a button run on many rows, else the counts. The clock is
  // read every `clockStride` calls of Update: reading it can cost more than a fast row.
  RunProgress(RunPort& window, const ConversionTally& tally, bool showBatchHint,
              unsigned clockStride = 1);

  // After a row: the bar, the counts and the time left, and `row` kept in view.
  void Update(int row);
  // While a batch run waits: what for, with the bar; `detail` says it whole.
  void ShowWait(const std::string& text, const std::string& detail);
  // The counts in full, without the time left: for a wait or a stop.
  std::string Detail() const;

 private:
  using Clock = std::chrono::steady_clock;
  void Show(const std::string& text, const std::string& detail);
  double Elapsed(Clock::time_point now) const;

  RunPort& window_;
  const ConversionTally& tally_;
  const Clock::time_point start_;
  StatusThrottle throttle_;
  unsigned updates_ = 0;
  const bool showBatchHint_;
  const unsigned clockStride_;
};

}  // namespace vendrel
