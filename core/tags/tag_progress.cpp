#include "core/tags/tag_progress.h"

#include <chrono>

#include "core/texts/messages.h"

namespace vendrel {

TagProgress::TagProgress(RunPort& window, const TagTally& tally)
    : window_(window), tally_(tally), start_(Clock::now()) {
  Show(TagProgressText(tally_, 0), TagProgressDetail(tally_, 0));
}

void TagProgress::Update() {
  const Clock::time_point now = Clock::now();
  if (!throttle_.Due(now)) return;
  const double elapsed = std::chrono::duration<double>(now - start_).count();
  Show(TagProgressText(tally_, elapsed), TagProgressDetail(tally_, elapsed));
}

void TagProgress::ShowWait(const std::string& text, const std::string& detail) {
  Show(text, detail + "\n" + TagProgressDetail(tally_, 0));
}

void TagProgress::Show(const std::string& text, const std::string& detail) {
  window_.ShowProgressWithDetail(GbkMessageText(text), GbkMessageText(detail), tally_.rowsDone,
                                 tally_.rowsToDo);
}

}  // namespace vendrel
