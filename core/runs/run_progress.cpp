/*
 * Turns a run's tally into refreshes of the window's progress line. The constructor shows a first
 * text at once and starts the throttle from that moment; Update then passes two gates, the call
 * stride and the throttle, before it scrolls the list and builds new texts. What is shown goes
 * through Show, which reads the bar's numbers from the tally at that moment, so the tally must
 * outlive this object.
 */
#include "core/runs/run_progress.h"

#include <algorithm>

#include "core/texts/messages.h"

namespace vendrel {
namespace {

constexpr std::chrono::seconds kHintTime{3};  // the hint stays this long before the counts

}  // namespace

RunProgress::RunProgress(RunPort& window, const ConversionTally& tally, bool showBatchHint,
                         unsigned clockStride)
    : window_(window),
      tally_(tally),
      start_(Clock::now()),
      throttle_(start_),
      showBatchHint_(showBatchHint),
      clockStride_(std::max(1u, clockStride)) {
  if (showBatchHint_) {
    Show(std::string(kBatchHintShort), std::string(kBatchHint));
  } else {
    Show(ProgressText(tally_, 0), ProgressDetail(tally_, 0));
  }
}

void RunProgress::Update(int row) {
  // Reading the clock costs more than a row's own work on some machines: look every few rows.
  if (++updates_ % clockStride_ != 0) return;
  const Clock::time_point now = Clock::now();
  if (!throttle_.Due(now)) return;
  window_.FollowRow(row);
  if (showBatchHint_ && now - start_ < kHintTime) {
    Show(std::string(kBatchHintShort), std::string(kBatchHint));
    return;
  }
  Show(ProgressText(tally_, Elapsed(now)), ProgressDetail(tally_, Elapsed(now)));
}

void RunProgress::ShowWait(const std::string& text, const std::string& detail) {
  Show(text, detail + "\n" + Detail());
}

std::string RunProgress::Detail() const {
  return ProgressDetail(tally_, 0);
}

void RunProgress::Show(const std::string& text, const std::string& detail) {
  window_.ShowProgressWithDetail(GbkMessageText(text), GbkMessageText(detail), tally_.RowsDone(),
                                 tally_.rowsToDo);
}

double RunProgress::Elapsed(Clock::time_point now) const {
  return std::chrono::duration<double>(now - start_).count();
}

}  // namespace vendrel
