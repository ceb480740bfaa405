// Conversion replies on arbitrary bytes: every outcome is one of the defined ones, a whole-call
// reply has no items, a new OPENID is only ever bytes the reply holds, the status texts made from
// the outcomes are defined, and an address read from an errmsg is bytes the errmsg holds.
#include <string>
#include <string_view>

#include "core/platform/call_outcome.h"
#include "core/texts/error_texts.h"
#include "core/texts/status_text.h"
#include "fuzz/fuzz_input.h"

using namespace vendrel;

namespace {

bool Defined(const CallOutcome& outcome) {
  switch (outcome.kind) {
    case Outcome::Succeeded:
      return !outcome.newOpenId.empty();
    case Outcome::NotFollowing:
    case Outcome::TokenRejected:
    case Outcome::AppIdRejected:
    case Outcome::Busy:
    case Outcome::MinuteQuota:
    case Outcome::DailyQuota:
    case Outcome::PlatformError:
    case Outcome::NoReply:
      return outcome.newOpenId.empty();
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static ConversionReplyReader reader;  // reused, as a run reuses it
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const ConversionReply read = reader.Read(reply);

  ConversionTally tally;
  const auto check = [&](const CallOutcome& outcome) {
    fuzz::Check(Defined(outcome));
    if (outcome.kind == Outcome::Succeeded) {
      fuzz::Check(reply.find(outcome.newOpenId) != std::string_view::npos);
    }
    tally.Count(outcome);
  };
  if (read.wholeCall) {
    fuzz::Check(read.items.empty());
    check(read.whole);
    fuzz::Check(read.whole.kind != Outcome::Succeeded && read.whole.kind != Outcome::NotFollowing);
    (void)StopText(read.whole);
    (void)WaitText(read.whole, 1, 1, 5);
    fuzz::Check(!StopMessage(read.whole).empty());
    fuzz::Check(!FetchErrorMessage(read.whole.errcode, read.whole.errmsg).empty());
  }
  const std::string address = AddressInErrmsg(reply);
  fuzz::Check(reply.find(address) != std::string_view::npos);
  for (const ConversionReplyItem& item : read.items) {
    check(item.outcome);
    check(read.OutcomeFor(item.originalOpenId));
  }
  fuzz::Check(tally.RowsDone() == static_cast<long long>(read.wholeCall + 2 * read.items.size()));
  fuzz::Check(!SummaryText(tally).empty() && !ProgressText(tally, 3).empty());
  fuzz::Check(!SummaryDetail(tally).empty() && !ProgressDetail(tally, 3).empty());
  return 0;
}
