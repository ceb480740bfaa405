#include <string_view>

#include "core/platform/call_outcome.h"
#include "core/platform/platform_api.h"
#include "core/runs/batches.h"
#include "core/runs/platform_client.h"
#include "core/runs/run_host.h"
#include "core/runs/run_progress.h"
#include "core/texts/messages.h"
#include "core/texts/status_text.h"
#include "core/texts/workflow_texts.h"
#include "core/workflows/workflows.h"
#include "text/text.h"

namespace vendrel {
namespace {

constexpr std::string_view kNewOpenIdMarker = "\"new_openid\":\"";

const CallOutcome kConverted{Outcome::Succeeded, "found", 0, {}};
const CallOutcome kUnconfirmed{Outcome::PlatformError, {}, 0, Text(kItemNotConfirmed)};

// What the reply for one row said, read again for each row: its texts keep their room.
struct RowReply {
  ConversionReplyReader reader;
  ConversionReply read;
  Text found;
  bool readWhole = false;

  // What the client makes of the reply. The marker is the fast way; only without it is the
  // reply read whole.
  CallOutcome Read(const Text& answer) {
    readWhole = false;
    found = TextBetween(answer, kNewOpenIdMarker, "\"");
    if (!found.empty()) return kConverted;
    read = reader.Read(answer);
    readWhole = true;
    return read.wholeCall ? read.whole : CallOutcome{Outcome::Succeeded, {}, 0, {}};
  }

  // Only a found new OPENID is written: a failed re-run must not erase an earlier result.
  void Settle(RunPort& window, int row, const Text& original, ConversionTally& tally) const {
    if (!readWhole && !found.empty()) {
      window.SetCellText(row, ColumnNewOpenId, found);
      tally.Count(kConverted);
      return;
    }
    // A reply formatted with white space is the same reply, and its item for this row's
    // OPENID gives the new one; else it says why there was none.
    const CallOutcome& outcome = read.OutcomeFor(original);
    // The item must say so: err_msg "ok".
    const bool confirmed = outcome.kind == Outcome::Succeeded && outcome.errmsg == "ok";
    if (confirmed) window.SetCellText(row, ColumnNewOpenId, outcome.newOpenId);
    tally.Count(confirmed || outcome.kind != Outcome::Succeeded ? outcome : kUnconfirmed);
  }
};

}  // namespace

void Workflows::ConvertOpenIds() {
  if (!MayStart(RunKind::Convert, [this] { return ListLacking(); })) return;
  runs_.Start(RunKind::Convert, [this](RunContext& run) { ConvertAllRows(run); });
}

void Workflows::ConvertAllRows(RunContext& run) {
  RunWindow& window = run.Window();
  PlatformClient client(config_, tokens_, EditBox::NewToken, window, &run);
  const Text appId = FromAppIdAsTyped(window.EditText(EditBox::OriginalAppId));
  const int rows = window.RowCount();
  RowReply answer;
  ConversionTally tally;
  tally.rowsToDo = rows;
  tally.proxy = client.Proxy();
  RunProgress progress(window, tally, rows > kBatchHintRows, 8);
  CachedUrl url(&ChangeOpenIdUrl);
  const PlatformClient::Url urlOf = std::ref(url);
  const ReadCall read = [&answer](const Text& reply) { return answer.Read(reply); };
  for (int row = 0; row < rows; ++row) {
    // A missing row reads as empty and is not written.
    const Text original = window.CellText(row, ColumnOriginalOpenId);
    const Text reply = client.Send(urlOf, ChangeOpenIdBody(appId, original), read);
    NoteClientInTally(client, tally);
    // A reply that came whole as 停止 did is kept: asking again costs quota.
    if (client.Stopped() && reply.empty()) break;
    answer.Settle(window, row, original, tally);
    progress.Update(row);
    if (client.Stopped()) break;
  }
  ShowConversionEnd(window, tally, client.Stopped());
}

void Workflows::ShowConversionEnd(RunPort& window, ConversionTally& tally, bool stopped) {
  if (stopped) {
    window.ShowStatusWithDetail(GbkMessageText(StoppedText(tally)),
                                GbkMessageText(StoppedDetail(tally)), StatusTone::Normal);
    return;
  }
  if (Unsaved()) tally.advice.push_back(UnsavedAdvice(work_->ListUnsaved(), work_->TagsUnsaved()));
  window.ShowStatusWithDetail(GbkMessageText(SummaryText(tally)),
                              GbkMessageText(SummaryDetail(tally)), StatusTone::Normal);
}

}  // namespace vendrel
