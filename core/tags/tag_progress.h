#pragma once

// The status line during a tag run: the counts and the time left, refreshed through the runs'
// StatusThrottle, and what the run waits for while it waits.

#include <string>

#include "core/runs/run_progress.h"
#include "core/texts/tag_texts.h"
#include "core/window_model/window_port.h"

namespace vendrel {

class TagProgress {
 public:
  // Shows the start at once.
  TagProgress(RunPort& window, const TagTally& tally);
  // After a call: the counts again, when a refresh is due.
  void Update();
  // While the run waits: what for, with the counts.
  void ShowWait(const std::string& text, const std::string& detail);

 private:
  using Clock = StatusThrottle::Clock;
  void Show(const std::string& text, const std::string& detail);

  RunPort& window_;
  const TagTally& tally_;
  const Clock::time_point start_;
  StatusThrottle throttle_;  // the first refresh is due at once
};

}  // namespace vendrel
