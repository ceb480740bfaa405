#pragma once

#include <chrono>
#include <string>

#include "core/texts/status_text.h"
#include "core/window_model/window_port.h"

namespace vendrel {

// The status line and the followed row during a conversion run. Refreshes at most every 200 ms,
// so a fast run does not spend its time painting.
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
  Clock::time_point last_;
  unsigned updates_ = 0;
  const bool showBatchHint_;
  const unsigned clockStride_;
};

}  // namespace vendrel
